/*
 * Implements the bind context that CreateBindCtx hands out: bound objects it keeps alive, a set of
 * bind options, and objects stored under names. One mutex guards all three, and references dropped
 * by a call are let go only after that mutex is left. EnumObjectParam copies the names into a list
 * that never changes; the enumerator and its clones share that list, so later changes to the
 * context do not show in them.
 */
#include "platform/com/moniker.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/textconv.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"

namespace bindctx_detail {

using NameList = std::vector<std::u16string>;

// The names of a bind context's parameters at the time EnumObjectParam was called.
class EnumParamNames : public ComObjectRoot, public IEnumString {
public:
    BEGIN_COM_MAP(EnumParamNames)
        COM_INTERFACE_ENTRY(IEnumString)
    END_COM_MAP()

    void Init(std::shared_ptr<const NameList> names, std::size_t pos)
    {
        m_names = std::move(names);
        m_pos = pos;
    }

    STDMETHODIMP Next(ULONG celt, LPOLESTR* rgelt, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        // A caller may leave out fetched only when asking for one name, because the return code
        // alone then tells whether it got it.
        if (!rgelt || (!fetched && celt != 1))
            return E_POINTER;
        std::lock_guard lock(m_lock);
        ULONG n = 0;
        while (n < celt && m_pos < m_names->size()) {
            LPOLESTR copy = CoTaskMemStrDup((*m_names)[m_pos]);
            if (!copy) {
                // All or nothing: the copies made so far are freed and the position goes back. If
                // the third copy fails after starting at position 2, m_pos drops from 4 to 2 and
                // *fetched is still 0.
                for (ULONG i = 0; i < n; ++i) {
                    CoTaskMemFree(rgelt[i]);
                    rgelt[i] = nullptr;
                }
                m_pos -= n;
                return E_OUTOFMEMORY;
            }
            rgelt[n++] = copy;
            ++m_pos;
        }
        if (fetched)
            *fetched = n;
        // With three names and the position at 1, Next(5) hands out two and returns S_FALSE.
        // Asking for zero names gives S_OK.
        return n == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override
    {
        std::lock_guard lock(m_lock);
        // Cannot wrap below zero, because Next and Skip never move m_pos past the end. With three
        // names and the position at 2, Skip(5) stops at 3 and returns S_FALSE.
        const std::size_t left = m_names->size() - m_pos;
        m_pos += std::min<std::size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        std::lock_guard lock(m_lock);
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumString** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        ComObject<EnumParamNames>* clone = nullptr;
        const HRESULT hr = CreateComObject(&clone);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_lock);
        // The clone shares the list but has its own position, read under the lock so that a Next
        // on another thread is seen either whole or not at all.
        clone->Init(m_names, m_pos);
        *out = clone;
        return S_OK;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<const NameList> m_names;
    std::size_t m_pos = 0;
};

class BindCtx : public ComObjectRoot, public IBindCtx {
public:
    BEGIN_COM_MAP(BindCtx)
        COM_INTERFACE_ENTRY(IBindCtx)
    END_COM_MAP()

    void FinalRelease()
    {
        // Release outside the lock: a released object may call back into this context.
        std::map<std::u16string, ComPtr<IUnknown>> params;
        // The swaps leave the members empty, so a call back during these releases finds no objects
        // here.
        std::vector<ComPtr<IUnknown>> bound;
        {
            std::lock_guard lock(m_lock);
            params.swap(m_params);
            bound.swap(m_bound);
        }
    }

    STDMETHODIMP RegisterObjectBound(IUnknown* punk) override
    {
        if (!punk)
            return E_INVALIDARG;
        return com_detail::Guard([&] {
            std::lock_guard lock(m_lock);
            m_bound.emplace_back(punk);
            return S_OK;
        });
    }
    STDMETHODIMP RevokeObjectBound(IUnknown* punk) override
    {
        if (!punk)
            return E_INVALIDARG;
        // Declared before the lock guard and so destroyed after it: the object's Release runs with
        // the mutex free. Keep this order.
        ComPtr<IUnknown> gone;
        std::lock_guard lock(m_lock);
        // Compares raw pointers, so the caller must pass the same interface pointer it registered.
        // An object registered twice is held twice, and each revoke removes one entry.
        auto it = std::find_if(m_bound.begin(), m_bound.end(), [&](const ComPtr<IUnknown>& p) { return p.Get() == punk; });
        if (it == m_bound.end())
            return MK_E_NOTBOUND;
        gone = std::move(*it);
        m_bound.erase(it);
        return S_OK;
    }
    STDMETHODIMP ReleaseBoundObjects() override
    {
        std::vector<ComPtr<IUnknown>> bound;
        {
            std::lock_guard lock(m_lock);
            bound.swap(m_bound);
        }
        return S_OK;
    }
    STDMETHODIMP SetBindOptions(BIND_OPTS* opts) override
    {
        // A larger structure is accepted, but only the BIND_OPTS part is copied, and the stored
        // size is set to match.
        if (!opts || opts->cbStruct < sizeof(BIND_OPTS))
            return E_INVALIDARG;
        std::lock_guard lock(m_lock);
        m_opts = *opts;
        m_opts.cbStruct = sizeof(BIND_OPTS);
        return S_OK;
    }
    STDMETHODIMP GetBindOptions(BIND_OPTS* opts) override
    {
        if (!opts || opts->cbStruct < sizeof(BIND_OPTS))
            return E_INVALIDARG;
        std::lock_guard lock(m_lock);
        // The assignment below overwrites cbStruct too, so the caller's own size is saved first
        // and put back.
        const DWORD callerSize = opts->cbStruct;
        *opts = m_opts;
        opts->cbStruct = callerSize;
        return S_OK;
    }
    STDMETHODIMP GetRunningObjectTable(IRunningObjectTable** prot) override
    {
        if (prot)
            *prot = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP RegisterObjectParam(LPOLESTR key, IUnknown* punk) override
    {
        if (!key || !punk)
            return E_INVALIDARG;
        // Lives outside the lambda, so a replaced object is released after the lock inside it has
        // gone.
        ComPtr<IUnknown> replaced;
        return com_detail::Guard([&] {
            std::u16string name(WideView(key));
            std::lock_guard lock(m_lock);
            // Creates an empty slot for a new name or finds the existing one; registering a name
            // again replaces its object.
            ComPtr<IUnknown>& slot = m_params[std::move(name)];
            replaced = std::move(slot);
            slot = punk;
            return S_OK;
        });
    }
    STDMETHODIMP GetObjectParam(LPOLESTR key, IUnknown** ppunk) override
    {
        if (!ppunk)
            return E_POINTER;
        *ppunk = nullptr;
        if (!key)
            return E_INVALIDARG;
        std::lock_guard lock(m_lock);
        auto it = m_params.find(std::u16string(WideView(key)));
        if (it == m_params.end())
            return E_FAIL;
        // Copied out while the lock is held, so a revoke on another thread cannot drop the object
        // first.
        return it->second.CopyTo(ppunk);
    }
    STDMETHODIMP EnumObjectParam(IEnumString** ppenum) override
    {
        if (!ppenum)
            return E_POINTER;
        *ppenum = nullptr;
        return com_detail::Guard([&] {
            auto names = std::make_shared<NameList>();
            {
                // Held only while the names are copied, in the map's sorted order; the enumerator
                // is created without it.
                std::lock_guard lock(m_lock);
                for (const auto& [name, obj] : m_params)
                    names->push_back(name);
            }
            ComObject<EnumParamNames>* e = nullptr;
            const HRESULT hr = CreateComObject(&e);
            if (FAILED(hr))
                return hr;
            e->Init(std::move(names), 0);
            *ppenum = e;
            return S_OK;
        });
    }
    STDMETHODIMP RevokeObjectParam(LPOLESTR key) override
    {
        if (!key)
            return E_INVALIDARG;
        // As in RevokeObjectBound, this outlives the lock guard so the release happens unlocked.
        ComPtr<IUnknown> gone;
        std::lock_guard lock(m_lock);
        auto it = m_params.find(std::u16string(WideView(key)));
        if (it == m_params.end())
            return E_FAIL;
        gone = std::move(it->second);
        m_params.erase(it);
        return S_OK;
    }

private:
    std::mutex m_lock;
    // Keys compare by exact UTF-16 code units, so names that differ only in case are separate
    // entries.
    std::map<std::u16string, ComPtr<IUnknown>> m_params;
    std::vector<ComPtr<IUnknown>> m_bound;
    BIND_OPTS m_opts{sizeof(BIND_OPTS), 0, STGM_READWRITE, 0};
};

}   // namespace bindctx_detail

// The out pointer is cleared before reserved is checked, so a nonzero reserved value still leaves
// the caller with null.
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc)
{
    if (!ppbc)
        return E_INVALIDARG;
    *ppbc = nullptr;
    if (reserved != 0)
        return E_INVALIDARG;
    ComObject<bindctx_detail::BindCtx>* ctx = nullptr;
    const HRESULT hr = CreateComObject(&ctx);
    if (FAILED(hr))
        return hr;
    *ppbc = ctx;
    return S_OK;
}
