/*
 * Describes the component's registry entries as three groups, AppID, class and type library, and
 * writes or removes them through the shared helpers. The class entries refer to the other two by
 * id, so the ids must match across the groups.
 */
#include "securityhelper/registration.h"

#include "securityhelper/isecurityhelper.h"

std::vector<RegEntry> SecurityHelperAppIdEntries()
{
    return AppIdRegistrationEntries(APPID_Custodex, u"Custodex", u"Custodex.DLL");
}

std::vector<RegEntry> SecurityHelperClassEntries()
{
    ClassRegistration reg;
    reg.clsid = CLSID_SecurityHelper;
    reg.description = u"SecurityHelper Class";
    reg.progId = kProgIdSecurityHelperVersioned;
    reg.versionIndependentProgId = kProgIdSecurityHelper;
    // Both lets the object live in either kind of apartment, so its methods must cope with calls
    // from several threads.
    reg.threadingModel = u"Both";
    reg.hasAppId = true;
    reg.appId = GuidToString16(APPID_Custodex);
    reg.hasTypeLib = true;
    reg.typeLib = LIBID_CustodexLib;
    return ClassRegistrationEntries(reg);
}

std::vector<RegEntry> SecurityHelperTypeLibEntries()
{
    return TypeLibRegistrationEntries(LIBID_CustodexLib, u"1.0", u"Custodex 1.0 Type Library");
}

HRESULT RegisterSecurityHelperServer()
{
    // All three lists are built before the first is written. A failing group ends the loop, and
    // groups already written stay.
    for (const std::vector<RegEntry>& group :
         {SecurityHelperAppIdEntries(), SecurityHelperClassEntries(), SecurityHelperTypeLibEntries()}) {
        const HRESULT hr = RegisterEntries(group);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT UnregisterSecurityHelperServer()
{
    // Removal runs in the reverse order of registration and also stops at the first failure,
    // leaving the later groups in place.
    for (const std::vector<RegEntry>& group :
         {SecurityHelperTypeLibEntries(), SecurityHelperClassEntries(), SecurityHelperAppIdEntries()}) {
        const HRESULT hr = UnregisterEntries(group);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
