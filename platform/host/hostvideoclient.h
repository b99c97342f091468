#pragma once
// The host video system's two objects that the operator client makes at start-up. They
// exist only where the host system is installed; elsewhere creation fails and the client
// holds nothing. (The objects its video windows draw with are in hostvideo.h.)
//
// Only the identifiers and the first call of each are fixed: the client announces itself
// to the first object with 1, and tells the second the picture format "YV12". Slots are
// counted after IUnknown's three.
// Threads: the objects are free-threaded.

#include "platform/com/unknwn.h"

inline constexpr CLSID CLSID_HostVideoClient = MakeGuid("{45F37291-8400-4FAA-9ECB-FBB4EF17243A}");
inline constexpr CLSID CLSID_HostVideoRenderers = MakeGuid("{0B3EF73D-295D-11D8-823E-0008C7B3416D}");

struct IHostVideoClient : IUnknown {
    // Slot 3: the client's mode (1: an operator client).
    STDMETHOD(SetClientMode)(LONG mode) = 0;
};
PTZ_DECLARE_IID(IHostVideoClient, "{211A4060-D03A-4941-9A4A-CE8647766A49}");

// The interface the second object is created with.
struct IHostVideoRenderers : IUnknown {
    // Slot 3: one renderer for a video window (for the video windows' later use).
    STDMETHOD(CreateWindowRenderer)(IUnknown** renderer) = 0;
};
PTZ_DECLARE_IID(IHostVideoRenderers, "{0B3EF6FD-295D-11D8-823E-0008C7B3416D}");

struct IHostPictureFormat : IUnknown {
    // Slot 3: the picture format the client's windows take, as its four-character code.
    STDMETHOD(SetPictureFormat)(LPCOLESTR fourcc) = 0;
};
PTZ_DECLARE_IID(IHostPictureFormat, "{0B3EF701-295D-11D8-823E-0008C7B3416D}");

// The client's two objects, each null when it is missing.
struct HostVideoClientObjects {
    IHostVideoClient* client = nullptr;
    IHostVideoRenderers* renderers = nullptr;
};

// Creates both objects as the client's start-up does: the first (all contexts) is told
// SetClientMode(1); the second is asked for IHostPictureFormat and told "YV12", and is
// released again when that call fails. Either may stay null; nothing is reported.
HostVideoClientObjects CreateHostVideoClientObjects();
// Releases what the objects hold and empties them.
void ReleaseHostVideoClientObjects(HostVideoClientObjects& objects);
