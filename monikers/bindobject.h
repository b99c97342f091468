#pragma once
// CBindObject<T>: one asynchronous bind of a moniker of class T (network or composite), the
// IBinding its caller's status callback receives.
//
// T provides  HRESULT BindSynchronously(IBindCtx* pbc, REFIID riid, void** ppv);
// the work the bind thread does.
//
// StartAsyncBind takes the IBindStatusCallback registered under "_BSCB_Holder_" (and
// revokes the name), keeps the bind context, the interface id, the callback and a
// reference to the moniker, and starts a worker thread that holds a reference to the bind
// object. The worker enters the multithreaded apartment (ending at once when it cannot),
// then, under the bind object's recursive lock and unless aborted: OnStartBinding(0, this);
// the bind itself runs without the lock; under the lock again OnObjectAvailable(riid,
// object) on success unless aborted, the object is released in any case, and
// OnStopBinding(result, null) unless aborted. Every callback call comes from the worker.
//
// Abort sets the aborted flag under the same lock: S_OK the first time, S_FALSE after.
// It never overlaps a callback call (a callback may call it on the worker: the lock is
// recursive), and no callback call starts after Abort returns. Suspend, Resume,
// SetPriority, GetPriority and GetBindResult answer E_NOTIMPL.
//
// The worker is owned: the bind object joins it when it dies on another thread; dying on
// the worker itself (the worker's reference was the last), it hands the thread to the
// module's keeper (bindthreadkeeper.h), which joins it later. No thread is ever detached.

#include <mutex>
#include <thread>

#include "monikers/bindthreadkeeper.h"
#include "monikers/monikerids.h"
#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"

// True when the bind context holds an object under "_BSCB_Holder_" that answers
// IBindStatusCallback; false otherwise, errors included.
bool HasBindStatusCallback(IBindCtx* pbc);

// The callback under "_BSCB_Holder_", with the name revoked from the context.
// E_NOINTERFACE when there is none or it is not a status callback.
[[nodiscard]] HRESULT TakeBindStatusCallback(IBindCtx* pbc, IBindStatusCallback** ppbsc);

template <class T>
class CBindObject : public ComObjectRoot, public IBinding {
public:
    DECLARE_NOT_AGGREGATABLE(CBindObject)
    BEGIN_COM_MAP(CBindObject)
        COM_INTERFACE_ENTRY(IBinding)
    END_COM_MAP()

    // S_OK once the worker runs (nothing written for the caller: the object arrives through
    // the callback); E_OUTOFMEMORY, E_NOINTERFACE (no usable callback), E_FAIL (no thread).
    // moniker is T's object; monikerRef is its IUnknown, held for the bind.
    [[nodiscard]] static HRESULT StartAsyncBind(T* moniker, IUnknown* monikerRef, IBindCtx* pbc, REFIID riid)
    {
        if (!moniker || !monikerRef || !pbc)
            return E_INVALIDARG;
        ComObject<CBindObject>* bind = nullptr;
        HRESULT hr = CreateComObject(&bind);
        if (FAILED(hr))
            return hr;
        ComPtr<IBinding> own(static_cast<IBinding*>(bind));
        bind->Release();
        return bind->Start(moniker, monikerRef, pbc, riid);
    }

    STDMETHODIMP Abort() override
    {
        std::lock_guard lock(m_lock);
        if (m_aborted)
            return S_FALSE;
        m_aborted = true;
        return S_OK;
    }
    STDMETHODIMP Suspend() override { return E_NOTIMPL; }
    STDMETHODIMP Resume() override { return E_NOTIMPL; }
    STDMETHODIMP SetPriority(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetBindResult(CLSID*, DWORD*, LPOLESTR*, DWORD*) override { return E_NOTIMPL; }

    void FinalRelease()
    {
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) {
                KeepBindThread(std::move(m_thread));
            } else {
                m_thread.join();
                ReleaseBindThreadSlot();
            }
        }
        m_callback.Release();
        m_bindCtx.Release();
        m_monikerRef.Release();
    }

protected:
    CBindObject() = default;

private:
    HRESULT Start(T* moniker, IUnknown* monikerRef, IBindCtx* pbc, REFIID riid)
    {
        ComPtr<IBindStatusCallback> callback;
        HRESULT hr = TakeBindStatusCallback(pbc, &callback);
        if (FAILED(hr))
            return hr;
        hr = ReserveBindThreadSlot();
        if (FAILED(hr))
            return hr;
        m_moniker = moniker;
        m_monikerRef = monikerRef;
        m_bindCtx = pbc;
        m_riid = riid;
        m_callback = std::move(callback);
        m_aborted = false;
        IBinding* self = this;
        self->AddRef();   // the worker's
        try {
            m_thread = std::thread(&CBindObject::Run, this);
        } catch (...) {
            m_callback.Release();
            m_bindCtx.Release();
            m_monikerRef.Release();
            m_moniker = nullptr;
            ReleaseBindThreadSlot();
            self->Release();
            return E_FAIL;
        }
        return S_OK;
    }

    void Run()
    {
        IBinding* self = this;
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(init)) {
            {
                std::lock_guard lock(m_lock);
                if (!m_aborted)
                    m_callback->OnStartBinding(0, self);
            }
            IUnknown* object = nullptr;
            HRESULT hr = com_detail::Guard(
                [&] { return m_moniker->BindSynchronously(m_bindCtx, m_riid, reinterpret_cast<void**>(&object)); });
            if (SUCCEEDED(hr) && !object)
                hr = E_UNEXPECTED;
            {
                std::lock_guard lock(m_lock);
                if (SUCCEEDED(hr)) {
                    if (!m_aborted)
                        m_callback->OnObjectAvailable(m_riid, object);
                }
                if (object)
                    object->Release();
                if (!m_aborted)
                    m_callback->OnStopBinding(hr, nullptr);
            }
            m_callback.Release();
            m_bindCtx.Release();
        } else {
            m_callback.Release();
            m_bindCtx.Release();
        }
        self->Release();   // may destroy this object, which then hands this thread to the keeper
        if (SUCCEEDED(init))
            CoUninitialize();
    }

    std::recursive_mutex m_lock;
    bool m_aborted = false;
    T* m_moniker = nullptr;
    ComPtr<IUnknown> m_monikerRef;
    ComPtr<IBindCtx> m_bindCtx;
    IID m_riid{};
    ComPtr<IBindStatusCallback> m_callback;
    std::thread m_thread;
};
