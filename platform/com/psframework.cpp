/*
 * Carries interface calls across a channel by following short text tables of parameter codes. On
 * the calling side, ProxyCore::Call checks and clears the out arguments, BuildRequest marshals the
 * in ones, the channel sends them and ReadReply fills the outs. CallCore splits that path into
 * Begin and Finish, joined by a state kept under a mutex. On the serving side, TableStub::Invoke
 * rebuilds the arguments in ArgStore entries, calls the method's stub function and marshals the
 * outs and the HRESULT back. Both sides walk the parameter list in the same order, so the order of
 * a table is its wire format.
 */
#include "platform/com/psframework.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/module.h"
#include "platform/com/taskmem.h"
#include "platform/sync/event.h"

namespace psframework_detail {

// Reads a parameter reference such as #12: gives 12 and leaves p just after the digits. Without a
// # followed by a digit it gives -1 and p does not move.
int ReadIndex(const char*& p)
{
    if (*p != '#' || p[1] < '0' || p[1] > '9')
        return -1;
    ++p;
    int v = 0;
    while (*p >= '0' && *p <= '9')
        v = v * 10 + (*p++ - '0');
    return v;
}

// Turns the characters from p up to end into a ParamDesc. An optional first letter sets the
// direction (none for in, o for out, b for both, u for a nullable in string); then come the kind
// letter and, for some kinds, indexes of other parameters. For example, oQ#0#2 is an out array of
// 8-byte elements whose capacity is parameter 0 and whose length is parameter 2. Characters left
// over before end make the token invalid.
bool ParseToken(const char* p, const char* end, ParamDesc& d)
{
    d = ParamDesc{};
    bool in = true, out = false;
    if (*p == 'o') {
        in = false, out = true, ++p;
    } else if (*p == 'b') {
        out = true, ++p;
    } else if (*p == 'u') {
        ++p;
        if (*p != 'S')
            return false;
        d.kind = WireKind::UniqueString;
        d.in = true;
        return p + 1 == end;
    }
    d.in = in;
    d.out = out;
    const char k = *p++;
    switch (k) {
    case 'L': d.kind = WireKind::Long; break;
    case 'G': d.kind = WireKind::Guid; break;
    // Any S that goes out takes the nullable kind, because the callee may leave its out pointer
    // null.
    case 'S': d.kind = out ? WireKind::UniqueString : WireKind::String; break;
    case 'B': d.kind = WireKind::Bytes; d.link = ReadIndex(p); if (d.link < 0) return false; break;
    case 'D': d.kind = WireKind::Dwords; d.link = ReadIndex(p); if (d.link < 0) return false; break;
    case 'Q':
        d.kind = WireKind::Qwords;
        d.link = ReadIndex(p);
        d.length = ReadIndex(p);
        if (d.link < 0 || d.length < 0 || in)
            return false;
        break;
    case 'I': d.kind = WireKind::Interface; break;
    case 'P': d.kind = WireKind::IidIs; d.link = ReadIndex(p); if (d.link < 0 || in) return false; break;
    case 'V': d.kind = WireKind::Variant; break;
    case 'U':
        d.kind = WireKind::User;
        if (*p < '0' || *p > '9')
            return false;
        d.user = *p++ - '0';
        break;
    default: return false;
    }
    return p == end;
}

// Frees what an out slot holds after a failed or finished call and nulls it.
void FreeOut(const ParamDesc& d, const InterfaceDesc& desc, ArgSlot slot)
{
    void* p = reinterpret_cast<void*>(slot);
    if (!p)
        return;
    switch (d.kind) {
    case WireKind::Long: *static_cast<LONG*>(p) = 0; break;
    case WireKind::Guid: *static_cast<GUID*>(p) = GUID{}; break;
    case WireKind::String:
    case WireKind::UniqueString:
    case WireKind::Bytes:
    case WireKind::Dwords: {
        void*& q = *static_cast<void**>(p);
        CoTaskMemFree(q);
        q = nullptr;
        break;
    }
    case WireKind::Interface:
    case WireKind::IidIs: {
        IUnknown*& u = *static_cast<IUnknown**>(p);
        if (u)
            u->Release();
        u = nullptr;
        break;
    }
    case WireKind::Variant: VariantClear(static_cast<VARIANT*>(p)); break;
    case WireKind::User:
        if (std::size_t(d.user) < desc.userTypes.size())
            desc.userTypes[d.user].free(p);
        std::memset(p, 0, 8);
        break;
    case WireKind::Qwords: break;
    }
}

// A nullable array starts with a 32-bit flag, and nothing follows a 0. Then come the 32-bit count,
// alignment to the element size, and the elements: three DWORDs give 1, 3 and 12 bytes of data.
// When unique is false, a null pointer is accepted only with a count of zero.
void PutArray(WireWriter& w, const void* data, ULONG count, std::size_t elem, bool unique)
{
    if (unique) {
        w.PutU32(data ? 1 : 0);
        if (!data)
            return;
    } else if (!data && count) {
        return w.Fail(RPC_X_NULL_REF_POINTER);
    }
    if (count > kMaxWireElements)
        return w.Fail(E_INVALIDARG);
    w.PutU32(count);
    w.Align(elem);
    w.PutBytes(data, std::size_t(count) * elem);   // little-endian host
}

const IID& IidOf(const MethodDesc& m)
{
    static const IID unknown = IID_IUnknown;
    return m.iid ? *m.iid : unknown;
}

// Writes the arguments that travel in one direction: request = in, reply = out. In the
// reply every slot is the pointer the callee wrote through.
void MarshalArgs(WireWriter& w, const InterfaceDesc& desc, const MethodDesc& m, const std::vector<ParamDesc>& ps,
                 const ArgSlot* a, bool request)
{
    for (std::size_t i = 0; i < ps.size() && SUCCEEDED(w.Error()); ++i) {
        const ParamDesc& d = ps[i];
        if (request ? !d.in : !d.out)
            continue;
        const ArgSlot s = a[i];
        const void* out = reinterpret_cast<const void*>(s);   // reply: where the value is
        switch (d.kind) {
        case WireKind::Long: w.PutU32(request ? DWORD(s) : *static_cast<const DWORD*>(out)); break;
        case WireKind::Guid:
            if (!s)
                return w.Fail(RPC_X_NULL_REF_POINTER);
            w.PutGuid(*reinterpret_cast<const GUID*>(s));
            break;
        case WireKind::String: w.PutString(reinterpret_cast<const OLECHAR*>(s)); break;
        case WireKind::UniqueString:
            w.PutUniqueString(request ? reinterpret_cast<const OLECHAR*>(s) : *static_cast<const OLECHAR* const*>(out));
            break;
        case WireKind::Bytes:
        case WireKind::Dwords: {
            const std::size_t elem = d.kind == WireKind::Bytes ? 1 : 4;
            // In a request the linked slot is the count itself; in a reply it is a pointer to the
            // count the callee stored. An array's link must therefore have the same direction as
            // the array.
            if (request) {
                PutArray(w, reinterpret_cast<const void*>(s), ULONG(a[d.link]), elem, true);
            } else {
                const ULONG n = *reinterpret_cast<const ULONG*>(a[d.link]);
                const void* data = *static_cast<const void* const*>(out);
                PutArray(w, data, data ? n : 0, elem, true);
            }
            break;
        }
        case WireKind::Qwords: {
            // The capacity is an in value, the length an out pointer. A length above the capacity,
            // such as 5 for an array of 4, fails the reply instead of reading beyond the room the
            // callee was given.
            const ULONG size = ULONG(a[d.link]);
            const ULONG len = *reinterpret_cast<const ULONG*>(a[d.length]);
            if (len > size)
                return w.Fail(RPC_X_BAD_STUB_DATA);
            PutArray(w, out, len, 8, false);
            break;
        }
        case WireKind::Interface:
            w.PutInterface(request ? reinterpret_cast<IUnknown*>(s) : *static_cast<IUnknown* const*>(out), IidOf(m));
            break;
        case WireKind::IidIs:
            // The IID is the one the caller asked for, taken from the linked GUID argument, not
            // the method's fixed one.
            w.PutInterface(*static_cast<IUnknown* const*>(out), *reinterpret_cast<const GUID*>(a[d.link]));
            break;
        case WireKind::Variant: w.PutVariant(reinterpret_cast<const VARIANT*>(s)); break;
        case WireKind::User: {
            if (std::size_t(d.user) >= desc.userTypes.size())
                return w.Fail(E_UNEXPECTED);
            const HRESULT hr = desc.userTypes[d.user].marshal(w, request ? static_cast<const void*>(&a[i]) : out);
            if (FAILED(hr))
                w.Fail(hr);
            break;
        }
        }
    }
}

// Reads what PutArray wrote and copies it into a CoTaskMemAlloc block that the caller must free.
// *out stays null for an absent array and also for a present one without elements. An expected of
// ULONG(-1) turns the count check off, and an absent array is not checked against it at all.
HRESULT GetArray(WireReader& r, std::size_t elem, bool unique, ULONG expected, void** out, ULONG* got)
{
    *out = nullptr;
    if (got)
        *got = 0;
    if (unique && !r.GetReferent())
        return r.Error();
    const ULONG n = r.GetCount(elem);
    r.Align(elem);
    if (!r.Ok())
        return r.Error();
    if (expected != ULONG(-1) && n != expected)
        return RPC_X_BAD_STUB_DATA;
    if (got)
        *got = n;
    const BYTE* p = r.Take(std::size_t(n) * elem);
    if (!p)
        return r.Error();
    if (n == 0)
        return S_OK;
    *out = CoTaskMemAlloc(std::size_t(n) * elem);
    if (!*out)
        return E_OUTOFMEMORY;
    std::memcpy(*out, p, std::size_t(n) * elem);
    return S_OK;
}

// Reads the reply into the caller's out pointers. On failure the caller frees them.
HRESULT UnmarshalReply(WireReader& r, const InterfaceDesc& desc, const MethodDesc& m,
                       const std::vector<ParamDesc>& ps, const ArgSlot* a)
{
    ULONG got[kMaxCallArgs] = {};
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const ParamDesc& d = ps[i];
        if (!d.out)
            continue;
        void* p = reinterpret_cast<void*>(a[i]);
        switch (d.kind) {
        case WireKind::Long: *static_cast<DWORD*>(p) = r.GetU32(); break;
        case WireKind::Guid: *static_cast<GUID*>(p) = r.GetGuid(); break;
        case WireKind::String:
        case WireKind::UniqueString: *static_cast<LPOLESTR*>(p) = r.GetUniqueString(); break;
        case WireKind::Bytes:
        case WireKind::Dwords: {
            const ULONG n = *reinterpret_cast<const ULONG*>(a[d.link]);
            void* data = nullptr;
            const HRESULT hr = GetArray(r, d.kind == WireKind::Bytes ? 1 : 4, true, n, &data, nullptr);
            *static_cast<void**>(p) = data;
            if (FAILED(hr))
                return hr;
            break;
        }
        case WireKind::Qwords: {
            const ULONG size = ULONG(a[d.link]);
            const ULONG n = r.GetCount(8);
            r.Align(8);
            if (!r.Ok())
                return r.Error();
            if (n > size)   // never more than the caller's array holds
                return RPC_X_BAD_STUB_DATA;
            if (!r.GetBytes(p, std::size_t(n) * 8))
                return r.Error();
            got[i] = n;
            break;
        }
        case WireKind::Interface: *static_cast<IUnknown**>(p) = r.GetInterface(IidOf(m)); break;
        case WireKind::IidIs:
            *static_cast<IUnknown**>(p) = r.GetInterface(*reinterpret_cast<const GUID*>(a[d.link]));
            break;
        case WireKind::Variant: {
            // Read into a local first, so the caller's variant is cleared and replaced only once
            // the new one has arrived whole.
            VARIANT v;
            r.GetVariant(&v);
            if (!r.Ok())
                return r.Error();
            VariantClear(static_cast<VARIANT*>(p));
            *static_cast<VARIANT*>(p) = v;
            break;
        }
        case WireKind::User: {
            if (std::size_t(d.user) >= desc.userTypes.size())
                return E_UNEXPECTED;
            const HRESULT hr = desc.userTypes[d.user].unmarshal(r, p);
            if (FAILED(hr))
                return hr;
            break;
        }
        }
        if (!r.Ok())
            return r.Error();
    }
    // The count the caller reads must match the elements that came: never more than
    // the caller's array holds.
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (ps[i].kind == WireKind::Qwords && *reinterpret_cast<const ULONG*>(a[ps[i].length]) != got[i])
            return RPC_X_BAD_STUB_DATA;
    return S_OK;
}

bool CheckOutPointers(const std::vector<ParamDesc>& ps, const ArgSlot* a)
{
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (ps[i].out && !a[i])
            return false;
    return true;
}

// Frees what a failed reply left in the out arguments and nulls them.
void ClearOuts(const InterfaceDesc& desc, const std::vector<ParamDesc>& ps, const ArgSlot* a)
{
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (ps[i].out && !ps[i].in && ps[i].kind != WireKind::Qwords)
            FreeOut(ps[i], desc, a[i]);
}

// Nulls the out arguments before a call; what they held belongs to the caller.
void ZeroOuts(const std::vector<ParamDesc>& ps, const ArgSlot* a)
{
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const ParamDesc& d = ps[i];
        if (!d.out || d.in || !a[i])
            continue;
        void* p = reinterpret_cast<void*>(a[i]);
        switch (d.kind) {
        case WireKind::Long: *static_cast<LONG*>(p) = 0; break;
        case WireKind::Guid: *static_cast<GUID*>(p) = GUID{}; break;
        case WireKind::Qwords: break;
        case WireKind::User: std::memset(p, 0, 8); break;
        // Writes one null pointer. In a Variant this covers vt, which makes it VT_EMPTY.
        default: *static_cast<void**>(p) = nullptr; break;
        }
    }
}

// Marshals a request into a buffer from the channel.
HRESULT BuildRequest(IRpcChannelBuffer* ch, const InterfaceDesc& desc, ULONG method, const ArgSlot* a,
                     RPCOLEMESSAGE& msg)
{
    const MethodDesc& m = desc.methods[method];
    const auto& ps = desc.Params(method);
    WireWriter sizing;
    MarshalArgs(sizing, desc, m, ps, a, true);
    if (FAILED(sizing.Error()))
        return sizing.Error();
    msg = RPCOLEMESSAGE{};
    msg.dataRepresentation = kNdrLittleEndian;
    // The wire number counts the three IUnknown methods, which the tables leave out: table entry 0
    // travels as 3. TableStub::Run subtracts the 3 again.
    msg.iMethod = method + 3;
    msg.cbBuffer = ULONG(sizing.Position());
    HRESULT hr = ch->GetBuffer(&msg, desc.iid);
    if (FAILED(hr))
        return hr;
    WireWriter w(static_cast<BYTE*>(msg.Buffer), msg.cbBuffer);
    MarshalArgs(w, desc, m, ps, a, true);
    if (FAILED(w.Error())) {
        ch->FreeBuffer(&msg);
        return w.Error();
    }
    msg.cbBuffer = ULONG(w.Position());
    return S_OK;
}

// The reply holds the out values and then the remote method's HRESULT. A failing HRESULT from the
// method is returned together with the outs it sent, while a reply that cannot be read gives an
// error and cleared outs. The buffer is freed on both paths, so the caller must not free msg
// again.
HRESULT ReadReply(IRpcChannelBuffer* ch, const InterfaceDesc& desc, ULONG method, const ArgSlot* a,
                  RPCOLEMESSAGE& msg)
{
    const auto& ps = desc.Params(method);
    WireReader r({static_cast<const BYTE*>(msg.Buffer), msg.Buffer ? msg.cbBuffer : 0});
    HRESULT hr = UnmarshalReply(r, desc, desc.methods[method], ps, a);
    const HRESULT result = SUCCEEDED(hr) ? HRESULT(r.GetU32()) : hr;
    if (SUCCEEDED(hr) && !r.Ok())
        hr = r.Error();
    ch->FreeBuffer(&msg);
    if (FAILED(hr)) {
        ClearOuts(desc, ps, a);
        return hr;
    }
    return result;
}

}   // namespace psframework_detail

using namespace psframework_detail;

// Splits the text at spaces; an empty text means no parameters and succeeds. Links are checked
// only at the end, since a token may refer to a later one, as in L oQ#0#2 oL, where the length is
// parameter 2. The limit on the count protects the fixed arrays of kMaxCallArgs entries used
// during a call.
bool ParseParamDescs(const char* text, std::vector<ParamDesc>& out)
{
    out.clear();
    const char* p = text;
    while (*p) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        const char* e = p;
        while (*e && *e != ' ')
            ++e;
        ParamDesc d;
        if (!ParseToken(p, e, d))
            return false;
        out.push_back(d);
        p = e;
    }
    for (const ParamDesc& d : out)
        if (d.link >= int(out.size()) || d.length >= int(out.size()))
            return false;
    return out.size() <= std::size_t(kMaxCallArgs);
}

// Parses the table of the whole interface on first use, once even if several threads arrive
// together. There is no range check: method must already be below methods.size(), as Call, Begin
// and Run make sure.
const std::vector<ParamDesc>& InterfaceDesc::Params(ULONG method) const
{
    std::call_once(parseOnce, [this] {
        parsed.resize(methods.size());
        for (std::size_t i = 0; i < methods.size(); ++i)
            if (!ParseParamDescs(methods[i].params, parsed[i]))
                std::abort();   // a table of ours that does not parse is a build fault
    });
    return parsed[method];
}

// ---------------- proxy ----------------

ProxyCore::ProxyCore(const InterfaceDesc& desc, IUnknown* outer) : m_desc(desc), m_outer(outer)
{
    ModuleLock();
    m_itf = desc.makeProxy(this);
}

ProxyCore::~ProxyCore()
{
    if (m_channel)
        m_channel->Release();
    m_desc.deleteProxy(m_itf);
    ModuleUnlock();
}

HRESULT ProxyCore::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IIDOf<IRpcProxyBuffer>())
        *ppv = static_cast<IRpcProxyBuffer*>(this);
    else if (riid == IIDOf<ICallFactory>() && m_desc.makeCall)
        *ppv = static_cast<ICallFactory*>(this);
    else if (riid == m_desc.iid) {
        // The proxied interface belongs to the outer object's identity, so its references count on
        // the outer, not on this core.
        m_outer->AddRef();
        *ppv = m_itf;
        return S_OK;
    } else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG ProxyCore::AddRef() { return ++m_refs; }

ULONG ProxyCore::Release()
{
    const ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

// A proxy has one channel at a time: a second Connect fails until Disconnect has run.
HRESULT ProxyCore::Connect(IRpcChannelBuffer* pChannel)
{
    if (!pChannel)
        return E_INVALIDARG;
    std::lock_guard g(m_lock);
    if (m_channel)
        return E_UNEXPECTED;
    pChannel->AddRef();
    m_channel = pChannel;
    return S_OK;
}

// The channel is taken out under the lock but released after it, because Release can run foreign
// code that may come back to this proxy. A call in progress keeps its channel through the
// reference it got from Channel(). A second Disconnect finds null and does nothing.
void ProxyCore::Disconnect()
{
    IRpcChannelBuffer* ch = nullptr;
    {
        std::lock_guard g(m_lock);
        std::swap(ch, m_channel);
    }
    if (ch)
        ch->Release();
}

// Returns a counted pointer that the caller must release, or null when disconnected. The AddRef
// has to happen under the lock, or Disconnect on another thread could release the channel between
// the read and the count.
IRpcChannelBuffer* ProxyCore::Channel()
{
    std::lock_guard g(m_lock);
    if (m_channel)
        m_channel->AddRef();
    return m_channel;
}

// method is the zero-based table index, and args holds one slot per parameter. The order matters:
// out pointers are checked before ZeroOuts writes through them, and they are zeroed before the
// channel is fetched, so an unconnected proxy or a failed send does not leave the caller with
// undefined out pointers.
HRESULT ProxyCore::Call(ULONG method, const ArgSlot* args, int count)
{
    return com_detail::Guard([&]() -> HRESULT {
        if (method >= m_desc.methods.size())
            return RPC_S_PROCNUM_OUT_OF_RANGE;
        const auto& ps = m_desc.Params(method);
        if (int(ps.size()) != count)
            return E_UNEXPECTED;
        if (!CheckOutPointers(ps, args))
            return RPC_X_NULL_REF_POINTER;
        ZeroOuts(ps, args);
        IRpcChannelBuffer* raw = Channel();
        if (!raw)
            return CO_E_OBJNOTCONNECTED;
        // ch takes over the reference Channel() added, with no further AddRef, and releases it on
        // every return below.
        ComPtr<IRpcChannelBuffer> ch;
        *&ch = raw;
        RPCOLEMESSAGE msg{};
        HRESULT hr = BuildRequest(raw, m_desc, method, args, msg);
        if (FAILED(hr))
            return hr;
        ULONG status = 0;
        hr = raw->SendReceive(&msg, &status);
        if (FAILED(hr))
            return hr;
        return ReadReply(raw, m_desc, method, args, msg);
    });
}

HRESULT ProxyCore::CreateCall(REFIID riid, IUnknown* pCtrlUnk, REFIID riid2, IUnknown** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!m_desc.makeCall || riid != m_desc.asyncIid)
        return E_NOINTERFACE;
    // COM's aggregation rule: an outer object may ask only for the inner IUnknown.
    if (pCtrlUnk && riid2 != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    return com_detail::Guard([&]() -> HRESULT {
        // An aggregating outer receives the reference the call was created with. Otherwise
        // QueryInterface adds the caller's reference and the Release below drops the first one,
        // which also destroys the call when riid2 is not supported.
        CallCore* call = new CallCore(this, pCtrlUnk);
        HRESULT hr = pCtrlUnk ? (*ppv = static_cast<ISynchronize*>(call), S_OK)
                              : call->QueryInterface(riid2, reinterpret_cast<void**>(ppv));
        if (!pCtrlUnk)
            call->Release();
        return hr;
    });
}

// outer is required, because the interface returned in *ppv counts on it; the AddRef on outer is
// the caller's reference for *ppv. *ppProxy controls the core itself.
HRESULT CreateTableProxy(const InterfaceDesc& desc, IUnknown* outer, IRpcProxyBuffer** ppProxy, void** ppv)
{
    if (!ppProxy || !ppv)
        return E_POINTER;
    *ppProxy = nullptr;
    *ppv = nullptr;
    if (!outer || !desc.makeProxy)
        return E_INVALIDARG;
    return com_detail::Guard([&]() -> HRESULT {
        auto* core = new ProxyCore(desc, outer);
        outer->AddRef();
        *ppv = core->Interface();
        *ppProxy = core;
        return S_OK;
    });
}

// ---------------- asynchronous calls ----------------

struct CallCore::Impl {
    ProxyCore* proxy = nullptr;
    void* itf = nullptr;
    std::mutex lock;
    Event done{true, false};
    // Finished means no call is open and is also the starting state. Begin moves to Pending,
    // Cancel from Pending to Cancelled, and Finish, or a failed Send, back to Finished. The state
    // is read and changed under lock.
    enum class State { Finished, Pending, Cancelled } state = State::Finished;
    ULONG method = 0;
    // One slot per table parameter: Begin fills the in ones and Finish the out ones, so ReadReply
    // sees a full argument list.
    ArgSlot args[kMaxCallArgs] = {};
    GUID guids[kMaxCallArgs] = {};
    RPCOLEMESSAGE msg{};
    // True while msg holds a reply that has not been read; the destructor then frees the buffer.
    bool replied = false;
    HRESULT sendResult = S_OK;
    // The channel that carried the request; Finish uses it even if the proxy has been disconnected
    // since.
    ComPtr<IRpcChannelBuffer> channel;
};

CallCore::CallCore(ProxyCore* proxy, IUnknown* outer) : m(new Impl), m_outer(outer)
{
    m->proxy = proxy;
    proxy->AddRef();
    ModuleLock();
    m->itf = proxy->Desc().makeCall(this);
}

CallCore::~CallCore()
{
    if (m->replied && m->channel)
        m->channel->FreeBuffer(&m->msg);
    // The descriptor is reached through the proxy, so deleteCall has to come before the proxy is
    // released.
    m->proxy->Desc().deleteCall(m->itf);
    m->proxy->Release();
    delete m;
    ModuleUnlock();
}

HRESULT CallCore::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IIDOf<ISynchronize>())
        *ppv = static_cast<ISynchronize*>(this);
    else if (riid == IIDOf<ICancelMethodCalls>())
        *ppv = static_cast<ICancelMethodCalls*>(this);
    else if (riid == m->proxy->Desc().asyncIid)
        *ppv = m->itf;
    else
        return E_NOINTERFACE;
    Controlling()->AddRef();
    if (riid == IID_IUnknown && m_outer) {   // the inner unknown counts on itself
        m_outer->Release();
        AddRef();
    }
    return S_OK;
}

ULONG CallCore::AddRef() { return ++m_refs; }

ULONG CallCore::Release()
{
    const ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

// The first argument is ignored. 0xFFFFFFFF is passed on as -1 instead of 4294967295; other values
// are used as they are, so 500 waits up to half a second. Running out of time gives
// RPC_S_CALLPENDING and leaves the call untouched.
HRESULT CallCore::Wait(DWORD, DWORD dwMilliseconds)
{
    const std::int64_t ms = dwMilliseconds == 0xFFFFFFFF ? -1 : std::int64_t(dwMilliseconds);
    return m->done.Wait(ms) ? S_OK : RPC_S_CALLPENDING;
}

// Begin hands this object to Send as an ISynchronize, so the channel can announce the answer here.
// No lock is taken: Begin holds m->lock during Send, and a channel that signalled from there would
// deadlock.
HRESULT CallCore::Signal()
{
    m->done.Set();
    return S_OK;
}

HRESULT CallCore::Reset()
{
    m->done.Reset();
    return S_OK;
}

// Gives the call ulSeconds to complete, then abandons it. The wait comes before the lock, so
// Finish can go on meanwhile. The product is computed in 64 bits, because 4294967295 seconds in
// milliseconds would overflow 32.
HRESULT CallCore::Cancel(ULONG ulSeconds)
{
    if (m->done.Wait(std::int64_t(ulSeconds) * 1000))
        return RPC_E_CALL_COMPLETE;   // the answer is there: nothing left to cancel
    std::lock_guard g(m->lock);
    if (m->state == Impl::State::Cancelled)
        return HRESULT(RPC_S_CALL_CANCELLED);
    if (m->state != Impl::State::Pending)
        return RPC_E_CALL_COMPLETE;
    m->state = Impl::State::Cancelled;
    // The call's buffer goes back to its channel: no answer will be read into it.
    if (m->channel && m->msg.Buffer)
        m->channel->FreeBuffer(&m->msg);
    m->replied = false;
    m->done.Set();
    return S_OK;
}

// A cancelled call answers RPC_E_CALL_CANCELED until Finish has collected it; after that the
// answer is S_OK.
HRESULT CallCore::TestCancel()
{
    std::lock_guard g(m->lock);
    switch (m->state) {
    case Impl::State::Finished: return S_OK;
    case Impl::State::Pending: return RPC_S_CALLPENDING;
    default: return RPC_E_CALL_CANCELED;
    }
}

// inArgs holds only the in parameters, packed in table order, and Finish gets only the outs. For L
// oL S, Begin takes two values, for slots 0 and 2, and Finish one, for slot 1. A pending call
// blocks a new one; a cancelled one does not.
HRESULT CallCore::Begin(ULONG method, const ArgSlot* inArgs, int count)
{
    return com_detail::Guard([&]() -> HRESULT {
        const InterfaceDesc& desc = m->proxy->Desc();
        if (method >= desc.methods.size())
            return RPC_S_PROCNUM_OUT_OF_RANGE;
        const auto& ps = desc.Params(method);
        std::unique_lock g(m->lock);
        if (m->state == Impl::State::Pending)
            return E_UNEXPECTED;
        int k = 0;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            m->args[i] = 0;
            if (!ps[i].in)
                continue;
            if (k >= count)
                return E_UNEXPECTED;
            m->args[i] = inArgs[k++];
            if (ps[i].kind == WireKind::Guid) {   // an iid_is link outlives Begin_
                if (!m->args[i])
                    return RPC_X_NULL_REF_POINTER;
                m->guids[i] = *reinterpret_cast<const GUID*>(m->args[i]);
                m->args[i] = reinterpret_cast<ArgSlot>(&m->guids[i]);
            }
        }
        if (k != count)
            return E_UNEXPECTED;
        IRpcChannelBuffer* raw = m->proxy->Channel();
        if (!raw)
            return CO_E_OBJNOTCONNECTED;
        m->channel.Release();
        *&m->channel = raw;
        if (m->replied) {
            raw->FreeBuffer(&m->msg);
            m->replied = false;
        }
        HRESULT hr = BuildRequest(raw, desc, method, m->args, m->msg);
        if (FAILED(hr))
            return hr;
        m->method = method;
        m->state = Impl::State::Pending;
        // Cleared before sending, because the channel may signal as soon as Send runs and a later
        // Reset would wipe that signal out.
        m->done.Reset();
        ComPtr<IAsyncRpcChannelBuffer> async;
        ULONG status = 0;
        if (SUCCEEDED(raw->QueryInterface(&async))) {
            hr = async->Send(&m->msg, static_cast<ISynchronize*>(this), &status);
        } else {
            // A channel without an asynchronous form answers at once.
            hr = raw->SendReceive(&m->msg, &status);
            // A failed transfer is not reported here: Begin returns success, and Finish hands back
            // the stored result.
            m->replied = SUCCEEDED(hr);
            m->sendResult = hr;
            m->done.Set();
            hr = S_OK;
        }
        // A request that was not sent leaves nothing to finish, so the object is ready for another
        // Begin.
        if (FAILED(hr))
            m->state = Impl::State::Finished;
        return hr;
    });
}

// Collects the answer, fetching it through Receive unless Begin already got it. method must be the
// one given to Begin. The argument checks return before the state changes, so after a wrong count
// or a null out pointer the call is still open and Finish can be repeated.
HRESULT CallCore::Finish(ULONG method, const ArgSlot* outArgs, int count)
{
    return com_detail::Guard([&]() -> HRESULT {
        const InterfaceDesc& desc = m->proxy->Desc();
        std::unique_lock g(m->lock);
        if (m->state == Impl::State::Finished)
            return RPC_E_CALL_COMPLETE;
        if (method != m->method)
            return E_UNEXPECTED;
        const auto& ps = desc.Params(method);
        int k = 0;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            if (!ps[i].out)
                continue;
            if (k >= count)
                return E_UNEXPECTED;
            m->args[i] = outArgs[k++];
        }
        if (k != count)
            return E_UNEXPECTED;
        if (!CheckOutPointers(ps, m->args))
            return RPC_X_NULL_REF_POINTER;
        ZeroOuts(ps, m->args);
        if (m->state == Impl::State::Cancelled) {
            m->state = Impl::State::Finished;
            return RPC_E_CALL_CANCELED;
        }
        if (!m->replied) {
            ComPtr<IAsyncRpcChannelBuffer> async;
            HRESULT hr = m->channel->QueryInterface(&async);
            if (FAILED(hr))
                return hr;
            // With the lock held here, Cancel and TestCancel would hang until Receive returned.
            // The state may change in the gap, so it is read again, and an answer to a cancelled
            // call is freed unread.
            g.unlock();
            ULONG status = 0;
            hr = async->Receive(&m->msg, &status);
            g.lock();
            if (m->state == Impl::State::Cancelled) {
                if (SUCCEEDED(hr))
                    m->channel->FreeBuffer(&m->msg);
                m->state = Impl::State::Finished;
                return RPC_E_CALL_CANCELED;
            }
            m->sendResult = hr;
            m->replied = SUCCEEDED(hr);
        }
        m->state = Impl::State::Finished;
        if (FAILED(m->sendResult))
            return m->sendResult;
        // ReadReply frees the buffer, so the flag goes down first; otherwise the destructor would
        // free it a second time.
        m->replied = false;
        return ReadReply(m->channel.Get(), desc, method, m->args, m->msg);
    });
}

// ---------------- stub ----------------

namespace psframework_detail {

// Holds one parameter on the stub side. The argument slot carries either the value or the address
// of one of these members. The union starts as zero, so FreeStores finds null pointers for
// arguments that were never read or set.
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

// Serves one interface of one server object through a counted pointer, which m_lock guards. The
// pointer is kept as void* and cast to IUnknown, which works because every COM interface begins
// with the IUnknown methods.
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
            // Drops the server reference, which the destructor does not do.
            Disconnect();
            delete this;
        }
        return n;
    }
    // The interface is queried before the old server is let go, so a server without it leaves the
    // present connection as it was.
    STDMETHOD(Connect)(IUnknown* pUnkServer) override
    {
        if (!pUnkServer)
            return E_INVALIDARG;
        void* itf = nullptr;
        HRESULT hr = pUnkServer->QueryInterface(m_desc.iid, &itf);
        if (FAILED(hr))
            return hr;
        std::lock_guard g(m_lock);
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
        AddRef();
        return this;
    }
    STDMETHOD_(ULONG, CountRefs)() override { return 0; }
    // Lends the server pointer without an AddRef, so DebugServerRelease has nothing to undo.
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

// Mirrors the request side of MarshalArgs: fills the stores and builds the slot list the stub
// function receives. An out slot holds the address the callee writes to. An array's count, or a
// Qwords capacity, must stand before the array in the table, since its slot is read here while
// later slots are still 0.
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
                const ULONG size = ULONG(a[d.link]);
                if (size > kMaxCallerArray)
                    return RPC_X_BAD_STUB_DATA;
                // The size came in the request, so it is capped before memory is set aside. The
                // extra 8 bytes keep the address non-null for size 0; size 3 takes 32 zeroed
                // bytes.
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
            if (!r.GetReferent()) {
                a[i] = 0;
                break;
            }
            const ULONG n = r.GetCount(elem);
            r.Align(elem);
            // The served method will rely on the count argument, so it must equal the number of
            // elements sent; a count of 10 with 4 elements is refused.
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
            // A user value sits in q itself, and the slot gets its contents, not its address,
            // matching the &a[i] that MarshalArgs passes to marshal.
            const HRESULT hr = desc.userTypes[d.user].unmarshal(r, &s.q);
            if (FAILED(hr))
                return hr;
            a[i] = ArgSlot(s.q);
            break;
        }
        default: return E_UNEXPECTED;
        }
    }
    return r.Error();
}

// Frees by kind, whether a value came from the request or from the callee, which gives up its out
// values to the stub. An in array lives in ArgStore::array and goes with the vector, so only out
// arrays are passed to CoTaskMemFree.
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

// A failing HRESULT from the served method still makes a successful Run: it travels in the reply
// after the outs. Bad arguments, a failing channel or writer, and an exception from the method are
// returned directly, without a reply.
HRESULT TableStub::Run(RPCOLEMESSAGE* msg, IRpcChannelBuffer* ch, void* server)
{
    if (msg->iMethod < 3 || msg->iMethod - 3 >= m_desc.methods.size())
        return RPC_S_PROCNUM_OUT_OF_RANGE;
    const ULONG method = msg->iMethod - 3;
    const MethodDesc& md = m_desc.methods[method];
    if (!md.stub)
        return RPC_S_PROCNUM_OUT_OF_RANGE;
    const auto& ps = m_desc.Params(method);
    ArgStore st[kMaxCallArgs];
    ArgSlot a[kMaxCallArgs + 1] = {};
    // Declared after st, so it runs before the stores are destroyed, and on every return below,
    // including one after a partly read request.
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

    WireWriter sizing;
    MarshalArgs(sizing, m_desc, md, ps, a, false);
    sizing.PutU32(DWORD(result));
    if (FAILED(sizing.Error()))
        return sizing.Error();
    // msg is reused: from here on its size and buffer are those of the reply, not of the request.
    msg->cbBuffer = ULONG(sizing.Position());
    hr = ch->GetBuffer(msg, m_desc.iid);
    if (FAILED(hr))
        return hr;
    WireWriter w(static_cast<BYTE*>(msg->Buffer), msg->cbBuffer);
    MarshalArgs(w, m_desc, md, ps, a, false);
    w.PutU32(DWORD(result));
    if (FAILED(w.Error()))
        return w.Error();
    msg->cbBuffer = ULONG(w.Position());
    return S_OK;
}

// Takes its own reference under the lock, so a Disconnect during the call cannot destroy the
// server in use. The lock is not held while Run works, since the served method may itself lead
// back to this stub.
HRESULT TableStub::Invoke(RPCOLEMESSAGE* pMsg, IRpcChannelBuffer* pChannel)
{
    if (!pMsg || !pChannel)
        return E_INVALIDARG;
    void* server = nullptr;
    {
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

class TableFactory final : public IPSFactoryBuffer {
public:
    explicit TableFactory(std::span<const InterfaceDesc* const> d) : m_descs(d) { ModuleLock(); }
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IIDOf<IPSFactoryBuffer>())
            return E_NOINTERFACE;
        *ppv = static_cast<IPSFactoryBuffer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG n = --m_refs;
        if (n == 0) {
            ModuleUnlock();
            delete this;
        }
        return n;
    }
    STDMETHOD(CreateProxy)(IUnknown* pUnkOuter, REFIID riid, IRpcProxyBuffer** ppProxy, void** ppv) override
    {
        const InterfaceDesc* d = Find(riid);
        if (!d || !d->makeProxy) {
            if (ppProxy)
                *ppProxy = nullptr;
            if (ppv)
                *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return CreateTableProxy(*d, pUnkOuter, ppProxy, ppv);
    }
    STDMETHOD(CreateStub)(REFIID riid, IUnknown* pUnkServer, IRpcStubBuffer** ppStub) override
    {
        const InterfaceDesc* d = Find(riid);
        if (!ppStub)
            return E_POINTER;
        *ppStub = nullptr;
        // A descriptor without makeProxy is refused for stubs too, just as in CreateProxy.
        if (!d || !d->makeProxy)
            return E_NOINTERFACE;
        return CreateTableStub(*d, pUnkServer, ppStub);
    }

private:
    const InterfaceDesc* Find(REFIID riid) const
    {
        for (const InterfaceDesc* d : m_descs)
            if (d->iid == riid)
                return d;
        return nullptr;
    }
    // Not a copy: the list must stay in place while the factory lives, and its descriptors also
    // while stubs made from them live, since those keep references to them.
    std::span<const InterfaceDesc* const> m_descs;
    std::atomic<ULONG> m_refs{1};
};

}   // namespace psframework_detail

// server may be null; the stub is then unconnected, and Invoke answers RPC_E_DISCONNECTED until
// Connect succeeds. When connecting fails here, Release drops the only reference and so deletes
// the stub, and *ppStub stays null.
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
                stub->Release();
                return hr;
            }
        }
        *ppStub = stub;
        return S_OK;
    });
}

// The new factory starts with one reference, which passes to the caller through *ppFactory.
HRESULT CreateTablePSFactory(std::span<const InterfaceDesc* const> descs, IPSFactoryBuffer** ppFactory)
{
    if (!ppFactory)
        return E_POINTER;
    *ppFactory = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        *ppFactory = new TableFactory(descs);
        return S_OK;
    });
}
