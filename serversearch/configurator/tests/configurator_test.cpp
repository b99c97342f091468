// The configurator offscreen against loopback HTTP responders: request paths, GET and POST
// with their results, errors with and without the keep-open flag, Cancel and the bounded
// shutdown against a host that never answers, refused paths.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/ui/qt/testing/offscreen.h"
#include "serversearch/configurator/optionsexchanger.h"
#include "serversearch/configurator/serverconfigurator.h"
#include "serversearch/engine/tests/servedmonikers.h"
#include "testsupport/waitfor.h"
#include "transport/protocol/tests/mhptestkit.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace configurator_test {

using namespace NSServerSearch;

// Answers every connection with one reply and keeps the requests it read; silent: accepts
// and never answers.
class RecordingResponder {
public:
    RecordingResponder(std::string reply, bool silent = false) : m_reply(std::move(reply)), m_silent(silent)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.3", &a.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(m_fd, 16) != 0)
            return;
        socklen_t length = sizeof(a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_thread = std::jthread([this](std::stop_token st) { Serve(st); });
    }
    ~RecordingResponder()
    {
        m_thread = {};
        for (int c : m_held)
            ::close(c);
        ::close(m_fd);
    }
    std::uint16_t Port() const { return m_port; }
    int Accepted() const { return m_accepted.load(); }
    std::string LastRequest() const
    {
        std::lock_guard lock(m_lock);
        return m_last;
    }

private:
    void Serve(std::stop_token st)
    {
        while (!st.stop_requested()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++m_accepted;
            if (m_silent) {
                m_held.push_back(c);
                continue;
            }
            std::string request;
            char buffer[4096];
            std::size_t need = std::string::npos;
            while (request.size() < need) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 5000) <= 0)
                    break;
                const ssize_t n = ::recv(c, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
                const auto end = request.find("\r\n\r\n");
                if (end != std::string::npos && need == std::string::npos) {
                    const auto at = request.find("content-length: ");
                    need = end + 4 + (at != std::string::npos && at < end ? std::stoul(request.substr(at + 16)) : 0);
                }
            }
            {
                std::lock_guard lock(m_lock);
                m_last = request;
            }
            (void)!::send(c, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    std::string m_reply;
    bool m_silent;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<int> m_accepted{0};
    std::vector<int> m_held;
    mutable std::mutex m_lock;
    std::string m_last;
    std::jthread m_thread;
};

bool Spin(const std::function<bool()>& pred, int ms = 30000)
{
    return WaitFor(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            return pred();
        },
        ms);
}

constexpr char kVideo[] = "{0B3EF77D-295D-11D8-823E-0008C7B3416D}";

class Configurator : public OffscreenTest {
protected:
    Configurator() { EXPECT_EQ(RegisterMhpComponent(), S_OK); }
    ~Configurator() override
    {
        if (m_configurator)
            m_configurator->Release();
    }
    static ComPtr<IMoniker> Server(const char* machine, const std::u16string& bar)
    {
        ComPtr<IBindCtx> context;
        EXPECT_EQ(CreateBindCtx(0, &context), S_OK);
        const std::u16string text = u"NetMoniker::" + Utf8ToUtf16(kVideo) + u":" + Utf8ToUtf16(machine) + u":";
        ULONG eaten = 0;
        ComPtr<IMoniker> m;
        EXPECT_EQ(MkParseDisplayName(context, text.c_str(), &eaten, &m), S_OK);
        ComPtr<IBindInfo> info;
        if (m && SUCCEEDED(m->QueryInterface(IID_IBindInfo, reinterpret_cast<void**>(&info)))) {
            EXPECT_EQ(info->SetBindInfo(bar.c_str()), S_OK);
        }
        return m;
    }
    static std::u16string Bar(std::uint16_t port)
    {
        return u"host{http://127.0.0.3:" + Utf8ToUtf16(std::to_string(port)) + u"}";
    }
    static std::string DisplayPath(IMoniker* m)
    {
        std::u16string path;
        EXPECT_EQ(BuildRequestPath(m, nullptr, nullptr, path), S_OK);
        return Utf16ToUtf8(path);
    }
    IServerObjectConfigurator* Make(IMoniker* server, const char16_t* uri, DWORD flags = 0)
    {
        if (m_configurator)
            m_configurator->Release();
        ComObject<CServerConfigurator>* object = nullptr;
        EXPECT_EQ(CreateComObject(&object), S_OK);
        m_configurator = object;
        std::u16string u = uri ? uri : u"";
        EXPECT_EQ(object->Initialize(nullptr, server, uri ? u.data() : nullptr, m_blob, sizeof(m_blob), 3000, flags),
                  S_OK);
        return object;
    }

    ServedMonikers m_monikers;
    IServerObjectConfigurator* m_configurator = nullptr;
    BYTE m_blob[4] = {1, 2, 3, 4};
};

TEST(EncodeDisplayName, KeepsAsciiLettersAndDigitsAndEncodesTheRest)
{
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"Ab9", u"Ab9"},
        {u"a:b,{c}", u"a%3Ab%2C%7Bc%7D"},
        {u"a b", u"a+b"},
        {u"\u0411", u"%411"},
        {u"\uFFFF\u00E9", u"%FFFF%E9"},
        {u"%+/", u"%25%2B%2F"},
        {u"\n", u"%0A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeDisplayName(c.in), c.out) << Utf16ToUtf8(c.in);
}

TEST_F(Configurator, RequestPathJoinsUriAndPathAndRefusesControlCharacters)
{
    const ComPtr<IMoniker> server = Server("two", Bar(1));
    const std::string base = DisplayPath(server);
    ASSERT_EQ(base.substr(0, 14), "/NetMoniker%3A");
    EXPECT_EQ(base.find_first_of(" :{},"), std::string::npos) << base;
    const struct {
        const char16_t* uri;
        const char16_t* path;
        std::string expected;
    } cases[] = {
        {u"config", u"files/a.xml", base + "/config/files/a.xml"},
        {u"/base", u"files/a.xml", "/base/files/a.xml"},
        {u"config", u"/abs", "/abs"},
        {u"", u"", base},
        {nullptr, u"a b/\u00E9.xml", base + "/a%20b/%C3%A9.xml"},
    };
    for (const auto& c : cases) {
        std::u16string path;
        EXPECT_EQ(BuildRequestPath(server, c.uri, c.path, path), S_OK);
        EXPECT_EQ(Utf16ToUtf8(path), c.expected);
    }
    for (const char16_t* bad : {u"a\r\nX-Evil: 1", u"a\nb", u"a\tb", u"a\x7F"}) {
        std::u16string path;
        EXPECT_EQ(BuildRequestPath(server, u"config", bad, path), E_INVALIDARG);
        EXPECT_EQ(BuildRequestPath(server, bad, u"x", path), E_INVALIDARG);
    }
}

TEST_F(Configurator, DisplayNameCarriesNoProxyPassword)
{
    const ComPtr<IMoniker> server =
        Server("two", u"host{http://127.0.0.3:1}proxy{socks5://user:s3cretpw@127.0.0.1:1080}");
    const std::string path = DisplayPath(server);
    EXPECT_NE(path.find("socks5%3A%2F%2F"), std::string::npos) << path;   // the bind text is there
    EXPECT_EQ(path.find("s3cretpw"), std::string::npos) << path;
}

TEST_F(Configurator, GetContentReturnsTheDocumentAndItsType)
{
    RecordingResponder peer("HTTP/1.1 200 OK\r\ncontent-type: application/x-test\r\n\r\n<doc a=\"\xC3\xA9\"/>");
    ASSERT_NE(peer.Port(), 0);
    const ComPtr<IMoniker> server = Server("two", Bar(peer.Port()));
    IServerObjectConfigurator* c = Make(server, u"config");
    BSTR content = nullptr, type = nullptr;
    ASSERT_EQ(c->GetContent(const_cast<BSTR>(u"files/a.xml"), &content, &type), S_OK);
    EXPECT_EQ(Utf16ToUtf8(content), "<doc a=\"\xC3\xA9\"/>");
    EXPECT_EQ(Utf16ToUtf8(type), "application/x-test");
    SysFreeString(content);
    SysFreeString(type);
    const std::string request = peer.LastRequest();
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET " + DisplayPath(server) + "/config/files/a.xml HTTP/1.1");
    EXPECT_NE(request.find("QV-Auth: AQIDBA==\r\n"), std::string::npos) << request;
}

TEST_F(Configurator, SetContentSendsTextXmlForANullTypeAndReplacesTheStrings)
{
    RecordingResponder peer("HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\ncontent-length: 8\r\n\r\naccepted");
    const ComPtr<IMoniker> server = Server("two", Bar(peer.Port()));
    IServerObjectConfigurator* c = Make(server, u"/base");
    for (const char16_t* given : {static_cast<const char16_t*>(nullptr), u"", u"application/xml"}) {
        BSTR content = SysAllocString(u"<a/>");
        BSTR type = given ? SysAllocString(given) : nullptr;
        ASSERT_EQ(c->SetContent(const_cast<BSTR>(u"x.xml"), &content, &type), S_OK);
        EXPECT_EQ(Utf16ToUtf8(content), "accepted");
        EXPECT_EQ(Utf16ToUtf8(type), "text/plain");
        SysFreeString(content);
        SysFreeString(type);
        const std::string request = peer.LastRequest();
        EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST /base/x.xml HTTP/1.1");
        const std::string sent = given && *given ? Utf16ToUtf8(given) : "text/xml";
        EXPECT_NE(request.find("content-type: " + sent + "\r\n"), std::string::npos) << request;
        EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), std::string("<a/>", 5));
    }
}

TEST_F(Configurator, NotFoundClosesByItselfOrStaysOpenWithTheKeepFlag)
{
    RecordingResponder peer("HTTP/1.1 404 Not Found\r\ncontent-type: text/plain\r\n\r\nnope");
    const ComPtr<IMoniker> server = Server("two", Bar(peer.Port()));
    BSTR content = nullptr, type = nullptr;
    EXPECT_EQ(Make(server, nullptr)->GetContent(const_cast<BSTR>(u"a.xml"), &content, &type), E_FAIL);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(type, nullptr);

    QString shown;
    WhenModal<CServerOptionsExchangerDlg>([&](CServerOptionsExchangerDlg* d) {
        ASSERT_TRUE(Spin([&] { return d->ShowsError(); }, 20000));
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        EXPECT_TRUE(d->isVisible());   // stays until Cancel
        shown = d->StatusText();
        GrabToFile(d, "exchanger_error");
        d->reject();
    });
    EXPECT_EQ(Make(server, nullptr, CServerConfigurator::kKeepDialogOnError)
                  ->GetContent(const_cast<BSTR>(u"a.xml"), &content, &type),
              E_FAIL);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_NE(shown.toStdString().find("404"), std::string::npos) << shown.toStdString();

    // A failed POST is a failure, not the success code of a cancel.
    BSTR document = SysAllocString(u"<a/>");
    EXPECT_EQ(Make(server, nullptr)->SetContent(const_cast<BSTR>(u"a.xml"), &document, &type), E_FAIL);
    EXPECT_EQ(Utf16ToUtf8(document), "<a/>");
    SysFreeString(document);
}

TEST_F(Configurator, CancelWhileTheHostIsSilentEndsTheWorkerWithinTheBound)
{
    RecordingResponder silent("", true);
    const ComPtr<IMoniker> server = Server("two", Bar(silent.Port()));
    for (bool post : {false, true}) {
        bool shutdownInTime = false;
        QString status;
        WhenModal<CServerOptionsExchangerDlg>([&](CServerOptionsExchangerDlg* d) {
            ASSERT_TRUE(Spin([&] { return silent.Accepted() == (post ? 2 : 1); }, 20000));
            ASSERT_TRUE(Spin([&] { return d->StatusText().startsWith("Connecting to "); }, 20000))
                << d->StatusText().toStdString();
            status = d->StatusText();
            if (!post)
                GrabToFile(d, "exchanger_connecting");
            d->reject();
            EXPECT_FALSE(d->Exchanger().IsRunning());
            shutdownInTime = d->ShutdownInTime();
        });
        BSTR content = SysAllocString(u"<a/>"), type = nullptr;
        IServerObjectConfigurator* c = Make(server, nullptr);
        if (post) {
            EXPECT_EQ(c->SetContent(const_cast<BSTR>(u"a.xml"), &content, &type), S_FALSE);   // the user's cancel
            EXPECT_EQ(Utf16ToUtf8(content), "<a/>");
        } else {
            EXPECT_EQ(c->GetContent(const_cast<BSTR>(u"a.xml"), &content, &type), E_FAIL);
        }
        SysFreeString(content);
        EXPECT_TRUE(shutdownInTime);
        EXPECT_EQ(status.toStdString(),
                  "Connecting to host{http://127.0.0.3:" + std::to_string(silent.Port()) + "}...");
    }
}

TEST_F(Configurator, ShutdownOfABlockedWorkerKeepsTheBound)
{
    RecordingResponder silent("", true);
    const ComPtr<IMoniker> server = Server("two", Bar(silent.Port()));
    CServerOptionsExchanger exchanger;
    exchanger.RequestGet(server, u"/a", nullptr, 0);
    ASSERT_TRUE(exchanger.Start());
    ASSERT_TRUE(WaitFor([&] { return silent.Accepted() == 1; }, 20000));
    EXPECT_TRUE(exchanger.Shutdown());   // within 1000 ms, and joined
    EXPECT_FALSE(exchanger.IsRunning());
}

TEST_F(Configurator, RefusedPathsAndMissingMonikersShowNoDialog)
{
    RecordingResponder peer("HTTP/1.1 200 OK\r\n\r\nx");
    const ComPtr<IMoniker> server = Server("two", Bar(peer.Port()));
    BSTR content = nullptr, type = nullptr;
    EXPECT_EQ(Make(server, u"config")->GetContent(const_cast<BSTR>(u"a\r\nb"), &content, &type), E_INVALIDARG);
    EXPECT_EQ(Make(nullptr, nullptr)->GetContent(const_cast<BSTR>(u"a"), &content, &type), E_POINTER);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(peer.Accepted(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}   // namespace configurator_test
