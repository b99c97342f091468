#pragma once
// A frame sample of the host video system with its detection lists, as a source that
// detects objects itself delivers it (the second sample operation of a sample sink).
// Counted like every COM object; the lists stay valid while a reference is held.
// Slots are counted after IUnknown's three.

#include "platform/com/unknwn.h"
#include "platform/host/hostvideo.h"

// Detection list kinds: 16 holds entries of 36 bytes that begin with a rectangle; 5 and 4
// hold rectangles. A rectangle is four little-endian signed 32-bit values: left, top,
// right, bottom, in pixels of the frame.
inline constexpr ULONG kDetectionKindObjects = 16;
inline constexpr ULONG kDetectionKindMotion = 5;
inline constexpr ULONG kDetectionKindBlobs = 4;
inline constexpr ULONG kDetectionObjectEntryBytes = 36;
inline constexpr ULONG kDetectionRectBytes = 16;

struct IHostFrameSample : IUnknown {
    // 3: the frame's media format (its bitmap header gives width and height).
    STDMETHOD(GetFormat)(HostVideoFormat* format) = 0;
    // 4: the detection list of a kind: its entry count and entries (entry size by kind);
    // a kind the sample does not carry gives 0 entries and S_OK.
    STDMETHOD(GetDetections)(ULONG kind, ULONG* count, const BYTE** entries) = 0;
};
PTZ_DECLARE_IID(IHostFrameSample, "{6A0C1F55-7E0B-4D6B-9B52-3C8E2A0F4D11}");
