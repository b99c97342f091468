#pragma once
// The class object an in-process simulator registers for the CLSID its worker creates.
// Each CreateInstance makes a new `Object` on the simulator's shared `State` and, once the
// caller holds it, runs the simulator's `onCreated` hook (counting, for the tests).
//
// Threads: CreateInstance may be called from any thread; the hook does its own locking.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/com/activation.h"
#include "platform/com/comobject.h"

template <class Object, class State>
class SimClassObject : public ComObjectRoot, public IClassFactory {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimClassObject)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    SimClassObject(std::shared_ptr<State> state, std::function<void(State&)> onCreated)
        : m_state(std::move(state)), m_onCreated(std::move(onCreated))
    {
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ComObject<Object>* object = nullptr;
        HRESULT hr = CreateComObject(&object, m_state);
        if (FAILED(hr))
            return hr;
        hr = object->QueryInterface(riid, ppv);
        object->Release();
        if (SUCCEEDED(hr) && m_onCreated)
            m_onCreated(*m_state);
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    std::shared_ptr<State> m_state;
    std::function<void(State&)> m_onCreated;
};

// Registers a SimClassObject for clsid and keeps its cookie; nothing happens while cookie
// is not 0. S_OK, or the failure of CoRegisterClassObject.
template <class Object, class State>
HRESULT RegisterSimClassObject(REFCLSID clsid, std::shared_ptr<State> state, DWORD& cookie,
                               std::type_identity_t<std::function<void(State&)>> onCreated = {})
{
    if (cookie != 0)
        return S_OK;
    ComObject<SimClassObject<Object, State>>* factory = nullptr;
    HRESULT hr = CreateComObject(&factory, std::move(state), std::move(onCreated));
    if (FAILED(hr))
        return hr;
    hr = CoRegisterClassObject(clsid, factory->GetUnknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    return hr;
}

// Withdraws the class object registered under cookie, if any, and clears the cookie.
inline void RevokeSimClassObject(DWORD& cookie)
{
    if (cookie != 0)
        (void)CoRevokeClassObject(cookie);
    cookie = 0;
}
