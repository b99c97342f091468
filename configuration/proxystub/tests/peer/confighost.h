#pragma once
// The test class through which a second process reaches a document of the first: it hands
// out the first process's live IConfigRoot. It lives in a small test component
// (mhcfgps_testhost.so) found through the registry, as the transport finds every class and
// proxy/stub class it serves; the component also serves the proxy/stub class of the
// class's interface. The configuration interfaces' proxies and stubs come from mhcfg.
//
// The first process creates one object in process and gives it the document with
// SetConfigRoot; every object of the component, also one created from another process, then
// hands that document out (held until SetConfigRoot(null)).

#include "configuration/configinterfaces.h"
#include "platform/base/guid.h"
#include "platform/com/unknwn.h"

struct ITestConfigHost : IUnknown {
    // The served document, one reference for the caller; E_UNEXPECTED when none is served.
    STDMETHOD(GetConfigRoot)(IConfigRoot** ppConfigRoot) = 0;
    // Serves root (null: serves none).
    STDMETHOD(SetConfigRoot)(IConfigRoot* pConfigRoot) = 0;
};
PTZ_DECLARE_IID(ITestConfigHost, "{5E0A7C31-94B2-4F6E-8D1A-3C2B1E0F9A61}");

inline constexpr CLSID CLSID_TestConfigHost = MakeGuid("{5E0A7C32-94B2-4F6E-8D1A-3C2B1E0F9A61}");
inline constexpr CLSID CLSID_TestConfigHostPS = MakeGuid("{5E0A7C33-94B2-4F6E-8D1A-3C2B1E0F9A61}");
