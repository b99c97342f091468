#pragma once
// ComTools::CEnumOnList: an enumerator over a list of counted references, in insertion order.
// Select makes one, fills it with Append, resets it and hands it out; after that the list
// never changes and only the position moves. Destroying it releases every reference.
//
// IEnumUnknown results:
// - Next(celt, rgelt, pceltFetched): stores up to celt entries from the position, each with
//   one reference for the caller, and moves past them. S_OK when celt were stored, else
//   S_FALSE. pceltFetched (optional) receives the count. A null rgelt: E_POINTER.
// - Skip(celt): moves up to celt entries, never past the end; S_OK when celt were skipped,
//   else S_FALSE.
// - Reset(): back to the first entry; S_OK.
// - Clone: E_NOTIMPL.
// One thread at a time, like the document it comes from.

#include <cstddef>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"

namespace ComTools {

template <class Base, class T>
class CEnumOnList : public CComObjectRootEx<CComMultiThreadModel>, public Base {
public:
    DECLARE_NOT_AGGREGATABLE(CEnumOnList)
    BEGIN_COM_MAP(CEnumOnList)
        COM_INTERFACE_ENTRY(Base)
    END_COM_MAP()

    // Adds one entry at the end (AddRef'd). Throws std::bad_alloc.
    void Append(T* item) { m_list.emplace_back(item); }
    std::size_t Count() const { return m_list.size(); }

    STDMETHODIMP Next(ULONG celt, T** rgelt, ULONG* pceltFetched) override
    {
        if (pceltFetched)
            *pceltFetched = 0;
        if (!rgelt)
            return E_POINTER;
        ULONG stored = 0;
        while (stored < celt && m_position < m_list.size()) {
            T* item = m_list[m_position++].Get();
            if (item)
                item->AddRef();
            rgelt[stored++] = item;
        }
        if (pceltFetched)
            *pceltFetched = stored;
        return stored == celt ? S_OK : S_FALSE;
    }

    STDMETHODIMP Skip(ULONG celt) override
    {
        const std::size_t left = m_list.size() - m_position;
        if (celt > left) {
            m_position = m_list.size();
            return S_FALSE;
        }
        m_position += celt;
        return S_OK;
    }

    STDMETHODIMP Reset() override
    {
        m_position = 0;
        return S_OK;
    }

    STDMETHODIMP Clone(Base** ppenum) override
    {
        if (ppenum)
            *ppenum = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<ComPtr<T>> m_list;
    std::size_t m_position = 0;   // a new enumerator is empty and thus at its end
};

}   // namespace ComTools
