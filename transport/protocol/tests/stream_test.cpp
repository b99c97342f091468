// The stream side of the built component: direct connections, the three proxy kinds against
// real Debian proxies started on 127.0.0.1 for the test, a fake proxy for the failures, and
// aborts from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include "platform/base/textconv.h"
#include "connectionbar/barurl.h"
#include "connectionbar/connectionbar.h"
#include "connectionbar/socksstore.h"
#include "testsupport/loopback.h"
#include "testsupport/scopedenv.h"
#include "testsupport/waitfor.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/protocol/tests/mhptestkit.h"

namespace {

using namespace std::chrono_literals;

// A target that answers "echo:" and the first line it got, then closes.
class LineEcho : public LoopbackServer {
public:
    // The handler answers one line and returns, so the client sees the echo followed by the end of
    // the stream. The newline in the request is what lets ReadUntil finish before its time limit.
    LineEcho()
        : LoopbackServer([](LoopbackConnection& c) {
              const std::string line = c.ReadUntil("\n", 5000);
              c.WriteAll("echo:" + line);
          })
    {
    }
    // Stopped here, while the derived object is still whole, rather than left to the base class.
    ~LineEcho() override { Stop(); }
};

// The MhpTest base is constructed before m_target and before the test body, so each test starts
// with the component registered in its own fresh registry folder.
class MhpStream : public ::testing::Test, public MhpTest {
protected:
    ComPtr<ISocketConnector> NewConnector()
    {
        // The protocol object is released on return; the tests go on with the connector alone.
        ComPtr<IProtocol> protocol = CreateProtocol();
        ComPtr<ISocketProtocol> socketProtocol;
        EXPECT_EQ(protocol.QueryInterface(&socketProtocol), S_OK);
        ComPtr<ISocketConnector> connector;
        EXPECT_EQ(socketProtocol->GetConnector(&connector), S_OK);
        return connector;
    }

    // Connects through `bar`, sends one line and reads until the end of the stream, which
    // must be a failed read.
    std::string Exchange(const std::u16string& bar, HRESULT* connectResult = nullptr)
    {
        ComPtr<ISocketConnector> connector = NewConnector();
        ComPtr<ISocketConnection> connection;
        const HRESULT hr = connector->Connect(CComBSTR(bar), &connection);
        // Stored before the early return, so a refused connect gives its code along with an empty
        // string. Callers that pass no pointer notice the failure only through the text that does
        // not match.
        if (connectResult)
            *connectResult = hr;
        if (FAILED(hr))
            return {};
        const std::string line = "hello through the bar\n";
        DWORD written = 0;
        EXPECT_EQ(connection->Write(reinterpret_cast<const BYTE*>(line.data()), DWORD(line.size()), &written), S_OK);
        EXPECT_EQ(written, line.size());
        std::string got;
        // Deliberately smaller than the reply: the 27 bytes of "echo:hello through the bar\n" need
        // at least six reads, so the loop also checks that a stream read in parts comes together
        // in order.
        BYTE buffer[5];
        for (;;) {
            DWORD n = 0;
            const HRESULT r = connection->Read(buffer, sizeof(buffer), &n);
            if (FAILED(r)) {
                // The end of the stream is reported as ERROR_HANDLE_EOF. Any other code fails the
                // test, but the loop ends either way.
                EXPECT_EQ(r, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
                break;
            }
            EXPECT_GT(n, 0u);   // success always carries bytes
            got.append(reinterpret_cast<char*>(buffer), n);
        }
        return got;
    }

    // An empty proxy makes the bar a direct connection to the port on 127.0.0.1.
    static std::u16string Bar(std::uint16_t port, const std::u16string& proxy = u"")
    {
        return FormatProbeBar<char16_t>(u"127.0.0.1", port, proxy);
    }

    static std::string WriteFile(const std::string& path, const std::string& text)
    {
        // The temporary stream is flushed and closed at the end of this statement, so a proxy
        // started afterwards reads the whole file.
        std::ofstream(path) << text;
        return path;
    }

    // Each test gets its own target. As a member of the derived class it is stopped before the
    // MhpTest base takes the registry folder away.
    LineEcho m_target;
};

TEST_F(MhpStream, ConnectsDirectlyAndEndsWithAFailedRead)
{
    EXPECT_EQ(Exchange(Bar(m_target.Port())), "echo:hello through the bar\n");
}

TEST_F(MhpStream, BarsWithoutAUsableHostOrProxyAreRefused)
{
    // The port of the running target, so in the last two bars the host part is usable and only the
    // proxy part can cause the refusal.
    const std::u16string port = Utf8ToUtf16(std::to_string(m_target.Port()));
    // In order: an empty bar, a proxy without a host, a host without a scheme, a host with the
    // wrong scheme, an unknown proxy scheme and a socks proxy without an address.
    for (const std::u16string& bar : std::vector<std::u16string>{u"", u"proxy{socks://127.0.0.1:1}", u"host{127.0.0.1}",
                                     u"host{ftp://127.0.0.1}",
                                     u"host{http://127.0.0.1:" + port + u"} proxy{gopher://127.0.0.1:1}",
                                     u"host{http://127.0.0.1:" + port + u"} proxy{socks://}"}) {
        // Starts as S_OK, so the check passes only if Connect really returned E_INVALIDARG.
        HRESULT hr = S_OK;
        Exchange(bar, &hr);
        EXPECT_EQ(hr, E_INVALIDARG) << Utf16ToUtf8(bar);
    }
}

// SOCKS5 with user name and password through microsocks; the password holds the bar's own
// characters and reaches the proxy decoded.
TEST_F(MhpStream, Socks5WithUserAndPasswordThroughMicrosocks)
{
    const std::string password = "p@:{}w rd";
    // Port 0 lets the system choose a free port, which is then looked up through the process id.
    // That avoids the retry loop the Dante and tinyproxy tests need.
    ChildProcess proxy({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", "0", "-u", "op@r", "-P", password},
                       Dir().File("microsocks.log"));
    const std::uint16_t proxyPort = ListeningPortOf(proxy.Pid(), 10000);
    ASSERT_NE(proxyPort, 0) << proxy.Output();

    // The proxy got the password raw on its command line, so a successful login shows that
    // formatting and parsing the bar gave back exactly the same characters.
    const std::u16string good = FormatSocks5Proxy<char16_t>(u"op@r", Utf8ToUtf16(password), u"127.0.0.1", proxyPort);
    // Starts as a failure, so S_OK below can only come from Connect.
    HRESULT connected = E_FAIL;
    EXPECT_EQ(Exchange(Bar(m_target.Port(), good), &connected), "echo:hello through the bar\n");
    EXPECT_EQ(connected, S_OK) << proxy.Output();

    HRESULT hr = S_OK;
    // Only the password differs from the good bar, so WSAEACCES here stands for the rejected login
    // and not for an unreachable proxy.
    const std::u16string wrong = FormatSocks5Proxy<char16_t>(u"op@r", u"wrong", u"127.0.0.1", proxyPort);
    Exchange(Bar(m_target.Port(), wrong), &hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(WSAEACCES));
}

// A found moniker's bar names the SOCKS5 user without the password ("socks://user@host:port");
// the password comes from the user's protected store, keyed by user, proxy host and port.
TEST_F(MhpStream, Socks5DisplayFormTakesThePasswordFromTheUsersStore)
{
    ScopedEnv appData("QV_APPDATA", Dir().Path());
    const std::string password = "st0red:pw";
    ChildProcess proxy({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", "0", "-u", "op@r", "-P", password},
                       Dir().File("microsocks.log"));
    const std::uint16_t proxyPort = ListeningPortOf(proxy.Pid(), 10000);
    ASSERT_NE(proxyPort, 0) << proxy.Output();
    // The "@" in the user name is written as %40; a bare one would be taken for the end of the
    // user part.
    const std::u16string shown = u"socks://op%40r@127.0.0.1:" + Utf8ToUtf16(std::to_string(proxyPort));

    HRESULT hr = S_OK;
    Exchange(Bar(m_target.Port(), shown), &hr);   // nothing stored yet: the proxy refuses
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(WSAEACCES));

    // Keyed by the decoded name "op@r", not by "op%40r" as the bar spells it, with the same host
    // and port as the bar.
    ASSERT_EQ(NSServerSearch::StoreSocksPassword("op@r", "127.0.0.1", proxyPort, password), S_OK);
    // Exchange makes a new connector each time, and the unchanged bar now succeeds: the stored
    // password is the only thing that differs from the refused attempt.
    EXPECT_EQ(Exchange(Bar(m_target.Port(), shown), &hr), "echo:hello through the bar\n");
    EXPECT_EQ(hr, S_OK) << proxy.Output();

    // The stored value is the one used: a replaced, wrong one is refused by the proxy.
    ASSERT_EQ(NSServerSearch::StoreSocksPassword("op@r", "127.0.0.1", proxyPort, "wrong"), S_OK);
    Exchange(Bar(m_target.Port(), shown), &hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(WSAEACCES));
}

TEST_F(MhpStream, Socks4ThroughDante)
{
    // Dante cannot bind port 0: a port that was free a moment ago, tried again if taken.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint16_t proxyPort = FreeLoopbackPort();
        // Dante refuses what no rule passes, so two are needed: "client pass" admits the
        // connection to the proxy, "socks pass" the connect request made over it. Both sides stay
        // on loopback.
        const std::string config = WriteFile(Dir().File("danted.conf"),
                                             "logoutput: stderr\n"
                                             "internal: 127.0.0.1 port = " + std::to_string(proxyPort) + "\n"
                                             "external: 127.0.0.1\n"
                                             "clientmethod: none\n"
                                             "socksmethod: none\n"
                                             "client pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n}\n"
                                             "socks pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n protocol: tcp\n"
                                             " command: connect\n}\n");
        ChildProcess proxy({"/usr/sbin/danted", "-f", config, "-p", Dir().File("danted.pid"), "-N", "1"},
                           Dir().File("danted.log"));
        // The proxy object belongs to this round of the loop, so going on destroys it before the
        // next attempt takes another port and rewrites the config file.
        if (!WaitUntilListening(proxyPort, 10000))
            continue;
        EXPECT_EQ(Exchange(Bar(m_target.Port(), FormatSocks4Proxy<char16_t>(u"127.0.0.1", proxyPort))),
                  "echo:hello through the bar\n");
        // Only a failed start is tried again. Once the proxy listens, this exchange decides the
        // test, whatever its result.
        return;
    }
    FAIL() << "danted did not start";
}

TEST_F(MhpStream, HttpsConnectThroughTinyproxy)
{
    // Tinyproxy gets its port from the config file, so the same loop picks a fresh one for each
    // attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint16_t proxyPort = FreeLoopbackPort();
        // Without a ConnectPort line tinyproxy allows CONNECT to any port, which the target needs
        // because its port differs from run to run.
        const std::string config = WriteFile(Dir().File("tinyproxy.conf"),
                                             "Port " + std::to_string(proxyPort) + "\n"
                                             "Listen 127.0.0.1\n"
                                             "Timeout 30\n"
                                             "Allow 127.0.0.1\n"
                                             "MaxClients 8\n"
                                             "PidFile \"" + Dir().File("tinyproxy.pid") + "\"\n"
                                             "LogLevel Info\n");
        // With -d tinyproxy stays in the foreground, so the child process is the proxy itself and
        // not a parent that has already exited.
        ChildProcess proxy({"/usr/bin/tinyproxy", "-d", "-c", config}, Dir().File("tinyproxy.log"));
        if (!WaitUntilListening(proxyPort, 10000))
            continue;
        EXPECT_EQ(Exchange(Bar(m_target.Port(), FormatHttpsProxy<char16_t>(u"127.0.0.1", proxyPort))),
                  "echo:hello through the bar\n");
        return;
    }
    FAIL() << "tinyproxy did not start";
}

// A proxy that misbehaves in one of several ways. Knobs: the reply it sends after reading
// the first request bytes (empty: silence), and whether it drops the connection instead.
class FakeProxy : public LoopbackServer {
public:
    enum class Mode { Silent, Garbage, Drop, Refuse407 };
    // The mode is captured by value because the handler runs after the constructor's parameter is
    // gone.
    explicit FakeProxy(Mode mode)
        : LoopbackServer([mode](LoopbackConnection& c) {
              (void)c.Read(5000);
              switch (mode) {
              case Mode::Silent:
                  // Waits in short steps so that Stop can end the handler even while the client
                  // stays quiet.
                  while (!c.Stopping() && c.WaitReadable(100) == false) {
                  }
                  break;
              case Mode::Garbage:
                  // The blank line at the end gives an HTTP client a complete header to reject,
                  // where it might otherwise wait for more. The read that follows keeps the
                  // connection open while the client takes in the bytes.
                  c.WriteAll("\x17\x42garbage garbage garbage\r\n\r\n");
                  (void)c.Read(2000);
                  break;
              case Mode::Drop:
                  // The request has been read but not answered, so the client loses the connection
                  // in the middle of the handshake.
                  c.Close();
                  break;
              case Mode::Refuse407:
                  c.WriteAll("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
                  break;
              }
          })
    {
    }
    ~FakeProxy() override { Stop(); }
};

TEST_F(MhpStream, MisbehavingProxiesFailWithClearCodes)
{
    // Socks is tried with and without user info, since garbage has to give the same code for both.
    // The 407 case applies to https alone, being an HTTP reply.
    const struct {
        FakeProxy::Mode mode;
        const char16_t* scheme;
        const char16_t* userInfo;
        HRESULT hr;
    } cases[] = {
        {FakeProxy::Mode::Garbage, u"socks", u"u:p@", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {FakeProxy::Mode::Garbage, u"socks", u"", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {FakeProxy::Mode::Garbage, u"https", u"", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {FakeProxy::Mode::Drop, u"socks", u"u:p@", HRESULT_FROM_WIN32(WSAECONNRESET)},
        {FakeProxy::Mode::Drop, u"https", u"", HRESULT_FROM_WIN32(WSAECONNRESET)},
        {FakeProxy::Mode::Refuse407, u"https", u"", HRESULT_FROM_WIN32(WSAEACCES)},
    };
    for (const auto& c : cases) {
        // A new proxy for each case, stopped at the end of the round, so no case sees a connection
        // left from the one before.
        FakeProxy proxy(c.mode);
        const std::u16string url = std::u16string(c.scheme) + u"://" + c.userInfo + u"127.0.0.1:" +
                                   Utf8ToUtf16(std::to_string(proxy.Port()));
        HRESULT hr = S_OK;
        Exchange(Bar(m_target.Port(), url), &hr);
        EXPECT_EQ(hr, c.hr) << Utf16ToUtf8(url);
    }
}

TEST_F(MhpStream, AbortEndsAConnectStuckInASilentProxyPromptly)
{
    FakeProxy proxy(FakeProxy::Mode::Silent);
    ComPtr<ISocketConnector> connector = NewConnector();
    const std::u16string bar = Bar(m_target.Port(), u"socks://u:p@127.0.0.1:" + Utf8ToUtf16(std::to_string(proxy.Port())));
    // launch::async forces a thread of its own; a deferred call would not start until get(). The
    // connector and the bar are declared earlier, so they outlive the future, whose destructor
    // waits for the thread.
    auto pending = std::async(std::launch::async, [&] {
        ComPtr<ISocketConnection> connection;
        return connector->Connect(CComBSTR(bar), &connection);
    });
    // Once the proxy has accepted, the TCP connection is up and Connect is in the handshake, the
    // stage the abort is meant to interrupt.
    ASSERT_TRUE(WaitFor([&] { return proxy.Accepted() == 1; }));
    EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);   // really blocked
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connector->Abort(), S_OK);
    // Has to be an ASSERT: with the call still blocked, get() below would wait without a limit.
    ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(pending.get(), HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));

    // An aborted connector refuses further work at once.
    ComPtr<ISocketConnection> later;
    // The bar leads straight to the running target, so nothing but the earlier abort can make this
    // fail.
    EXPECT_EQ(connector->Connect(CComBSTR(Bar(m_target.Port())), &later), HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
}

TEST_F(MhpStream, CloseOrAbortEndsABlockedReadPromptly)
{
    FakeProxy silent(FakeProxy::Mode::Silent);   // as a plain server that never answers
    // The first round closes the stream, the second aborts the connector. Both need a new
    // connector, as an aborted one takes no further work.
    for (bool viaConnector : {false, true}) {
        ComPtr<ISocketConnector> connector = NewConnector();
        ComPtr<ISocketConnection> connection;
        // Succeeds although the server stays silent: a direct connection has no handshake to wait
        // for.
        ASSERT_EQ(connector->Connect(CComBSTR(Bar(silent.Port())), &connection), S_OK);
        // Close is reached through ISocketStream, queried from the connection the other thread
        // reads on.
        ComPtr<ISocketStream> stream;
        ASSERT_EQ(connection.QueryInterface(&stream), S_OK);
        auto pending = std::async(std::launch::async, [&] {
            BYTE buffer[16];
            DWORD n = 0;
            return connection->Read(buffer, sizeof(buffer), &n);
        });
        // Still waiting after 100 ms, so the call below ends a read in progress instead of
        // arriving before it.
        EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
        const auto start = std::chrono::steady_clock::now();
        if (viaConnector)
            EXPECT_EQ(connector->Abort(), S_OK);
        else
            EXPECT_EQ(stream->Close(), S_OK);
        ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        // Both ways give the same code, distinct from the ERROR_HANDLE_EOF of a stream the other
        // side has ended.
        EXPECT_EQ(pending.get(), HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
        const BYTE byte = 0;
        // The connection stays ended for writing too, with the same code. The count pointer may be
        // null here.
        EXPECT_EQ(connection->Write(&byte, 1, nullptr), HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
    }
}

}   // namespace
