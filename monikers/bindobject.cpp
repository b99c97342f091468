#include "monikers/bindobject.h"

bool HasBindStatusCallback(IBindCtx* pbc)
{
    if (!pbc)
        return false;
    return com_detail::Guard([&]() -> HRESULT {
               ComPtr<IUnknown> holder;
               HRESULT hr = pbc->GetObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey), &holder);
               if (FAILED(hr) || !holder)
                   return E_FAIL;
               ComPtr<IBindStatusCallback> callback;
               hr = holder->QueryInterface(IID_IBindStatusCallback, reinterpret_cast<void**>(&callback));
               return SUCCEEDED(hr) && callback ? S_OK : E_FAIL;
           }) == S_OK;
}

HRESULT TakeBindStatusCallback(IBindCtx* pbc, IBindStatusCallback** ppbsc)
{
    if (!ppbsc)
        return E_POINTER;
    *ppbsc = nullptr;
    if (!pbc)
        return E_NOINTERFACE;
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IUnknown> holder;
        HRESULT hr = pbc->GetObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey), &holder);
        if (FAILED(hr) || !holder)
            return E_NOINTERFACE;
        ComPtr<IBindStatusCallback> callback;
        hr = holder->QueryInterface(IID_IBindStatusCallback, reinterpret_cast<void**>(&callback));
        if (FAILED(hr) || !callback)
            return E_NOINTERFACE;
        hr = pbc->RevokeObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey));
        if (FAILED(hr))
            return E_NOINTERFACE;
        *ppbsc = callback.Detach();
        return S_OK;
    });
}
