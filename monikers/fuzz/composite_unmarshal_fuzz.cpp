// Marshalled composite monikers from peers: UnmarshalInterface of the composite on
// arbitrary bytes, its parts found through a fuzz-local registry that serves the module's
// own class objects. Input: the marshal data as it arrives (count, then UTF-16LE text).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "monikers/compositemoniker.h"
#include "monikers/monikermodule.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/streams.h"
#include "platform/com/taskmem.h"

namespace {

std::string g_compositeFuzzRegistry;

void RemoveCompositeFuzzRegistry()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_compositeFuzzRegistry, ignored);
}

bool SetUpCompositeFuzzOnce()
{
    char pattern[] = "/tmp/qvmk_cfuzz_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir || setenv("QV_REGISTRY_DIR", dir, 1) != 0)
        std::abort();
    g_compositeFuzzRegistry = dir;
    std::atexit(&RemoveCompositeFuzzRegistry);
    if (FAILED(TheMonikerModule().RegisterServer({{u"MODULE", u"/nonexistent/qvmk.so"}})))
        std::abort();
    for (const CLSID* clsid : {&CLSID_NetMoniker, &CLSID_ItemMoniker, &CLSID_ComMoniker}) {
        IUnknown* factory = nullptr;
        DWORD cookie = 0;
        if (FAILED(TheMonikerModule().GetClassObject(*clsid, IID_IUnknown, reinterpret_cast<void**>(&factory))) ||
            FAILED(CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
            std::abort();
        factory->Release();
    }
    return true;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = SetUpCompositeFuzzOnce();
    (void)ready;
    ComPtr<IStream> stream;
    if (FAILED(CreateMemoryStreamOnBytes(data, size, &stream)))
        std::abort();
    ComObject<CCompositeMoniker>* object = nullptr;
    if (FAILED(CreateComObject(&object)))
        std::abort();
    ComPtr<IMoniker> moniker;
    if (SUCCEEDED(object->UnmarshalInterface(stream, IID_IMoniker, reinterpret_cast<void**>(&moniker)))) {
        // What came in must print, compare with itself and go out again.
        ComPtr<IMoniker> left, right;
        if (FAILED(object->GetParts(left, right)) || !left || !right)
            std::abort();
        ComPtr<IStream> out;
        if (FAILED(CreateMemoryStream(&out)) ||
            FAILED(object->MarshalInterface(out, IID_IMoniker, nullptr, 0, nullptr, 0)))
            std::abort();
        if (moniker->IsEqual(moniker) == E_UNEXPECTED)
            std::abort();
        BYTE buffer[64];
        ULONG length = 0;
        if (SUCCEEDED(object->GetComparisonData(buffer, sizeof buffer, &length)) && length > sizeof buffer)
            std::abort();
    } else if (moniker) {
        std::abort();
    }
    object->Release();
    return 0;
}
