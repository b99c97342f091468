/*
 * Runs one asynchronous method call in two halves: Begin marshals and sends the in arguments, and
 * Finish fetches the reply and fills the out arguments. Between the two, the call's state, its
 * arguments and its message stay in Impl, changed under a lock. The channel gets this object's
 * ISynchronize to announce the answer, and that sets the event that Wait and Cancel look at. A
 * channel without asynchronous support is called synchronously inside Begin, and its result is
 * kept for Finish.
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

struct CallCore::Impl {
    ProxyCore* proxy = nullptr;
    void* itf = nullptr;
    std::mutex lock;
    Event done{true, false};
    // Finished is also the starting state and means that no call is outstanding. Begin moves to
    // Pending, Cancel from there to Cancelled, and Finish back to Finished.
    enum class State { Finished, Pending, Cancelled } state = State::Finished;
    ULONG method = 0;
    // One slot per parameter of the method. The in values must survive until Finish, because
    // decoding the reply uses linked ones such as an array's capacity or an IID.
    ArgSlot args[kMaxCallArgs] = {};
    GUID guids[kMaxCallArgs] = {};
    RPCOLEMESSAGE msg{};
    // True while msg holds a reply that has arrived but has not been read, so its buffer still has
    // to be freed.
    bool replied = false;
    HRESULT sendResult = S_OK;
    ComPtr<IRpcChannelBuffer> channel;
};

CallCore::CallCore(ProxyCore* proxy, IUnknown* outer) : m(new Impl), m_outer(outer)
{
    m->proxy = proxy;
    proxy->AddRef();
    ModuleLock();
    m->itf = proxy->Desc().makeCall(this);
}

CallCore::~CallCore()
{
    if (m->replied && m->channel)
        m->channel->FreeBuffer(&m->msg);
    // The description belongs to the proxy, so the call interface is deleted before the proxy is
    // released.
    m->proxy->Desc().deleteCall(m->itf);
    m->proxy->Release();
    delete m;
    ModuleUnlock();
}

HRESULT CallCore::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IIDOf<ISynchronize>())
        *ppv = static_cast<ISynchronize*>(this);
    else if (riid == IIDOf<ICancelMethodCalls>())
        *ppv = static_cast<ICancelMethodCalls*>(this);
    else if (riid == m->proxy->Desc().asyncIid)
        *ppv = m->itf;
    else
        return E_NOINTERFACE;
    Controlling()->AddRef();
    if (riid == IID_IUnknown && m_outer) {   // the inner unknown counts on itself
        m_outer->Release();
        AddRef();
    }
    return S_OK;
}

ULONG CallCore::AddRef() { return ++m_refs; }

ULONG CallCore::Release()
{
    const ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CallCore::Wait(DWORD, DWORD dwMilliseconds)
{
    // 0xFFFFFFFF is the Windows value for an endless wait and becomes -1. Other values are widened
    // to 64 bits, so a large one such as 0x80000000 does not turn negative.
    const std::int64_t ms = dwMilliseconds == 0xFFFFFFFF ? -1 : std::int64_t(dwMilliseconds);
    return m->done.Wait(ms) ? S_OK : RPC_S_CALLPENDING;
}

HRESULT CallCore::Signal()
{
    m->done.Set();
    return S_OK;
}

HRESULT CallCore::Reset()
{
    m->done.Reset();
    return S_OK;
}

HRESULT CallCore::Cancel(ULONG ulSeconds)
{
    // The call gets ulSeconds to complete by itself; 2 waits up to 2000 ms. The lock is taken only
    // afterwards, so that other methods are not held up during the wait.
    if (m->done.Wait(std::int64_t(ulSeconds) * 1000))
        return RPC_E_CALL_COMPLETE;   // the answer is there: nothing left to cancel
    std::lock_guard g(m->lock);
    if (m->state == Impl::State::Cancelled)
        return HRESULT(RPC_S_CALL_CANCELLED);
    if (m->state != Impl::State::Pending)
        return RPC_E_CALL_COMPLETE;
    m->state = Impl::State::Cancelled;
    // The call's buffer goes back to its channel: no answer will be read into it.
    if (m->channel && m->msg.Buffer)
        m->channel->FreeBuffer(&m->msg);
    m->replied = false;
    m->done.Set();
    return S_OK;
}

HRESULT CallCore::TestCancel()
{
    std::lock_guard g(m->lock);
    switch (m->state) {
    case Impl::State::Finished: return S_OK;
    case Impl::State::Pending: return RPC_S_CALLPENDING;
    default: return RPC_E_CALL_CANCELED;
    }
}

// inArgs holds only the in parameters, packed together, and the loop spreads them over their real
// positions. For "G oP#0" Begin takes one argument into slot 0 and Finish takes one into slot 1,
// where link 0 still finds the copied IID.
HRESULT CallCore::Begin(ULONG method, const ArgSlot* inArgs, int count)
{
    return com_detail::Guard([&]() -> HRESULT {
        const InterfaceDesc& desc = m->proxy->Desc();
        if (method >= desc.methods.size())
            return RPC_S_PROCNUM_OUT_OF_RANGE;
        const auto& ps = desc.Params(method);
        std::unique_lock g(m->lock);
        if (m->state == Impl::State::Pending)
            return E_UNEXPECTED;
        int k = 0;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            m->args[i] = 0;
            if (!ps[i].in)
                continue;
            if (k >= count)
                return E_UNEXPECTED;
            m->args[i] = inArgs[k++];
            if (ps[i].kind == WireKind::Guid) {   // an iid_is link outlives Begin_
                if (!m->args[i])
                    return RPC_X_NULL_REF_POINTER;
                m->guids[i] = *reinterpret_cast<const GUID*>(m->args[i]);
                m->args[i] = reinterpret_cast<ArgSlot>(&m->guids[i]);
            }
        }
        if (k != count)
            return E_UNEXPECTED;
        IRpcChannelBuffer* raw = m->proxy->Channel();
        if (!raw)
            return CO_E_OBJNOTCONNECTED;
        m->channel.Release();
        *&m->channel = raw;
        if (m->replied) {
            raw->FreeBuffer(&m->msg);
            m->replied = false;
        }
        HRESULT hr = BuildRequest(raw, desc, method, m->args, m->msg);
        if (FAILED(hr))
            return hr;
        m->method = method;
        // The state and the event are set before the send, because the answer may be signalled
        // before Send returns. A later Reset would wipe out that signal.
        m->state = Impl::State::Pending;
        m->done.Reset();
        ComPtr<IAsyncRpcChannelBuffer> async;
        ULONG status = 0;
        if (SUCCEEDED(raw->QueryInterface(&async))) {
            hr = async->Send(&m->msg, static_cast<ISynchronize*>(this), &status);
        } else {
            // A channel without an asynchronous form answers at once.
            hr = raw->SendReceive(&m->msg, &status);
            m->replied = SUCCEEDED(hr);
            // A failed synchronous call does not make Begin fail; Finish returns the stored error.
            m->sendResult = hr;
            m->done.Set();
            hr = S_OK;
        }
        if (FAILED(hr))
            m->state = Impl::State::Finished;
        return hr;
    });
}

HRESULT CallCore::Finish(ULONG method, const ArgSlot* outArgs, int count)
{
    return com_detail::Guard([&]() -> HRESULT {
        const InterfaceDesc& desc = m->proxy->Desc();
        std::unique_lock g(m->lock);
        if (m->state == Impl::State::Finished)
            return RPC_E_CALL_COMPLETE;
        if (method != m->method)
            return E_UNEXPECTED;
        const auto& ps = desc.Params(method);
        int k = 0;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            if (!ps[i].out)
                continue;
            if (k >= count)
                return E_UNEXPECTED;
            m->args[i] = outArgs[k++];
        }
        if (k != count)
            return E_UNEXPECTED;
        if (!CheckOutPointers(ps, m->args))
            return RPC_X_NULL_REF_POINTER;
        // The out arguments are nulled before the cancel test, so a caller whose call was
        // cancelled does not find old values in them.
        ZeroOuts(ps, m->args);
        if (m->state == Impl::State::Cancelled) {
            m->state = Impl::State::Finished;
            return RPC_E_CALL_CANCELED;
        }
        if (!m->replied) {
            ComPtr<IAsyncRpcChannelBuffer> async;
            HRESULT hr = m->channel->QueryInterface(&async);
            if (FAILED(hr))
                return hr;
            // Receive may block, and Cancel needs the lock to do its work. The state is therefore
            // read again after relocking, as it may have changed in the meantime.
            g.unlock();
            ULONG status = 0;
            hr = async->Receive(&m->msg, &status);
            g.lock();
            if (m->state == Impl::State::Cancelled) {
                if (SUCCEEDED(hr))
                    m->channel->FreeBuffer(&m->msg);
                m->state = Impl::State::Finished;
                return RPC_E_CALL_CANCELED;
            }
            m->sendResult = hr;
            m->replied = SUCCEEDED(hr);
        }
        m->state = Impl::State::Finished;
        if (FAILED(m->sendResult))
            return m->sendResult;
        // ReadReply frees the message buffer itself. Clearing the flag first keeps the destructor
        // or the next Begin from freeing it a second time.
        m->replied = false;
        return ReadReply(m->channel.Get(), desc, method, m->args, m->msg);
    });
}
