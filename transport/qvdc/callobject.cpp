/*
 * Carries one asynchronous COM call at a time from request to reply, and runs an asynchronous
 * QueryInterface the same way. Send registers a receive object and starts the call; the
 * connection's thread delivers the answer through that object to OnDataReady, which signals m_done
 * or leaves that to a pool pass; Receive waits on m_done and moves the reply to the caller. The
 * owner's registration lock guards state, message and registration, m_listLock guards the entry
 * lists, and the registration lock comes first where both are held. Waits drop the registration
 * lock, because delivery needs it. Init must succeed before any call.
 */
#include "transport/qvdc/callobject.h"

#include <utility>

#include "trace/trace.h"
#include "platform/com/callcancel.h"
#include "platform/com/marshal.h"
#include "transport/qvdc/streamonbuffer.h"
#include "transport/qvdc/transportmessages.h"
#include "transport/qvdc/workitems.h"

namespace qvdc {

namespace {

// Atomics, because the hooks are set on one thread and read on pool threads while replies are
// being unmarshalled.
std::atomic<HRESULT (*)(IStream*, REFIID, void**)> g_unmarshal{nullptr};
std::atomic<HRESULT (*)(IUnknown*, REFIID, DWORD*)> g_enter{nullptr};
std::atomic<void (*)(DWORD, IUnknown*)> g_remove{nullptr};

constexpr DWORD kInfinite = 0xFFFFFFFF;

// Gives up the buffer without freeing it: by this point it belongs to someone else or has been
// dealt with. The other fields, such as rpcFlags, keep their values.
void ClearMessage(RPCOLEMESSAGE& msg)
{
    msg.Buffer = nullptr;
    msg.cbBuffer = 0;
}

}  // namespace

void SetProxyManagerHooks(const SProxyManagerHooks& hooks)
{
    g_unmarshal.store(hooks.unmarshal);
    g_enter.store(hooks.enterPreUnmarshalled);
    g_remove.store(hooks.removePreUnmarshalled);
}

SProxyManagerHooks GetProxyManagerHooks()
{
    return SProxyManagerHooks{g_unmarshal.load(), g_enter.load(), g_remove.load()};
}

// The receive object of one pending call: hands the answer to its call object.
class CCallObjectEx::CReceiver : public CReceiveObject {
public:
    explicit CReceiver(CCallObjectEx* call) : m_call(call) {}
    // Under the registration lock.
    bool DataReady(HGLOBAL message) override { return m_call && m_call->OnDataReady(message); }
    void Abort() override
    {
        if (m_call)
            m_call->OnAbort();
    }
    // The owner may still hold this receiver after the call object has let go of it. From here on
    // DataReady answers false and Abort does nothing.
    void Forget() { m_call = nullptr; }

private:
    CCallObjectEx* m_call;  // guarded by the registration lock
};

// The pool's pass over one reply: unmarshals each of the transport's references, enters
// the pointer in the reference table and marks the record in-process with its handle. What
// it entered stays with the pass until the call object decides whether the reply is still
// wanted.
class CCallObjectEx::CReplyUnmarshal : public IMEOWSink {
public:
    HRESULT On_OBJREF(BYTE* record, DWORD size) override;
    std::vector<SEntered> entered;
};

// Offsets used here: flags at 4, the IID at 8 to 23, the CLSID at 24 to 39, and the payload after
// the header. The size check comes first so that none of these reads leaves the record.
HRESULT CCallObjectEx::CReplyUnmarshal::On_OBJREF(BYTE* record, DWORD size)
{
    if (size < kCustomObjRefHeaderSize || LoadLE32(record + 4) != OBJREF_CUSTOM)
        return TRACE_FAILED_CHECK(OBJREF_CUSTOM==_AR(pObjRef->objRefflags) && pMEOWSink==this, E_UNEXPECTED);
    BYTE* data = record + kCustomObjRefHeaderSize;
    const DWORD cbData = size - kCustomObjRefHeaderSize;
    // A record of another class may carry further references in its payload, so the same sink
    // scans that payload. Each level works on a buffer shorter by the header. S_FALSE is a success
    // code and is folded into S_OK.
    if (LoadGuid(record + 24) != CLSID_ProxyManager) {
        const HRESULT hr = ForEachOBJREF(data, cbData, this);
        return hr == S_FALSE ? S_OK : hr;
    }
    const SProxyManagerHooks hooks = GetProxyManagerHooks();
    if (!hooks.unmarshal || !hooks.enterPreUnmarshalled)
        return TRACE_FAILED_CHECK(pfnStaticUnmarshalInterface, E_NOTIMPL);
    // Eight bytes are the least the rewrite below needs: it sets byte 0 and stores the handle in
    // bytes 4 to 7.
    if (cbData < 8)
        return TRACE_FAILED_CHECK(nBufferSize >= sizeof(SIpData), E_UNEXPECTED);
    const IID iid = LoadGuid(record + 8);
    CStreamOnBuffer* stream = CStreamOnBuffer::Create(data, cbData);
    if (!stream)
        return TRACE_FAILED_CHECK(spStream, E_OUTOFMEMORY);
    ComPtr<IUnknown> itf;
    HRESULT hr = hooks.unmarshal(stream, iid, reinterpret_cast<void**>(&itf));
    stream->Release();
    // A success code with a null pointer would put a null entry in the table, so it counts as a
    // failure.
    if (SUCCEEDED(hr) && !itf)
        hr = E_UNEXPECTED;
    if (FAILED(hr)) {
        TraceMessage(TRACE_POS(), u"unexpected", u"couldn't unmarshal: 0x%x\n", static_cast<DWORD>(hr));
        return hr;
    }
    DWORD handle = 0;
    hr = hooks.enterPreUnmarshalled(itf.Get(), iid, &handle);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The record is changed only after both the unmarshal and the table entry succeeded, so a
    // failing record keeps its original bytes.
    StoreLE32(data + 4, handle);
    data[0] = 1;
    entered.push_back(SEntered{std::move(itf), handle});
    return S_OK;
}

// Takes the list by value, so the caller must move its entries in and has none left afterwards.
// The hook is called while the pointer is still held, because it gets that pointer along with the
// handle; without a hook the pointers are just released.
void CCallObjectEx::DropEntries(std::vector<SEntered> entries)
{
    const auto remove = g_remove.load();
    for (SEntered& e : entries) {
        if (remove)
            remove(e.handle, e.itf.Get());
    }
    entries.clear();
}

// Empties the list under the lock and returns it, so that the caller can release the pointers,
// which may run foreign code, with no lock held.
std::vector<CCallObjectEx::SEntered> CCallObjectEx::TakeEntered()
{
    std::lock_guard guard(m_listLock);
    return std::exchange(m_entered, {});
}

// Matches by address: a buffer other than the last reply handed over, such as a request, leaves
// the entries alone. Clearing m_handedReply makes a second call with the same address do nothing.
void CCallObjectEx::OnFreeBuffer(void* buffer)
{
    std::vector<SEntered> handed;
    {
        std::lock_guard guard(m_listLock);
        if (!buffer || buffer != m_handedReply)
            return;
        m_handedReply = nullptr;
        handed.swap(m_handed);
    }
    DropEntries(std::move(handed));
}

// ---- CCallChannel ----

void CCallChannel::SetCall(CCallObjectEx* call)
{
    std::lock_guard guard(m_lock);
    m_call = call;
}

// The lock covers reading the pointer, not the call made through it, so it is not held while
// Receive blocks.
CCallObjectEx* CCallChannel::Call()
{
    std::lock_guard guard(m_lock);
    return m_call;
}

STDMETHODIMP CCallChannel::GetBuffer(RPCOLEMESSAGE* pMessage, REFIID riid)
{
    // There are two ways to be unconnected: the call object has detached itself through
    // SetCall(nullptr), or it has no interface channel.
    CCallObjectEx* call = Call();
    if (!call || !call->InterfaceChannel())
        return TRACE_FAILED_CHECK(m_pCallObject, CO_E_OBJNOTCONNECTED);
    return call->InterfaceChannel()->GetBuffer(pMessage, riid);
}

STDMETHODIMP CCallChannel::SendReceive(RPCOLEMESSAGE* pMessage, ULONG* pStatus)
{
    HRESULT hr = Send(pMessage, nullptr, pStatus);
    if (SUCCEEDED(hr))
        hr = Receive(pMessage, pStatus);
    return hr;
}

STDMETHODIMP CCallChannel::FreeBuffer(RPCOLEMESSAGE* pMessage)
{
    CCallObjectEx* call = Call();
    if (!call || !call->InterfaceChannel())
        return TRACE_FAILED_CHECK(m_pCallObject, CO_E_OBJNOTCONNECTED);
    // The entries go before the buffer does. Once the buffer is freed its address may be used
    // again, and the address is what ties the entries to their reply.
    if (pMessage && pMessage->Buffer)
        call->OnFreeBuffer(pMessage->Buffer);
    return call->InterfaceChannel()->FreeBuffer(pMessage);
}

STDMETHODIMP CCallChannel::GetDestCtx(DWORD* pdwDestContext, void** ppvDestContext)
{
    if (pdwDestContext)
        *pdwDestContext = MSHCTX_DIFFERENTMACHINE;
    if (ppvDestContext)
        *ppvDestContext = nullptr;
    return S_OK;
}

STDMETHODIMP CCallChannel::IsConnected()
{
    TraceMessage(TRACE_POS(), nullptr, u"IsConnected called but not implemented!\n");
    return E_NOTIMPL;
}

STDMETHODIMP CCallChannel::GetProtocolVersion(DWORD*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CCallChannel::Send(RPCOLEMESSAGE* pMsg, ISynchronize* pSync, ULONG* pulStatus)
{
    CCallObjectEx* call = Call();
    if (!call)
        return TRACE_FAILED_CHECK(m_pCallObject, CO_E_OBJNOTCONNECTED);
    return call->Send(pMsg, pSync, pulStatus);
}

STDMETHODIMP CCallChannel::Receive(RPCOLEMESSAGE* pMsg, ULONG* pulStatus)
{
    CCallObjectEx* call = Call();
    if (!call)
        return TRACE_FAILED_CHECK(m_pCallObject, CO_E_OBJNOTCONNECTED);
    return call->Receive(pMsg, pulStatus);
}

STDMETHODIMP CCallChannel::GetDestCtxEx(RPCOLEMESSAGE*, DWORD* pdwDestContext, void** ppvDestContext)
{
    return GetDestCtx(pdwDestContext, ppvDestContext);
}

// ---- CCallObjectEx ----

HRESULT CCallObjectEx::Init(CCustomDCOMChannel* channel, ISendReceive* owner, IRpcProxyBuffer* proxyBuffer)
{
    // A null channel is accepted only with m_simpleCancel, where no buffers are sent or received.
    if (!owner || (!channel && !m_simpleCancel))
        return TRACE_FAILED_CHECK(pOwner && pChannel, E_POINTER);
    m_spChannel = channel;
    m_spOwner = owner;
    m_spProxyBuffer = proxyBuffer;
    // Set last, so a non-null m_registration also tells the other methods that Init succeeded.
    m_registration = &owner->RegistrationLock();
    return S_OK;
}

void CCallObjectEx::SetInner(IUnknown* inner)
{
    m_spInner = inner;
}

// Tears down in a fixed order: cut off delivery under the lock, wait for pool work, then free what
// that work could still use. The channel and the owner are released at the end, because running
// work unpins through the one and locks through the other.
void CCallObjectEx::FinalRelease()
{
    void* reply = nullptr;
    if (m_registration) {
        std::lock_guard guard(*m_registration);
        m_eState = esCancelled;
        m_destroying = true;
        if (m_receiver)
            m_receiver->Forget();
        if (m_receiveRef)
            m_spOwner->UnregisterReceiveObject(std::exchange(m_receiveRef, 0));
        m_receiver.reset();
        // Taking the buffer out of m_msg makes a running UnmarshalReply see that its reply is gone
        // and drop its own entries.
        reply = std::exchange(m_msg.Buffer, nullptr);
        m_msg.cbBuffer = 0;
        m_done.Set();
    }
    {
        // The registration lock must not be held here: the pool work takes it before it can
        // finish, and the count would never reach 0.
        std::unique_lock guard(m_workLock);
        m_workDone.wait(guard, [&] { return m_work == 0; });
    }
    if (reply && m_spChannel)
        (void)m_spChannel->Buffers().FreeBuffer(reply);
    if (m_spAsyncChannel) {
        m_spAsyncChannel->SetCall(nullptr);
        m_spAsyncChannel = nullptr;
    }
    std::vector<SEntered> handed;
    {
        std::lock_guard guard(m_listLock);
        handed.swap(m_handed);
        m_handedReply = nullptr;
    }
    DropEntries(std::move(handed));
    DropEntries(TakeEntered());
    if (m_spProxyBuffer) {
        m_spProxyBuffer->Disconnect();
        m_spProxyBuffer = nullptr;
    }
    m_spInner = nullptr;
    m_spChannel = nullptr;
    m_spOwner = nullptr;
}

// Counts the work before queueing it, since it may run and finish before QueueLongWork returns. If
// queueing fails, the count is taken back here. After WorkDone the object may be destroyed, so the
// queued function must not touch it any more.
HRESULT CCallObjectEx::QueueWork(std::function<void()> work)
{
    {
        std::lock_guard guard(m_workLock);
        ++m_work;
    }
    HRESULT hr = QueueLongWork([this, w = std::move(work)] {
        w();
        WorkDone();
    });
    if (FAILED(hr))
        WorkDone();
    return hr;
}

void CCallObjectEx::WorkDone()
{
    // Notifying with the lock held keeps the waiter in FinalRelease from going on, and the
    // condition variable from being destroyed, before notify_all has returned.
    std::lock_guard guard(m_workLock);
    --m_work;
    m_workDone.notify_all();
}

// Takes the request buffer over from the caller, whose message is cleared even if the call then
// fails. The lock is held from the state change to the end of Begin_Call, so an answer arriving on
// another thread waits until m_msg is ready to receive it.
HRESULT CCallObjectEx::Send(RPCOLEMESSAGE* msg, ISynchronize*, ULONG* status)
{
    if (!msg)
        return TRACE_FAILED_CHECK(pMsg, E_POINTER);
    if (!m_registration || !m_spChannel)
        return TRACE_FAILED_CHECK(m_spChannel, CO_E_OBJNOTCONNECTED);
    std::vector<SEntered> dropped;
    HRESULT hr = S_OK;
    {
        std::lock_guard guard(*m_registration);
        if (m_eState == esPending) {
            hr = TRACE_FAILED_CHECK(esPending!=_AR(m_eState), E_UNEXPECTED);
        } else {
            m_done.Reset();
            m_hr = S_OK;
            m_answered = false;
            m_eState = esPending;
            dropped = TakeEntered();
            if (m_msg.Buffer)  // a reply nobody took after a cancellation
                (void)m_spChannel->Buffers().FreeBuffer(m_msg.Buffer);
            m_msg = *msg;
            ClearMessage(*msg);
            // Swapping the reference for 0 before unregistering is the pattern used throughout: 0
            // means not registered, so no later path unregisters the same object twice.
            if (m_receiveRef)
                m_spOwner->UnregisterReceiveObject(std::exchange(m_receiveRef, 0));
            // The previous receiver must not deliver a late answer to the new call.
            if (m_receiver)
                m_receiver->Forget();
            m_receiver = std::make_shared<CReceiver>(this);
            m_receiveRef = m_spOwner->RegisterReceiveObject(m_receiver);
            if (!m_receiveRef) {
                RPCOLEMESSAGE request = m_msg;
                (void)m_spChannel->FreeBuffer(&request);
                hr = TRACE_FAILED_CHECK(m_dwReceiveRef, E_OUTOFMEMORY);
            } else {
                hr = m_spChannel->Begin_Call(&m_msg, m_receiveRef, nullptr);
            }
            // Receive takes a non-null m_msg.Buffer for a reply, so the request must not stay in
            // it.
            ClearMessage(m_msg);
            if (FAILED(hr)) {
                // Nothing went out: no answer will come, so the call is over.
                if (m_receiveRef)
                    m_spOwner->UnregisterReceiveObject(std::exchange(m_receiveRef, 0));
                m_eState = esFinished;
            }
        }
    }
    // Entries left from an earlier reply are released after the lock has ended.
    DropEntries(std::move(dropped));
    if (status)
        *status = FAILED(hr) ? static_cast<ULONG>(hr) : 0;
    return hr;
}

bool CCallObjectEx::OnDataReady(HGLOBAL message)
{
    // Under the registration lock, on the connection's thread: nothing here may block.
    if (m_destroying || m_eState != esPending || !message)
        return false;
    // m_answered is set even when TakeAnswer fails. It lets Receive tell a bad answer, reported
    // with m_hr, from no answer at all, reported as E_POINTER.
    HRESULT hr = m_spChannel->TakeAnswer(message, &m_msg);
    m_answered = true;
    if (m_receiveRef)
        m_spOwner->UnregisterReceiveObject(std::exchange(m_receiveRef, 0));
    if (SUCCEEDED(hr) && m_msg.Buffer && m_msg.cbBuffer) {
        // On_OBJREF sets this flag at the first custom record and stops the scan with RPC_E_RETRY,
        // which is why that code is not a failure below. A reply without such records completes
        // right here.
        m_unmarshalNeeded = false;
        const HRESULT scan = ForEachOBJREF(static_cast<BYTE*>(m_msg.Buffer), m_msg.cbBuffer, this);
        if (FAILED(scan) && scan != RPC_E_RETRY)
            hr = TraceFailureW(TRACE_POS(), "FAILED(hr)\n", {{"hr", scan}}, scan);
    }
    m_hr = hr;
    if (SUCCEEDED(hr) && m_unmarshalNeeded) {
        BYTE* buffer = static_cast<BYTE*>(m_msg.Buffer);
        const ULONG cb = m_msg.cbBuffer;
        // The pin is taken before the work is queued, so the buffer cannot be freed between this
        // thread and the pool. On success the function returns without setting m_done:
        // UnmarshalReply does that once the references are rewritten.
        if (m_spChannel->Buffers().Pin(buffer)) {
            hr = QueueWork([this, buffer, cb] { UnmarshalReply(buffer, cb); });
            if (SUCCEEDED(hr))
                return true;
            m_spChannel->Buffers().Unpin(buffer);
            m_hr = TRACE_FAILED_HR(hr);
        }
    }
    m_done.Set();
    return true;
}

void CCallObjectEx::UnmarshalReply(BYTE* buffer, ULONG cb)
{
    // The reply is pinned: a cancellation takes it out of the call but cannot free it
    // before this scan has finished with it.
    CReplyUnmarshal pass;
    HRESULT hr = ForEachOBJREF(buffer, cb, &pass);
    if (hr == S_FALSE)
        hr = S_OK;
    if (FAILED(hr))
        hr = TraceFailureW(TRACE_POS(), "FAILED(hr)\n", {{"hr", hr}}, hr);
    // After this the buffer may be freed at any moment; below, only its address is compared and
    // its contents are not read.
    m_spChannel->Buffers().Unpin(buffer);
    {
        std::lock_guard guard(*m_registration);
        // The result counts only if the call is still pending with this very reply. Entries are
        // kept even when a later record failed, because they go with the reply buffer, which still
        // reaches the caller.
        if (m_eState == esPending && m_msg.Buffer == buffer) {
            {
                std::lock_guard list(m_listLock);
                for (SEntered& e : pass.entered)
                    m_entered.push_back(std::move(e));
            }
            // The moved entries still carry their handles. Without this, DropEntries would call
            // the hook for handles that now belong to m_entered.
            pass.entered.clear();
            if (FAILED(hr))
                m_hr = hr;
            m_done.Set();
        }
    }
    // The reply was dropped while this pass ran (cancelled, its connection lost, the call
    // object going): its entries go with it.
    DropEntries(std::move(pass.entered));
}

HRESULT CCallObjectEx::On_OBJREF(BYTE* record, DWORD size)
{
    if (size < kCustomObjRefHeaderSize || LoadLE32(record + 4) != OBJREF_CUSTOM)
        return TRACE_FAILED_CHECK(OBJREF_CUSTOM==_AR(pObjRef->objRefflags) && pMEOWSink==this, E_UNEXPECTED);
    // On the connection's thread: the rest needs the pool.
    m_unmarshalNeeded = true;
    return RPC_E_RETRY;
}

void CCallObjectEx::OnAbort()
{
    // Under the registration lock: the connection is gone.
    if (m_destroying)
        return;
    // A reply already in m_msg stays there; the next Receive, Send or FinalRelease frees it. A
    // pool pass still running finds the state changed and drops its entries.
    if (m_eState == esPending)
        m_eState = esCancelled;
    if (m_receiveRef)
        m_spOwner->UnregisterReceiveObject(std::exchange(m_receiveRef, 0));
    m_done.Set();
}

// Moves the reply buffer to the caller, who must give it back through FreeBuffer. The state is
// read again after the wait, since an abort or a Cancel on another thread may have changed it
// meanwhile.
HRESULT CCallObjectEx::Receive(RPCOLEMESSAGE* msg, ULONG* status)
{
    if (!msg)
        return TRACE_FAILED_CHECK(pMsg, E_POINTER);
    if (!m_registration)
        return TRACE_FAILED_CHECK(m_spOwner, CO_E_OBJNOTCONNECTED);
    std::unique_lock guard(*m_registration);
    if (m_eState == esFinished)
        return TRACE_FAILED_CHECK(esFinished!=m_eState, RPC_E_CALL_COMPLETE);
    HRESULT hr = S_OK;
    // The answer is delivered under this lock, so waiting with it held would block the delivery
    // being waited for.
    guard.unlock();
    const HRESULT waited = Wait(0, kInfinite);
    guard.lock();
    if (FAILED(waited)) {
        // Cancelled on this thread: the call ends here, and a late answer finds no taker.
        m_eState = esCancelled;
        if (m_receiveRef)
            m_spOwner->UnregisterReceiveObject(std::exchange(m_receiveRef, 0));
    }
    if (!m_msg.Buffer) {
        // An answer that could not be taken (malformed, forged references) ends the call
        // with its failure; no answer at all means cancelled or lost.
        hr = E_POINTER;
        // Taking m_hr and ending the call here means such a failure is reported once; another
        // Receive gets RPC_E_CALL_COMPLETE.
        if (m_answered && m_eState == esPending && FAILED(m_hr)) {
            hr = std::exchange(m_hr, S_OK);
            m_eState = esFinished;
            m_done.Reset();
        }
        if (status)
            *status = static_cast<ULONG>(hr);
        return hr;
    }
    m_done.Reset();
    hr = FAILED(waited) ? waited : m_hr;
    if (status)
        *status = FAILED(hr) ? static_cast<ULONG>(hr) : 0;
    msg->Buffer = m_msg.Buffer;
    msg->cbBuffer = m_msg.cbBuffer;
    msg->rpcFlags = m_msg.rpcFlags;
    ClearMessage(m_msg);
    m_hr = S_OK;
    // A reply that came in before the cancellation is freed, not handed over. This goes straight
    // to the interface channel and past OnFreeBuffer, so the entries are dropped explicitly.
    if (m_eState == esCancelled) {
        (void)m_spChannel->FreeBuffer(msg);
        guard.unlock();
        DropEntries(TakeEntered());
        return RPC_E_CALL_CANCELED;
    }
    std::vector<SEntered> previous;
    {
        // The reply's unmarshalling takes the pre-unmarshalled entries from here on; those
        // it leaves go when the caller frees the reply.
        std::lock_guard list(m_listLock);
        // Shifts the lists by one: with m_handed {A} and m_entered {B}, previous becomes {A},
        // m_handed {B} and m_entered is empty. A belongs to an earlier reply whose buffer has not
        // come back, and is dropped below.
        previous = std::exchange(m_handed, std::exchange(m_entered, {}));
        m_handedReply = msg->Buffer;
    }
    m_eState = esFinished;
    guard.unlock();
    DropEntries(std::move(previous));
    if (!msg->Buffer)
        return TRACE_FAILED_CHECK(pMsg->Buffer, E_UNEXPECTED);
    return hr;
}

HRESULT CCallObjectEx::GetChannel(IAsyncRpcChannelBuffer** channel)
{
    if (!channel)
        return TRACE_FAILED_CHECK(ppChannel, E_INVALIDARG);
    *channel = nullptr;
    if (!m_registration)
        return TRACE_FAILED_CHECK(m_spOwner, CO_E_OBJNOTCONNECTED);
    std::lock_guard guard(*m_registration);
    // Created on first use and kept, so later requests get the same channel with one more
    // reference.
    if (!m_spAsyncChannel) {
        ComObject<CCallChannel>* created = nullptr;
        HRESULT hr = CreateComObject(&created);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        created->SetCall(this);
        m_spAsyncChannel.Attach(created);
    }
    *channel = m_spAsyncChannel.Get();
    (*channel)->AddRef();
    return S_OK;
}

STDMETHODIMP CCallObjectEx::Cancel(ULONG ulSeconds)
{
    if (!m_registration)
        return TRACE_FAILED_CHECK(m_spOwner, CO_E_OBJNOTCONNECTED);
    // The wait stays outside the registration lock: the answer it waits for is delivered
    // under that lock.
    const std::int64_t ms = std::int64_t(ulSeconds) * 1000;
    const HRESULT waited = Wait(0, ms > 0xFFFFFFFE ? 0xFFFFFFFE : DWORD(ms));
    void* reply = nullptr;
    std::vector<SEntered> dropped;
    HRESULT hr = S_OK;
    {
        std::lock_guard guard(*m_registration);
        // This code is 1818, a positive value, so SUCCEEDED() holds for it.
        if (m_eState == esCancelled)
            return HRESULT(RPC_S_CALL_CANCELLED);
        // IsSet catches an answer that arrived after the wait timed out but before the lock was
        // taken.
        if (m_eState == esFinished || waited == S_OK || m_done.IsSet())
            return RPC_E_CALL_COMPLETE;  // the answer is there
        if (waited != RPC_S_CALLPENDING)
            return waited;
        m_eState = esCancelled;
        // The simple form has no receive object, reply buffer or entries to give up; changing the
        // state and waking the waiter is enough.
        if (!m_simpleCancel) {
            if (m_receiveRef)
                m_spOwner->UnregisterReceiveObject(std::exchange(m_receiveRef, 0));
            reply = std::exchange(m_msg.Buffer, nullptr);
            m_msg.cbBuffer = 0;
            dropped = TakeEntered();
        }
        m_done.Set();
    }
    // Freed outside the lock: a reply the pool is rewriting is freed once it lets go, and
    // the entries that pass is still making go when it ends.
    if (reply)
        (void)m_spChannel->Buffers().FreeBuffer(reply);
    DropEntries(std::move(dropped));
    return hr;
}

STDMETHODIMP CCallObjectEx::TestCancel()
{
    // The state constants are HRESULTs themselves, so the state is returned as it is: 0 when
    // finished, and also before Init.
    if (!m_registration)
        return m_eState;
    std::lock_guard guard(*m_registration);
    return m_eState;
}

STDMETHODIMP CCallObjectEx::Wait(DWORD, DWORD dwMilliseconds)
{
    // No APCs here: the alertable flag changes nothing.
    const std::int64_t ms = dwMilliseconds == kInfinite ? -1 : std::int64_t(dwMilliseconds);
    const HRESULT hr = WaitForCallReply(m_done, nullptr, ms);
    // Turns the timeout into the code Cancel looks for; other results pass through unchanged.
    if (hr == RPC_E_TIMEOUT)
        return RPC_S_CALLPENDING;
    return hr;
}

STDMETHODIMP CCallObjectEx::Signal()
{
    // Acts on the event alone. m_eState is left as it is, so a woken waiter has to judge by the
    // state and the message.
    m_done.Set();
    return S_OK;
}

STDMETHODIMP CCallObjectEx::Reset()
{
    m_done.Reset();
    return S_OK;
}

STDMETHODIMP CCallObjectEx::GetHandle(HANDLE* ph)
{
    if (!ph)
        return TRACE_FAILED_CHECK(ph, E_POINTER);
    *ph = reinterpret_cast<HANDLE>(&m_done);
    return S_OK;
}

// ---- CCallObjectForUnknown ----

void CCallObjectForUnknown::FinalRelease()
{
    // The base goes first because it waits for the pool's query, which may still use m_spResult
    // and the owner.
    CCallObjectEx::FinalRelease();
    m_spResult = nullptr;
}

STDMETHODIMP CCallObjectForUnknown::Begin_QueryInterface(REFIID riid)
{
    if (!m_registration)
        return TRACE_FAILED_CHECK(m_spOwner, CO_E_OBJNOTCONNECTED);
    std::lock_guard guard(*m_registration);
    // Both esPending and esCancelled are refused here.
    if (m_eState != esFinished)
        return TRACE_FAILED_CHECK(esFinished==m_eState, HRESULT_ERROR_INVALID_STATE);
    m_eState = esPending;
    m_done.Reset();
    m_spResult = nullptr;
    m_hr = S_OK;
    // Copied, since the caller's reference may no longer be valid when the pool runs the query.
    const IID iid = riid;
    HRESULT hr = QueueWork([this, iid] {
        // Declared before the lock guard and so destroyed after it: the result of a cancelled
        // query is released with the lock already dropped.
        ComPtr<IUnknown> result;
        const HRESULT qi = m_spOwner->QueryInterface(iid, reinterpret_cast<void**>(&result));
        std::lock_guard done(*m_registration);
        if (m_eState == esPending) {
            m_spResult = std::move(result);
            m_hr = qi;
        }
        m_done.Set();
    });
    if (FAILED(hr)) {
        // No work will run, so the state goes back and Finish_QueryInterface reports that nothing
        // is pending.
        m_eState = esFinished;
        return TRACE_FAILED_HR(hr);
    }
    return S_OK;
}

STDMETHODIMP CCallObjectForUnknown::Finish_QueryInterface(void** ppvObject)
{
    if (!ppvObject)
        return TRACE_FAILED_CHECK(ppvObject, E_POINTER);
    *ppvObject = nullptr;
    if (!m_registration)
        return TRACE_FAILED_CHECK(m_spOwner, CO_E_OBJNOTCONNECTED);
    std::unique_lock guard(*m_registration);
    if (m_eState == esCancelled)
        return RPC_E_CALL_CANCELED;
    if (m_eState == esFinished)
        return TRACE_FAILED_CHECK(esPending==m_eState, RPC_E_CALL_COMPLETE);
    // The query's work needs this lock to store its result. The state is checked again afterwards
    // because Cancel may have been what ended the wait.
    guard.unlock();
    const HRESULT waited = Wait(0, kInfinite);
    guard.lock();
    if (FAILED(waited)) {
        m_eState = esCancelled;
        return waited;
    }
    if (m_eState == esCancelled)
        return RPC_E_CALL_CANCELED;
    // Back to esFinished, so another query can begin. The stored reference passes to the caller
    // through Detach, and m_hr is reset as it is returned.
    m_eState = esFinished;
    *ppvObject = m_spResult.Detach();
    return std::exchange(m_hr, S_OK);
}

}  // namespace qvdc
