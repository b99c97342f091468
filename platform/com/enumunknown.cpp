/*
 * Serves a snapshot of an object list through IEnumUnknown. CreateEnumUnknown copies the caller's
 * pointers into a shared list of references, and the enumerator walks it with an index of its own.
 * Clone passes on the same list and the current index, after which the two advance independently.
 */
#include "platform/com/streams.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"

namespace {

using ItemList = std::vector<ComPtr<IUnknown>>;

class EnumUnknown : public ComObjectRoot, public IEnumUnknown {
public:
    BEGIN_COM_MAP(EnumUnknown)
        COM_INTERFACE_ENTRY(IEnumUnknown)
    END_COM_MAP()

    void Init(std::shared_ptr<const ItemList> items, std::size_t pos)
    {
        m_items = std::move(items);
        m_pos = pos;
    }

    STDMETHODIMP Next(ULONG celt, IUnknown** rgelt, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!rgelt)
            return E_POINTER;
        // Without fetched the result code can report the count for zero or one item but not for
        // more, hence the refusal above 1.
        if (!fetched && celt > 1)
            return E_INVALIDARG;
        std::lock_guard lock(m_lock);
        ULONG n = 0;
        while (n < celt && m_pos < m_items->size()) {
            // The caller receives its own reference, which it must release; a null entry is passed
            // on as null and still counts as fetched.
            IUnknown* item = (*m_items)[m_pos++].Get();
            if (item)
                item->AddRef();
            rgelt[n++] = item;
        }
        if (fetched)
            *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }

    STDMETHODIMP Skip(ULONG celt) override
    {
        std::lock_guard lock(m_lock);
        const std::size_t remaining = m_items->size() - m_pos;
        // Skipping 4 with 2 left parks the index at the end and gives S_FALSE; skipping exactly 2
        // gives S_OK.
        if (celt > remaining) {
            m_pos = m_items->size();
            return S_FALSE;
        }
        m_pos += celt;
        return S_OK;
    }

    STDMETHODIMP Reset() override
    {
        std::lock_guard lock(m_lock);
        m_pos = 0;
        return S_OK;
    }

    STDMETHODIMP Clone(IEnumUnknown** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        ComObject<EnumUnknown>* clone = nullptr;
        HRESULT hr = CreateComObject(&clone);
        if (FAILED(hr))
            return hr;
        // Locked so that the index is not read while another thread is in Next, Skip or Reset.
        std::lock_guard lock(m_lock);
        clone->Init(m_items, m_pos);
        *out = clone;
        return S_OK;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<const ItemList> m_items;   // shared with clones, never changed
    std::size_t m_pos = 0;
};

}   // namespace

HRESULT CreateEnumUnknown(const std::vector<IUnknown*>& items, IEnumUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return com_detail::Guard([&] {
        auto list = std::make_shared<ItemList>(items.begin(), items.end());
        ComObject<EnumUnknown>* e = nullptr;
        HRESULT hr = CreateComObject(&e);
        if (FAILED(hr))
            return hr;
        e->Init(std::move(list), 0);
        *out = e;
        return S_OK;
    });
}
