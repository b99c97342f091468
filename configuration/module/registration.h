#pragma once
// What mhcfg writes under HKEY_CLASSES_ROOT, in the groups its registration runs them:
// the AppID, one group per class of the class-object table, the type library and the
// proxy/stub of its interfaces. %MODULE% in the lists stands for the module's own file.

#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/com/comreg.h"

inline constexpr GUID APPID_Configuration = MakeGuid("{6A719FB1-7E0A-47A5-B491-DF3A215D2385}");
inline constexpr GUID LIBID_ConfigurationLib = MakeGuid("{0B4E88CB-F18E-433D-A75E-3B97D73368FF}");
// The one proxy/stub class of the module's interfaces has the IID of IConfigAttribute as its CLSID.
inline constexpr CLSID CLSID_ConfigurationProxyStub = MakeGuid("{D6FF7E0F-F332-427A-ABA5-0C94D161D195}");

// One class of the class-object table: CLSID, version-independent ProgID, description.
struct ConfigurationClassInfo {
    const CLSID* clsid;
    const char16_t* progId;   // without ".1"
    const char16_t* description;
};

// The interfaces the module's proxy/stub marshals, in its table order.
struct ProxyStubInterfaceInfo {
    IID iid;
    const char16_t* name;
    int numMethods;   // vtable slots, IUnknown's three included
    IID pair;    // the asynchronous form of a synchronous interface, or the reverse; null when none
};
const std::vector<ProxyStubInterfaceInfo>& ConfigurationProxyStubInterfaces();

// AppID\{appid} = "Configuration"; AppID\Configuration.DLL with AppID = {appid}.
std::vector<RegEntry> ConfigurationAppIdEntries();
// ProgID.1, ProgID with CurVer, CLSID\{clsid} with InprocServer32 (threading "Both"), an empty
// AppID value and TypeLib.
std::vector<RegEntry> ConfigurationClassEntries(const ConfigurationClassInfo& info);
// TypeLib\{libid}\1.0 = "Configuration 1.0 Type Library", 409\win32 = %MODULE%, FLAGS, HELPDIR "".
std::vector<RegEntry> ConfigurationTypeLibEntries();
// Interface\{iid} = name with NumMethods, ProxyStubClsid32 and, for a paired interface,
// AsynchronousInterface or SynchronousInterface, for each interface above; and the proxy/stub
// class CLSID\{psclsid} = "PSFactoryBuffer" with InprocServer32 (threading "Both").
std::vector<RegEntry> ConfigurationProxyStubEntries();

// DllRegisterServer's work for the given classes, in order: the AppID (its result is not
// used), each class (a failure ends the work), the type library (likewise), the proxy/stub
// (its result is returned).
[[nodiscard]] HRESULT RegisterConfigurationServer(const std::vector<ConfigurationClassInfo>& classes);
// DllUnregisterServer's work: removes the same groups in the same order. The proxy/stub is
// registered once more before it is removed, as its own unregistration expects; S_OK or the
// first failure. Keys that are already gone are no failure; shared roots stay.
[[nodiscard]] HRESULT UnregisterConfigurationServer(const std::vector<ConfigurationClassInfo>& classes);
