#pragma once
// The host video system's objects that video windows use to draw a camera's live frame:
// a video source that hands out its current frame, the host video object that makes a
// renderer for a window, and the renderer that draws pixel data into it. The objects
// belong to the host system; these are the calls its clients make. Slots are counted after
// IUnknown's three.

#include "platform/com/unknwn.h"

// The part of a frame's bitmap header that its users read.
struct HostBitmapHeader {
    LONG width = 0;
    LONG height = 0;   // negative for a top-down frame
    WORD bitCount = 0;
};

// The media format of a frame: a video information header around the bitmap header.
struct HostVideoFormat {
    HostBitmapHeader bitmap;
};

struct HostRect {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct IHostVideoSource : IUnknown {
    // 3: the current frame's format and pixel data; the data stay valid until the next
    // call on the source.
    STDMETHOD(GetCurrentFrame)(HostVideoFormat* format, const BYTE** pixels) = 0;
};
PTZ_DECLARE_IID(IHostVideoSource, "{6A0C1F52-7E0B-4D6B-9B52-3C8E2A0F4D11}");

struct IHostVideoRenderer : IUnknown {
    // 3: draws the pixel data's source rectangle into the destination rectangle of the
    // renderer's window on the given background colour (0x00BBGGRR).
    STDMETHOD(Draw)(const BYTE* pixels, LONG width, LONG height, WORD bitCount, const HostRect* source,
                    const HostRect* destination, DWORD background) = 0;
};
PTZ_DECLARE_IID(IHostVideoRenderer, "{6A0C1F53-7E0B-4D6B-9B52-3C8E2A0F4D11}");

struct IHostVideoObject : IUnknown {
    // 3: a renderer bound to the window.
    STDMETHOD(CreateRenderer)(UINT_PTR window, IHostVideoRenderer** renderer) = 0;
};
PTZ_DECLARE_IID(IHostVideoObject, "{6A0C1F54-7E0B-4D6B-9B52-3C8E2A0F4D11}");
