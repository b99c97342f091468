/*
 * Hands out a fixed list of monikers through IEnumMoniker. The factory puts references to the
 * caller's monikers and to their owner into one shared Sequence and starts an enumerator at
 * position 0; a clone shares that Sequence and copies just the position. Since the Sequence is
 * const once handed over, m_lock has to guard only the position.
 */
#include "platform/com/moniker.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"

namespace enummoniker_detail {

// The private copy: fixed once made, shared by an enumerator and its clones, and holding
// the owner for as long as any of them lives.
struct Sequence {
    std::vector<ComPtr<IMoniker>> items;
    ComPtr<IUnknown> owner;
};

class EnumMonikerOnCopy : public ComObjectRoot, public IEnumMoniker {
public:
    BEGIN_COM_MAP(EnumMonikerOnCopy)
        COM_INTERFACE_ENTRY(IEnumMoniker)
    END_COM_MAP()

    void Init(std::shared_ptr<const Sequence> seq, std::size_t pos)
    {
        m_seq = std::move(seq);
        m_pos = pos;
    }

    STDMETHODIMP Next(ULONG celt, IMoniker** rgelt, ULONG* fetched) override
    {
        // A null fetched is accepted for celt 1 alone, where S_OK or S_FALSE already tells the
        // caller how many items came.
        if (!rgelt || (!fetched && celt != 1))
            return E_POINTER;
        if (fetched)
            *fetched = 0;
        std::lock_guard lock(m_lock);
        ULONG n = 0;
        // With five items, position 3 and celt 4, two items are stored, the position becomes 5 and
        // S_FALSE is returned; the other two slots of rgelt stay untouched.
        while (n < celt && m_pos < m_seq->items.size()) {
            IMoniker* item = m_seq->items[m_pos++].Get();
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
        // m_pos never passes the item count, so this subtraction cannot wrap.
        const std::size_t left = m_seq->items.size() - m_pos;
        m_pos += std::min<std::size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        std::lock_guard lock(m_lock);
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMoniker** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        ComObject<EnumMonikerOnCopy>* clone = nullptr;
        const HRESULT hr = CreateComObject(&clone);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_lock);
        clone->Init(m_seq, m_pos);
        *out = clone;
        return S_OK;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<const Sequence> m_seq;
    std::size_t m_pos = 0;
};

}   // namespace enummoniker_detail

HRESULT CreateEnumMonikerOnCopy(const std::vector<IMoniker*>& monikers, IUnknown* owner, IEnumMoniker** ppenum)
{
    if (!ppenum)
        return E_POINTER;
    *ppenum = nullptr;
    return com_detail::Guard([&] {
        auto seq = std::make_shared<enummoniker_detail::Sequence>();
        // The list is filled before the enumerator exists, so an exception from an allocation here
        // leaves no raw object behind.
        seq->items.assign(monikers.begin(), monikers.end());
        seq->owner = owner;
        ComObject<enummoniker_detail::EnumMonikerOnCopy>* e = nullptr;
        const HRESULT hr = CreateComObject(&e);
        if (FAILED(hr))
            return hr;
        e->Init(std::move(seq), 0);
        *ppenum = e;
        return S_OK;
    });
}
