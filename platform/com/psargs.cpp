/*
 * Turns the arguments of a method call into wire bytes and back, steered by a short text that
 * describes the method's parameters. The text is parsed once per interface into lists of
 * ParamDesc, and the marshalling code walks such a list beside the array of argument slots. On the
 * calling side BuildRequest fills a channel buffer with the in arguments, and ReadReply later
 * decodes the out arguments and the callee's result from the reply. Out slots must be checked and
 * nulled before ReadReply, because its cleanup after a failure frees what they hold.
 */
#include "platform/com/psargs.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/module.h"
#include "platform/com/taskmem.h"
#include "platform/sync/event.h"

namespace psframework_detail {

// Reads a link such as "#12" as 12 and leaves p behind its last digit. Without a '#' and a digit
// it returns -1 and does not move p. The number is the zero-based position of another parameter of
// the same method.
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

// A token is an optional direction, a kind letter and its links. No prefix means in, 'o' means out
// and 'b' means both. "oB#1" is an out byte array whose count is in parameter 1, and "bV" is a
// VARIANT that travels both ways.
bool ParseToken(const char* p, const char* end, ParamDesc& d)
{
    d = ParamDesc{};
    bool in = true, out = false;
    if (*p == 'o') {
        in = false, out = true, ++p;
    } else if (*p == 'b') {
        out = true, ++p;
    } else if (*p == 'u') {
        // "uS" is the one form with this prefix: an in string marshalled by PutUniqueString, where
        // a plain "S" goes through PutString.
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
    // An out string is a pointer the callee may leave null, so it takes the unique form, which can
    // carry a null.
    case 'S': d.kind = out ? WireKind::UniqueString : WireKind::String; break;
    case 'B': d.kind = WireKind::Bytes; d.link = ReadIndex(p); if (d.link < 0) return false; break;
    case 'D': d.kind = WireKind::Dwords; d.link = ReadIndex(p); if (d.link < 0) return false; break;
    // "oQ#1#2" describes an array the caller allocates: parameter 1 is its capacity and parameter
    // 2 receives the number of elements written. Both links are required, and only the out
    // direction is accepted.
    case 'Q':
        d.kind = WireKind::Qwords;
        d.link = ReadIndex(p);
        d.length = ReadIndex(p);
        if (d.link < 0 || d.length < 0 || in)
            return false;
        break;
    case 'I': d.kind = WireKind::Interface; break;
    // The link names the parameter that holds the IID of the returned interface.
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
    // Characters left over make the token invalid, so "LL" is refused.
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
        // A user type's out slot is handled as 8 bytes, here and in ZeroOuts. Zeroing it after the
        // free keeps a stale handle from being used or freed again.
        std::memset(p, 0, 8);
        break;
    // The array is the caller's own memory, so there is nothing to free.
    case WireKind::Qwords: break;
    }
}

void PutArray(WireWriter& w, const void* data, ULONG count, std::size_t elem, bool unique)
{
    // The unique form starts with a marker, 1 for an array and 0 for null; after a 0 nothing else
    // is written. The plain form has no marker, so a null pointer is accepted there only with a
    // count of 0.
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
    // The elements start at a multiple of their size: with 8-byte elements and a count that ends
    // at offset 12, they begin at 16. GetArray must align at the same point or the two sides drift
    // apart.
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
        // A parameter that is both in and out passes this test in both directions.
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
            if (request) {
                PutArray(w, reinterpret_cast<const void*>(s), ULONG(a[d.link]), elem, true);
            } else {
                // In a reply the count slot is a pointer the callee wrote through, whereas in a
                // request it holds the count itself. A null array is sent with a count of 0,
                // whatever the callee stored.
                const ULONG n = *reinterpret_cast<const ULONG*>(a[d.link]);
                const void* data = *static_cast<const void* const*>(out);
                PutArray(w, data, data ? n : 0, elem, true);
            }
            break;
        }
        case WireKind::Qwords: {
            const ULONG size = ULONG(a[d.link]);
            const ULONG len = *reinterpret_cast<const ULONG*>(a[d.length]);
            // The capacity was passed by value and the length was written by the callee. A length
            // above the capacity would make PutArray read past the end of the array.
            if (len > size)
                return w.Fail(RPC_X_BAD_STUB_DATA);
            PutArray(w, out, len, 8, false);
            break;
        }
        case WireKind::Interface:
            w.PutInterface(request ? reinterpret_cast<IUnknown*>(s) : *static_cast<IUnknown* const*>(out), IidOf(m));
            break;
        case WireKind::IidIs:
            w.PutInterface(*static_cast<IUnknown* const*>(out), *reinterpret_cast<const GUID*>(a[d.link]));
            break;
        case WireKind::Variant: w.PutVariant(reinterpret_cast<const VARIANT*>(s)); break;
        case WireKind::User: {
            if (std::size_t(d.user) >= desc.userTypes.size())
                return w.Fail(E_UNEXPECTED);
            // The marshal function expects the address of the value. In a request the slot is the
            // value, so the slot's address is passed; in a reply the slot already is that address.
            const HRESULT hr = desc.userTypes[d.user].marshal(w, request ? static_cast<const void*>(&a[i]) : out);
            if (FAILED(hr))
                w.Fail(hr);
            break;
        }
        }
    }
}

// Reads what PutArray wrote into a new task-memory block that the caller owns. A null array and an
// empty one both come back as a null pointer. An expected count of ULONG(-1) turns the comparison
// off.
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
    // Take shows that the bytes are present before memory is allocated for them.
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
    // Elements received for each Qwords parameter. They are compared after the loop because the
    // length parameter may come later in the list than its array.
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
            // The count is read from its slot at this point, so the table must list the count
            // before the array. If it came later, the slot would still hold the zero from ZeroOuts
            // and a non-empty array would be refused.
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
            // The value is decoded into a local first, so an in/out VARIANT keeps its old content
            // when the reply is cut short.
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
    // In/out arguments are left alone because they may still hold the caller's own value, and
    // Qwords arrays are the caller's memory.
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (ps[i].out && !ps[i].in && ps[i].kind != WireKind::Qwords)
            FreeOut(ps[i], desc, a[i]);
}

// Nulls the out arguments before a call; what they held belongs to the caller.
void ZeroOuts(const std::vector<ParamDesc>& ps, const ArgSlot* a)
{
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const ParamDesc& d = ps[i];
        // Without this step ClearOuts could free leftover garbage in a slot the reply never
        // reached. In/out slots are skipped, as their content is input.
        if (!d.out || d.in || !a[i])
            continue;
        void* p = reinterpret_cast<void*>(a[i]);
        switch (d.kind) {
        case WireKind::Long: *static_cast<LONG*>(p) = 0; break;
        case WireKind::Guid: *static_cast<GUID*>(p) = GUID{}; break;
        case WireKind::Qwords: break;
        case WireKind::User: std::memset(p, 0, 8); break;
        // For a VARIANT the null pointer covers the vt field at its start, which makes it
        // VT_EMPTY.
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
    // The arguments are marshalled twice: the first writer has no buffer and only measures, the
    // second fills the buffer of that size. Both passes must see the same arguments.
    WireWriter sizing;
    MarshalArgs(sizing, desc, m, ps, a, true);
    if (FAILED(sizing.Error()))
        return sizing.Error();
    msg = RPCOLEMESSAGE{};
    msg.dataRepresentation = kNdrLittleEndian;
    // The table leaves out QueryInterface, AddRef and Release, so its method 0 travels as number
    // 3.
    msg.iMethod = method + 3;
    msg.cbBuffer = ULONG(sizing.Position());
    HRESULT hr = ch->GetBuffer(&msg, desc.iid);
    if (FAILED(hr))
        return hr;
    WireWriter w(static_cast<BYTE*>(msg.Buffer), msg.cbBuffer);
    MarshalArgs(w, desc, m, ps, a, true);
    // On failure the buffer goes back to the channel here. On success the caller holds it in msg
    // until the call is sent and answered.
    if (FAILED(w.Error())) {
        ch->FreeBuffer(&msg);
        return w.Error();
    }
    msg.cbBuffer = ULONG(w.Position());
    return S_OK;
}

HRESULT ReadReply(IRpcChannelBuffer* ch, const InterfaceDesc& desc, ULONG method, const ArgSlot* a,
                  RPCOLEMESSAGE& msg)
{
    const auto& ps = desc.Params(method);
    WireReader r({static_cast<const BYTE*>(msg.Buffer), msg.Buffer ? msg.cbBuffer : 0});
    HRESULT hr = UnmarshalReply(r, desc, desc.methods[method], ps, a);
    // The callee's HRESULT follows the last out argument. It is kept apart from hr, which tells
    // whether the reply could be decoded: a failure the callee returned is passed on without
    // clearing the out arguments.
    const HRESULT result = SUCCEEDED(hr) ? HRESULT(r.GetU32()) : hr;
    if (SUCCEEDED(hr) && !r.Ok())
        hr = r.Error();
    // The reader works directly on this buffer, so it is freed only after the last read.
    ch->FreeBuffer(&msg);
    if (FAILED(hr)) {
        ClearOuts(desc, ps, a);
        return hr;
    }
    return result;
}

}   // namespace psframework_detail

using namespace psframework_detail;

// Splits the text at spaces; an empty text is a method without parameters. "G oP#0" gives two: an
// IID, and an interface pointer returned for that IID.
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
    // A link may name a later parameter, so the upper bound can be tested only when the whole list
    // is known.
    for (const ParamDesc& d : out)
        if (d.link >= int(out.size()) || d.length >= int(out.size()))
            return false;
    // Slot arrays such as got in UnmarshalReply have kMaxCallArgs elements and are indexed by
    // parameter without a further test.
    return out.size() <= std::size_t(kMaxCallArgs);
}

const std::vector<ParamDesc>& InterfaceDesc::Params(ULONG method) const
{
    // The first caller parses all the methods while other threads wait, so the lists can be read
    // without a lock afterwards. The method index must already be in range.
    std::call_once(parseOnce, [this] {
        parsed.resize(methods.size());
        for (std::size_t i = 0; i < methods.size(); ++i)
            if (!ParseParamDescs(methods[i].params, parsed[i]))
                std::abort();   // a table of ours that does not parse is a build fault
    });
    return parsed[method];
}
