#pragma once
// Interface proxies for the proxy aggregate, and the type-information lookup the stub side
// shares.
//
// ConnectToProxy builds the proxy of one IID, aggregated into `outer`, in this order: the
// proxy of the interface's registered proxy/stub factory; a proxy generated from type
// information (this runtime has no generator: E_FAIL once the interface's type library is
// named);
// an interceptor proxy (this runtime has no call interceptor: CoGetInterceptor answers
// E_NOINTERFACE). The finished proxy is connected to `channel` when one is given; a failed
// Connect releases the proxy and the interface pointer.
//
// CProxyOnInterceptor turns each call that its interceptor reports into a request of its
// channel: marshal the frame, SendReceive, unmarshal the reply into the frame. Without a
// channel a call fails with HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED) and sends nothing.
// Connect is made once before any call; Disconnect may come from any thread.

#include <atomic>
#include <mutex>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/rpcproxy.h"
#include "platform/com/typeinfo.h"

namespace ComTools {

// On success *ppProxy holds the proxy buffer (one reference) and *ppv the interface pointer,
// whose reference counts on outer. Failures: the factory lookup's (no other kind is tried),
// CreateProxy's, E_POINTER for a null ppProxy, the type-information lookup's, E_FAIL when a
// proxy from type information would be needed, or the channel's Connect.
HRESULT ConnectToProxy(REFIID riid, void** ppv, IRpcChannelBuffer* channel, IRpcProxyBuffer** ppProxy, IUnknown* outer);

// The type library that describes riid: IDispatch from a built-in row (no registry read),
// any other IID from HKEY_CLASSES_ROOT\Interface\{iid}\TypeLib (default value: the
// library's GUID; "Version": one digit each of major and minor version, "1.10" is 1.1).
// E_NOINTERFACE without the key; HRESULT_FROM_WIN32 of a failed value read.
HRESULT FindInterfaceTypeLib(REFIID riid, GUID* libid, WORD* major, WORD* minor);
// The interface's type information. This runtime loads no registered type library, so once
// the library is named the answer is TYPE_E_LIBNOTREGISTERED.
HRESULT GetInterfaceTypeInfo(REFIID riid, ITypeInfo** ppTypeInfo);

// The proxy is its own inner unknown: its IUnknown, IRpcProxyBuffer and ICallFrameEvents
// count on the proxy itself, aggregated or not; the interface pointer from Init is the
// interceptor's and counts on the outer object.
class CProxyOnInterceptor final : public IRpcProxyBuffer, public ICallFrameEvents {
public:
    // *ppProxy (optional) gets the proxy buffer with one reference (without it the proxy
    // lives as long as the interceptor holds it as sink). Failures of the interceptor are
    // returned: E_NOINTERFACE in this runtime.
    static HRESULT Create(REFIID riid, void** ppv, IRpcProxyBuffer** ppProxy, IUnknown* outer);
    // A proxy without interceptor yet, one reference (Create and tests).
    static CProxyOnInterceptor* New();
    HRESULT Init(REFIID riid, void** ppv, IUnknown* outer);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Connect(IRpcChannelBuffer* pRpcChannelBuffer) override;
    STDMETHODIMP_(void) Disconnect() override;
    STDMETHODIMP OnCall(ICallFrame* pFrame) override;

private:
    CProxyOnInterceptor();
    ~CProxyOnInterceptor();
    ComPtr<IRpcChannelBuffer> Channel();

    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    ComPtr<IRpcChannelBuffer> m_spRpcChannelBuffer;
    ComPtr<IUnknown> m_spInterceptor;
};

}  // namespace ComTools
