/*
 * Runs the server half of a table-driven call. Invoke pins the served object and hands over to
 * Run, which decodes the request into one ArgStore per parameter, calls the method through its
 * thunk with an array of argument slots, and encodes the out parameters and the result into a
 * reply buffer. The slots point into the stores or carry their values, so the stores must live
 * until the reply is written; FreeStores then gives back what the decoder and the callee
 * allocated.
 */
#include "platform/com/psframework.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/module.h"
#include "platform/com/psargs.h"
#include "platform/com/taskmem.h"
#include "platform/sync/event.h"

using namespace psframework_detail;

namespace psframework_detail {

// Backing memory for one argument. The union holds a plain value, or the pointer that an out
// parameter's callee writes; it starts as zero so that cleanup can run on a store that was never
// filled.
struct ArgStore {
    union {
        ULONGLONG q;
        LONG l;
        LPOLESTR s;
        void* p;
        IUnknown* unk;
    };
    GUID g;
    VARIANT v;
    std::vector<BYTE> array;
    ArgStore() : q(0), g{} { VariantInit(&v); }
};

class TableStub final : public IRpcStubBuffer {
public:
    explicit TableStub(const InterfaceDesc& desc) : m_desc(desc) { ModuleLock(); }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IIDOf<IRpcStubBuffer>())
            return E_NOINTERFACE;
        *ppv = static_cast<IRpcStubBuffer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG n = --m_refs;
        if (n == 0) {
            // The destructor does not release the server, so the stub must let go of it here.
            Disconnect();
            delete this;
        }
        return n;
    }
    STDMETHOD(Connect)(IUnknown* pUnkServer) override
    {
        if (!pUnkServer)
            return E_INVALIDARG;
        void* itf = nullptr;
        HRESULT hr = pUnkServer->QueryInterface(m_desc.iid, &itf);
        if (FAILED(hr))
            return hr;
        std::lock_guard g(m_lock);
        // Unlike the proxy's Connect, a second call is accepted and replaces the earlier server.
        if (m_server)
            static_cast<IUnknown*>(m_server)->Release();
        m_server = itf;
        return S_OK;
    }
    STDMETHOD_(void, Disconnect)() override
    {
        void* s = nullptr;
        {
            std::lock_guard g(m_lock);
            std::swap(s, m_server);
        }
        if (s)
            static_cast<IUnknown*>(s)->Release();
    }
    STDMETHOD(Invoke)(RPCOLEMESSAGE* pMsg, IRpcChannelBuffer* pChannel) override;
    STDMETHOD_(IRpcStubBuffer*, IsIIDSupported)(REFIID riid) override
    {
        if (riid != m_desc.iid)
            return nullptr;
        // The returned pointer is counted, so the caller must release it.
        AddRef();
        return this;
    }
    STDMETHOD_(ULONG, CountRefs)() override { return 0; }
    // Lends the server pointer without adding a reference, which is why DebugServerRelease has
    // nothing to undo.
    STDMETHOD(DebugServerQueryInterface)(void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = m_server;
        return m_server ? S_OK : E_UNEXPECTED;
    }
    STDMETHOD_(void, DebugServerRelease)(void*) override {}

private:
    ~TableStub() { ModuleUnlock(); }
    HRESULT Run(RPCOLEMESSAGE* msg, IRpcChannelBuffer* ch, void* server);

    const InterfaceDesc& m_desc;
    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    void* m_server = nullptr;
};

// Fills the stores and slots in parameter order and stops at the first reader error. Because a
// size is looked up in the slots already filled, an in array or a caller's array must come after
// its size argument in the table.
HRESULT UnmarshalRequest(WireReader& r, const InterfaceDesc& desc, const MethodDesc& m,
                         const std::vector<ParamDesc>& ps, ArgStore* st, ArgSlot* a)
{
    for (std::size_t i = 0; i < ps.size() && r.Ok(); ++i) {
        const ParamDesc& d = ps[i];
        ArgStore& s = st[i];
        if (!d.in) {   // out only: the callee writes into the store
            switch (d.kind) {
            case WireKind::Guid: a[i] = reinterpret_cast<ArgSlot>(&s.g); break;
            case WireKind::Variant: a[i] = reinterpret_cast<ArgSlot>(&s.v); break;
            case WireKind::Qwords: {
                // The size comes from the request, so it is bounded before allocating. A LONG of
                // -1 becomes 4294967295 here and is rejected. The extra 8 bytes give an empty
                // array an address: size 3 takes 32 bytes, size 0 takes 8.
                const ULONG size = ULONG(a[d.link]);
                if (size > kMaxCallerArray)
                    return RPC_X_BAD_STUB_DATA;
                s.array.assign(std::size_t(size) * 8 + 8, 0);
                a[i] = reinterpret_cast<ArgSlot>(s.array.data());
                break;
            }
            default: a[i] = reinterpret_cast<ArgSlot>(&s.q); break;
            }
            continue;
        }
        switch (d.kind) {
        case WireKind::Long: a[i] = ToSlot(LONG(r.GetU32())); break;
        case WireKind::Guid: s.g = r.GetGuid(); a[i] = reinterpret_cast<ArgSlot>(&s.g); break;
        case WireKind::String: s.s = r.GetString(); a[i] = reinterpret_cast<ArgSlot>(s.s); break;
        case WireKind::UniqueString: s.s = r.GetUniqueString(); a[i] = reinterpret_cast<ArgSlot>(s.s); break;
        case WireKind::Bytes:
        case WireKind::Dwords: {
            const std::size_t elem = d.kind == WireKind::Bytes ? 1 : 4;
            // A null referent means the caller passed no array, so the callee gets a null pointer
            // and no count is read.
            if (!r.GetReferent()) {
                a[i] = 0;
                break;
            }
            const ULONG n = r.GetCount(elem);
            r.Align(elem);
            // The count sent with the array must agree with the size argument, since the callee
            // trusts the latter as the array's length. With a size argument of 5 and a count of 4,
            // it would read past the copy.
            if (r.Ok() && n != ULONG(a[d.link]))
                return RPC_X_BAD_STUB_DATA;
            const BYTE* p = r.Take(std::size_t(n) * elem);
            if (!p)
                break;
            s.array.assign(p, p + std::size_t(n) * elem);
            s.array.push_back(0);   // a zero-length array still has an address
            a[i] = reinterpret_cast<ArgSlot>(s.array.data());
            break;
        }
        case WireKind::Interface: s.unk = r.GetInterface(IidOf(m)); a[i] = reinterpret_cast<ArgSlot>(s.unk); break;
        case WireKind::Variant: r.GetVariant(&s.v); a[i] = reinterpret_cast<ArgSlot>(&s.v); break;
        case WireKind::User: {
            if (std::size_t(d.user) >= desc.userTypes.size())
                return E_UNEXPECTED;
            const HRESULT hr = desc.userTypes[d.user].unmarshal(r, &s.q);
            if (FAILED(hr))
                return hr;
            // The slot carries the value itself, matching a by-value parameter; an out parameter
            // of this kind gets the address of s.q instead.
            a[i] = ArgSlot(s.q);
            break;
        }
        default: return E_UNEXPECTED;
        }
    }
    return r.Error();
}

// Also runs after a decode that stopped halfway, so the untouched stores are still zero, and a
// user type's free routine must accept a zero value. In arrays live in the vector and free
// themselves; only out arrays were allocated by the callee and need CoTaskMemFree.
void FreeStores(const InterfaceDesc& desc, const std::vector<ParamDesc>& ps, ArgStore* st)
{
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const ParamDesc& d = ps[i];
        ArgStore& s = st[i];
        switch (d.kind) {
        case WireKind::String:
        case WireKind::UniqueString: CoTaskMemFree(s.s); s.s = nullptr; break;
        case WireKind::Bytes:
        case WireKind::Dwords:
            if (d.out)
                CoTaskMemFree(s.p);
            s.p = nullptr;
            break;
        case WireKind::Interface:
        case WireKind::IidIs:
            if (s.unk)
                s.unk->Release();
            s.unk = nullptr;
            break;
        case WireKind::Variant: VariantClear(&s.v); break;
        case WireKind::User:
            if (std::size_t(d.user) < desc.userTypes.size())
                desc.userTypes[d.user].free(&s.q);
            s.q = 0;
            break;
        default: break;
        }
    }
}

HRESULT TableStub::Run(RPCOLEMESSAGE* msg, IRpcChannelBuffer* ch, void* server)
{
    // Numbers below 3 are the IUnknown methods. Testing for them first also keeps the unsigned
    // subtraction from wrapping; method 3 becomes table index 0.
    if (msg->iMethod < 3 || msg->iMethod - 3 >= m_desc.methods.size())
        return RPC_S_PROCNUM_OUT_OF_RANGE;
    const ULONG method = msg->iMethod - 3;
    const MethodDesc& md = m_desc.methods[method];
    if (!md.stub)
        return RPC_S_PROCNUM_OUT_OF_RANGE;
    const auto& ps = m_desc.Params(method);
    ArgStore st[kMaxCallArgs];
    ArgSlot a[kMaxCallArgs + 1] = {};
    // Declared after the stores so that it is destroyed before them, on each way out of this
    // function. The out values therefore stay valid until the reply has been written.
    struct Cleanup {
        const InterfaceDesc& d;
        const std::vector<ParamDesc>& p;
        ArgStore* s;
        ~Cleanup() { FreeStores(d, p, s); }
    } cleanup{m_desc, ps, st};

    WireReader r({static_cast<const BYTE*>(msg->Buffer), msg->Buffer ? msg->cbBuffer : 0});
    HRESULT hr = UnmarshalRequest(r, m_desc, md, ps, st, a);
    if (FAILED(hr))
        return hr;
    HRESULT result = S_OK;
    try {
        result = md.stub(server, a);
    } catch (...) {
        return RPC_E_SERVERFAULT;   // the served object's fault; nothing is sent back but the code
    }

    // The first pass has no buffer and only measures the reply; the second repeats the same steps
    // into a buffer of that size. Both must write the same items in the same order.
    WireWriter sizing;
    MarshalArgs(sizing, m_desc, md, ps, a, false);
    sizing.PutU32(DWORD(result));
    if (FAILED(sizing.Error()))
        return sizing.Error();
    msg->cbBuffer = ULONG(sizing.Position());
    // This gives msg the reply buffer in place of the request. The callee's strings and arrays are
    // copies in the stores, so they do not depend on the old one.
    hr = ch->GetBuffer(msg, m_desc.iid);
    if (FAILED(hr))
        return hr;
    WireWriter w(static_cast<BYTE*>(msg->Buffer), msg->cbBuffer);
    MarshalArgs(w, m_desc, md, ps, a, false);
    w.PutU32(DWORD(result));
    if (FAILED(w.Error()))
        return w.Error();
    msg->cbBuffer = ULONG(w.Position());
    // A failure returned by the method travels inside the reply as data; the call itself still
    // counts as delivered.
    return S_OK;
}

HRESULT TableStub::Invoke(RPCOLEMESSAGE* pMsg, IRpcChannelBuffer* pChannel)
{
    if (!pMsg || !pChannel)
        return E_INVALIDARG;
    void* server = nullptr;
    {
        // The extra reference keeps the server alive if Disconnect runs during the call. The lock
        // is not held while the method runs, so calls can overlap.
        std::lock_guard g(m_lock);
        server = m_server;
        if (server)
            static_cast<IUnknown*>(server)->AddRef();
    }
    if (!server)
        return RPC_E_DISCONNECTED;
    const HRESULT hr = com_detail::Guard([&] { return Run(pMsg, pChannel, server); });
    static_cast<IUnknown*>(server)->Release();
    return hr;
}

}   // namespace psframework_detail

HRESULT CreateTableStub(const InterfaceDesc& desc, IUnknown* server, IRpcStubBuffer** ppStub)
{
    if (!ppStub)
        return E_POINTER;
    *ppStub = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        auto* stub = new TableStub(desc);
        if (server) {
            const HRESULT hr = stub->Connect(server);
            if (FAILED(hr)) {
                // Drops the only reference, which destroys the stub; the caller's pointer stays
                // null.
                stub->Release();
                return hr;
            }
        }
        *ppStub = stub;
        return S_OK;
    });
}
