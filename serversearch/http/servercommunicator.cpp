/*
 * Opens a connection through the socket protocol component, sends one request over it and hands
 * the reply to HttpReplyReader. Connect goes from protocol to connector to connection to stream
 * and stores the last three as members, each under m_lock and only while m_cancel is unset. A
 * request copies what it needs out of the members in TakeContext and then blocks without the lock.
 * That leaves Abort free to take the stored pointers from another thread and close them, which is
 * what wakes a blocked call. The generation counter lets a caller tie a Connect or an abort to one
 * particular attempt.
 */
#include "serversearch/http/servercommunicator.h"

#include "platform/base/rc4.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/taskmem.h"
#include "monikers/monikerids.h"
#include "connectionbar/barurl.h"
#include "connectionbar/connectionbar.h"
#include "serversearch/http/hostlookup.h"
#include "serversearch/http/httpreply.h"
#include "connectionbar/searchtext.h"

using namespace NSServerSearch;

namespace {

constexpr DWORD kErrorNotConnected = 2250;   // ERROR_NOT_CONNECTED

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Refuses U+0000 to U+001F, tab included, and U+007F.
bool HasControlCharacter(std::u16string_view text)
{
    for (const char16_t c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

std::string IpText(const CustomSocketProtocol::Ipv4Address& a)
{
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

}   // namespace

CServerCommunicator::CServerCommunicator() = default;

CServerCommunicator::~CServerCommunicator()
{
    // The lock orders this after an Abort that is still taking the pointers, but it cannot protect
    // a call that starts later: other threads must be done with the object before it is destroyed.
    std::lock_guard lock(m_lock);
    m_connection = nullptr;
    m_stream = nullptr;
    m_connector = nullptr;
    // SecureZeroMemory is used because a plain fill of memory about to be freed may be optimised
    // away.
    SecureZeroMemory(m_credentialText.data(), m_credentialText.size());
}

void CServerCommunicator::Connect(const char16_t* connectionBar, const BYTE* blob, DWORD blobSize,
                                  std::u16string& addressText)
{
    // The generation is read at the call itself, so an Abort that came earlier does not fail this
    // Connect.
    Connect(connectionBar, blob, blobSize, addressText, AbortGeneration());
}

std::uint64_t CServerCommunicator::AbortGeneration() const
{
    std::lock_guard lock(m_lock);
    return m_generation;
}

void CServerCommunicator::Connect(const char16_t* connectionBar, const BYTE* blob, DWORD blobSize,
                                  std::u16string& addressText, std::uint64_t generation)
{
    const std::u16string bar = connectionBar ? std::u16string(connectionBar) : std::u16string();
    // Made before the first check, so that each failure below can name the peer without showing
    // the full bar.
    const std::u16string display = ConnectionBarDisplayForm<char16_t>(bar);
    if (!blob && blobSize != 0)
        ThrowCallError(display, E_INVALIDARG);

    {
        // A new connection starts uncancelled unless an Abort came after the caller read the
        // generation; an Abort from now on ends it. The check and the clear are one step
        // under the lock that Abort takes, so an Abort either counts the generation up before
        // it (this Connect fails) or sets the flag after it. Each pointer of the connection is
        // stored under that lock too, and only while no Abort has come: an Abort then either
        // finds the pointer and closes it, or has set the flag and the connection is closed
        // here. An Abort is never lost to the connect it meant to end.
        std::unique_lock lock(m_lock);
        // A difference means at least one Abort has run since the caller read its number: read as
        // 0, now 1, and this attempt ends before the component is created.
        if (m_generation != generation) {
            lock.unlock();
            ThrowCallError(display, HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
        }
        m_cancel.Reset();
    }
    ComPtr<ISocketProtocol> protocol;
    HRESULT hr = CoCreateInstance(CLSID_MarnholtProtocol, nullptr, CLSCTX_ALL, IIDOf<ISocketProtocol>(),
                                  reinterpret_cast<void**>(&protocol));
    if (FAILED(hr))
        ThrowCallError(display, hr);

    ComPtr<ISocketConnector> connector;
    hr = protocol->GetConnector(&connector);
    if (FAILED(hr))
        ThrowCallError(display, hr);
    // A refused store means the Abort ran before the connector was visible to it, so the connector
    // has to be aborted here.
    if (!StoreUnlessAborted(m_connector, connector)) {
        (void)connector->Abort();
        ThrowCallError(display, HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
    }

    ComPtr<ISocketConnection> connection;
    {
        CComBSTR bstrBar;
        if (connectionBar)
            bstrBar = CComBSTR(std::u16string_view(bar));
        // Blocks without holding m_lock; an Abort meanwhile finds m_connector and aborts it, which
        // is why the connector is stored before this call.
        hr = connector->Connect(bstrBar, &connection);
    }
    if (FAILED(hr))
        ThrowCallError(display, hr);
    ComPtr<ISocketStream> stream;
    // The stream is asked for before the connection is stored and before hr is checked, because
    // Close is called on the stream: if an Abort came during the connect, there must already be
    // one to close.
    hr = connection.QueryInterface(&stream);
    if (!StoreUnlessAborted(m_connection, connection)) {
        if (stream)
            (void)stream->Close();
        ThrowCallError(display, HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
    }
    if (FAILED(hr))
        ThrowCallError(display, hr);
    // An Abort between the two stores has taken the connection but found no stream to close, so
    // the stream is closed here.
    if (!StoreUnlessAborted(m_stream, stream)) {
        (void)stream->Close();
        ThrowCallError(display, HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
    }

    CConnectionBar parsed;
    (void)parsed.Parse(bar);   // a bar the component accepted parses; a partial tree still has "host"
    BarUrl url;
    const std::u16string host = ReadBarUrl<char16_t>(parsed.Child(u"host").Value(), url) ? url.host : std::u16string();
    if (!host.empty() && IsAsciiLetter(host.front())) {
        std::vector<CustomSocketProtocol::Ipv4Address> addresses;
        // Runs after the connection is made and only serves the reported address. Passing m_cancel
        // lets an Abort end the lookup.
        if (CustomSocketProtocol::AsyncGetHostByName(Utf16ToUtf8(host), addresses, &m_cancel))
            addressText = Utf8ToUtf16(IpText(addresses.front()));
    } else {
        addressText = host;
    }

    // Written last, so a Connect that throws leaves the texts of the previous one in place. A blob
    // of 1, 2, 3, 0xFF is kept as "AQID/w=="; no blob gives an empty QV-Auth value.
    std::lock_guard lock(m_lock);
    m_credentialText = Base64Encode(blob, blobSize);
    m_addressText = display;
}

template <class T>
bool CServerCommunicator::StoreUnlessAborted(ComPtr<T>& slot, const ComPtr<T>& value)
{
    // Testing the flag and storing the pointer must share one hold of the lock; otherwise an Abort
    // could run between them and leave behind a pointer that nobody closes.
    std::lock_guard lock(m_lock);
    if (m_cancel.IsSet())
        return false;
    slot = value;
    return true;
}

// Takes a counted reference and copies of the texts, so the connection object outlives an Abort
// that clears the members during the request.
CServerCommunicator::RequestContext CServerCommunicator::TakeContext(const std::u16string& path) const
{
    RequestContext context;
    {
        std::lock_guard lock(m_lock);
        context.connection = m_connection;
        context.address = m_addressText;
        context.credential = m_credentialText;
    }
    // True before the first Connect and after an Abort; the error code is then 0x800708CA, from
    // 2250 (0x8CA).
    if (!context.connection)
        ThrowCallError(context.address, HRESULT_FROM_WIN32(kErrorNotConnected));
    // The path goes into the request line as it is, in UTF-8: a CR or LF would start a
    // header of the caller's text, so control characters are refused; letters of every
    // script (bytes from 0x80 up) pass.
    if (HasControlCharacter(path))
        ThrowReasonError(context.address, u"The request path holds a control character", E_INVALIDARG);
    return context;
}

void CServerCommunicator::WriteAll(const RequestContext& context, const std::string& bytes) const
{
    DWORD written = 0;
    const HRESULT hr =
        context.connection->Write(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written);
    if (FAILED(hr))
        ThrowCallError(context.address, hr);
}

void CServerCommunicator::GetText(const std::u16string& path, std::u16string& body)
{
    RequestContext context = TakeContext(path);
    WriteAll(context, "GET " + Utf16ToUtf8(path) + " HTTP/1.1\r\nQV-Auth: " + context.credential + "\r\n\r\n");
    // The lambda holds a plain pointer; context keeps the reference and is declared before the
    // reader, so it outlives it.
    ISocketConnection* connection = context.connection.Get();
    HttpReplyReader reader([connection](BYTE* b, DWORD n, DWORD* got) { return connection->Read(b, n, got); },
                           context.address, [this] { return Aborted(); });
    // body is assigned only once the whole reply has been read, so a failed request leaves it as
    // it was.
    body = reader.ReadText();
}

void CServerCommunicator::GetDocument(const std::u16string& path, std::u16string& contentType, std::u16string& body)
{
    RequestContext context = TakeContext(path);
    WriteAll(context, "GET " + Utf16ToUtf8(path) + " HTTP/1.1\r\nQV-Auth: " + context.credential + "\r\n\r\n");
    ISocketConnection* connection = context.connection.Get();
    HttpReplyReader reader([connection](BYTE* b, DWORD n, DWORD* got) { return connection->Read(b, n, got); },
                           context.address, [this] { return Aborted(); });
    // Both results are collected in locals first, so a failure part way changes neither output.
    std::u16string type;
    std::u16string text;
    reader.ReadDocument(type, text);
    contentType = std::move(type);
    body = std::move(text);
}

void CServerCommunicator::PostDocument(const std::u16string& path, const std::u16string& contentType,
                                       const std::u16string& document, std::u16string& replyContentType,
                                       std::vector<BYTE>& replyBody)
{
    RequestContext context = TakeContext(path);
    // Checked before the first write, since the type becomes part of the header just as the path
    // does.
    if (HasControlCharacter(contentType))
        ThrowReasonError(context.address, u"The content type holds a control character", E_INVALIDARG);
    std::string bodyBytes = Utf16ToUtf8(document);
    bodyBytes.push_back('\0');   // the servers read the document as a zero-terminated text
    // The length is taken after the zero byte was added: "abc" is sent as content-length 4.
    WriteAll(context, "POST " + Utf16ToUtf8(path) + " HTTP/1.1\r\ncontent-type: " + Utf16ToUtf8(contentType) +
                          "\r\ncontent-length: " + std::to_string(bodyBytes.size()) + "\r\nQV-Auth: " +
                          context.credential + "\r\n\r\n");
    WriteAll(context, bodyBytes);
    ISocketConnection* connection = context.connection.Get();
    HttpReplyReader reader([connection](BYTE* b, DWORD n, DWORD* got) { return connection->Read(b, n, got); },
                           context.address, [this] { return Aborted(); });
    reader.ReadPostReply(replyContentType, replyBody);
}

void CServerCommunicator::Abort() noexcept
{
    AbortIf(nullptr);
}

void CServerCommunicator::AbortGeneration(std::uint64_t generation) noexcept
{
    AbortIf(&generation);
}

void CServerCommunicator::AbortIf(const std::uint64_t* generation) noexcept
{
    // Declared outside the locked block so that the references are also released after the lock is
    // gone, not only closed there.
    ComPtr<ISocketConnector> connector;
    ComPtr<ISocketStream> stream;
    ComPtr<ISocketConnection> connection;
    {
        std::lock_guard lock(m_lock);
        // Compared under the lock that guards the count. If a probe read 1 and its closing Abort
        // made it 2, a late time-out still carrying 1 returns here and leaves the next connection
        // alone.
        if (generation && *generation != m_generation)
            return;
        ++m_generation;
        m_cancel.Set();
        // Moving the pointers out empties the members, so a second Abort finds nothing to close
        // and new requests are refused.
        connector = std::move(m_connector);
        stream = std::move(m_stream);
        connection = std::move(m_connection);
    }
    // Outside the lock: closing wakes the request thread, which may be about to take it.
    if (connector)
        (void)connector->Abort();
    if (stream)
        (void)stream->Close();
}

void CServerCommunicator::ReadConnectionBar(IUnknown* moniker, std::u16string& text)
{
    // No address is known at this point, so the errors of this method carry an empty one.
    if (!moniker)
        ThrowCallError(u"", E_POINTER);
    ComPtr<IBindInfo> bindInfo;
    HRESULT hr = moniker->QueryInterface(IIDOf<IBindInfo>(), reinterpret_cast<void**>(&bindInfo));
    if (FAILED(hr))
        ThrowCallError(u"", hr);
    LPOLESTR bar = nullptr;
    hr = bindInfo->GetBindInfo(&bar);
    if (FAILED(hr))
        ThrowCallError(u"", hr);
    // A null bar reported with success gives an empty text. The string belongs to the caller of
    // GetBindInfo, so it is copied and then freed with the COM task allocator.
    text = bar ? std::u16string(bar) : std::u16string();
    CoTaskMemFree(bar);
}

std::u16string CServerCommunicator::AddressText() const
{
    std::lock_guard lock(m_lock);
    return m_addressText;
}
