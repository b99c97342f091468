// libFuzzer target for object references: CoUnmarshalInterface and CoReleaseMarshalData
// of arbitrary bytes. A custom marshaller of this program is registered so custom records
// reach an UnmarshalInterface that reads nested records in turn; the registry is an
// empty folder of its own, so no other class can be created.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/marshal.h"
#include "platform/com/streams.h"

namespace {

// {6B1C2E30-7A4D-4F1E-9C2B-3D4E5F607182}: the unmarshal class the seeds name.
constexpr CLSID CLSID_FuzzUnmarshaler = MakeGuid("{6B1C2E30-7A4D-4F1E-9C2B-3D4E5F607182}");

// Reads a nested record from its data, as a marshaller that passes a proxy on does.
class FuzzUnmarshaler : public ComObjectRoot, public IMarshal {
public:
    BEGIN_COM_MAP(FuzzUnmarshaler)
        COM_INTERFACE_ENTRY(IMarshal)
    END_COM_MAP()
    STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnmarshalInterface(IStream* stm, REFIID riid, void** ppv) override
    {
        return CoUnmarshalInterface(stm, riid, ppv);
    }
    STDMETHODIMP ReleaseMarshalData(IStream* stm) override { return CoReleaseMarshalData(stm); }
    STDMETHODIMP DisconnectObject(DWORD) override { return S_OK; }
};

class FuzzFactory : public ComObjectRoot, public IClassFactory {
public:
    BEGIN_COM_MAP(FuzzFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        return CreateComInstance<FuzzUnmarshaler>(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static char dir[] = "/tmp/objref_fuzz_registry.XXXXXX";
    if (mkdtemp(dir)) {
        setenv("QV_REGISTRY_DIR", dir, 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    ComObject<FuzzFactory>* factory = nullptr;
    DWORD cookie = 0;
    if (SUCCEEDED(CreateComObject(&factory))) {
        (void)CoRegisterClassObject(CLSID_FuzzUnmarshaler, factory->GetUnknown(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie);
        factory->Release();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (int pass = 0; pass < 2; ++pass) {
        ComPtr<IStream> stream;
        if (FAILED(CreateMemoryStreamOnBytes(data, size, &stream)))
            return 0;
        if (pass == 0) {
            ComPtr<IUnknown> object;
            const HRESULT hr = CoUnmarshalInterface(stream, IID_IUnknown, reinterpret_cast<void**>(&object));
            if (SUCCEEDED(hr) != (object != nullptr))
                __builtin_trap();   // success must hand out an object, failure none
        } else {
            (void)CoReleaseMarshalData(stream);
        }
    }
    return 0;
}
