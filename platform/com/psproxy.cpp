/*
 * Runs the client half of a table-driven call: a proxy is made inside an outer object, tied to a
 * channel, and turns each typed method call into one request and one reply. Connect must come
 * before Call, while m_lock lets Disconnect arrive during a call. Where the interface has a call
 * part, CreateCall makes separate objects for asynchronous use.
 */
#include "platform/com/psframework.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/module.h"
#include "platform/com/psargs.h"
#include "platform/com/taskmem.h"
#include "platform/sync/event.h"

using namespace psframework_detail;

// The outer pointer is kept without AddRef: the outer object owns this proxy buffer, so a counted
// reference would form a cycle that keeps both alive.
ProxyCore::ProxyCore(const InterfaceDesc& desc, IUnknown* outer) : m_desc(desc), m_outer(outer)
{
    ModuleLock();
    m_itf = desc.makeProxy(this);
}

ProxyCore::~ProxyCore()
{
    if (m_channel)
        m_channel->Release();
    m_desc.deleteProxy(m_itf);
    ModuleUnlock();
}

HRESULT ProxyCore::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IIDOf<IRpcProxyBuffer>())
        *ppv = static_cast<IRpcProxyBuffer*>(this);
    else if (riid == IIDOf<ICallFactory>() && m_desc.makeCall)
        *ppv = static_cast<ICallFactory*>(this);
    else if (riid == m_desc.iid) {
        // The interface part forwards its Release to the outer object, so this reference must be
        // counted there and not on the proxy buffer.
        m_outer->AddRef();
        *ppv = m_itf;
        return S_OK;
    } else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG ProxyCore::AddRef() { return ++m_refs; }

ULONG ProxyCore::Release()
{
    const ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

HRESULT ProxyCore::Connect(IRpcChannelBuffer* pChannel)
{
    if (!pChannel)
        return E_INVALIDARG;
    std::lock_guard g(m_lock);
    if (m_channel)
        return E_UNEXPECTED;
    pChannel->AddRef();
    m_channel = pChannel;
    return S_OK;
}

void ProxyCore::Disconnect()
{
    IRpcChannelBuffer* ch = nullptr;
    {
        std::lock_guard g(m_lock);
        // The release waits until the lock is dropped, because it may destroy the channel and run
        // its code.
        std::swap(ch, m_channel);
    }
    if (ch)
        ch->Release();
}

IRpcChannelBuffer* ProxyCore::Channel()
{
    std::lock_guard g(m_lock);
    if (m_channel)
        m_channel->AddRef();
    return m_channel;
}

HRESULT ProxyCore::Call(ULONG method, const ArgSlot* args, int count)
{
    return com_detail::Guard([&]() -> HRESULT {
        if (method >= m_desc.methods.size())
            return RPC_S_PROCNUM_OUT_OF_RANGE;
        const auto& ps = m_desc.Params(method);
        if (int(ps.size()) != count)
            return E_UNEXPECTED;
        // Must precede ZeroOuts, which writes through these pointers. Zeroing in turn precedes the
        // channel check, so a call on a disconnected proxy also leaves null outputs.
        if (!CheckOutPointers(ps, args))
            return RPC_X_NULL_REF_POINTER;
        ZeroOuts(ps, args);
        IRpcChannelBuffer* raw = Channel();
        if (!raw)
            return CO_E_OBJNOTCONNECTED;
        // Holds the reference Channel() added, so a Disconnect on another thread cannot destroy
        // the channel while the call is using it.
        ComPtr<IRpcChannelBuffer> ch;
        *&ch = raw;
        RPCOLEMESSAGE msg{};
        HRESULT hr = BuildRequest(raw, m_desc, method, args, msg);
        if (FAILED(hr))
            return hr;
        ULONG status = 0;
        hr = raw->SendReceive(&msg, &status);
        if (FAILED(hr))
            return hr;
        return ReadReply(raw, m_desc, method, args, msg);
    });
}

HRESULT ProxyCore::CreateCall(REFIID riid, IUnknown* pCtrlUnk, REFIID riid2, IUnknown** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!m_desc.makeCall || riid != m_desc.asyncIid)
        return E_NOINTERFACE;
    if (pCtrlUnk && riid2 != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    return com_detail::Guard([&]() -> HRESULT {
        CallCore* call = new CallCore(this, pCtrlUnk);
        HRESULT hr = pCtrlUnk ? (*ppv = static_cast<ISynchronize*>(call), S_OK)
                              : call->QueryInterface(riid2, reinterpret_cast<void**>(ppv));
        // Drops the creation reference. The caller keeps the one QueryInterface added; if that
        // failed, this destroys the call object.
        if (!pCtrlUnk)
            call->Release();
        return hr;
    });
}

HRESULT CreateTableProxy(const InterfaceDesc& desc, IUnknown* outer, IRpcProxyBuffer** ppProxy, void** ppv)
{
    if (!ppProxy || !ppv)
        return E_POINTER;
    *ppProxy = nullptr;
    *ppv = nullptr;
    if (!outer || !desc.makeProxy)
        return E_INVALIDARG;
    return com_detail::Guard([&]() -> HRESULT {
        auto* core = new ProxyCore(desc, outer);
        // The interface pointer's reference counts on the outer object, while the proxy buffer
        // pointer takes over the creation reference of core.
        outer->AddRef();
        *ppv = core->Interface();
        *ppProxy = core;
        return S_OK;
    });
}
