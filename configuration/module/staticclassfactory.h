#pragma once
// A class factory over one creation function (classes.h), living as long as the program,
// for a process that registers one of the module's classes itself instead of loading the
// module: tests, fuzz targets and benchmarks. Its reference count is not kept.

#include "platform/com/activation.h"
#include "platform/com/unknwn.h"

template <HRESULT (*Create)(IUnknown* outer, REFIID riid, void** ppv)>
struct StaticClassFactory final : IClassFactory {
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override { return Create(outer, riid, ppv); }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// Registers Create's class as clsid in this process; the cookie revokes it.
template <HRESULT (*Create)(IUnknown* outer, REFIID riid, void** ppv)>
HRESULT RegisterStaticClass(const CLSID& clsid, DWORD* cookie)
{
    static StaticClassFactory<Create> factory;
    return CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
}
