/*
 * Tests whether the components in a fixed table can be used and repairs the ones that fail.
 * CheckModules walks the table, lets ProbeModule choose a test by the entry's kind, and after a
 * failed test registers the component and tests again, so the second answer decides. The tests
 * share no state in this code; what links them is the registry, which registration changes between
 * the two probes.
 */
#include "client/mainwnd/modulecheck.h"

#include <fcntl.h>
#include <unistd.h>

#include "client/registrykey.h"
#include "trace/trace.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/moduleregister.h"

namespace {

// Both conditions are needed: a success code with a null pointer still counts as absent, and
// Release is reached only with a real object.
bool CreateAndRelease(const CLSID& clsid)
{
    IUnknown* object = nullptr;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
    if (FAILED(hr) || object == nullptr)
        return false;
    object->Release();
    return true;
}

// Weaker than creating the object: the file is opened and closed but not loaded, so a readable
// file that is no working component passes.
bool ClsidKeyNamesReadableFile(const char16_t* clsid)
{
    CRegistryKey key;
    if (!key.Open(HKEY_CLASSES_ROOT, std::u16string(u"CLSID\\") + clsid + u"\\InProcServer32", false, KEY_READ))
        return false;
    std::u16string file;
    if (!key.QueryString(u"", file) || file.empty())
        return false;
    const int fd = ::open(Utf16ToUtf8(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace

const std::vector<SModuleProbe>& ModuleProbes()
{
    using K = SModuleProbe::Kind;
    static const std::vector<SModuleProbe> probes = {
        {K::ProgId, u"Configuration.ConfigRoot", "mhcfg.so", true},
        {K::ProgId, u"Sondrel.ServerHostSearch", "mhcns.so", false},
        {K::ProgId, u"Custodex.SecurityHelper", "mhcsh.so", false},
        {K::ProgId, u"MarnholtProtocol.MarnholtProtocol", "mhp.so", false},
        {K::ProgId, u"QVDCOM.QVDCOMManager", "qvdc.so", false},
        {K::ClsidKey, u"{4B07E500-F1FE-49BC-AFE3-BD442B9D3130}", "qvdss.so", false},
        {K::CreateClsid, u"{6D36F07C-AFEB-42AC-BCFB-3462E575FE84}", "qvir.so", false},
        {K::ProgId, u"ItemMoniker", "qvmk.so", false},
        {K::ClsidKey, u"{0B3EF68C-295D-11D8-823E-0008C7B3416D}", "qvrps.so", false},
    };
    return probes;
}

bool ProbeModule(const SModuleProbe& probe)
{
    switch (probe.kind) {
    case SModuleProbe::Kind::ProgId: {
        CLSID clsid{};
        // A ProgID that does not resolve ends the test here, before creation is tried with the
        // zeroed CLSID.
        return SUCCEEDED(CLSIDFromProgID(probe.id, &clsid)) && CreateAndRelease(clsid);
    }
    case SModuleProbe::Kind::ClsidKey:
        return ClsidKeyNamesReadableFile(probe.id);
    case SModuleProbe::Kind::CreateClsid: {
        CLSID clsid{};
        return SUCCEEDED(CLSIDFromString(probe.id, &clsid)) && CreateAndRelease(clsid);
    }
    }
    return false;
}

bool CheckModules(const std::string& programFolder, std::vector<SModuleProbeResult>* results)
{
    bool ok = true;
    const std::string folder = JoinPath(programFolder, "mh");
    for (const SModuleProbe& probe : ModuleProbes()) {
        SModuleProbeResult result;
        result.file = probe.file;
        result.presentAtFirst = ProbeModule(probe);
        result.present = result.presentAtFirst;
        if (!result.present) {
            std::string error;
            result.registered = RegisterComponentModule(JoinPath(folder, probe.file), error);
            if (result.registered)
                result.present = ProbeModule(probe);
            else
                TRACE_MESSAGE("info", "CheckModules: %s not registered: %s\n", probe.file, error.c_str());
        }
        // The loop goes on after a required component fails, so later ones are still registered
        // and results stays complete.
        if (!result.present && probe.required)
            ok = false;
        if (results)
            results->push_back(std::move(result));
    }
    return ok;
}
