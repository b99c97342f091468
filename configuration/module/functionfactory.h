#pragma once
// A class factory that creates its objects through a creation function, for classes the
// module serves but whose types live in another library (classes.h).

#include "platform/com/classfactory.h"
#include "platform/com/comobject.h"

using ClassCreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

class CFunctionClassFactory : public ComObjectRoot, public IClassFactory {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    explicit CFunctionClassFactory(ClassCreateFunction create) : m_create(create) {}

    BEGIN_COM_MAP(CFunctionClassFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return com_detail::Guard([&] { return m_create(outer, riid, ppv); });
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
    ClassCreateFunction m_create;
};

namespace com_detail {
template <ClassCreateFunction Create>
HRESULT CreateFunctionClassObject(IUnknown** out)
{
    ComObject<CFunctionClassFactory>* factory = nullptr;
    const HRESULT hr = CreateComObject(&factory, Create);
    if (FAILED(hr))
        return hr;
    *out = factory->GetUnknown();
    return S_OK;
}
}   // namespace com_detail

// A table entry whose class object is a CFunctionClassFactory over Create.
template <ClassCreateFunction Create>
ClassObjectEntry FunctionClassEntry(const CLSID& clsid)
{
    return ClassObjectEntry{&clsid, &com_detail::CreateFunctionClassObject<Create>};
}
