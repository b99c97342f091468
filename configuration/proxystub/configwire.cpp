/*
 * Moves six kinds of argument between memory and the wire, each through a trio of routines: one
 * writes, one reads, one frees. Each trio receives the address of the slot that holds the pointer,
 * not the pointer itself. A reading routine leaves in its slot something its freeing partner can
 * release, and null means there is nothing to free. Enumerators need a step beforehand:
 * MakeEnumSnapshot drains the source into an EnumSnapshot, whose remaining entries are then
 * written and rebuilt as a new snapshot on the reading side.
 */
#include "configuration/proxystub/configwire.h"

#include <algorithm>
#include <cstring>

#include "configuration/configinterfaces.h"
#include "guikit/skintypes.h"
#include "platform/com/bstr.h"
#include "platform/com/taskmem.h"

namespace configwire_detail {

// Written as the referent of a non-null pointer. The readers below only test whether the referent
// is zero, so the value itself carries nothing.
constexpr DWORD kPresent = 0x00020000;

// Copies the bytes of the slot, so one routine serves every pointer type without aliasing the slot
// as void*.
void* ReadPointer(const void* mem)
{
    void* p = nullptr;
    std::memcpy(&p, mem, sizeof p);
    return p;
}

void WritePointer(void* mem, void* p) { std::memcpy(mem, &p, sizeof p); }

// ---- BSTR ----
HRESULT MarshalBstr(WireWriter& w, const void* mem)
{
    const auto s = static_cast<BSTR>(ReadPointer(mem));
    w.Align(4);
    // Null and empty stay distinct: null is a single 0, while an empty text is kPresent followed
    // by a length of 0.
    w.PutU32(s ? kPresent : 0);
    if (!s)
        return w.Error();
    // Counts bytes, not characters: a text of three UTF-16 units gives n = 6.
    const UINT n = SysStringByteLen(s);
    if (n > kMaxWireElements)
        return E_INVALIDARG;
    w.PutU32(n);
    w.PutBytes(s, n);
    return w.Error();
}

HRESULT UnmarshalBstr(WireReader& r, void* mem)
{
    // Cleared before anything can fail, so FreeBstr finds null after an early return.
    WritePointer(mem, nullptr);
    r.Align(4);
    if (!r.GetReferent())
        return r.Error();
    const ULONG n = r.GetCount(1);
    const BYTE* p = r.Take(n);
    // Has to come before p is used: both the count and the bytes may have failed to read.
    if (!r.Ok())
        return r.Error();
    // The new BSTR has its own copy of the bytes and does not depend on the reader's buffer.
    BSTR s = SysAllocStringByteLen(reinterpret_cast<const char*>(p), n);
    if (!s)
        return E_OUTOFMEMORY;
    WritePointer(mem, s);
    return S_OK;
}

void FreeBstr(void* mem)
{
    SysFreeString(static_cast<BSTR>(ReadPointer(mem)));
    WritePointer(mem, nullptr);
}

// ---- handles ----
HRESULT MarshalHandle(WireWriter& w, const void* mem)
{
    if (ReadPointer(mem))   // a window or painter of this process means nothing in another
        return E_INVALIDARG;
    w.Align(4);
    w.PutU32(0);
    return w.Error();
}

HRESULT UnmarshalHandle(WireReader& r, void* mem)
{
    WritePointer(mem, nullptr);
    r.Align(4);
    if (r.GetReferent())
        r.Fail(RPC_X_BAD_STUB_DATA);
    return r.Error();
}

// A handle owns nothing here, so freeing only clears the slot.
void FreeHandle(void* mem) { WritePointer(mem, nullptr); }

// ---- RECT* ----
HRESULT MarshalRect(WireWriter& w, const void* mem)
{
    const auto* rc = static_cast<const RECT*>(ReadPointer(mem));
    w.Align(4);
    w.PutU32(rc ? kPresent : 0);
    if (rc) {
        // The casts keep the bit pattern: a left of -1 travels as 0xFFFFFFFF and is read back as
        // -1.
        w.PutU32(DWORD(rc->left));
        w.PutU32(DWORD(rc->top));
        w.PutU32(DWORD(rc->right));
        w.PutU32(DWORD(rc->bottom));
    }
    return w.Error();
}

HRESULT UnmarshalRect(WireReader& r, void* mem)
{
    WritePointer(mem, nullptr);
    r.Align(4);
    if (!r.GetReferent())
        return r.Error();
    // Read into a local first, so a short buffer returns before any memory is allocated.
    RECT v{};
    v.left = LONG(r.GetU32());
    v.top = LONG(r.GetU32());
    v.right = LONG(r.GetU32());
    v.bottom = LONG(r.GetU32());
    if (!r.Ok())
        return r.Error();
    // Must come from the task allocator, because FreeRect gives it back with CoTaskMemFree.
    auto* rc = static_cast<RECT*>(CoTaskMemAlloc(sizeof(RECT)));
    if (!rc)
        return E_OUTOFMEMORY;
    *rc = v;
    WritePointer(mem, rc);
    return S_OK;
}

void FreeRect(void* mem)
{
    CoTaskMemFree(ReadPointer(mem));
    WritePointer(mem, nullptr);
}

// ---- IEnumUnknown by value ----
HRESULT MarshalEnum(WireWriter& w, const void* mem)
{
    auto* e = static_cast<IEnumUnknown*>(ReadPointer(mem));
    w.Align(4);
    w.PutU32(e ? kPresent : 0);
    if (!e)
        return w.Error();
    const auto* snapshot = dynamic_cast<const EnumSnapshot*>(e);
    if (!snapshot)   // the stub makes every enumerator it sends a snapshot first
        return E_UNEXPECTED;
    // Entries already passed are not sent: with three items and m_pos at 1, the count is 2.
    // Writing does not move the position.
    const auto items = snapshot->Remaining();
    w.PutU32(DWORD(items.size()));
    for (const ComPtr<IUnknown>& item : items)
        w.PutInterface(item.Get(), IID_IUnknown);
    return w.Error();
}

HRESULT UnmarshalEnum(WireReader& r, void* mem)
{
    WritePointer(mem, nullptr);
    r.Align(4);
    if (!r.GetReferent())
        return r.Error();
    const ULONG n = r.GetCount(4);   // every entry takes at least its referent
    if (!r.Ok())
        return r.Error();
    // Checked before reserve, so the count read from the wire cannot ask for more than 65536
    // slots.
    if (n > kMaxWireEnumItems)
        return RPC_X_BAD_STUB_DATA;
    std::vector<ComPtr<IUnknown>> items;
    items.reserve(n);
    for (ULONG i = 0; i < n; ++i) {
        // The item takes over the reference that GetInterface returned, without a further AddRef.
        // An early return therefore releases this one and those already gathered.
        ComPtr<IUnknown> item;
        *&item = r.GetInterface(IID_IUnknown);
        if (!r.Ok())
            return r.Error();
        items.push_back(std::move(item));
    }
    ComObject<EnumSnapshot>* e = nullptr;
    const HRESULT hr = CreateComObject(&e);
    if (FAILED(hr))
        return hr;
    e->Init(std::move(items));
    // EnumSnapshot has two bases, so the slot must hold the address of its IEnumUnknown part;
    // MarshalEnum and FreeInterface read it back through an untyped pointer.
    WritePointer(mem, static_cast<IEnumUnknown*>(e));
    return S_OK;
}

void FreeInterface(void* mem)
{
    if (auto* p = static_cast<IUnknown*>(ReadPointer(mem)))
        p->Release();
    WritePointer(mem, nullptr);
}

// ---- interfaces of a fixed IID ----
template <const IID* Iid>
HRESULT MarshalItf(WireWriter& w, const void* mem)
{
    w.PutInterface(static_cast<IUnknown*>(ReadPointer(mem)), *Iid);
    return w.Error();
}

// Needs no clearing step: the slot is overwritten with the result of GetInterface before the error
// is looked at.
template <const IID* Iid>
HRESULT UnmarshalItf(WireReader& r, void* mem)
{
    WritePointer(mem, r.GetInterface(*Iid));
    return r.Error();
}

// The position in this table is the kWire index, so reordering or inserting a row changes the type
// that existing tables refer to.
const UserMarshalRoutines kTypes[] = {
    {&MarshalBstr, &UnmarshalBstr, &FreeBstr},
    {&MarshalHandle, &UnmarshalHandle, &FreeHandle},
    {&MarshalRect, &UnmarshalRect, &FreeRect},
    {&MarshalEnum, &UnmarshalEnum, &FreeInterface},
    {&MarshalItf<&IID_IConfigRoot>, &UnmarshalItf<&IID_IConfigRoot>, &FreeInterface},
    {&MarshalItf<&IID_IPropertyBag2>, &UnmarshalItf<&IID_IPropertyBag2>, &FreeInterface},
};

}   // namespace configwire_detail

std::span<const UserMarshalRoutines> ConfigWireTypes()
{
    return configwire_detail::kTypes;
}

STDMETHODIMP EnumSnapshot::Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched)
{
    if (pceltFetched)
        *pceltFetched = 0;
    if (!rgelt || (!pceltFetched && celt != 1))
        return E_POINTER;
    ULONG n = 0;
    // The caller gets a reference of its own to each entry. With two entries left, Next(5)
    // delivers both, sets the fetched count to 2 and answers S_FALSE.
    while (n < celt && m_pos < m_items.size()) {
        IUnknown* item = m_items[m_pos++].Get();
        if (item)
            item->AddRef();
        rgelt[n++] = item;
    }
    if (pceltFetched)
        *pceltFetched = n;
    return n == celt ? S_OK : S_FALSE;
}

STDMETHODIMP EnumSnapshot::Skip(ULONG celt)
{
    // Cannot wrap, since m_pos never passes the size: Skip(5) with two left moves by two and
    // answers S_FALSE.
    const std::size_t left = m_items.size() - m_pos;
    m_pos += std::min<std::size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
}

STDMETHODIMP EnumSnapshot::Reset()
{
    m_pos = 0;
    return S_OK;
}

STDMETHODIMP EnumSnapshot::Clone(IEnumUnknown** ppenum)
{
    if (ppenum)
        *ppenum = nullptr;
    return E_NOTIMPL;
}

// The span points into m_items, so it holds only while the snapshot lives and Init is not called
// again.
std::span<const ComPtr<IUnknown>> EnumSnapshot::Remaining() const
{
    return std::span<const ComPtr<IUnknown>>(m_items).subspan(m_pos);
}

HRESULT MakeEnumSnapshot(IEnumUnknown* source, IEnumUnknown** snapshot)
{
    *snapshot = nullptr;
    if (!source)
        return S_OK;
    return com_detail::Guard([&]() -> HRESULT {
        std::vector<ComPtr<IUnknown>> items;
        for (;;) {
            IUnknown* item = nullptr;
            ULONG fetched = 0;
            const HRESULT hr = source->Next(1, &item, &fetched);
            if (FAILED(hr))
                return hr;
            // Anything but S_OK with an entry ends the loop. S_FALSE is the normal end; an item
            // delivered along with it is released, not kept.
            if (hr != S_OK || fetched == 0) {
                if (item)
                    item->Release();
                if (hr == S_OK)
                    return E_UNEXPECTED;
                break;
            }
            if (!item)
                return E_UNEXPECTED;
            // Tested before adding, so 65536 entries pass and the next one fails. That entry has
            // no owner yet and is released by hand.
            if (items.size() >= kMaxWireEnumItems) {
                item->Release();
                return E_OUTOFMEMORY;
            }
            ComPtr<IUnknown> held;
            *&held = item;
            items.push_back(std::move(held));
        }
        ComObject<EnumSnapshot>* e = nullptr;
        const HRESULT hr = CreateComObject(&e);
        if (FAILED(hr))
            return hr;
        e->Init(std::move(items));
        *snapshot = e;
        return S_OK;
    });
}
