// Display names from peers through the moniker factories' IParseDisplayName: the network and
// item parsers, and the composite parser with its parts found through a fuzz-local registry.
// Input: UTF-16LE text (an odd last byte is dropped).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "monikers/displayname.h"
#include "monikers/monikerids.h"
#include "monikers/monikermodule.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"

namespace {

std::string g_registryDir;

void RemoveRegistry()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_registryDir, ignored);
}

// A private registry with the module's classes; class objects served in process.
bool SetUpOnce()
{
    char pattern[] = "/tmp/qvmk_fuzz_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir || setenv("QV_REGISTRY_DIR", dir, 1) != 0)
        std::abort();
    g_registryDir = dir;
    std::atexit(&RemoveRegistry);
    if (FAILED(TheMonikerModule().RegisterServer({{u"MODULE", u"/nonexistent/qvmk.so"}})))
        std::abort();
    for (const CLSID* clsid : {&CLSID_NetMoniker, &CLSID_ItemMoniker}) {
        IUnknown* factory = nullptr;
        DWORD cookie = 0;
        if (FAILED(TheMonikerModule().GetClassObject(*clsid, IID_IUnknown, reinterpret_cast<void**>(&factory))) ||
            FAILED(CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
            std::abort();
        factory->Release();
    }
    return true;
}

void Check(IMoniker* moniker, ULONG eaten, std::size_t length)
{
    if (eaten > length)
        std::abort();
    LPOLESTR name = nullptr;
    if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name)))
        CoTaskMemFree(name);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = SetUpOnce();
    (void)ready;
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    const std::size_t length = std::u16string_view(text.c_str()).size();

    for (const CLSID* clsid : {&CLSID_NetMoniker, &CLSID_ItemMoniker}) {
        ComPtr<IParseDisplayName> parser;
        if (FAILED(TheMonikerModule().GetClassObject(*clsid, IID_IParseDisplayName, reinterpret_cast<void**>(&parser))))
            std::abort();
        ComPtr<IMoniker> moniker;
        ULONG eaten = 0;
        if (SUCCEEDED(parser->ParseDisplayName(nullptr, text.data(), &eaten, &moniker)))
            Check(moniker, eaten, length);
    }
    ComMonikerParts parts;
    ULONG eaten = 0;
    if (SUCCEEDED(ParseComMonikerDisplayName(parts, text.c_str(), &eaten, true))) {
        if (eaten > length || !parts.left || !parts.right)
            std::abort();
    }
    return 0;
}
