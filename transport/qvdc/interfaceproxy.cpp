/*
 * Builds client-side proxies for COM interfaces and forwards their calls over an RPC channel.
 * ConnectToProxy relies on the registered proxy/stub factory and looks up the type library only
 * when that factory succeeds without giving an interface. CProxyOnInterceptor is a separate route
 * entered through Create: Init makes the object the sink of a call interceptor, Connect supplies
 * the channel, and OnCall carries each reported call across. Calls and Disconnect may overlap, so
 * Connect, Disconnect and Channel take m_lock around the channel pointer.
 */
#include "transport/qvdc/interfaceproxy.h"

#include <new>
#include <string>

#include "trace/trace.h"
#include "platform/com/activation.h"
#include "platform/com/dispatch.h"
#include "platform/com/marshal.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"

namespace ComTools {

namespace {

// The one interface whose type library is known without the registry.
constexpr HRESULT kErrorNotConnected = HR(0x800708CA);
constexpr GUID kStdOleLibrary = MakeGuid("{00020430-0000-0000-C000-000000000046}");

// Copies the text and frees the original, which StringFromIID allocates with the COM task
// allocator. Returns an empty string when the conversion fails.
std::u16string BraceText(const GUID& guid)
{
    LPOLESTR text = nullptr;
    if (FAILED(StringFromIID(guid, &text)) || !text)
        return {};
    std::u16string result(text);
    CoTaskMemFree(text);
    return result;
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

}  // namespace

// The outputs are valid only on success: libid is already written when a missing Version value
// makes the call fail.
HRESULT FindInterfaceTypeLib(REFIID riid, GUID* libid, WORD* major, WORD* minor)
{
    if (!libid || !major || !minor)
        return TRACE_FAILED_CHECK(pLibId && pwMajor && pwMinor, E_POINTER);
    if (riid == IIDOf<IDispatch>()) {
        *libid = kStdOleLibrary;
        *major = 2;
        *minor = 0;
        return S_OK;
    }
    CRegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, u"Interface\\" + BraceText(riid) + u"\\TypeLib", KEY_READ) != ERROR_SUCCESS)
        return E_NOINTERFACE;
    std::u16string text;
    // A null value name reads the key's default value, which holds the library GUID as text.
    LONG rc = key.QueryStringValue(nullptr, text);
    if (rc != ERROR_SUCCESS)
        return TRACE_FAILED_HR(HRESULT_FROM_WIN32(rc));
    HRESULT hr = CLSIDFromString(text.c_str(), libid);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    std::u16string version;
    rc = key.QueryStringValue(u"Version", version);
    if (rc != ERROR_SUCCESS)
        return TRACE_FAILED_HR(HRESULT_FROM_WIN32(rc));
    // One digit each: "1.10" names version 1.1, as the libraries were registered.
    *major = 0;
    *minor = 0;
    // Text that does not start with a digit gives 0.0, and "2" alone gives 2.0. The minor digit
    // counts only directly after a dot in second place, so "12.3" gives 1.0.
    if (!version.empty() && IsDigit(version[0])) {
        *major = WORD(version[0] - u'0');
        if (version.size() > 2 && version[1] == u'.' && IsDigit(version[2]))
            *minor = WORD(version[2] - u'0');
    }
    return S_OK;
}

HRESULT GetInterfaceTypeInfo(REFIID riid, ITypeInfo** ppTypeInfo)
{
    if (!ppTypeInfo)
        return TRACE_FAILED_CHECK(ppTypeInfo, E_POINTER);
    *ppTypeInfo = nullptr;
    GUID libid{};
    WORD major = 0;
    WORD minor = 0;
    HRESULT hr = FindInterfaceTypeLib(riid, &libid, &major, &minor);
    if (FAILED(hr))
        return hr;
    // Reached only when the library is known, so callers can tell an undescribed interface (the
    // lookup's error) from a described one that cannot be loaded.
    return TRACE_FAILED_CHECK(LoadRegTypeLib(libid, wMajor, wMinor, 0, &spTypeLib), TYPE_E_LIBNOTREGISTERED);
}

// The null checks for ppProxy and ppv come after the factory lookup, so an interface without a
// proxy factory reports the lookup's error even when those pointers are null. *ppProxy is not
// cleared on these early failures.
HRESULT ConnectToProxy(REFIID riid, void** ppv, IRpcChannelBuffer* channel, IRpcProxyBuffer** ppProxy, IUnknown* outer)
{
    if (ppv)
        *ppv = nullptr;
    CLSID psClsid{};
    HRESULT hr = CoGetPSClsid(riid, &psClsid);
    if (FAILED(hr))
        return hr;
    ComPtr<IPSFactoryBuffer> factory;
    hr = CoGetClassObject(psClsid, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr, IIDOf<IPSFactoryBuffer>(),
                          reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (!ppProxy)
        return TRACE_FAILED_CHECK(ppProxy, E_POINTER);
    if (!ppv)
        return TRACE_FAILED_CHECK(ppv, E_POINTER);
    *ppProxy = nullptr;
    hr = factory->CreateProxy(outer, riid, ppProxy, ppv);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // A factory may report success yet return no interface. Any proxy buffer it did return is
    // released here, so the caller gets neither pointer along with the error.
    if (!*ppv) {
        if (*ppProxy) {
            (*ppProxy)->Release();
            *ppProxy = nullptr;
        }
        // The interface must be described by a registered type library; even then no
        // generator of proxies from type information exists in this runtime.
        GUID libid{};
        WORD major = 0;
        WORD minor = 0;
        hr = FindInterfaceTypeLib(riid, &libid, &major, &minor);
        if (FAILED(hr))
            return hr;
        return TRACE_FAILED_CHECK(GetProcAddress(hRpcrt4, "CreateProxyFromTypeInfo"), E_FAIL);
    }
    if (channel) {
        hr = (*ppProxy)->Connect(channel);
        if (FAILED(hr)) {
            (*ppProxy)->Release();
            *ppProxy = nullptr;
            static_cast<IUnknown*>(*ppv)->Release();
            *ppv = nullptr;
            return TRACE_FAILED_HR(hr);
        }
    }
    return S_OK;
}

// ---- CProxyOnInterceptor ----

CProxyOnInterceptor::CProxyOnInterceptor()
{
    // Counts this object against the module for its whole life; the destructor gives the count
    // back.
    ModuleLock();
}

CProxyOnInterceptor::~CProxyOnInterceptor()
{
    ModuleUnlock();
}

CProxyOnInterceptor* CProxyOnInterceptor::New()
{
    return new (std::nothrow) CProxyOnInterceptor();
}

HRESULT CProxyOnInterceptor::Create(REFIID riid, void** ppv, IRpcProxyBuffer** ppProxy, IUnknown* outer)
{
    if (!ppv)
        return TRACE_FAILED_CHECK(ppv, E_POINTER);
    *ppv = nullptr;
    if (ppProxy)
        *ppProxy = nullptr;
    ComPtr<CProxyOnInterceptor> proxy;
    // New returns an object that already has one reference, so Attach adopts it without AddRef.
    // Each failure below then destroys the proxy through the smart pointer.
    proxy.Attach(New());
    if (!proxy)
        return TRACE_FAILED_CHECK(pProxy, E_OUTOFMEMORY);
    HRESULT hr = proxy->Init(riid, ppv, outer);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (ppProxy)
        *ppProxy = proxy.Detach();
    return S_OK;
}

STDMETHODIMP CProxyOnInterceptor::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Both bases derive from IUnknown, so a plain cast would be ambiguous. IUnknown is always
    // answered through IRpcProxyBuffer, because COM identity needs the same pointer each time.
    if (riid == IID_IUnknown || riid == IIDOf<IRpcProxyBuffer>())
        *ppv = static_cast<IRpcProxyBuffer*>(this);
    else if (riid == IIDOf<ICallFrameEvents>())
        *ppv = static_cast<ICallFrameEvents*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CProxyOnInterceptor::AddRef()
{
    return m_refs.fetch_add(1) + 1;
}

STDMETHODIMP_(ULONG) CProxyOnInterceptor::Release()
{
    // The new count is kept in a local because the object may be gone after the delete and m_refs
    // must not be read again.
    const ULONG n = m_refs.fetch_sub(1) - 1;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CProxyOnInterceptor::Init(REFIID riid, void** ppv, IUnknown* outer)
{
    if (!ppv)
        return TRACE_FAILED_CHECK(ppv, E_POINTER);
    *ppv = nullptr;
    ComPtr<IUnknown> interceptor;
    // COM aggregation requires the first request to be for IUnknown when outer is given. This
    // inner pointer controls the interceptor's own lifetime, while riid is queried from it later.
    HRESULT hr = CoGetInterceptor(riid, outer, IID_IUnknown, reinterpret_cast<void**>(&interceptor));
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<ICallInterceptor> spCallInterceptor;
    hr = interceptor->QueryInterface(IIDOf<ICallInterceptor>(), reinterpret_cast<void**>(&spCallInterceptor));
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = spCallInterceptor->RegisterSink(static_cast<ICallFrameEvents*>(this));
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = interceptor->QueryInterface(riid, ppv);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The interceptor is stored only after every step has succeeded; until then the local pointer
    // releases it on failure.
    std::lock_guard guard(m_lock);
    m_spInterceptor = std::move(interceptor);
    return S_OK;
}

STDMETHODIMP CProxyOnInterceptor::Connect(IRpcChannelBuffer* pRpcChannelBuffer)
{
    if (!pRpcChannelBuffer)
        return TRACE_FAILED_CHECK(pRpcChannelBuffer, E_POINTER);
    std::lock_guard guard(m_lock);
    m_spRpcChannelBuffer = pRpcChannelBuffer;
    return S_OK;
}

STDMETHODIMP_(void) CProxyOnInterceptor::Disconnect()
{
    // Declared before the guard, so it is destroyed after it: the channel's Release runs with
    // m_lock free and cannot deadlock by calling back into this proxy.
    ComPtr<IRpcChannelBuffer> released;
    std::lock_guard guard(m_lock);
    released = std::move(m_spRpcChannelBuffer);
}

// Returns a counted copy, so a call in progress keeps its channel alive while Disconnect clears
// the member.
ComPtr<IRpcChannelBuffer> CProxyOnInterceptor::Channel()
{
    std::lock_guard guard(m_lock);
    return m_spRpcChannelBuffer;
}

STDMETHODIMP CProxyOnInterceptor::OnCall(ICallFrame* pFrame)
{
    ComPtr<IRpcChannelBuffer> channel = Channel();
    if (!channel)
        return TRACE_FAILED_CHECK(m_spRpcChannelBuffer, kErrorNotConnected);
    if (!pFrame)
        return TRACE_FAILED_CHECK(pFrame, E_POINTER);
    RPCOLEMESSAGE message{};
    IID iid{};
    HRESULT hr = pFrame->GetIIDAndMethod(&iid, &message.iMethod);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // fIn chooses the direction: TRUE while the in-parameters are sized and marshaled, FALSE
    // before the reply is unpacked.
    CALLFRAME_MARSHALCONTEXT context{};
    context.fIn = TRUE;
    context.dwDestContext = MSHCTX_DIFFERENTMACHINE;
    hr = pFrame->GetMarshalSizeMax(&context, MSHLFLAGS_NORMAL, &message.cbBuffer);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = channel->GetBuffer(&message, iid);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    message.dataRepresentation = kNdrLittleEndian;
    ULONG used = 0;
    // cbBuffer goes in by value as the capacity and comes back as the number of bytes written, so
    // the request is sent with its real length instead of the estimated maximum.
    hr = pFrame->Marshal(&context, MSHLFLAGS_NORMAL, message.Buffer, message.cbBuffer, &message.cbBuffer,
                         &message.dataRepresentation, nullptr);
    if (FAILED(hr)) {
        (void)channel->FreeBuffer(&message);
        return TRACE_FAILED_HR(hr);
    }
    ULONG status = 0;
    hr = channel->SendReceive(&message, &status);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    context.fIn = FALSE;
    // After SendReceive the message describes the reply. Its buffer is freed before the result is
    // tested, so a failed unmarshal does not keep it.
    hr = pFrame->Unmarshal(message.Buffer, message.cbBuffer, message.dataRepresentation, &context, &used);
    (void)channel->FreeBuffer(&message);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

}  // namespace ComTools
