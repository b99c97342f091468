#pragma once
// The class objects of qvmk.
//
// CMonikerFactory<T>: one per moniker class. IClassFactory makes a fresh, empty moniker
// (aggregation refused); IParseDisplayName (its identity, answered first) makes a fresh
// moniker and fills it with T's parser, returning the parser's count, or its error with
// the moniker destroyed. The bind context is not used.
//
// CPlainClassFactory: IClassFactory only, over a creation function that applies the
// class's own aggregation rule.
//
// Both follow the cache's reference rule: the module's class-object cache owns one
// reference; while anyone else holds one too (count above 1) the object holds one module
// lock, so DllCanUnloadNow answers S_FALSE while a class object is in outside hands.
// LockServer(TRUE/FALSE) adds or drops a module lock. Free-threaded.

#include <atomic>

#include "platform/com/comobject.h"
#include "platform/com/moniker.h"

// The reference rule shared by the class objects.
class CachedClassObjectRefs {
public:
    ULONG AddRefCached()
    {
        const ULONG n = m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
        if (n == 2)
            ModuleLock();
        return n;
    }
    // destroy is set when the last reference went: the caller deletes the object.
    ULONG ReleaseCached(bool& destroy)
    {
        const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 1)
            ModuleUnlock();
        destroy = n == 0;
        return n;
    }

private:
    std::atomic<ULONG> m_refs{0};
};

template <class T>
class CMonikerFactory final : public IParseDisplayName, public IClassFactory {
public:
    // A new factory with one reference (the cache's).
    static HRESULT Create(IUnknown** out)
    {
        return com_detail::Guard([&] {
            auto* factory = new CMonikerFactory;
            factory->m_refs.AddRefCached();
            *out = static_cast<IParseDisplayName*>(factory);
            return S_OK;
        });
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IParseDisplayName)
            *ppv = static_cast<IParseDisplayName*>(this);
        else if (riid == IID_IClassFactory)
            *ppv = static_cast<IClassFactory*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        m_refs.AddRefCached();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_refs.AddRefCached(); }
    STDMETHODIMP_(ULONG) Release() override
    {
        bool destroy = false;
        const ULONG n = m_refs.ReleaseCached(destroy);
        if (destroy)
            delete this;
        return n;
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ComObject<T>* moniker = nullptr;
        const HRESULT hr = CreateComObject(&moniker);
        if (FAILED(hr))
            return hr;
        const HRESULT qi = moniker->QueryInterface(riid, ppv);
        moniker->Release();
        return qi;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            ModuleLock();
        else
            ModuleUnlock();
        return S_OK;
    }

    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR pszDisplayName, ULONG* pchEaten, IMoniker** ppmkOut) override
    {
        if (pchEaten)
            *pchEaten = 0;
        if (ppmkOut)
            *ppmkOut = nullptr;
        if (!pszDisplayName || !ppmkOut)
            return E_POINTER;
        ComObject<T>* moniker = nullptr;
        HRESULT hr = CreateComObject(&moniker);
        if (FAILED(hr))
            return hr;
        ULONG eaten = 0;
        hr = moniker->ParseDisplayNameInto(pszDisplayName, &eaten);
        if (SUCCEEDED(hr))
            hr = moniker->QueryInterface(IID_IMoniker, reinterpret_cast<void**>(ppmkOut));
        moniker->Release();
        if (SUCCEEDED(hr) && pchEaten)
            *pchEaten = eaten;
        return hr;
    }

private:
    CMonikerFactory() = default;
    ~CMonikerFactory() = default;
    CachedClassObjectRefs m_refs;
};

class CPlainClassFactory final : public IClassFactory {
public:
    using CreateFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
    static HRESULT Create(CreateFn create, IUnknown** out);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_refs.AddRefCached(); }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    explicit CPlainClassFactory(CreateFn create) : m_create(create) {}
    ~CPlainClassFactory() = default;
    CreateFn m_create;
    CachedClassObjectRefs m_refs;
};
