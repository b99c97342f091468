#pragma once
// The asynchronous call objects the proxy aggregate gives out through ICallFactory, and
// their asynchronous channel.
//
// CCallObjectEx serves one call at a time:
//   Send      esFinished/cancelled -> esPending (a second Send while pending: E_UNEXPECTED)
//   answer    delivered under the owner's registration lock; never blocks there: a reply
//             holding object references of the transport's own class is completed on the
//             transport pool after they were unmarshalled and rewritten in place
//   Receive   waits (cancellable), hands the reply over -> esFinished; RPC_E_CALL_COMPLETE
//             when nothing is pending; E_POINTER when the call was cancelled or its
//             connection lost before the answer
//   Cancel    waits up to the given seconds outside the lock, then cancels a still pending
//             call: S_OK; RPC_E_CALL_COMPLETE when the answer is there; 1818 when it was
//             cancelled already
// The pool enters each pointer it unmarshals in the reference table for the reply's own
// unmarshalling. A reply that is dropped instead (cancelled, lost, replaced by the next
// Send, never taken before destruction) removes its entries; so does the buffer of a
// handed-over reply when it comes back through FreeBuffer.
// Every state change happens under the owner's registration lock. Pool work holds no COM
// reference: destruction waits for running work and for any pin on the reply, so a reply
// that is being rewritten is never freed under it.
//
// CCallObjectForUnknown adds AsyncIUnknown: Begin_QueryInterface runs the owner's
// QueryInterface on the pool; Finish_QueryInterface waits for it.
//
// The call object must outlive calls made through its channel (its aggregated call proxy,
// which it owns, is the only user).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/objidl.h"
#include "platform/com/rpcproxy.h"
#include "platform/sync/event.h"
#include "transport/qvdc/customchannel.h"
#include "transport/qvdc/objrefscan.h"
#include "transport/qvdc/sendreceive.h"

namespace qvdc {

inline constexpr HRESULT HRESULT_ERROR_INVALID_STATE = HR(0x8007139F);

// How the pool turns the transport's own references in a reply into pointers of this
// process, and where it keeps them until the reply's unmarshalling takes them: the
// unmarshal of the ProxyManager class, and the entry of a pre-unmarshalled pointer in the
// reference table (which keeps its own reference and gives its handle). Set by the
// transport manager; without them such a reply fails with E_NOTIMPL.
// The third removes an entry of a reply that was dropped before its unmarshalling took it
// (nothing when the entry is gone or names another pointer).
struct SProxyManagerHooks {
    HRESULT (*unmarshal)(IStream* stream, REFIID riid, void** ppv) = nullptr;
    HRESULT (*enterPreUnmarshalled)(IUnknown* itf, REFIID riid, DWORD* handle) = nullptr;
    void (*removePreUnmarshalled)(DWORD handle, IUnknown* itf) = nullptr;
};
void SetProxyManagerHooks(const SProxyManagerHooks& hooks);
SProxyManagerHooks GetProxyManagerHooks();

class CCallObjectEx;

// The call object's asynchronous channel: GetBuffer and FreeBuffer are its interface
// channel's, Send and Receive its call object's.
class CCallChannel : public ComObjectRoot, public IAsyncRpcChannelBuffer {
public:
    BEGIN_COM_MAP(CCallChannel)
        COM_INTERFACE_ENTRY(IAsyncRpcChannelBuffer)
        COM_INTERFACE_ENTRY(IRpcChannelBuffer2)
        COM_INTERFACE_ENTRY(IRpcChannelBuffer)
    END_COM_MAP()

    void SetCall(CCallObjectEx* call);

    STDMETHODIMP GetBuffer(RPCOLEMESSAGE* pMessage, REFIID riid) override;
    STDMETHODIMP SendReceive(RPCOLEMESSAGE* pMessage, ULONG* pStatus) override;
    STDMETHODIMP FreeBuffer(RPCOLEMESSAGE* pMessage) override;
    STDMETHODIMP GetDestCtx(DWORD* pdwDestContext, void** ppvDestContext) override;
    STDMETHODIMP IsConnected() override;
    STDMETHODIMP GetProtocolVersion(DWORD* pdwVersion) override;
    STDMETHODIMP Send(RPCOLEMESSAGE* pMsg, ISynchronize* pSync, ULONG* pulStatus) override;
    STDMETHODIMP Receive(RPCOLEMESSAGE* pMsg, ULONG* pulStatus) override;
    STDMETHODIMP GetDestCtxEx(RPCOLEMESSAGE* pMsg, DWORD* pdwDestContext, void** ppvDestContext) override;

private:
    CCallObjectEx* Call();
    std::mutex m_lock;
    CCallObjectEx* m_call = nullptr;  // not counted: the call object clears it as it dies
};

class CCallObjectEx : public ComObjectRoot,
                      public ICancelMethodCalls,
                      public ISynchronize,
                      public ISynchronizeHandle,
                      public IMEOWSink {
public:
    enum : HRESULT { esFinished = 0, esPending = RPC_S_CALLPENDING, esCancelled = RPC_E_CALL_CANCELED };

    BEGIN_COM_MAP(CCallObjectEx)
        COM_INTERFACE_ENTRY(ICancelMethodCalls)
        COM_INTERFACE_ENTRY(ISynchronize)
        COM_INTERFACE_ENTRY(ISynchronizeHandle)
        COM_INTERFACE_ENTRY_DELEGATE_BLIND(m_spInner)
    END_COM_MAP()

    // channel: the interface channel of the call's interface; owner: the aggregate (one
    // reference kept); proxyBuffer: the aggregated call proxy's buffer, or null.
    HRESULT Init(CCustomDCOMChannel* channel, ISendReceive* owner, IRpcProxyBuffer* proxyBuffer);
    // The aggregated call proxy (its inner unknown), kept and asked for every IID the call
    // object does not answer itself.
    void SetInner(IUnknown* inner);
    void FinalRelease();

    STDMETHODIMP Cancel(ULONG ulSeconds) override;
    STDMETHODIMP TestCancel() override;
    STDMETHODIMP Wait(DWORD dwFlags, DWORD dwMilliseconds) override;
    STDMETHODIMP Signal() override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP GetHandle(HANDLE* ph) override;

    HRESULT Send(RPCOLEMESSAGE* msg, ISynchronize* sync, ULONG* status);
    HRESULT Receive(RPCOLEMESSAGE* msg, ULONG* status);
    // E_INVALIDARG for a null out pointer.
    HRESULT GetChannel(IAsyncRpcChannelBuffer** channel);
    CCustomDCOMChannel* InterfaceChannel() const { return m_spChannel.Get(); }

    // On the delivering thread: a custom record in the reply sends the rest to the pool.
    HRESULT On_OBJREF(BYTE* record, DWORD size) override;
    // The caller gives a buffer back: a reply handed over by Receive takes its remaining
    // pre-unmarshalled entries with it.
    void OnFreeBuffer(void* buffer);

    // The answer of the pending call, under the registration lock (the receive object's).
    bool OnDataReady(HGLOBAL message);
    // The connection is gone: the pending call ends without answer.
    void OnAbort();

protected:
    class CReceiver;
    void UnmarshalReply(BYTE* buffer, ULONG cb);
    void AbortLocked();
    // Runs `work` on the pool; the object stays until it has returned.
    HRESULT QueueWork(std::function<void()> work);
    void WorkDone();

    ComPtr<CCustomDCOMChannel> m_spChannel;
    ComPtr<ISendReceive> m_spOwner;
    ComPtr<IRpcProxyBuffer> m_spProxyBuffer;
    ComPtr<IUnknown> m_spInner;
    ComPtr<CCallChannel> m_spAsyncChannel;
    std::recursive_mutex* m_registration = nullptr;
    Event m_done{true, false};
    HRESULT m_eState = esFinished;
    bool m_destroying = false;
    bool m_unmarshalNeeded = false;
    bool m_answered = false;  // an answer came for the pending call (valid or not)
    bool m_simpleCancel = false;  // AsyncIUnknown's: no buffers, no receive object
    RPCOLEMESSAGE m_msg{};
    HRESULT m_hr = S_OK;
    std::shared_ptr<CReceiver> m_receiver;
    DWORD m_receiveRef = 0;

    // A pointer the pool unmarshalled from a reply and entered in the reference table as a
    // pre-unmarshalled reference; the entry must never outlive its reply.
    struct SEntered {
        ComPtr<IUnknown> itf;
        DWORD handle = 0;
    };
    class CReplyUnmarshal;
    // Removes the entries still in the table and releases the pointers (outside any lock).
    static void DropEntries(std::vector<SEntered> entries);
    std::vector<SEntered> TakeEntered();

    // The entries of the reply the call holds (m_entered), and of the reply handed to the
    // caller (m_handed) until its buffer comes back through FreeBuffer: whatever the
    // caller's unmarshalling did not take goes then.
    std::mutex m_listLock;
    std::vector<SEntered> m_entered;
    void* m_handedReply = nullptr;
    std::vector<SEntered> m_handed;

    std::mutex m_workLock;
    std::condition_variable m_workDone;
    int m_work = 0;
};

class CCallObjectForUnknown : public CCallObjectEx, public AsyncIUnknown {
public:
    BEGIN_COM_MAP(CCallObjectForUnknown)
        COM_INTERFACE_ENTRY(AsyncIUnknown)
        COM_INTERFACE_ENTRY(ICancelMethodCalls)
        COM_INTERFACE_ENTRY(ISynchronize)
        COM_INTERFACE_ENTRY(ISynchronizeHandle)
    END_COM_MAP()

    CCallObjectForUnknown() { m_simpleCancel = true; }
    void FinalRelease();

    STDMETHODIMP Begin_QueryInterface(REFIID riid) override;
    STDMETHODIMP Finish_QueryInterface(void** ppvObject) override;
    STDMETHODIMP Begin_AddRef() override { return E_NOTIMPL; }
    STDMETHODIMP_(ULONG) Finish_AddRef() override { return 0xFFFFFFFF; }
    STDMETHODIMP Begin_Release() override { return E_NOTIMPL; }
    STDMETHODIMP_(ULONG) Finish_Release() override { return 0xFFFFFFFF; }

private:
    ComPtr<IUnknown> m_spResult;
};

}  // namespace qvdc
