/*
 * Enumerates monikers from a fixed array with a movable position. An enumerator either owns its
 * array, filled by InitCopy, or borrows another's through InitShared while holding a keeper
 * reference on the owner; Clone uses the second way. One of the two must succeed before Next, Skip
 * or Clone will work, and neither can run again afterwards. CEnumMoniker marshals through the
 * standard marshaler, but its receiving side reads the sender's monikers into an array of its own.
 */
#include "monikers/enummoniker.h"

#include <algorithm>
#include <vector>

template <class T>
HRESULT EnumMonikerImpl<T>::InitCopy(IMoniker* const* begin, IMoniker* const* end)
{
    // Clones share this enumerator's array: replacing it under them would free it.
    if (m_initialised)
        return E_UNEXPECTED;
    return com_detail::Guard([&]() -> HRESULT {
        const std::size_t count = static_cast<std::size_t>(end - begin);
        // An empty range still gets one slot, so m_items is non-null for it. This is the only
        // allocation and comes before the first AddRef, so a throw here leaks no references.
        auto items = std::make_unique<IMoniker*[]>(count == 0 ? 1 : count);
        for (std::size_t i = 0; i < count; ++i) {
            items[i] = begin[i];
            if (items[i])
                items[i]->AddRef();
        }
        m_items = items.release();
        m_count = count;
        m_position = 0;
        m_ownsItems = true;
        m_initialised = true;
        return S_OK;
    });
}

// Takes no references on the items: they stay valid only because keeper holds their owner alive.
// The position is clamped to count so that m_count - m_position in Next and Skip cannot wrap below
// zero.
template <class T>
HRESULT EnumMonikerImpl<T>::InitShared(IMoniker** items, std::size_t count, std::size_t position, IUnknown* keeper)
{
    if (m_initialised)
        return E_UNEXPECTED;
    m_items = items;
    m_count = count;
    m_position = std::min(position, count);
    m_ownsItems = false;
    m_keeper = keeper;
    m_initialised = true;
    return S_OK;
}

template <class T>
void EnumMonikerImpl<T>::ReleaseItems()
{
    if (m_ownsItems) {
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_items[i])
                m_items[i]->Release();
        }
        delete[] m_items;
    }
    m_items = nullptr;
    // Comes last because this may be the final reference on the owner, whose end frees the
    // borrowed array. m_count and m_initialised keep their values, so the items must not be read
    // after this.
    m_keeper.Release();
}

template <class T>
STDMETHODIMP EnumMonikerImpl<T>::Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched)
{
    if (pceltFetched)
        *pceltFetched = 0;
    if (celt == 0)
        return E_INVALIDARG;
    // The count may be omitted only when one item is asked for, as S_OK or S_FALSE then tells
    // whether it came.
    if (!rgelt || (celt > 1 && !pceltFetched))
        return E_POINTER;
    if (!m_initialised)
        return E_FAIL;
    const std::size_t left = m_count - m_position;
    // With 5 items and position 3, Next(4) stores 2, moves to 5 and answers S_FALSE, while Next(2)
    // answers S_OK. Slots of rgelt beyond n are not written.
    const std::size_t n = std::min<std::size_t>(celt, left);
    for (std::size_t i = 0; i < n; ++i) {
        rgelt[i] = m_items[m_position + i];
        if (rgelt[i])
            rgelt[i]->AddRef();
    }
    m_position += n;
    if (pceltFetched)
        *pceltFetched = static_cast<ULONG>(n);
    return celt <= left ? S_OK : S_FALSE;
}

template <class T>
STDMETHODIMP EnumMonikerImpl<T>::Skip(ULONG celt)
{
    if (celt == 0)
        return E_INVALIDARG;
    if (!m_initialised)
        return E_FAIL;
    const std::size_t left = m_count - m_position;
    // Skipping too far stops at the end: with 5 items and position 3, Skip(3) moves to 5 and
    // answers S_FALSE.
    m_position += std::min<std::size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
}

template <class T>
STDMETHODIMP EnumMonikerImpl<T>::Reset()
{
    m_position = 0;
    return S_OK;
}

// The clone starts at the current position and then moves on its own. It is a CPlainEnumMoniker
// even when this enumerator is a CEnumMoniker.
template <class T>
STDMETHODIMP EnumMonikerImpl<T>::Clone(IEnumMoniker** ppenum)
{
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    if (!m_initialised)
        return E_FAIL;
    ComObject<CPlainEnumMoniker>* clone = nullptr;
    HRESULT hr = CreateComObject(&clone);
    if (FAILED(hr))
        return hr;
    // A clone of a clone passes on the same keeper, so every clone holds the array's owner
    // directly and no chain of clones builds up.
    IUnknown* keeper = m_ownsItems ? static_cast<IEnumMoniker*>(this) : m_keeper.Get();
    hr = clone->InitShared(m_items, m_count, m_position, keeper);
    if (FAILED(hr)) {
        clone->Release();
        return hr;
    }
    *ppenum = static_cast<IEnumMoniker*>(clone);
    return S_OK;
}

// The template bodies exist only in this source, so a further enumerator class needs its own line
// here.
template class EnumMonikerImpl<CPlainEnumMoniker>;
template class EnumMonikerImpl<CEnumMoniker>;

HRESULT CreatePlainEnumMoniker(IMoniker* const* begin, IMoniker* const* end, IEnumMoniker** ppenum)
{
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    ComObject<CPlainEnumMoniker>* object = nullptr;
    HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    hr = object->InitCopy(begin, end);
    if (FAILED(hr)) {
        object->Release();
        return hr;
    }
    *ppenum = static_cast<IEnumMoniker*>(object);
    return S_OK;
}

// The new object is still unfilled: Next, Skip and Clone answer E_FAIL until UnmarshalInterface or
// an Init call has filled it.
HRESULT CreateEnumMonikerObject(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    ComObject<CEnumMoniker>* object = nullptr;
    const HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    const HRESULT qi = object->QueryInterface(riid, ppv);
    // Drops the creation reference. After a successful query the caller's reference remains; after
    // a failed one this destroys the object.
    object->Release();
    return qi;
}

// Naming a class of its own makes COM on the receiving side create that class and call its
// UnmarshalInterface, instead of handing out a bare proxy.
STDMETHODIMP CEnumMoniker::GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid)
{
    if (!pCid)
        return E_POINTER;
    *pCid = CLSID_QVEnumMoniker;
    return S_OK;
}

// Asks for the standard marshaler directly, because CoMarshalInterface would find this object's
// own IMarshal and come back here.
HRESULT CEnumMoniker::StandardMarshaler(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                        DWORD mshlflags, ComPtr<IMarshal>& marshal)
{
    // The pointer being marshalled is this enumerator's; without one, its own IEnumMoniker.
    IUnknown* object = pv ? static_cast<IUnknown*>(pv) : static_cast<IEnumMoniker*>(this);
    return CoGetStandardMarshal(riid, object, dwDestContext, pvDestContext, mshlflags, &marshal);
}

STDMETHODIMP CEnumMoniker::GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                             DWORD mshlflags, DWORD* pSize)
{
    if (!pSize)
        return E_POINTER;
    ComPtr<IMarshal> marshal;
    const HRESULT hr = StandardMarshaler(riid, pv, dwDestContext, pvDestContext, mshlflags, marshal);
    if (FAILED(hr))
        return hr;
    return marshal->GetMarshalSizeMax(riid, pv, dwDestContext, pvDestContext, mshlflags, pSize);
}

STDMETHODIMP CEnumMoniker::MarshalInterface(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext,
                                            void* pvDestContext, DWORD mshlflags)
{
    ComPtr<IMarshal> marshal;
    const HRESULT hr = StandardMarshaler(riid, pv, dwDestContext, pvDestContext, mshlflags, marshal);
    if (FAILED(hr))
        return hr;
    return marshal->MarshalInterface(pStm, riid, pv, dwDestContext, pvDestContext, mshlflags);
}

// Reads the sender to its end, one item per call, and keeps the result as this enumerator's own
// array. The sender is not reset, so the snapshot begins at its current position. An enumerator
// that is already filled is refused by InitCopy with E_UNEXPECTED.
STDMETHODIMP CEnumMoniker::UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IUnknown> proxy;
        HRESULT hr = CoUnmarshalInterface(pStm, IID_IEnumMoniker, reinterpret_cast<void**>(&proxy));
        if (FAILED(hr))
            return hr;
        ComPtr<IEnumMoniker> sender;
        hr = proxy->QueryInterface(IID_IEnumMoniker, reinterpret_cast<void**>(&sender));
        if (FAILED(hr))
            return hr;
        if (!sender)
            return E_NOINTERFACE;
        // The list owns one reference per moniker until the snapshot has its own.
        std::vector<ComPtr<IMoniker>> list;
        for (;;) {
            IMoniker* moniker = nullptr;
            hr = sender->Next(1, &moniker, nullptr);
            ComPtr<IMoniker> taken;
            // Takes over the reference before any result is examined, so each exit from the loop
            // releases it.
            taken.Attach(moniker);
            if (FAILED(hr))
                return hr;   // a lost sender must not pass for a short list
            if (hr != S_OK)
                break;
            if (!taken)
                return E_UNEXPECTED;
            // Tested before the push, so a list of exactly kMaxEnumSnapshotItems is accepted and
            // only a further item fails.
            if (list.size() >= kMaxEnumSnapshotItems)
                return E_OUTOFMEMORY;   // a sender that never ends would otherwise hang us
            list.push_back(std::move(taken));
        }
        // Borrowed pointers without references; list must outlive the InitCopy call, which adds
        // the enumerator's own.
        std::vector<IMoniker*> raw;
        raw.reserve(list.size());
        for (const auto& m : list)
            raw.push_back(m.Get());
        hr = InitCopy(raw.data(), raw.data() + raw.size());
        if (FAILED(hr))
            return hr;
        return InternalQueryInterface(riid, ppv);
    });
}
