#pragma once
// CSampleSink: how camera readers hand their samples to windows and the tracking engine;
// SVideoSample: what one sample carries.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/video/jpegpicture.h"
#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"

// A subscription of the camera manager: an opaque number, never 0 and never given twice
// in one process.
using SinkHandle = std::uint64_t;

using SharedBytes = std::shared_ptr<const std::vector<BYTE>>;

struct SVideoSample {
    // The picture part's bytes as received (a JPEG file or an "image/sjlt" frame); empty
    // when the stream carries information parts only.
    SharedBytes image;
    // The information part's XML text followed by one zero byte.
    SharedBytes info;
    // The frame size as the reader last determined it; 0 until known.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The picture decoded once by the reader for every sink that shows one (PictureArea),
    // at the scale of the largest; null when none asked, or when the frame was refused
    // (above the pixel budget) or did not decode.
    SharedPicture picture;
    // Set when the reader tried that decode, whatever came of it.
    bool pictureTried = false;
};

// Calls come on a reader's thread while it holds its own lock: hand the data over (copy,
// queue, post) and return; never call back into the camera manager from inside.
class CSampleSink {
public:
    virtual ~CSampleSink() = default;
    virtual void OnNewSample(SinkHandle handle, const SVideoSample& sample);
    // A frame sample with detection lists from a source that delivers them; the camera
    // reader never calls it.
    virtual void OnSelfGuideSample(SinkHandle handle, IUnknown* frame);
    // A state report; the reader reports code 0 with flag 1 after every connection attempt.
    virtual void OnState(SinkHandle handle, std::uint32_t code, BOOL flag);
    // The area in pixels the sink shows pictures in (a window's client area), asked by the
    // reader before each frame to decode it once for all: false when the sink shows none.
    // Called on the reader's thread under its lock: answer from a value kept for it.
    virtual bool PictureArea(int& width, int& height);
};
