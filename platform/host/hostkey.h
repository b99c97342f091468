#pragma once
// The host system's key interface: a virtual key object of the host video system, reached
// through IMediaServerObject::GetConfigInterface. The host system ships its proxy/stub;
// RegisterHostKeyProxyStub makes ours reachable in this process and names it in the
// registry, so the key interface crosses the remote object transport within one program.
// Components load their own copy of the runtime: for them the class is served by the host
// stand-in module mh/qvdss.so, which registers it with its module path.

#include "platform/com/unknwn.h"

// The key's states.
inline constexpr LONG kHostKeyReleased = 0;
inline constexpr LONG kHostKeyPressed = 2;

struct IHostKey : IUnknown {
    STDMETHOD(GetState)(LONG* state) = 0;   // 3: kHostKeyReleased or kHostKeyPressed
};
PTZ_DECLARE_IID(IHostKey, "{8B44B163-D960-4E0F-8481-E94D930A5ECD}");

inline constexpr CLSID CLSID_HostKeyPS = MakeGuid("{8B44B164-D960-4E0F-8481-E94D930A5ECD}");

// A new proxy/stub factory of the key interface (the class object of CLSID_HostKeyPS), one
// reference in *out.
[[nodiscard]] HRESULT CreateHostKeyPSFactory(IUnknown** out);

// Registers the proxy/stub class object once per process and writes
// HKEY_CLASSES_ROOT\Interface\{iid}\ProxyStubClsid32 into the current registry.
[[nodiscard]] HRESULT RegisterHostKeyProxyStub();
