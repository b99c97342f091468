/*
 * Hands out the class object of a single COM class and writes or removes its registry entries.
 * Registering and unregistering each rebuild the list from the same function, so an entry added
 * there is also removed on unregistration.
 */
#include "ptzpad/rotator2module.h"

#include "platform/com/classfactory.h"
#include "ptzpad/rotator2.h"

namespace {

// The table is built on the first call. C++ makes the initialisation of a function-local static
// thread-safe, so two threads may race to make that call.
ClassObjectTable& Rotator2Classes()
{
    static ClassObjectTable table{ClassEntry<CRotator2>(CLSID_Rotator2)};
    return table;
}

}  // namespace

std::vector<RegEntry> Rotator2RegistrationEntries()
{
    ClassRegistration reg;
    reg.clsid = CLSID_Rotator2;
    reg.description = u"Rotator2 Class";
    reg.progId = u"VeyCtl2.Rotator2.1";
    reg.versionIndependentProgId = u"VeyCtl2.Rotator2";
    reg.threadingModel = u"Apartment";
    reg.hasTypeLib = true;
    reg.typeLib = LIBID_VEYCTL2Lib;
    std::vector<RegEntry> entries = ClassRegistrationEntries(reg);

    // These entries are appended to what ClassRegistrationEntries yields for reg.
    const std::u16string clsKey = u"CLSID\\" + GuidToString16(CLSID_Rotator2);
    entries.push_back(RegKey(reg.progId + u"\\Insertable"));
    entries.push_back(RegKey(clsKey + u"\\Programmable"));
    entries.push_back(RegKey(clsKey + u"\\Control"));
    entries.push_back(RegKey(clsKey + u"\\Insertable"));
    entries.push_back(RegDefault(clsKey + u"\\ToolboxBitmap32", u"%MODULE%, 101"));
    entries.push_back(RegDefault(clsKey + u"\\MiscStatus", u"0"));
    // Subkey 1 holds the status for DVASPECT_CONTENT; the default value above covers aspects
    // without a subkey.
    entries.push_back(RegDefault(clsKey + u"\\MiscStatus\\1", u"131473"));
    entries.push_back(RegDefault(clsKey + u"\\Version", u"1.0"));

    std::vector<RegEntry> lib = TypeLibRegistrationEntries(LIBID_VEYCTL2Lib, u"1.0", u"VeyCtl2 1.0 Type Library");
    entries.insert(entries.end(), lib.begin(), lib.end());
    return entries;
}

HRESULT Rotator2GetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return Rotator2Classes().GetClassObject(clsid, riid, ppv);
}

HRESULT Rotator2RegisterServer(const RegReplacements& replacements)
{
    return RegisterEntries(Rotator2RegistrationEntries(), replacements);
}

HRESULT Rotator2UnregisterServer(const RegReplacements& replacements)
{
    return UnregisterEntries(Rotator2RegistrationEntries(), replacements);
}
