// Arbitrary messages to an incoming connection's handler (no stub yet: creates are refused,
// connects find no handle) and to a bound stub, whose queries, calls and closes run here on
// the fuzzing thread. Answers go to a connection that only counts them. The registry is an
// empty folder of the fuzzer's own, so nothing is found there and nothing is reached.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/comobject.h"
#include "platform/com/objidl.h"
#include "transport/qvdc/stub.h"
#include "transport/qvdc/transportmessages.h"

namespace {

class CCountingConnection : public ComObjectRoot, public IConnectionEx, public IConnectionInfo {
public:
    BEGIN_COM_MAP(CCountingConnection)
        COM_INTERFACE_ENTRY(IConnectionEx)
        COM_INTERFACE_ENTRY(IConnectionInfo)
    END_COM_MAP()
    STDMETHODIMP SetReceiver(IConnectionExReceiver* receiver) override
    {
        m_receiver = receiver;
        return S_OK;
    }
    STDMETHODIMP Send(const SConnectionPiece* pieces, DWORD count) override
    {
        if (!pieces || count < 1 || count > 2)
            std::abort();
        ++sent;
        return S_OK;
    }
    STDMETHODIMP Close() override { return S_OK; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP GetAddress(BSTR* address) override
    {
        *address = SysAllocString(u"{MHOLT|host=127.0.0.1:1}");
        return S_OK;
    }
    void Drop() { m_receiver = nullptr; }
    int sent = 0;

private:
    ComPtr<IConnectionExReceiver> m_receiver;
};

class CPlainObject : public ComObjectRoot, public IPersist {
public:
    BEGIN_COM_MAP(CPlainObject)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = IID_NULL;
        return S_OK;
    }
};

HGLOBAL Block(const std::uint8_t* data, std::size_t size)
{
    HGLOBAL block = GlobalAlloc(GPTR, size ? size : 1);
    if (block && size)
        std::memcpy(block, data, size);
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static std::string folder = [] {
        char path[] = "/tmp/stub_dispatch_fuzz.XXXXXX";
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
    // An unbound connection: the handler and its request server.
    {
        ComObject<CCountingConnection>* connection = nullptr;
        ComObject<qvdc::CConnectionHandler>* handler = nullptr;
        if (FAILED(CreateComObject(&connection)) || FAILED(CreateComObject(&handler)))
            std::abort();
        auto server = std::make_shared<qvdc::CStubRequestServer>(nullptr);
        (void)handler->Init(server, connection);
        HGLOBAL block = Block(data, size);
        BOOL taken = FALSE;
        (void)handler->DataReady(block, &taken);
        if (!taken)
            GlobalFree(block);
        connection->Drop();
        handler->Release();
        connection->Release();
    }
    // A bound stub.
    {
        ComObject<CCountingConnection>* connection = nullptr;
        ComObject<qvdc::CStub>* stub = nullptr;
        ComObject<CPlainObject>* object = nullptr;
        if (FAILED(CreateComObject(&connection)) || FAILED(CreateComObject(&stub)) || FAILED(CreateComObject(&object)))
            std::abort();
        if (SUCCEEDED(stub->Initialize(object->GetUnknown(), connection)))
            stub->AsynkCall(Block(data, size));
        BOOL taken = FALSE;
        (void)stub->DataReady(nullptr, &taken);  // the connection ends
        connection->Drop();
        static_cast<IConnectionExReceiver*>(stub)->Release();
        object->Release();
        connection->Release();
    }
    return 0;
}
