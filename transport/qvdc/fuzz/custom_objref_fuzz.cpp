// Arbitrary custom data to the ProxyManager reader, and arbitrary buffers to the outgoing
// rewrite of an interface channel with address data. The registry is an empty folder of
// the fuzzer's own, so a reader that gets as far as the transport manager cannot make one
// and nothing is connected.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/globalmem.h"
#include "transport/qvdc/customchannel.h"
#include "transport/qvdc/referencetable.h"
#include "transport/qvdc/streamonbuffer.h"
#include "transport/qvdc/proxymanager.h"
#include "transport/qvdc/transportobjref.h"

namespace {

// An aggregate that is never called: the scan alone runs.
class CNoSendReceive : public qvdc::ISendReceive {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    HRESULT Begin_Call(REFIID, RPCOLEMESSAGE*, DWORD) override { std::abort(); }
    DWORD RegisterReceiveObject(std::shared_ptr<qvdc::CReceiveObject>) override { std::abort(); }
    void UnregisterReceiveObject(DWORD) override { std::abort(); }
    std::recursive_mutex& RegistrationLock() override { return m_lock; }

private:
    std::recursive_mutex m_lock;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static std::string folder = [] {
        char path[] = "/tmp/custom_objref_fuzz.XXXXXX";
        const char* made = mkdtemp(path);
        return std::string(made ? made : "/nonexistent-registry");
    }();
    setenv("QV_REGISTRY_DIR", folder.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    {
        qvdc::CStreamOnBuffer* stream = qvdc::CStreamOnBuffer::Create(data, ULONG(size));
        void* pv = nullptr;
        const HRESULT hr = qvdc::StaticUnmarshalInterface(stream, IID_IUnknown, &pv);
        if (SUCCEEDED(hr) || pv)
            std::abort();  // no table entry or manager can exist here
        if (stream->Position() > size)
            std::abort();
        stream->Release();
    }
    {
        static CNoSendReceive owner;
        HGLOBAL address = GlobalAlloc(GPTR, 24);
        std::memcpy(address, "{MHOLT|host=127.0.0.1:1}", 24);
        ComObject<qvdc::CCustomDCOMChannel>* channel = nullptr;
        if (FAILED(CreateComObject(&channel)))
            std::abort();
        (void)channel->Init(IID_IUnknown, &owner, address);
        std::vector<BYTE> buffer(data, data + size);
        const std::size_t before = qvdc::CReferenceTable::Instance().Count();
        (void)channel->ScanUnderLock(buffer.data(), buffer.size());
        if (qvdc::CReferenceTable::Instance().Count() != before)
            std::abort();  // no standard record here names a live export
        channel->Release();
        GlobalFree(address);
    }
    return 0;
}
