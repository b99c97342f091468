// The actualizer offscreen against hostsim's HTTP side on loopback: a bar without host, the
// status line by server class, an error before completion, Cancel while the host never
// answers, and completion through ShowModalActualizer.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <memory>

#include "guikit/snakectrl.h"
#include "monikers/monikerids.h"
#include "platform/base/textconv.h"
#include "platform/com/taskmem.h"
#include "testsupport/offscreen.h"
#include "serversearch/engine/tests/servedmonikers.h"
#include "serversearch/wizard/searchwizard.h"
#include "serversearch/wizard/tests/responder.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"
#include "tools/hostsim/hostsimchild.h"
#include "transport/protocol/tests/mhptestkit.h"

namespace actualizer_test {

using namespace NSServerSearch;
using wizard_test::LoopbackResponder;

// hostsim on 127.0.0.2 (computer HOST2, one camera), started once per process on first use.
class HostsimPeer {
public:
    HostsimPeer()
        : m_child({HOSTSIM_PATH, "--listen", "127.0.0.2", "--port", "0", "--login", "operator:s3cret", "--registry",
                   m_dir.Path(), "--component", MHP_COMPONENT_PATH, "--computer", "HOST2",
                   "--camera", "Unit1/Cam"},
                  m_dir.File("hostsim.out"))
    {
        const std::string port = m_child.WaitForLine("http=");
        if (!port.empty() && m_child.WaitForLines("ready", 1))
            m_port = static_cast<std::uint16_t>(std::stoul(port));
    }
    std::uint16_t Port() const { return m_port; }
    bool Mode(const char* mode) { return m_child.Command(std::string("http ") + mode); }
    // The request line of the last HTTP request hostsim read whole.
    std::string LastRequest()
    {
        ++m_lasts;
        return m_child.Command("http last") ? m_child.WaitForLine("last=", m_lasts - 1) : std::string();
    }
    std::string Output() const { return m_child.Output(); }

private:
    TempDir m_dir;
    hostsim::HostsimChild m_child;
    std::uint16_t m_port = 0;
    int m_lasts = 0;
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

class Actualizer : public OffscreenTest {
protected:
    Actualizer()
    {
        EXPECT_EQ(RegisterMhpComponent(), S_OK);
        EXPECT_EQ(CreateComObject(&m_engine), S_OK);
        SetSearchDialogRunner(MakeSearchWizardRunner());
    }
    ~Actualizer() override
    {
        SetSearchDialogRunner(nullptr);
        m_engine->Release();
    }
    static void TearDownTestSuite() { s_peer.reset(); }
    // The running peer in the given mode.
    static HostsimPeer& Peer(const char* mode)
    {
        if (!s_peer)
            s_peer = std::make_unique<HostsimPeer>();
        EXPECT_NE(s_peer->Port(), 0) << s_peer->Output();
        EXPECT_TRUE(s_peer->Mode(mode));
        return *s_peer;
    }
    static ComPtr<IMoniker> Server(const char* clsid, const char* machine, const std::u16string& bar)
    {
        ComPtr<IBindCtx> context;
        EXPECT_EQ(CreateBindCtx(0, &context), S_OK);
        const std::u16string text = u"NetMoniker::" + Utf8ToUtf16(clsid) + u":" + Utf8ToUtf16(machine) + u":";
        ULONG eaten = 0;
        ComPtr<IMoniker> m;
        EXPECT_EQ(MkParseDisplayName(context, text.c_str(), &eaten, &m), S_OK);
        ComPtr<IBindInfo> info;
        if (m && SUCCEEDED(m->QueryInterface(IID_IBindInfo, reinterpret_cast<void**>(&info)))) {
            EXPECT_EQ(info->SetBindInfo(bar.c_str()), S_OK);
        }
        return m;
    }
    static std::u16string Bar(const char* address, std::uint16_t port)
    {
        return u"host{http://" + Utf8ToUtf16(address) + u":" + Utf8ToUtf16(std::to_string(port)) + u"}";
    }
    std::vector<std::string> Enumerate(DWORD mask, IMoniker* root, UINT depth)
    {
        std::vector<std::string> names;
        ComPtr<IEnumMoniker> e;
        EXPECT_EQ(m_engine->GetObjectMonikerEnumerator(mask, root, depth, &e), S_OK);
        for (ComPtr<IMoniker> m; e && e->Next(1, &m, nullptr) == S_OK; m = nullptr) {
            LPOLESTR text = nullptr;
            EXPECT_EQ(m_engine->GetObjectName(m, 0, &text), S_OK);
            names.push_back(text ? Utf16ToUtf8(text) : "?");
            CoTaskMemFree(text);
        }
        return names;
    }

    static inline std::unique_ptr<HostsimPeer> s_peer;
    ServedMonikers m_monikers;
    ComObject<CServerHostSearchEngine>* m_engine = nullptr;
    BYTE m_blob[16] = {};
};

constexpr char kVideo[] = "{0B3EF77D-295D-11D8-823E-0008C7B3416D}";
constexpr char kArchive[] = "{0B3EF755-295D-11D8-823E-0008C7B3416D}";

TEST_F(Actualizer, BarWithoutHostShowsTheErrorAndCancelGivesFalse)
{
    const ComPtr<IMoniker> server = Server(kVideo, "two", u"proxy{socks://127.0.0.1:1080}");
    QString status;
    bool searching = true;
    WhenModal<CActualizerDlg>([&](CActualizerDlg* d) {
        status = d->StatusText();
        searching = d->Searching();
        GrabToFile(d, "actualizer_error");
        d->CancelButton()->click();
    });
    EXPECT_EQ(m_engine->ShowModalActualizer(nullptr, server, m_blob, sizeof(m_blob)), S_FALSE);
    EXPECT_EQ(status, "Actualization error: invalid connection bar format");
    EXPECT_FALSE(searching);
}

// A silent hostsim reads the request and never answers: the search ends only through the
// abort Cancel makes. The bound is generous because a loaded machine may be slow to run the
// stopping threads; without the abort Cancel would not return at all.
TEST_F(Actualizer, StatusLineByClassAndCancelStopsASilentHost)
{
    HostsimPeer& silent = Peer("silent");
    struct Case {
        const char* clsid;
        const char* word;
    } cases[] = {{kArchive, "archives"}, {kVideo, "video cameras"}, {"{0B3EF791-295D-11D8-823E-0008C7B3416D}", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clsid);
        const ComPtr<IMoniker> server = Server(c.clsid, "two", Bar("127.0.0.2", silent.Port()));
        CActualizerDlg dialog(*m_engine, server, nullptr);
        dialog.show();
        const std::string expected = std::string("Server actualization from ") + c.word + " to http://127.0.0.2:" +
                                     std::to_string(silent.Port());
        EXPECT_EQ(dialog.StatusText().toStdString(), expected);
        // The request for this class has reached the peer: the searcher is blocked reading.
        ASSERT_TRUE(Spin([&] { return silent.LastRequest() == "GET /enum/all?" + std::string(c.clsid) + " HTTP/1.1"; },
                         60000));
        EXPECT_TRUE(dialog.Searching());
        if (std::string_view(c.clsid) == kArchive)
            GrabToFile(&dialog, "actualizer_running");
        dialog.CancelButton()->click();   // asks the search to stop; the dialog closes once it has
        EXPECT_TRUE(Spin([&] { return !dialog.Searching() && !dialog.isVisible(); }));
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);   // the stop's completion did not close with OK
    }
}

TEST_F(Actualizer, ErrorThenCompletedKeepsTheDialogOpen)
{
    // A port taken on 127.0.0.4 is free on 127.0.0.5: nobody listens there, the probe fails at once.
    LoopbackResponder probe("127.0.0.4", 0, "");
    const std::uint16_t port = probe.Port();
    ASSERT_NE(port, 0);
    const ComPtr<IMoniker> server = Server(kVideo, "two", Bar("127.0.0.5", port));
    CActualizerDlg dialog(*m_engine, server, nullptr);
    dialog.show();
    ASSERT_TRUE(Spin([&] { return dialog.ErrorShown() && !dialog.Searching(); }));
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Snake()->Running());
    EXPECT_TRUE(dialog.StatusText().startsWith("Address host{http://127.0.0.5:")) << dialog.StatusText().toStdString();
    GrabToFile(&dialog, "actualizer_failed");
    dialog.CancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(Actualizer, CompletionClosesWithOkAndSelectsTheServerWithItsContents)
{
    HostsimPeer& host = Peer("normal");
    const ComPtr<IMoniker> server = Server(kVideo, "HOST2", Bar("127.0.0.2", host.Port()));
    EXPECT_EQ(m_engine->ShowModalActualizer(nullptr, server, m_blob, sizeof(m_blob)), S_OK);
    EXPECT_EQ(host.LastRequest(), "GET /enum/all?" + std::string(kVideo) + " HTTP/1.1");
    EXPECT_EQ(Enumerate(kTypeAllServers, nullptr, 0), (std::vector<std::string>{"HOST2 video camera server"}));
    EXPECT_EQ(Enumerate(kTypeVideoSource, server, 2), (std::vector<std::string>{"Cam"}));
}

}   // namespace actualizer_test
