/*
 * Supplies both ends of a call from one InterfaceDesc. ProxyArgs builds the caller's slots and
 * owns the storage behind them; a fake made by MakeFake turns the arguments it receives back into
 * slots and lets FillOuts write the results. Both sides choose values by parameter kind, so a new
 * WireKind needs a case in the constructor, FillOuts and FreeOuts alike. Memory and references
 * handed out by FillOuts belong to the receiver, and FreeOuts releases those that reach the
 * caller's slots.
 */
#pragma once
// Shared by the qvrps fuzz targets: fake objects of every synchronous interface that fill
// their out arguments from the method's description, and argument sets for proxies.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/marshal.h"
#include "platform/com/taskmem.h"
#include "proxystub/qvrpslists.h"
#include "proxystub/qvrpstables.h"

namespace qvrps_fuzzkit {

// Stands in for an object of whatever interface is asked for, but has only the three IUnknown
// methods, so nothing else may be called through the pointer. IMarshal is refused because a
// marshaler that got it would call methods this class does not have.
class AnyObject final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IIDOf<IMarshal>())
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        // Kept in a local because m_refs is gone after the delete.
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// Slot i belongs to parameter i, and each pure out slot must hold a valid pointer, as it is
// written through directly. Parameters that are both in and out keep the caller's value.
inline HRESULT FillOuts(const InterfaceDesc& desc, ULONG m, const std::vector<ArgSlot>& a)
{
    const auto& ps = desc.Params(m);
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const ParamDesc& d = ps[i];
        if (!d.out || d.in)
            continue;
        void* p = reinterpret_cast<void*>(a[i]);
        switch (d.kind) {
        // The 3 equals the number of elements allocated for Bytes and for Dwords (12 bytes), so a
        // Long out that carries their count agrees with the array.
        case WireKind::Long: *static_cast<LONG*>(p) = 3; break;
        case WireKind::Guid: *static_cast<GUID*>(p) = IID_IUnknown; break;
        case WireKind::UniqueString: *static_cast<LPOLESTR*>(p) = CoTaskMemStrDup(u"out"); break;
        case WireKind::Bytes: *static_cast<BYTE**>(p) = static_cast<BYTE*>(CoTaskMemAlloc(3)); std::memset(*static_cast<BYTE**>(p), 1, 3); break;
        case WireKind::Dwords: *static_cast<DWORD**>(p) = static_cast<DWORD*>(CoTaskMemAlloc(12)); std::memset(*static_cast<DWORD**>(p), 2, 12); break;
        case WireKind::Qwords: {
            // The array belongs to the caller, so its capacity bounds the writes: capacity 4 gets
            // the values 1 and 2, capacity 1 only the value 1, capacity 0 nothing.
            const ULONG celt = ULONG(a[d.link]);
            const ULONG n = celt < 2 ? celt : 2;
            for (ULONG k = 0; k < n; ++k)
                static_cast<ULONGLONG*>(p)[k] = k + 1;
            break;
        }
        case WireKind::Interface:
        case WireKind::IidIs: *static_cast<IUnknown**>(p) = new AnyObject; break;
        case WireKind::User:
            if (d.user == 0)
                *static_cast<LPOLESTR*>(p) = CoTaskMemStrDup(u"secret");
            else
                *static_cast<ULONGLONG*>(p) = 0x77;
            break;
        default: break;
        }
    }
    // The count is a parameter of its own and may have received the general 3 in the loop above.
    // This pass replaces it with the number really written, 2 for a capacity of 4.
    for (std::size_t i = 0; i < ps.size(); ++i)   // the count of a caller array last
        if (ps[i].kind == WireKind::Qwords) {
            const ULONG celt = ULONG(a[ps[i].link]);
            *reinterpret_cast<ULONG*>(a[ps[i].length]) = celt < 2 ? celt : 2;
        }
    return S_OK;
}

// Keeps the order of the arguments, so the index into the result is the parameter index; a method
// without arguments gives an empty vector.
template <class... T>
std::vector<ArgSlot> Slots(const T&... a)
{
    return {ToSlot(a)...};
}

// Numbers the methods from 0 in list order. FillOuts passes that number to desc.Params, so the
// list and the description must have the same order.
#define QVRPS_FUZZ_ENUM(N, P, I, S, A) k_##N,
// A is a parenthesised argument list, so "Slots A" expands to a call of Slots with the method's
// own arguments.
#define QVRPS_FUZZ_METHOD(N, P, I, S, A) \
    STDMETHOD(N) S override { return FillOuts(*m_desc, k_##N, Slots A); }
// The fake answers only to IUnknown and its own interface. It starts with one reference, owned by
// whoever created it, and borrows the description, which must outlive it.
#define QVRPS_FUZZ_FAKE(Name, slots)                                          \
    class Fake_##Name final : public Name {                                   \
    public:                                                                   \
        enum { QVRPS_##Name(QVRPS_FUZZ_ENUM) kCount };                        \
        explicit Fake_##Name(const InterfaceDesc* d) : m_desc(d) {}           \
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override           \
        {                                                                     \
            *ppv = nullptr;                                                   \
            if (riid != IID_IUnknown && riid != IIDOf<Name>())                \
                return E_NOINTERFACE;                                         \
            *ppv = static_cast<Name*>(this);                                  \
            AddRef();                                                         \
            return S_OK;                                                      \
        }                                                                     \
        STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }             \
        STDMETHOD_(ULONG, Release)() override                                 \
        {                                                                     \
            const ULONG n = --m_refs;                                         \
            if (n == 0)                                                       \
                delete this;                                                  \
            return n;                                                         \
        }                                                                     \
        QVRPS_##Name(QVRPS_FUZZ_METHOD) const InterfaceDesc* m_desc;          \
        std::atomic<ULONG> m_refs{1};                                         \
    };
QVRPS_ALL_SYNC(QVRPS_FUZZ_FAKE)

#define QVRPS_FUZZ_MAKE(Name, slots) \
    if (desc->iid == IIDOf<Name>())  \
        return new Fake_##Name(desc);
inline IUnknown* MakeFake(const InterfaceDesc* desc)
{
    // Expands to one iid comparison per synchronous interface; a description that matches none of
    // them reaches the abort.
    QVRPS_ALL_SYNC(QVRPS_FUZZ_MAKE)
    std::abort();
}

// A caller's arguments for any method, with storage; frees what came back.
struct ProxyArgs {
    // Both references point into the caller's description, and the slots point into this struct's
    // own members. The description must therefore outlive it, and a copy would still have slots
    // aimed at the original.
    const std::vector<ParamDesc>& ps;
    const InterfaceDesc& desc;
    std::vector<ArgSlot> a;
    std::vector<GUID> guids;
    // One zeroed 8-byte cell per parameter receives an out value or pointer. A result the call
    // never wrote thus reads as null in FreeOuts.
    std::vector<ULONGLONG> values;
    ULONGLONG array[4] = {};
    VARIANT v;
    BYTE bytes[3] = {1, 2, 3};
    DWORD dwords[3] = {7, 8, 9};
    IUnknown* object = nullptr;

    ProxyArgs(const InterfaceDesc& d, ULONG m)
        : ps(d.Params(m)), desc(d), a(ps.size()), guids(ps.size(), IID_IUnknown), values(ps.size())
    {
        VariantInit(&v);
        for (std::size_t i = 0; i < ps.size(); ++i) {
            const ParamDesc& p = ps[i];
            if (!p.in) {
                // A GUID takes 16 bytes and would overrun a cell of values, hence its separate
                // storage.
                a[i] = p.kind == WireKind::Qwords ? ToSlot(&array[0])
                       : p.kind == WireKind::Guid ? ToSlot(&guids[i])
                                                  : ToSlot(&values[i]);
                continue;
            }
            switch (p.kind) {
            // Matches the three elements of bytes and dwords, so a Long that gives their length is
            // right.
            case WireKind::Long: a[i] = 3; break;
            case WireKind::Guid: a[i] = ToSlot(&guids[i]); break;
            case WireKind::String:
            case WireKind::UniqueString: a[i] = ToSlot(u"text"); break;
            case WireKind::Bytes: a[i] = ToSlot(&bytes[0]); break;
            case WireKind::Dwords: a[i] = ToSlot(&dwords[0]); break;
            case WireKind::Interface:
                // All interface parameters share one object, and the struct holds its single
                // reference until FreeOuts.
                if (!object)
                    object = new AnyObject;
                a[i] = ToSlot(object);
                break;
            case WireKind::Variant: v.vt = VT_I4; a[i] = ToSlot(&v); break;
            case WireKind::User: a[i] = p.user == 0 ? ToSlot(u"user") : ArgSlot(5); break;
            // Kinds not listed keep the zero that the slot was created with.
            default: break;
            }
        }
        // Runs last because the loop above may have given the capacity parameter the general 3.
        for (std::size_t i = 0; i < ps.size(); ++i)   // caller arrays hold 4
            if (ps[i].kind == WireKind::Qwords)
                a[ps[i].link] = 4;
    }
    // To be called once, after the call, as no destructor does it and the cells keep their old
    // pointers. Long, Guid and Qwords results lie in the struct's own storage and need no release.
    void FreeOuts()
    {
        for (std::size_t i = 0; i < ps.size(); ++i) {
            const ParamDesc& p = ps[i];
            if (!p.out)
                continue;
            void* q = reinterpret_cast<void*>(a[i]);
            switch (p.kind) {
            case WireKind::UniqueString:
            case WireKind::Bytes:
            case WireKind::Dwords: CoTaskMemFree(*static_cast<void**>(q)); break;
            case WireKind::Interface:
            case WireKind::IidIs:
                if (*static_cast<IUnknown**>(q))
                    (*static_cast<IUnknown**>(q))->Release();
                break;
            case WireKind::User:
                if (p.user == 0)
                    CoTaskMemFree(*static_cast<void**>(q));
                break;
            default: break;
            }
        }
        VariantClear(&v);
        if (object)
            object->Release();
        object = nullptr;
    }
};

}   // namespace qvrps_fuzzkit
