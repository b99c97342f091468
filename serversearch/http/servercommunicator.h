#pragma once
// CServerCommunicator: the search component's small HTTP/1.1 client. It opens no socket of
// its own: the socket protocol component (mh/mhp.so) connects as a connection bar says,
// directly or through a SOCKS4, SOCKS5 or HTTPS proxy, and the request and reply go through
// that connection's byte stream.
//
// Requests carry exactly these bytes, with no Host header (the host system's servers expect
// nothing else):
//     GET <path> HTTP/1.1\r\n  QV-Auth: <Base64 of the credential blob>\r\n  \r\n
//     POST <path> HTTP/1.1\r\n  content-type: <type>\r\n  content-length: <n>\r\n
//     QV-Auth: <...>\r\n  \r\n  <document in UTF-8 with its terminating zero byte; n counts it>
// The credential blob travels in plain text to whichever host answers: the servers' protocol
// needs it so. It is never traced, and no error text carries it.
//
// Threads: Connect and the requests run on the caller's thread and block; Abort may come
// from any thread and makes a blocked request throw promptly (it closes the connection and
// ends a host-name lookup). The lock covers only the stored pointers and texts; a request
// works on its own reference to the connection.
//
// Errors: every failure throws SError (by value) whose only content is the finished text,
// naming the peer by the display form of its connection bar (no SOCKS5 password).
//
// Lifecycle: idle -> Connect -> requests -> Abort (idle again, any number of times). One
// connection serves one request: the peer closes it after its reply.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/sync/event.h"
#include "serversearch/http/searcherrors.h"
#include "transport/protocol/mhpinterfaces.h"

class CServerCommunicator {
public:
    using SError = NSServerSearch::SSearchError;

    CServerCommunicator();
    virtual ~CServerCommunicator();
    CServerCommunicator(const CServerCommunicator&) = delete;
    CServerCommunicator& operator=(const CServerCommunicator&) = delete;

    // Opens the connection the bar describes (null bar: the component's own refusal) and
    // keeps the credential blob (may be null when blobSize is 0). addressText receives the
    // IPv4 address of a host given by name when it resolves, else the host as written.
    void Connect(const char16_t* connectionBar, const BYTE* blob, DWORD blobSize, std::u16string& addressText);
    // The same for a caller that checks its own stop flag before connecting: `generation` is
    // AbortGeneration() as read before that check. An Abort that came since (one that found
    // no connection yet to close) fails this Connect as aborted before anything is made, so
    // no Stop is lost between the caller's check and the connect.
    void Connect(const char16_t* connectionBar, const BYTE* blob, DWORD blobSize, std::u16string& addressText,
                 std::uint64_t generation);
    // Counted up by every Abort.
    std::uint64_t AbortGeneration() const;

    // GET for the searcher: the reply body as text.
    void GetText(const std::u16string& path, std::u16string& body);
    // GET of a configuration document, decoded from UTF-8.
    void GetDocument(const std::u16string& path, std::u16string& contentType, std::u16string& body);
    // POST of a document in UTF-8; the reply's content type and body bytes.
    void PostDocument(const std::u16string& path, const std::u16string& contentType, const std::u16string& document,
                      std::u16string& replyContentType, std::vector<BYTE>& replyBody);

    // Closes and forgets the connection; never throws; any thread, also when idle.
    void Abort() noexcept;
    // Abort, only while no Abort has come since `generation` was read: a time-out meant for
    // one connect never ends the one after it.
    void AbortGeneration(std::uint64_t generation) noexcept;

    // A network moniker's connection bar, through its IBindInfo (GetBindInfo).
    static void ReadConnectionBar(IUnknown* moniker, std::u16string& text);

    // The display form of the last Connect's bar; empty before it.
    std::u16string AddressText() const;

private:
    struct RequestContext {
        ComPtr<ISocketConnection> connection;
        std::u16string address;
        std::string credential;
    };
    RequestContext TakeContext(const std::u16string& path) const;
    // Stores a pointer of the connection being made; false when an Abort has come since
    // Connect began (the caller then closes what it holds).
    template <class T>
    bool StoreUnlessAborted(ComPtr<T>& slot, const ComPtr<T>& value);
    void WriteAll(const RequestContext& context, const std::string& bytes) const;
    bool Aborted() const { return m_cancel.IsSet(); }

    mutable std::mutex m_lock;
    std::string m_credentialText;             // Base64 of the blob
    ComPtr<ISocketConnector> m_connector;
    ComPtr<ISocketStream> m_stream;
    ComPtr<ISocketConnection> m_connection;
    std::u16string m_addressText;             // display form of the bar
    Event m_cancel{true, false};              // set by Abort; cleared by Connect
    std::uint64_t m_generation = 0;           // Aborts so far
    void AbortIf(const std::uint64_t* generation) noexcept;
};
