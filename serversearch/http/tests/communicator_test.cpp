// CServerCommunicator through the built socket protocol component: the exact request bytes
// a loopback server receives, replies in chunks, Abort from another thread, the Debian
// proxies of the component, and texts that never show a SOCKS5 password.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "monikers/monikerids.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/taskmem.h"
#include "connectionbar/barurl.h"
#include "connectionbar/connectionbar.h"
#include "serversearch/http/servercommunicator.h"
#include "testsupport/loopback.h"
#include "testsupport/waitfor.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/protocol/tests/mhptestkit.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A loopback HTTP server. Knobs: the reply chunks (written one by one with a short pause so
// they arrive as separate reads), bodyBytes (request body bytes to read after the header),
// silent (reads the request, then answers nothing until stopped). It records each request.
class FakeHttpServer : public LoopbackServer {
public:
    explicit FakeHttpServer(std::vector<std::string> reply, std::size_t bodyBytes = 0, bool silent = false)
        : LoopbackServer([this, reply, bodyBytes, silent](LoopbackConnection& c) {
              std::string request = c.ReadUntil("\r\n\r\n", 5000);
              while (request.size() < RequestHeaderEnd(request) + bodyBytes) {
                  const std::string more = c.Read(5000);
                  if (more.empty())
                      break;
                  request += more;
              }
              {
                  std::lock_guard lock(m_lock);
                  m_requests.push_back(request);
              }
              if (silent) {
                  while (!c.Stopping() && !c.WaitReadable(100)) {
                  }
                  return;
              }
              for (const std::string& chunk : reply) {
                  c.WriteAll(chunk);
                  std::this_thread::sleep_for(20ms);
              }
          })
    {
    }
    ~FakeHttpServer() override { Stop(); }

    std::vector<std::string> Requests()
    {
        std::lock_guard lock(m_lock);
        return m_requests;
    }

private:
    static std::size_t RequestHeaderEnd(const std::string& r)
    {
        const auto at = r.find("\r\n\r\n");
        return at == std::string::npos ? r.size() : at + 4;
    }
    std::mutex m_lock;
    std::vector<std::string> m_requests;
};

class SearchCommunicator : public ::testing::Test, public MhpTest {
protected:
    static std::u16string Bar(std::uint16_t port, const std::u16string& proxy = u"", const std::u16string& host = u"127.0.0.1")
    {
        return FormatProbeBar<char16_t>(host, port, proxy);
    }
    static std::string ErrorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const CServerCommunicator::SError& e) {
            return Utf16ToUtf8(e.m_text);
        }
        return "no error";
    }
    static std::string WriteFile(const std::string& path, const std::string& text)
    {
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(SearchCommunicator, GetSendsExactlyTheRequestLineTheCredentialAndABlankLine)
{
    FakeHttpServer server({"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<enum/>"});
    const BYTE blob[] = {1, 2, 3, 0xFF};
    CServerCommunicator c;
    std::u16string address = u"unchanged";
    c.Connect(Bar(server.Port()).c_str(), blob, sizeof(blob), address);
    EXPECT_EQ(address, u"127.0.0.1");
    std::u16string body;
    c.GetText(u"/enum/all", body);
    EXPECT_EQ(body, u"<enum/>");
    c.Abort();

    // No blob: the field is still there, empty.
    c.Connect(Bar(server.Port()).c_str(), nullptr, 0, address);
    std::u16string type;
    c.GetDocument(u"/config?x=1", type, body);
    EXPECT_EQ(type, u"text/xml");
    c.Abort();

    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 2; }));
    EXPECT_EQ(server.Requests()[0], "GET /enum/all HTTP/1.1\r\nQV-Auth: AQID/w==\r\n\r\n");
    EXPECT_EQ(server.Requests()[1], "GET /config?x=1 HTTP/1.1\r\nQV-Auth: \r\n\r\n");
}

TEST_F(SearchCommunicator, PostSendsTheDocumentWithItsTerminatingZero)
{
    FakeHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nst", "ored"}, 4);
    // Bytes past content-length ("d") are not part of the reply.
    CServerCommunicator c;
    std::u16string address;
    c.Connect(Bar(server.Port()).c_str(), nullptr, 0, address);
    std::u16string type;
    std::vector<BYTE> reply;
    c.PostDocument(u"/config", u"text/xml", u"abc", type, reply);
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "store");
    EXPECT_EQ(type, u"text/plain");
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
    EXPECT_EQ(server.Requests()[0],
              "POST /config HTTP/1.1\r\ncontent-type: text/xml\r\ncontent-length: 4\r\nQV-Auth: \r\n\r\nabc\0"s);
}

TEST_F(SearchCommunicator, RepliesInManyChunksAndStatusFailuresNameTheAddress)
{
    FakeHttpServer chunked({"HTTP/1.1 200 OK\r", "\n\r", "\nfirst,", "second"});
    FakeHttpServer refused({"HTTP/1.1 404 Not Found\r\n\r\n"});
    CServerCommunicator c;
    std::u16string address, body;
    c.Connect(Bar(chunked.Port()).c_str(), nullptr, 0, address);
    c.GetText(u"/enum/all", body);
    EXPECT_EQ(body, u"first,second");
    c.Abort();

    c.Connect(Bar(refused.Port()).c_str(), nullptr, 0, address);
    EXPECT_EQ(ErrorOf([&] { c.GetText(u"/enum/all", body); }),
              "Address " + Utf16ToUtf8(Bar(refused.Port())) + " is not available: The requested resource not found (404)");
}

TEST_F(SearchCommunicator, AbortEndsABlockedGetTextPromptlyFromAnotherThread)
{
    FakeHttpServer silent({}, 0, true);
    CServerCommunicator c;
    std::u16string address;
    c.Connect(Bar(silent.Port()).c_str(), nullptr, 0, address);
    auto pending = std::async(std::launch::async, [&] {
        std::u16string body;
        return ErrorOf([&] { c.GetText(u"/enum/all", body); });
    });
    ASSERT_TRUE(WaitFor([&] { return silent.Requests().size() == 1; }));
    EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);   // really blocked
    c.Abort();
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
    const std::string error = pending.get();
    EXPECT_EQ(error.rfind("Address " + Utf16ToUtf8(Bar(silent.Port())) + " is not available: ", 0), 0u) << error;
    EXPECT_NE(error.find("(0x"), std::string::npos) << error;

    // An aborted communicator refuses requests until the next Connect; Abort is idempotent.
    c.Abort();
    std::u16string body;
    EXPECT_NE(ErrorOf([&] { c.GetText(u"/enum/all", body); }), "no error");
}

TEST_F(SearchCommunicator, ControlCharactersInThePathOrTypeAreRefusedBeforeAnythingIsSent)
{
    FakeHttpServer server({"HTTP/1.1 200 OK\r\n\r\n"});
    CServerCommunicator c;
    std::u16string address, body;
    c.Connect(Bar(server.Port()).c_str(), nullptr, 0, address);
    for (const std::u16string& path : {u"/enum\r\nX-Evil: 1"s, u"/a\nb"s, u"/a\x01"s, u"/a\x7F"s})
        EXPECT_NE(ErrorOf([&] { c.GetText(path, body); }).find("control character"), std::string::npos);
    std::u16string type;
    std::vector<BYTE> reply;
    EXPECT_NE(ErrorOf([&] { c.PostDocument(u"/c", u"text/xml\r\nX: y", u"d", type, reply); }).find("control character"),
              std::string::npos);
    c.Abort();
    EXPECT_TRUE(server.Requests().empty() || server.Requests()[0].empty());
}

TEST_F(SearchCommunicator, ConnectFailuresAndNamesGiveTheDisplayAddress)
{
    // Nothing listens: a freed port.
    const std::uint16_t closedPort = FreeLoopbackPort();
    CServerCommunicator c;
    std::u16string address;
    const std::string error = ErrorOf([&] { c.Connect(Bar(closedPort).c_str(), nullptr, 0, address); });
    EXPECT_EQ(error.rfind("Address " + Utf16ToUtf8(Bar(closedPort)) + " is not available: ", 0), 0u) << error;

    // A host given by name reports its IPv4 address.
    FakeHttpServer server({"HTTP/1.1 200 OK\r\n\r\nx"});
    CServerCommunicator named;
    named.Connect(Bar(server.Port(), u"", u"localhost").c_str(), nullptr, 0, address);
    EXPECT_EQ(address, u"127.0.0.1");
    named.Abort();

    // A request without a connection fails with a text, not a crash.
    CServerCommunicator idle;
    std::u16string body;
    EXPECT_NE(ErrorOf([&] { idle.GetText(u"/", body); }), "no error");
}

TEST_F(SearchCommunicator, Socks5PasswordNeverShowsInErrorTexts)
{
    const std::string password = "S3cr:t@pw";
    ChildProcess proxy({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", "0", "-u", "op", "-P", password},
                       Dir().File("microsocks.log"));
    const std::uint16_t proxyPort = ListeningPortOf(proxy.Pid(), 10000);
    ASSERT_NE(proxyPort, 0) << proxy.Output();
    FakeHttpServer server({"HTTP/1.1 200 OK\r\n\r\nvia socks5"}, 0);
    FakeHttpServer refused({"HTTP/1.1 500 Oops\r\n\r\n"});

    CServerCommunicator c;
    std::u16string address, body;
    const std::u16string good = FormatSocks5Proxy<char16_t>(u"op", Utf8ToUtf16(password), u"127.0.0.1", proxyPort);
    c.Connect(Bar(server.Port(), good).c_str(), nullptr, 0, address);
    c.GetText(u"/enum/all", body);
    EXPECT_EQ(body, u"via socks5");
    c.Abort();

    // A server error through the proxy, and a refused password: neither text has it.
    c.Connect(Bar(refused.Port(), good).c_str(), nullptr, 0, address);
    const std::string statusError = ErrorOf([&] { c.GetText(u"/enum/all", body); });
    c.Abort();
    const std::u16string wrong = FormatSocks5Proxy<char16_t>(u"op", u"Wr0ng:pw", u"127.0.0.1", proxyPort);
    const std::string connectError = ErrorOf([&] { c.Connect(Bar(server.Port(), wrong).c_str(), nullptr, 0, address); });
    for (const std::string& e : {statusError, connectError}) {
        EXPECT_NE(e, "no error");
        EXPECT_NE(e.find("socks://op@127.0.0.1:"), std::string::npos) << e;
        for (const char* secret : {"S3cr", "Wr0ng", "%3A"})
            EXPECT_EQ(e.find(secret), std::string::npos) << e;
    }
    EXPECT_NE(statusError.find("Internal server error (500)"), std::string::npos) << statusError;
}

TEST_F(SearchCommunicator, HttpsConnectThroughTinyproxyAndSocks4ThroughDante)
{
    FakeHttpServer server({"HTTP/1.1 200 OK\r\n\r\nthrough the proxy"});
    bool tinyproxyDone = false;
    for (int attempt = 0; attempt < 3 && !tinyproxyDone; ++attempt) {
        const std::uint16_t proxyPort = FreeLoopbackPort();
        const std::string config = WriteFile(Dir().File("tinyproxy.conf"),
                                             "Port " + std::to_string(proxyPort) + "\nListen 127.0.0.1\nTimeout 30\n"
                                             "Allow 127.0.0.1\nMaxClients 8\nPidFile \"" + Dir().File("tinyproxy.pid") +
                                             "\"\nConnectPort " + std::to_string(server.Port()) + "\n");
        ChildProcess proxy({"/usr/bin/tinyproxy", "-d", "-c", config}, Dir().File("tinyproxy.log"));
        if (!WaitUntilListening(proxyPort, 10000))
            continue;
        CServerCommunicator c;
        std::u16string address, body;
        c.Connect(Bar(server.Port(), FormatHttpsProxy<char16_t>(u"127.0.0.1", proxyPort)).c_str(), nullptr, 0, address);
        c.GetText(u"/enum/all", body);
        EXPECT_EQ(body, u"through the proxy");
        tinyproxyDone = true;
    }
    EXPECT_TRUE(tinyproxyDone) << "tinyproxy did not start";

    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint16_t proxyPort = FreeLoopbackPort();
        const std::string config = WriteFile(Dir().File("danted.conf"),
                                             "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(proxyPort) +
                                                 "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                                                 "client pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n}\n"
                                                 "socks pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n protocol: tcp\n"
                                                 " command: connect\n}\n");
        ChildProcess proxy({"/usr/sbin/danted", "-f", config, "-p", Dir().File("danted.pid"), "-N", "1"},
                           Dir().File("danted.log"));
        if (!WaitUntilListening(proxyPort, 10000))
            continue;
        CServerCommunicator c;
        std::u16string address, body;
        c.Connect(Bar(server.Port(), FormatSocks4Proxy<char16_t>(u"127.0.0.1", proxyPort)).c_str(), nullptr, 0, address);
        c.GetText(u"/enum/all", body);
        EXPECT_EQ(body, u"through the proxy");
        return;
    }
    FAIL() << "danted did not start";
}

// A moniker stand-in that answers IBindInfo (knob: fail, to refuse GetBindInfo).
class BindInfoStub : public ComObjectRoot, public IBindInfo {
public:
    BEGIN_COM_MAP(BindInfoStub)
        COM_INTERFACE_ENTRY(IBindInfo)
    END_COM_MAP()
    bool fail = false;
    STDMETHODIMP SetBindInfo(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetBindInfo(LPOLESTR* text) override
    {
        if (fail)
            return E_ACCESSDENIED;
        const std::u16string bar = u"host{http://127.0.0.2:3107}";
        *text = static_cast<LPOLESTR>(CoTaskMemAlloc((bar.size() + 1) * sizeof(char16_t)));
        std::memcpy(*text, bar.c_str(), (bar.size() + 1) * sizeof(char16_t));
        return S_OK;
    }
};

TEST_F(SearchCommunicator, ReadConnectionBarAsksTheMonikersBindInfo)
{
    ComObject<BindInfoStub>* stub = NewObject<BindInfoStub>();
    ASSERT_NE(stub, nullptr);
    std::u16string bar;
    CServerCommunicator::ReadConnectionBar(static_cast<IBindInfo*>(stub), bar);
    EXPECT_EQ(bar, u"host{http://127.0.0.2:3107}");
    stub->fail = true;
    EXPECT_EQ(ErrorOf([&] { CServerCommunicator::ReadConnectionBar(static_cast<IBindInfo*>(stub), bar); })
                  .rfind("Address  is not available: ", 0),
              0u);
    stub->Release();
}

// A path with letters of other scripts (as the configurator keeps a server's name) goes
// into the request line as its UTF-8 bytes; a control character is still refused.
TEST_F(SearchCommunicator, APathBeyondAsciiGoesIntoTheRequestLineAsUtf8)
{
    FakeHttpServer server({"HTTP/1.1 200 OK\r\n\r\nx"});
    CServerCommunicator c;
    std::u16string address, body;
    c.Connect(Bar(server.Port()).c_str(), nullptr, 0, address);
    c.GetText(u"/\u041A\u0430\u043C/\u00E9\u4E2D", body);
    c.Abort();
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
    EXPECT_EQ(server.Requests()[0], "GET /\xD0\x9A\xD0\xB0\xD0\xBC/\xC3\xA9\xE4\xB8\xAD HTTP/1.1\r\nQV-Auth: \r\n\r\n");
    c.Connect(Bar(server.Port()).c_str(), nullptr, 0, address);
    EXPECT_NE(ErrorOf([&] { c.GetText(u"/\u041A\r\nX: 1", body); }).find("control character"), std::string::npos);
    c.Abort();
}

// The socket protocol component replaced, for one test, by a stand-in served in process
// that runs an Abort of the communicator at one step of its Connect: while the connector is
// being made, while the connection is being made, or while its stream is being asked for.
// Knobs: abortAt, abort. Records: connector connects and aborts, stream closes. Its
// connector refuses to connect once aborted, as the real one does; otherwise a connect
// fails at once with the socket's own time-out, standing for a peer that never answers.
class ConnectWindowPeer : public IClassFactory, public ISocketProtocol, public ISocketConnector, public ISocketStream {
public:
    enum class Step { MakingConnector, Connecting, AskingForStream };
    Step abortAt = Step::MakingConnector;
    std::function<void()> abort;
    int connects = 0;
    int connectorAborts = 0;
    int closes = 0;

    ConnectWindowPeer()
    {
        EXPECT_EQ(CoRegisterClassObject(CLSID_MarnholtProtocol, static_cast<IClassFactory*>(this), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
    }
    ~ConnectWindowPeer() { CoRevokeClassObject(m_cookie); }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IClassFactory)
            *out = static_cast<IClassFactory*>(this);
        else if (iid == IIDOf<ISocketProtocol>())
            *out = static_cast<ISocketProtocol*>(this);
        else if (iid == IIDOf<ISocketConnector>())
            *out = static_cast<ISocketConnector*>(this);
        else if (iid == IIDOf<ISocketStream>() || iid == IIDOf<ISocketConnection>())
            *out = static_cast<ISocketStream*>(this);
        else
            return E_NOINTERFACE;
        if (iid == IIDOf<ISocketStream>())
            Reached(Step::AskingForStream);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID iid, void** out) override { return QueryInterface(iid, out); }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP GetConnector(ISocketConnector** connector) override
    {
        Reached(Step::MakingConnector);
        return QueryInterface(IIDOf<ISocketConnector>(), reinterpret_cast<void**>(connector));
    }
    STDMETHODIMP Connect(BSTR, ISocketConnection** connection) override
    {
        ++connects;
        if (connectorAborts > 0)
            return HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
        if (abortAt == Step::MakingConnector)
            return HRESULT_FROM_WIN32(WSAETIMEDOUT);
        Reached(Step::Connecting);   // the connection is made just as the Abort comes
        return QueryInterface(IIDOf<ISocketConnection>(), reinterpret_cast<void**>(connection));
    }
    STDMETHODIMP Abort() override
    {
        ++connectorAborts;
        return S_OK;
    }
    STDMETHODIMP Read(BYTE*, DWORD, DWORD*) override { return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF); }
    STDMETHODIMP Write(const BYTE*, DWORD, DWORD*) override { return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF); }
    STDMETHODIMP Close() override
    {
        ++closes;
        return S_OK;
    }

private:
    void Reached(Step step)
    {
        if (step == abortAt && abort)
            std::exchange(abort, nullptr)();
    }
    std::atomic<ULONG> m_refs{1};
    DWORD m_cookie = 0;
};

// An Abort that comes while Connect is still making the connector, the connection or its
// stream ends that Connect: the connector is aborted before it connects, or the connection
// just made is closed, and Connect fails as aborted instead of waiting for the socket's own
// time-out or leaving an aborted request connected.
TEST(SearchCommunicatorAbort, AnAbortWhileConnectingEndsThatConnect)
{
    using Step = ConnectWindowPeer::Step;
    const struct {
        Step step;
        int connects;   // connector connects made
        int closes;     // stream closes
    } cases[] = {
        {Step::MakingConnector, 0, 0},
        {Step::Connecting, 1, 1},
        {Step::AskingForStream, 1, 1},
    };
    for (const auto& c : cases) {
        ConnectWindowPeer peer;
        CServerCommunicator communicator;
        peer.abortAt = c.step;
        peer.abort = [&] { communicator.Abort(); };
        std::u16string address;
        std::string error = "no error";
        try {
            communicator.Connect(u"host{http://127.0.0.1:9}", nullptr, 0, address);
        } catch (const CServerCommunicator::SError& e) {
            error = Utf16ToUtf8(e.m_text);
        }
        const std::string where = "abort at step " + std::to_string(static_cast<int>(c.step));
        EXPECT_EQ(error.rfind("Address host{http://127.0.0.1:9} is not available: ", 0), 0u) << where << ": " << error;
        EXPECT_NE(error.find("(0x800703E3)"), std::string::npos) << where << ": " << error;
        EXPECT_EQ(peer.connects, c.connects) << where;
        EXPECT_EQ(peer.closes, c.closes) << where;
        EXPECT_GE(peer.connectorAborts, 1) << where;
        std::u16string body;
        EXPECT_THROW(communicator.GetText(u"/enum/all", body), CServerCommunicator::SError) << where;
    }
}

// A Stop that lands after the searcher's stop check and before its Connect begins (an Abort
// that finds nothing to close yet) ends that Connect before anything is made; the closing
// Abort of one probe, and a time-out meant for it that comes late, end nothing of the next.
TEST(SearchCommunicatorAbort, AnAbortBeforeTheConnectBeginsEndsItAndNoneEndsTheNextConnect)
{
    ConnectWindowPeer peer;
    peer.abortAt = ConnectWindowPeer::Step::Connecting;   // without an abort: each connect is made
    CServerCommunicator communicator;
    std::u16string address;
    std::uint64_t generation = communicator.AbortGeneration();
    communicator.Abort();
    std::string error = "no error";
    try {
        communicator.Connect(u"host{http://127.0.0.1:9}", nullptr, 0, address, generation);
    } catch (const CServerCommunicator::SError& e) {
        error = Utf16ToUtf8(e.m_text);
    }
    EXPECT_NE(error.find("(0x800703E3)"), std::string::npos) << error;
    EXPECT_EQ(peer.connects, 0);

    // Two probes one after the other, each closed by its own Abort.
    const std::uint64_t first = communicator.AbortGeneration();
    EXPECT_NO_THROW(communicator.Connect(u"host{http://127.0.0.1:9}", nullptr, 0, address, first));
    communicator.Abort();
    const std::uint64_t second = communicator.AbortGeneration();
    EXPECT_NE(second, first);
    peer.connectorAborts = 0;   // each Connect makes a connector of its own
    EXPECT_NO_THROW(communicator.Connect(u"host{http://127.0.0.1:9}", nullptr, 0, address, second));
    EXPECT_EQ(peer.connects, 2);
    const int closes = peer.closes;
    communicator.AbortGeneration(first);   // the first probe's time-out, come late
    EXPECT_EQ(peer.closes, closes);
    EXPECT_EQ(communicator.AbortGeneration(), second);
    communicator.AbortGeneration(second);   // the second one's own time-out closes it
    EXPECT_EQ(peer.closes, closes + 1);
}

}   // namespace
