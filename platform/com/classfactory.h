#pragma once
// Class factories and the class-object table behind a module's DllGetClassObject.
//
// A class served by a module gets ComClassFactory<T> (a new object per CreateInstance,
// aggregation as the class allows), or ComClassFactorySingleton<T> when the class declares
// DECLARE_CLASSFACTORY_SINGLETON(T) (one shared object, never aggregated).
//
// The module's table creates each class object once, on first request, under a lock, so
// two threads asking at once get the same object; it keeps them until the module goes.
// Class objects do not hold the module: a caller keeps the module loaded through
// IClassFactory::LockServer or the objects it creates.
//
//     static ClassObjectTable g_classes{
//         ClassEntry<CConfigAttribute>(CLSID_ConfigAttribute),
//         ClassEntry<CConfigRoot>(CLSID_ConfigRoot)};
//     PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
//     {
//         return g_classes.GetClassObject(clsid, riid, ppv);
//     }
//     PTZ_COM_EXPORT HRESULT DllCanUnloadNow() { return ModuleCanUnloadNow(); }

#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"

template <class T>
class ComClassFactory : public ComObjectRoot, public IClassFactory {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(ComClassFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        return CreateComInstance<T>(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            ModuleLock();
        else
            ModuleUnlock();
        return S_OK;
    }
};

// The shared object of a singleton class. Outside references hold the module; the
// factory's own does not, so the module can unload once callers let go.
template <class T>
class ComGlobalObject final : public T {
public:
    ComGlobalObject() = default;
    ~ComGlobalObject()
    {
        this->m_refs.store(ULONG(LONG_MAX / 2), std::memory_order_relaxed);
        this->FinalRelease();
    }
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return this->InternalQueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override
    {
        ModuleLock();
        return this->InternalAddRef();
    }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG n = this->InternalRelease();
        ModuleUnlock();
        return n;
    }
};

template <class T>
class ComClassFactorySingleton : public ComObjectRoot, public IClassFactory {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(ComClassFactorySingleton)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        std::lock_guard lock(m_lock);
        if (!m_object) {
            HRESULT hr = com_detail::Guard([&] {
                auto obj = std::make_unique<ComGlobalObject<T>>();
                HRESULT fc = obj->FinalConstruct();
                if (SUCCEEDED(fc))
                    m_object = std::move(obj);
                return fc;
            });
            if (FAILED(hr))
                return hr;
        }
        return m_object->QueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            ModuleLock();
        else
            ModuleUnlock();
        return S_OK;
    }

private:
    std::mutex m_lock;
    std::unique_ptr<ComGlobalObject<T>> m_object;
};

#define DECLARE_CLASSFACTORY_SINGLETON(Class) using ClassFactoryType = ComClassFactorySingleton<Class>;
#define DECLARE_CLASSFACTORY(Class) using ClassFactoryType = ComClassFactory<Class>;

namespace com_detail {
template <class T>
struct FactoryOf {
    using type = ComClassFactory<T>;
};
template <class T>
    requires requires { typename T::ClassFactoryType; }
struct FactoryOf<T> {
    using type = typename T::ClassFactoryType;
};

template <class T>
HRESULT CreateClassObject(IUnknown** out)
{
    using Factory = typename FactoryOf<T>::type;
    ComObject<Factory>* f = nullptr;
    HRESULT hr = CreateComObject(&f);
    if (FAILED(hr))
        return hr;
    *out = f->GetUnknown();
    return S_OK;
}
}   // namespace com_detail

struct ClassObjectEntry {
    const CLSID* clsid;
    HRESULT (*createClassObject)(IUnknown** out);   // one reference in *out
};

template <class T>
ClassObjectEntry ClassEntry(const CLSID& clsid)
{
    return ClassObjectEntry{&clsid, &com_detail::CreateClassObject<T>};
}

class ClassObjectTable {
public:
    ClassObjectTable(std::initializer_list<ClassObjectEntry> entries);
    ~ClassObjectTable();
    ClassObjectTable(const ClassObjectTable&) = delete;
    ClassObjectTable& operator=(const ClassObjectTable&) = delete;

    // The class object of clsid, queried for riid. E_POINTER for a null ppv,
    // CLASS_E_CLASSNOTAVAILABLE for a class not in the table.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
    bool Contains(REFCLSID clsid) const;

private:
    struct Slot {
        ClassObjectEntry entry;
        ComPtr<IUnknown> object;
    };
    std::mutex m_lock;
    std::vector<Slot> m_slots;
};
