/*
 * Describes the module's registry content as lists of entries and writes or removes them group by
 * group. The list builders return plain data; only the two functions at the end hand it to
 * RegisterEntries and UnregisterEntries. Both directions use the same builders, so a key added to
 * a builder is covered by registration and removal alike. The groups run in a fixed order, and a
 * failure that ends the work leaves the groups already handled as they are: nothing is rolled
 * back.
 */
#include "configuration/module/registration.h"

#include <string>

#include "platform/base/textconv.h"

namespace {

// The class groups write the AppID value as an empty text; only the AppID group names the GUID.
const RegReplacements kClassReplacements{{u"APPID", u""}};

}   // namespace

// The table is built on the first call, which the language makes thread-safe for a static local,
// and is never changed afterwards, so the returned reference stays valid while the module is
// loaded.
const std::vector<ProxyStubInterfaceInfo>& ConfigurationProxyStubInterfaces()
{
    // These two IIDs are named because each is used twice, as the iid of its own row and as the
    // pair of the other row. Both rows need their pair filled in, since
    // ConfigurationProxyStubEntries looks only at the row it is writing.
    constexpr IID kConfiguration = MakeGuid("{9B7A3065-9506-48A3-BE46-1A357AC76780}");
    constexpr IID kAsyncConfiguration = MakeGuid("{8287BA5C-89C9-443C-9F75-2A23BA67F09D}");
    static const std::vector<ProxyStubInterfaceInfo> kInterfaces{
        {MakeGuid("{D6FF7E0F-F332-427A-ABA5-0C94D161D195}"), u"IConfigAttribute", 7, {}},
        {MakeGuid("{F5E77020-E0DA-4D97-8CEB-B165D712A55E}"), u"IHTMLRendererSink", 7, {}},
        {MakeGuid("{21A88746-0AB1-427C-B2CA-9F0216FE3D74}"), u"IConfigRoot", 12, {}},
        {MakeGuid("{D75F2154-9E9A-44AE-950F-C82EAC5BEF58}"), u"IConfigText", 5, {}},
        {kAsyncConfiguration, u"AsyncIConfiguration", 7, kConfiguration},
        {MakeGuid("{24E7F164-DAE9-4F21-AAFA-C251F843DE5E}"), u"ICustomPropertyHandler", 5, {}},
        {kConfiguration, u"IConfiguration", 5, kAsyncConfiguration},
        {MakeGuid("{D5BCC77F-60C1-4778-BA43-4B3111A3ACF0}"), u"IOptionTreeCtrl", 13, {}},
        {MakeGuid("{C90ADDA8-D818-4F93-BAF4-3F7EB1E0C620}"), u"IConfigElement", 22, {}},
        {MakeGuid("{0C07D5F3-4C48-4107-899B-A22758E44BE6}"), u"IHTMLRenderer", 7, {}},
    };
    return kInterfaces;
}

std::vector<RegEntry> ConfigurationAppIdEntries()
{
    return AppIdRegistrationEntries(APPID_Configuration, u"Configuration", u"Configuration.DLL");
}

std::vector<RegEntry> ConfigurationClassEntries(const ConfigurationClassInfo& info)
{
    // The fields point at the class by its CLSID and ProgID; for a progId of "A.B" the versioned
    // name becomes "A.B.1".
    ClassRegistration reg;
    reg.clsid = *info.clsid;
    reg.description = info.description;
    reg.versionIndependentProgId = info.progId;
    reg.progId = reg.versionIndependentProgId + u".1";
    reg.threadingModel = u"Both";
    reg.hasAppId = true;
    // This placeholder is resolved by kClassReplacements, so these entries must be passed on
    // together with it, as both functions below do.
    reg.appId = u"%APPID%";
    reg.hasTypeLib = true;
    reg.typeLib = LIBID_ConfigurationLib;
    return ClassRegistrationEntries(reg);
}

std::vector<RegEntry> ConfigurationTypeLibEntries()
{
    const std::u16string lib = u"TypeLib\\" + GuidToString16(LIBID_ConfigurationLib);
    const std::u16string version = lib + u"\\1.0";
    // The root key is shared with other type libraries, hence the no-remove mark; the library's
    // own key below it carries no such mark.
    return {
        RegKey(u"TypeLib", kRegNoRemove),
        RegDefault(version, u"Configuration 1.0 Type Library"),
        RegDefault(version + u"\\409\\win32", u"%MODULE%"),   // the library's LCID is 0x409
        RegDefault(version + u"\\FLAGS", u"0"),
        RegDefault(version + u"\\HELPDIR", u""),   // the library names no help file
        RegKey(lib),
    };
}

std::vector<RegEntry> ConfigurationProxyStubEntries()
{
    const std::u16string ps = GuidToString16(CLSID_ConfigurationProxyStub);
    std::vector<RegEntry> e{RegKey(u"Interface", kRegNoRemove)};
    for (const ProxyStubInterfaceInfo& itf : ConfigurationProxyStubInterfaces()) {
        const std::u16string key = u"Interface\\" + GuidToString16(itf.iid);
        // The row for IConfigText, for example, yields its name as the default value, NumMethods
        // "5" and ProxyStubClsid32 with the CLSID held in ps.
        e.push_back(RegDefault(key, itf.name, kRegForceRemove));
        e.push_back(RegDefault(key + u"\\NumMethods", Utf8ToUtf16(std::to_string(itf.numMethods))));
        e.push_back(RegDefault(key + u"\\ProxyStubClsid32", ps));
        // A null pair means the interface has no counterpart, and neither of the two link keys is
        // written.
        if (itf.pair != IID{}) {
            // The direction of the link comes from the name alone: AsyncIConfiguration gets
            // SynchronousInterface with the IID of IConfiguration, which in turn gets
            // AsynchronousInterface. A new asynchronous interface therefore needs a name starting
            // with "Async".
            const bool async = std::u16string_view(itf.name).starts_with(u"Async");
            e.push_back(RegDefault(key + (async ? u"\\SynchronousInterface" : u"\\AsynchronousInterface"),
                                   GuidToString16(itf.pair)));
        }
    }
    // The class key that ProxyStubClsid32 of the interfaces above refers to; both are made from
    // the same ps text, so they cannot drift apart.
    const std::u16string cls = u"CLSID\\" + ps;
    e.push_back(RegKey(u"CLSID", kRegNoRemove));
    e.push_back(RegDefault(cls, u"PSFactoryBuffer", kRegForceRemove));
    e.push_back(RegDefault(cls + u"\\InprocServer32", u"%MODULE%"));
    e.push_back(RegValue(cls + u"\\InprocServer32", u"ThreadingModel", u"Both"));
    return e;
}

HRESULT RegisterConfigurationServer(const std::vector<ConfigurationClassInfo>& classes)
{
    (void)RegisterEntries(ConfigurationAppIdEntries());
    for (const ConfigurationClassInfo& info : classes) {
        const HRESULT hr = RegisterEntries(ConfigurationClassEntries(info), kClassReplacements);
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = RegisterEntries(ConfigurationTypeLibEntries());
    if (FAILED(hr))
        return hr;
    return RegisterEntries(ConfigurationProxyStubEntries());
}

HRESULT UnregisterConfigurationServer(const std::vector<ConfigurationClassInfo>& classes)
{
    // Unlike during registration, a failure of the AppID group counts here and ends the work
    // before a class is touched.
    HRESULT hr = UnregisterEntries(ConfigurationAppIdEntries());
    if (FAILED(hr))
        return hr;
    for (const ConfigurationClassInfo& info : classes) {
        hr = UnregisterEntries(ConfigurationClassEntries(info), kClassReplacements);
        if (FAILED(hr))
            return hr;
    }
    hr = UnregisterEntries(ConfigurationTypeLibEntries());
    if (FAILED(hr))
        return hr;
    // One list serves both calls, so exactly the entries just written are the ones removed.
    const std::vector<RegEntry> proxyStub = ConfigurationProxyStubEntries();
    hr = RegisterEntries(proxyStub);
    if (FAILED(hr))
        return hr;
    return UnregisterEntries(proxyStub);
}
