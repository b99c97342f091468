// The configurator offscreen against hostsim's HTTP side on loopback: request paths, GET and
// POST with their results, errors with and without the keep-open flag, Cancel and the
// shutdown against a host that never answers, refused paths.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <memory>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "testsupport/offscreen.h"
#include "serversearch/configurator/optionsexchanger.h"
#include "serversearch/configurator/serverconfigurator.h"
#include "serversearch/engine/tests/servedmonikers.h"
#include "serversearch/http/servercommunicator.h"
#include "serversearch/wizard/searchwizard.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"
#include "tools/hostsim/hostsimchild.h"
#include "transport/protocol/tests/mhptestkit.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace configurator_test {

using namespace NSServerSearch;

// Drives a modal dialog from a repeating timer of the dialog's own event loop: each tick
// calls step with the shown dialog until it answers true. A step never waits inside the
// loop itself: the worker's events are queued calls, which a nested processEvents inside a
// queued call would not deliver. The deadline holds on a loaded machine, where the first
// dialog of a process loads fonts and skins under the sanitizers.
template <class D>
void StepWhileModal(std::function<bool(D*)> step)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, deadline] {
        auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && step(dialog)) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the modal dialog did not come up or reach the awaited state";
            timer->stop();
            timer->deleteLater();
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
        }
    });
    timer->start();
}

constexpr char kVideo[] = "{0B3EF77D-295D-11D8-823E-0008C7B3416D}";

// hostsim on 127.0.0.3 with its HTTP side, started once per process on first use. Its
// registry is its own; the test's registry (the fixture's) serves the monikers and mhp.
class HostsimPeer {
public:
    HostsimPeer()
        : m_child({HOSTSIM_PATH, "--listen", "127.0.0.3", "--port", "0", "--login", "operator:s3cret", "--registry",
                   m_dir.Path(), "--component", MHP_COMPONENT_PATH, "--computer", "CONFIG"},
                  m_dir.File("hostsim.out"))
    {
        const std::string port = m_child.WaitForLine("http=");
        if (!port.empty() && m_child.WaitForLines("ready", 1))
            m_port = static_cast<std::uint16_t>(std::stoul(port));
    }
    std::uint16_t Port() const { return m_port; }
    hostsim::HostsimChild& Child() { return m_child; }
    // The request line of the last HTTP request hostsim read whole, and its QV-Auth value.
    std::pair<std::string, std::string> Last()
    {
        ++m_lasts;
        EXPECT_TRUE(m_child.Command("http last")) << m_child.Output();
        return {m_child.WaitForLine("last=", m_lasts - 1), m_child.WaitForLine("auth=", m_lasts - 1)};
    }

private:
    TempDir m_dir;
    hostsim::HostsimChild m_child;
    std::uint16_t m_port = 0;
    int m_lasts = 0;
};

class Configurator : public OffscreenTest {
protected:
    Configurator() { EXPECT_EQ(RegisterMhpComponent(), S_OK); }
    ~Configurator() override
    {
        if (m_configurator)
            m_configurator->Release();
    }
    static void TearDownTestSuite() { s_peer.reset(); }
    // The running peer in its normal mode.
    static HostsimPeer& Peer()
    {
        if (!s_peer)
            s_peer = std::make_unique<HostsimPeer>();
        EXPECT_NE(s_peer->Port(), 0) << s_peer->Child().Output();
        EXPECT_TRUE(s_peer->Child().Command("http normal"));
        return *s_peer;
    }
    static void SetMode(const char* mode) { EXPECT_TRUE(s_peer->Child().Command(std::string("http ") + mode)); }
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
    // Stores a document in hostsim past the configurator, through the component's HTTP client.
    static void Store(std::uint16_t port, const std::string& path, const std::u16string& type,
                      const std::u16string& document)
    {
        CServerCommunicator communicator;
        std::u16string address, replyType;
        std::vector<BYTE> replyBody;
        try {
            communicator.Connect(Bar(port).c_str(), nullptr, 0, address);
            communicator.PostDocument(Utf8ToUtf16(path), type, document, replyType, replyBody);
        } catch (const CServerCommunicator::SError& e) {
            ADD_FAILURE() << Utf16ToUtf8(e.m_text);
        }
        communicator.Abort();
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

    static inline std::unique_ptr<HostsimPeer> s_peer;
    ServedMonikers m_monikers;
    IServerObjectConfigurator* m_configurator = nullptr;
    BYTE m_blob[4] = {1, 2, 3, 4};
};

// Letters and digits of every script stay, whatever the process locale: under "C" a
// Cyrillic letter is no letter to the C runtime, yet it is kept.
TEST(EncodeDisplayName, KeepsTheLettersAndDigitsOfEveryScriptAndEncodesTheRest)
{
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"Ab9", u"Ab9"},
        {u"a:b,{c}", u"a%3Ab%2C%7Bc%7D"},
        {u"a b", u"a+b"},
        {u"\u041A\u0430\u043C\u0435\u0440\u0430 1", u"\u041A\u0430\u043C\u0435\u0440\u0430+1"},   // Cyrillic
        {u"\u00E9\u05D0\u4E2D\u0663", u"\u00E9\u05D0\u4E2D\u0663"},   // Latin, Hebrew, Han, Arabic-Indic digit
        {u"\U00010400", u"\U00010400"},                                   // a letter beyond the basic plane
        {u"\U0001F600", u"%D83D%DE00"},                                    // no letter: each unit
        {u"\xD800x", u"%D800x"},                                           // a lone surrogate
        {u"\uFFFF\u00B2", u"%FFFF%B2"},
        {u"%+/", u"%25%2B%2F"},
        {u"\n", u"%0A"},
    };
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        for (const auto& c : cases)
            EXPECT_EQ(EncodeDisplayName(c.in), c.out) << locale << ": " << Utf16ToUtf8(c.in);
    }
    std::setlocale(LC_ALL, previous.c_str());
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
    HostsimPeer& peer = Peer();
    const ComPtr<IMoniker> server = Server("two", Bar(peer.Port()));
    const std::string path = DisplayPath(server) + "/config/files/a.xml";
    Store(peer.Port(), path, u"application/x-test", u"<doc a=\"\u00E9\"/>");
    IServerObjectConfigurator* c = Make(server, u"config");
    BSTR content = nullptr, type = nullptr;
    ASSERT_EQ(c->GetContent(const_cast<BSTR>(u"files/a.xml"), &content, &type), S_OK);
    EXPECT_EQ(Utf16ToUtf8(content), "<doc a=\"\xC3\xA9\"/>");
    EXPECT_EQ(Utf16ToUtf8(type), "application/x-test");
    SysFreeString(content);
    SysFreeString(type);
    const auto [line, auth] = peer.Last();
    EXPECT_EQ(line, "GET " + path + " HTTP/1.1");
    EXPECT_EQ(auth, "AQIDBA==");
}

// The reply's body and type replace the strings passed in; what was sent is read back from
// hostsim's store under the path it went to.
TEST_F(Configurator, SetContentSendsTextXmlForANullTypeAndReplacesTheStrings)
{
    HostsimPeer& peer = Peer();
    const ComPtr<IMoniker> server = Server("two", Bar(peer.Port()));
    for (const char16_t* given : {static_cast<const char16_t*>(nullptr), u"", u"application/xml"}) {
        BSTR content = SysAllocString(u"<a/>");
        BSTR type = given ? SysAllocString(given) : nullptr;
        ASSERT_EQ(Make(server, u"/base")->SetContent(const_cast<BSTR>(u"x.xml"), &content, &type), S_OK);
        EXPECT_EQ(Utf16ToUtf8(content), "stored");
        EXPECT_EQ(Utf16ToUtf8(type), "text/plain");
        SysFreeString(content);
        SysFreeString(type);
        EXPECT_EQ(peer.Last().first, "POST /base/x.xml HTTP/1.1");

        content = nullptr;
        type = nullptr;
        ASSERT_EQ(Make(server, u"/base")->GetContent(const_cast<BSTR>(u"x.xml"), &content, &type), S_OK);
        EXPECT_EQ(Utf16ToUtf8(content), "<a/>");
        EXPECT_EQ(Utf16ToUtf8(type), given && *given ? Utf16ToUtf8(given) : "text/xml");
        SysFreeString(content);
        SysFreeString(type);
    }
}

// A server on a computer named in Cyrillic: the request line carries the name as its UTF-8
// bytes, a document sent there comes back, and a document the server keeps under that
// name (stored past the configurator) is the one read.
TEST_F(Configurator, ACyrillicServerNameTravelsAsUtf8AndRoundTrips)
{
    HostsimPeer& peer = Peer();
    const std::string name = "\xD0\x9A\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x80\xD0\xB0";   // "Kamera" in Cyrillic
    const ComPtr<IMoniker> server = Server(name.c_str(), Bar(peer.Port()));
    const std::string base = DisplayPath(server);
    ASSERT_NE(base.find("%3A" + name + "%3A"), std::string::npos) << base;

    BSTR content = SysAllocString(u"<cfg n=\"\u0411\"/>");
    BSTR type = nullptr;
    ASSERT_EQ(Make(server, u"config")->SetContent(const_cast<BSTR>(u"a.xml"), &content, &type), S_OK);
    SysFreeString(content);
    SysFreeString(type);
    EXPECT_EQ(peer.Last().first, "POST " + base + "/config/a.xml HTTP/1.1");
    content = nullptr;
    type = nullptr;
    ASSERT_EQ(Make(server, u"config")->GetContent(const_cast<BSTR>(u"a.xml"), &content, &type), S_OK);
    EXPECT_EQ(Utf16ToUtf8(content), "<cfg n=\"\xD0\x91\"/>");
    SysFreeString(content);
    SysFreeString(type);
    EXPECT_EQ(peer.Last().first, "GET " + base + "/config/a.xml HTTP/1.1");

    const std::string kept = "/NetMoniker%3A%3A%7B0B3EF77D%2D295D%2D11D8%2D823E%2D0008C7B3416D%7D%3A" + name;
    Store(peer.Port(), base + "/kept.xml", u"text/xml", u"<kept/>");
    ASSERT_EQ(base.rfind(kept, 0), 0u) << base;
    content = nullptr;
    type = nullptr;
    ASSERT_EQ(Make(server, nullptr)->GetContent(const_cast<BSTR>(u"kept.xml"), &content, &type), S_OK);
    EXPECT_EQ(Utf16ToUtf8(content), "<kept/>");
    SysFreeString(content);
    SysFreeString(type);
}

TEST_F(Configurator, NotFoundClosesByItselfOrStaysOpenWithTheKeepFlag)
{
    HostsimPeer& peer = Peer();
    const ComPtr<IMoniker> server = Server("two", Bar(peer.Port()));
    BSTR content = nullptr, type = nullptr;
    EXPECT_EQ(Make(server, nullptr)->GetContent(const_cast<BSTR>(u"missing.xml"), &content, &type), E_FAIL);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(type, nullptr);

    // The error stays on screen: ten ticks after it came the dialog is still shown.
    QString shown;
    int ticksSinceError = 0;
    StepWhileModal<CServerOptionsExchangerDlg>([&](CServerOptionsExchangerDlg* d) {
        if (!d->ShowsError() || ++ticksSinceError < 10)
            return false;
        shown = d->StatusText();
        GrabToFile(d, "exchanger_error");
        d->reject();
        return true;
    });
    EXPECT_EQ(Make(server, nullptr, CServerConfigurator::kKeepDialogOnError)
                  ->GetContent(const_cast<BSTR>(u"missing.xml"), &content, &type),
              E_FAIL);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_NE(shown.toStdString().find("404"), std::string::npos) << shown.toStdString();

    // A failed POST is a failure, not the success code of a cancel.
    SetMode("garbage");
    BSTR document = SysAllocString(u"<a/>");
    EXPECT_EQ(Make(server, nullptr)->SetContent(const_cast<BSTR>(u"a.xml"), &document, &type), E_FAIL);
    EXPECT_EQ(Utf16ToUtf8(document), "<a/>");
    EXPECT_EQ(type, nullptr);
    SysFreeString(document);
}

// A silent hostsim holds the request and never answers, so the worker is blocked in its read
// and ends only through the abort of the dialog's shutdown. The shutdown's wait is made
// generous here: on a loaded machine the worker may take longer than the usual bound to be
// scheduled, but without the abort it would never end at all.
TEST_F(Configurator, CancelWhileTheHostIsSilentEndsTheWorkerWithinTheBound)
{
    HostsimPeer& peer = Peer();
    SetMode("silent");
    const ComPtr<IMoniker> server = Server("two", Bar(peer.Port()));
    const std::string expected = "Connecting to host{http://127.0.0.3:" + std::to_string(peer.Port()) + "}...";
    for (bool post : {false, true}) {
        SCOPED_TRACE(post ? "POST" : "GET");
        const std::string path = post ? "silent-post.xml" : "silent-get.xml";
        bool shutdownInTime = false, running = true;
        QString status;
        StepWhileModal<CServerOptionsExchangerDlg>([&](CServerOptionsExchangerDlg* d) {
            d->Exchanger().SetShutdownWaitMs(60000);
            // The connecting text is shown and the request has reached the peer: the worker
            // is blocked in its read.
            if (d->StatusText().toStdString() != expected || peer.Last().first.find(path) == std::string::npos)
                return false;
            status = d->StatusText();
            if (!post)
                GrabToFile(d, "exchanger_connecting");
            d->reject();
            running = d->Exchanger().IsRunning();
            shutdownInTime = d->ShutdownInTime();
            return true;
        });
        BSTR content = SysAllocString(u"<a/>"), type = nullptr;
        IServerObjectConfigurator* c = Make(server, nullptr);
        if (post) {
            EXPECT_EQ(c->SetContent(Utf8ToUtf16(path).data(), &content, &type), S_FALSE);   // the user's cancel
            EXPECT_EQ(Utf16ToUtf8(content), "<a/>");
        } else {
            EXPECT_EQ(c->GetContent(Utf8ToUtf16(path).data(), &content, &type), E_FAIL);
        }
        SysFreeString(content);
        EXPECT_FALSE(running);
        EXPECT_TRUE(shutdownInTime);
        EXPECT_EQ(status.toStdString(), expected);
    }
}

TEST_F(Configurator, ShutdownOfABlockedWorkerEndsItThroughTheAbort)
{
    HostsimPeer& peer = Peer();
    SetMode("silent");
    const ComPtr<IMoniker> server = Server("two", Bar(peer.Port()));
    CServerOptionsExchanger exchanger;
    exchanger.SetShutdownWaitMs(60000);
    exchanger.RequestGet(server, u"/blocked.xml", nullptr, 0);
    ASSERT_TRUE(exchanger.Start());
    ASSERT_TRUE(WaitFor([&] { return peer.Last().first == "GET /blocked.xml HTTP/1.1"; }, 60000));
    EXPECT_TRUE(exchanger.Shutdown());   // the peer never answers: only the abort ends the read
    EXPECT_FALSE(exchanger.IsRunning());
}

TEST_F(Configurator, RefusedPathsAndMissingMonikersShowNoDialog)
{
    HostsimPeer& peer = Peer();
    const std::string before = peer.Last().first;
    const ComPtr<IMoniker> server = Server("two", Bar(peer.Port()));
    BSTR content = nullptr, type = nullptr;
    EXPECT_EQ(Make(server, u"config")->GetContent(const_cast<BSTR>(u"a\r\nb"), &content, &type), E_INVALIDARG);
    EXPECT_EQ(Make(nullptr, nullptr)->GetContent(const_cast<BSTR>(u"a"), &content, &type), E_POINTER);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(peer.Last().first, before);   // nothing reached the peer
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ConfiguratorStrings, TheConnectingTextComesFromTheStringTable)
{
    EXPECT_EQ(WizardString(CServerOptionsExchangerDlg::IDS_CONNECTING).toStdString(), "Connecting to %s...");
}

}   // namespace configurator_test
