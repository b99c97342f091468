/*
 * Creates the server object behind a network moniker. BindNetMoniker reads the wanted protocols
 * from the bind context, picks a matching entry from the moniker's protocol list, adds the extra
 * text to the bind text and calls CreateServerObject. That maps the public class id to an
 * implementation and takes one of two routes: plain DCOM for an empty protocol, the QVDCOM manager
 * otherwise.
 */
#include "monikers/netbind.h"

#include "trace/trace.h"
#include "monikers/bindhost.h"
#include "monikers/monikerids.h"
#include "monikers/serverkinds.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "platform/host/serverinfo.h"
#include "transport/qvdc/qvdcommanager.h"

namespace netbind_detail {

STracePos CreatePos(int line)
{
    return STracePos{"NetMonikerImpl<class CNetMoniker>::CreateObject", __FILE__, line};
}

STracePos FormatPos(int line)
{
    return STracePos{"FormatConnectionString", __FILE__, line};
}

// MSDCOM is another spelling of the empty protocol, and both stand for the plain DCOM route.
bool IsPlainDcom(std::u16string_view name)
{
    return EqualsNoCase(name, u"MSDCOM");
}

// One getter of IBindProtocolInfo into a string, the CoTaskMem copy freed.
template <class Getter>
HRESULT ReadOne(Getter getter, std::u16string& out)
{
    LPOLESTR text = nullptr;
    const HRESULT hr = getter(&text);
    if (FAILED(hr)) {
        // text starts null and is freed here as well, since a failing getter may have set it;
        // CoTaskMemFree accepts null.
        CoTaskMemFree(text);
        return hr;
    }
    HRESULT copied = S_OK;
    // Caught here rather than left to the caller's Guard, because the getter's copy must be freed
    // before leaving.
    try {
        out.assign(WideView(text));
    } catch (const std::bad_alloc&) {
        copied = E_OUTOFMEMORY;
    }
    CoTaskMemFree(text);
    return copied;
}

HRESULT CreateOverTransport(const CLSID& implementation, std::u16string_view protocol, std::u16string_view bindText,
                            REFIID riid, void** ppv)
{
    ComPtr<qvdc::IQVDCOMManager> manager;
    HRESULT hr = CoCreateInstance(qvdc::CLSID_QVDCOMManager, nullptr, CLSCTX_ALL, IIDOf<qvdc::IQVDCOMManager>(),
                                  reinterpret_cast<void**>(&manager));
    if (FAILED(hr)) {
        TraceMessageFormat(CreatePos(__LINE__), "warning",
                           "CreateObject: spQVDCOMManager.CoCreateInstance returned %08x\n",
                           static_cast<unsigned>(hr));
        return hr;
    }
    std::u16string connection;
    hr = FormatConnectionString(protocol, bindText, connection);
    if (FAILED(hr))
        return hr;
    BSTR text = SysAllocStringFrom(connection);
    if (!text)
        return E_OUTOFMEMORY;
    hr = manager->CreateInstance(text, implementation, riid, 0, ppv);
    // Freed before the result is looked at, so success and failure both release it.
    SysFreeString(text);
    if (FAILED(hr)) {
        // The bind text may carry a proxy password: traced in its display form only.
        const std::string shown = BindTextForTrace(bindText);
        TraceMessageFormat(CreatePos(__LINE__), "warning",
                           "CreateObject: spQVDCOMManager->CreateInstance for '%s' returned %08x\n", shown.c_str(),
                           static_cast<unsigned>(hr));
    }
    return hr;
}

// Only the host part of the bind text is used on this route; the transport route passes the whole
// text on.
HRESULT CreateOverDcom(const CLSID& implementation, std::u16string_view bindText, REFIID riid, void** ppv)
{
    std::u16string server = GetBindHost(bindText);
    COSERVERINFO info;
    // pwszName points into server, which has to live until CoGetClassObject returns.
    info.pwszName = server.data();
    ComPtr<IClassFactory> factory;
    // In-process is left out of the context flags, so the class object comes from a server process
    // even when the host is this machine.
    HRESULT hr = CoGetClassObject(implementation, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, &info,
                                  IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        const std::string name = Utf16ToUtf8(server);
        TraceMessageFormat(CreatePos(__LINE__), "warning", "CreateObject: ::CoGetClassObject for \"%s\" returned %08x\n",
                           name.c_str(), static_cast<unsigned>(hr));
        return hr;
    }
    if (!factory)
        return E_UNEXPECTED;
    hr = factory->CreateInstance(nullptr, riid, ppv);
    if (FAILED(hr)) {
        TraceMessageFormat(CreatePos(__LINE__), "warning", "CreateObject: spCF->CreateInstance returned %08x\n",
                           static_cast<unsigned>(hr));
    }
    return hr;
}

}   // namespace netbind_detail

HRESULT ReadBindProtocols(IBindCtx* pbc, BindProtocols& protocols)
{
    if (!pbc)
        return E_INVALIDARG;
    return com_detail::Guard([&]() -> HRESULT {
        ComPtr<IUnknown> holder;
        HRESULT hr = pbc->GetObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), &holder);
        if (FAILED(hr))
            return hr;
        if (!holder)
            return E_FAIL;
        ComPtr<IBindProtocolInfo> info;
        hr = holder->QueryInterface(IID_IBindProtocolInfo, reinterpret_cast<void**>(&info));
        if (FAILED(hr))
            return hr;
        if (!info)
            return E_NOINTERFACE;
        // Filled aside, so a getter failing halfway leaves the caller's protocols as they were.
        BindProtocols read;
        hr = netbind_detail::ReadOne([&](LPOLESTR* t) { return info->get_LocalProtocol(t); }, read.local);
        if (SUCCEEDED(hr))
            hr = netbind_detail::ReadOne([&](LPOLESTR* t) { return info->get_RemoteProtocol(t); }, read.remote);
        if (SUCCEEDED(hr))
            hr = netbind_detail::ReadOne([&](LPOLESTR* t) { return info->get_ExtraProtocol(t); }, read.extra);
        if (FAILED(hr))
            return hr;
        protocols = std::move(read);
        return S_OK;
    });
}

// Walks the comma-separated list from the left and takes the first entry equal to wanted, ignoring
// case. With "tcp,MSDCOM", wanted "TCP" gives entry "tcp", in the list's spelling; an empty wanted
// passes over tcp, reads MSDCOM as empty and gives an empty entry. An empty list, or the end after
// a trailing comma, counts as one empty entry and so matches plain DCOM. Without a match, entry
// keeps its old value.
HRESULT MatchBindProtocol(std::u16string_view protocolList, std::u16string_view wanted, HRESULT noMatch,
                          std::u16string& entry)
{
    if (netbind_detail::IsPlainDcom(wanted))
        wanted = {};
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = protocolList.find(u',', start);
        std::u16string_view candidate =
            protocolList.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start);
        if (netbind_detail::IsPlainDcom(candidate))
            candidate = {};
        if (EqualsNoCase(candidate, wanted)) {
            entry.assign(candidate);
            return S_OK;
        }
        if (comma == std::u16string_view::npos)
            return noMatch;
        // May equal the list's length after a trailing comma; find and substr both allow that.
        start = comma + 1;
    }
}

HRESULT FormatConnectionString(std::u16string_view protocol, std::u16string_view bindText, std::u16string& connection)
{
    // The 3 covers the braces and the bar: "tcp" and "host" make 3 + 4 + 3 = 10 characters,
    // {tcp|host}.
    const std::size_t length = protocol.size() + bindText.size() + 3;
    if (length > kMaxConnectionString) {
        // Only lengths are traced, as the bind text may hold a password.
        TraceMessageFormat(netbind_detail::FormatPos(__LINE__), "warning",
                           "FormatConnectionString: %zu characters do not fit in %zu\n", length,
                           kMaxConnectionString);
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    return com_detail::Guard([&] {
        std::u16string text;
        text.reserve(length);
        text += u'{';
        text += protocol;
        text += u'|';
        text += bindText;
        text += u'}';
        connection = std::move(text);
        return S_OK;
    });
}

HRESULT CreateServerObject(const CLSID& publicId, std::u16string_view protocol, std::u16string_view bindText,
                           REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    const CLSID implementation = LookupServerKind(publicId);
    if (implementation == CLSID_NULL)
        return E_NOINTERFACE;
    const HRESULT hr = com_detail::Guard([&] {
        // Only an empty protocol selects DCOM here. The name MSDCOM would go to the transport, so
        // callers pass the entry from MatchBindProtocol, which has turned it into an empty string.
        return protocol.empty() ? netbind_detail::CreateOverDcom(implementation, bindText, riid, ppv)
                                : netbind_detail::CreateOverTransport(implementation, protocol, bindText, riid, ppv);
    });
    if (FAILED(hr)) {
        TraceMessageFormat(netbind_detail::CreatePos(__LINE__), "warning", "CreateObject: result %08x\n",
                           static_cast<unsigned>(hr));
    }
    return hr;
}

HRESULT BindNetMoniker(IBindCtx* pbc, const CLSID& publicId, std::u16string_view protocolList,
                       std::u16string_view bindText, HRESULT isLocal, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        BindProtocols protocols;
        HRESULT hr = ReadBindProtocols(pbc, protocols);
        if (FAILED(hr))
            return hr;
        // Anything but S_OK, error codes included, counts as remote.
        const bool local = isLocal == S_OK;
        std::u16string entry;
        hr = MatchBindProtocol(protocolList, local ? protocols.local : protocols.remote,
                               local ? kNoLocalProtocol : kNoRemoteProtocol, entry);
        if (FAILED(hr))
            return hr;
        // The extra text is appended with nothing in between, so a separator it needs must be part
        // of it.
        std::u16string extended(bindText);
        extended += protocols.extra;
        return CreateServerObject(publicId, entry, extended, riid, ppv);
    });
}
