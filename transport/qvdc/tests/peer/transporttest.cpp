/*
 * Supplies the marshalling, registration and served object behind ITransportTest. A proxy method
 * packs its arguments through Caller with an index into kMethods, and the StubCall in that row
 * calls the real method on the serving side. WriteTransportTestKeys links the interface to its
 * proxy/stub class in the registry, while RegisterTransportTestClasses registers the factories in
 * the running process. The object's methods each provoke one situation, such as overlapping calls,
 * an exception, a slow call or a call back to the caller.
 */
#include "transport/qvdc/tests/peer/transporttest.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/classfactory.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"
#include "transport/qvdc/stub.h"

namespace {

// The result travels as void*, so it must be exactly the ITransportTest pointer; P has two bases,
// and their addresses can differ.
template <class P>
void* MakePart(ProxyCore* core)
{
    auto* p = new P;
    p->m_core = core;
    return static_cast<ITransportTest*>(p);
}
template <class P>
void DeletePart(void* itf)
{
    // Undoes the casts of MakePart in reverse order. Casting the void* straight to P would skip
    // the base adjustment.
    delete static_cast<P*>(static_cast<ITransportTest*>(itf));
}

// The number given to Caller is the method's row in kMethods, counted from 0. Interface order,
// these numbers and the table rows must change together.
class CTransportTestProxy : public ITransportTest, public ProxyPart {
public:
    virtual ~CTransportTestProxy() = default;
    PTZ_PROXY_UNKNOWN()
    STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override { return Caller{m_core, 0}(a, b, sum); }
    STDMETHODIMP Reverse(LONG cb, BYTE* data, LONG* cbOut, BYTE** out) override
    {
        return Caller{m_core, 1}(cb, data, cbOut, out);
    }
    STDMETHODIMP Rendezvous(LONG ms, LONG* together) override { return Caller{m_core, 2}(ms, together); }
    STDMETHODIMP Throw() override { return Caller{m_core, 3}(); }
    STDMETHODIMP Stall(LONG ms) override { return Caller{m_core, 4}(ms); }
    STDMETHODIMP CallBack(ITransportTest* other, LONG a, LONG* sum) override { return Caller{m_core, 5}(other, a, sum); }
    STDMETHODIMP MakeObject(ITransportTest** object) override { return Caller{m_core, 6}(object); }
};

// Each letter stands for one parameter, a leading "o" marks an output, and "#n" names the
// parameter that holds the length. In Reverse, "B#0" is sized by cb and "oB#2" by cbOut. Rows with
// an interface parameter also give its IID.
const MethodDesc kMethods[] = {
    {"Add", "L L oL", nullptr, &StubCall<&ITransportTest::Add>},
    {"Reverse", "L B#0 oL oB#2", nullptr, &StubCall<&ITransportTest::Reverse>},
    {"Rendezvous", "L oL", nullptr, &StubCall<&ITransportTest::Rendezvous>},
    {"Throw", "", nullptr, &StubCall<&ITransportTest::Throw>},
    {"Stall", "L", nullptr, &StubCall<&ITransportTest::Stall>},
    {"CallBack", "I L oL", &IIDOf<ITransportTest>(), &StubCall<&ITransportTest::CallBack>},
    {"MakeObject", "oI", &IIDOf<ITransportTest>(), &StubCall<&ITransportTest::MakeObject>},
};

// The 10 counts the three IUnknown methods and the seven in the table.
const InterfaceDesc kDesc{IIDOf<ITransportTest>(), u"ITransportTest", 10, kMethods, {},
                          &MakePart<CTransportTestProxy>, &DeletePart<CTransportTestProxy>};
const InterfaceDesc* const kDescs[] = {&kDesc};

// Shared by all objects in the process, so two Rendezvous calls meet even when they arrive on
// different objects. The lock guards both counters.
std::mutex g_rendezvousLock;
std::condition_variable g_rendezvousChanged;
int g_inside = 0;
int g_generation = 0;

std::u16string Text(const GUID& guid)
{
    LPOLESTR text = nullptr;
    StringFromCLSID(guid, &text);
    // A failed conversion leaves the pointer null and yields an empty text. The string is copied
    // because the original is freed below.
    std::u16string result(text ? text : u"");
    CoTaskMemFree(text);
    return result;
}

}  // namespace

HRESULT WriteTransportTestKeys()
{
    CRegKey key;
    if (key.Create(HKEY_CLASSES_ROOT, u"Interface\\" + Text(IIDOf<ITransportTest>()) + u"\\ProxyStubClsid32") !=
            ERROR_SUCCESS ||
        key.SetStringValue(nullptr, Text(CLSID_TransportTestPS)) != ERROR_SUCCESS)
        return E_FAIL;
    CRegKey allowed;
    if (allowed.Create(HKEY_CLASSES_ROOT, u"CLSID\\" + Text(CLSID_TransportTest)) != ERROR_SUCCESS ||
        allowed.SetDWORDValue(qvdc::kRemoteCreatable, 1) != ERROR_SUCCESS)
        return E_FAIL;
    CRegKey denied;
    // This key exists but lacks the kRemoteCreatable value, which lets tests tell a registered
    // class from one that may be created remotely.
    if (denied.Create(HKEY_CLASSES_ROOT, u"CLSID\\" + Text(CLSID_TransportTestDenied)) != ERROR_SUCCESS ||
        denied.SetStringValue(nullptr, u"not for remote creation") != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

// The flags make repeated calls harmless, and a process that first registered only the proxy/stub
// class can still call again with serve set.
HRESULT RegisterTransportTestClasses(bool serve)
{
    static bool registered = false;
    static bool served = false;
    if (!registered) {
        IPSFactoryBuffer* factory = nullptr;
        HRESULT hr = CreateTablePSFactory(kDescs, &factory);
        if (FAILED(hr))
            return hr;
        DWORD cookie = 0;
        hr = CoRegisterClassObject(CLSID_TransportTestPS, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        // The registration holds its own reference. The cookie is dropped, so nothing here revokes
        // the class later.
        factory->Release();
        if (FAILED(hr))
            return hr;
        registered = true;
    }
    if (serve && !served) {
        // Both classes get the same object and factory; only their registry keys differ.
        for (const CLSID* clsid : {&CLSID_TransportTest, &CLSID_TransportTestDenied}) {
            ComObject<ComClassFactory<CTransportTestObject>>* factory = nullptr;
            HRESULT hr = CreateComObject(&factory);
            if (FAILED(hr))
                return hr;
            DWORD cookie = 0;
            hr = CoRegisterClassObject(*clsid, factory->GetUnknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                       &cookie);
            factory->Release();
            if (FAILED(hr))
                return hr;
        }
        served = true;
    }
    return S_OK;
}

STDMETHODIMP CTransportTestObject::Add(LONG a, LONG b, LONG* sum)
{
    *sum = a + b;
    return S_OK;
}

STDMETHODIMP CTransportTestObject::Reverse(LONG cb, BYTE* data, LONG* cbOut, BYTE** out)
{
    *out = static_cast<BYTE*>(CoTaskMemAlloc(cb > 0 ? cb : 1));
    // A length of 0 still allocates one byte, so null here means that memory ran out. The caller
    // has to free the block.
    if (!*out)
        return E_OUTOFMEMORY;
    for (LONG i = 0; i < cb; ++i)
        (*out)[i] = data[cb - 1 - i];
    *cbOut = cb;
    return S_OK;
}

STDMETHODIMP CTransportTestObject::Rendezvous(LONG ms, LONG* together)
{
    std::unique_lock guard(g_rendezvousLock);
    ++g_inside;
    *together = 0;
    // The second caller to arrive finds two inside, advances the generation and reports 1 without
    // waiting. If calls are served one after another, the first finds itself alone, waits out its
    // time and reports 0.
    if (g_inside >= 2) {
        ++g_generation;
        *together = 1;
        g_rendezvousChanged.notify_all();
    } else {
        // Waiting for a changed generation also works when the partner has already left and
        // g_inside is back to 1 before this thread wakes. It also ignores spurious wakeups.
        const int generation = g_generation;
        *together = g_rendezvousChanged.wait_for(guard, std::chrono::milliseconds(ms),
                                                 [&] { return g_generation != generation; })
                        ? 1
                        : 0;
    }
    --g_inside;
    return S_OK;
}

STDMETHODIMP CTransportTestObject::Throw()
{
    // Leaves by a C++ exception instead of an HRESULT, so the code that calls the served method
    // has to catch it.
    throw std::runtime_error("served code failed");
}

STDMETHODIMP CTransportTestObject::Stall(LONG ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return S_OK;
}

STDMETHODIMP CTransportTestObject::CallBack(ITransportTest* other, LONG a, LONG* sum)
{
    if (!other)
        return E_POINTER;
    // When other is a proxy, this call goes out while the caller still waits for CallBack to
    // return, so that side must serve Add meanwhile. With a = 41 the sum is 42.
    return other->Add(a, 1, sum);
}

STDMETHODIMP CTransportTestObject::MakeObject(ITransportTest** object)
{
    ComObject<CTransportTestObject>* created = nullptr;
    HRESULT hr = CreateComObject(&created);
    if (FAILED(hr))
        return hr;
    *object = created;
    // The reference from CreateComObject passes to the caller, so it is not released here.
    return S_OK;
}
