// The search wizard offscreen, against loopback responders: the new user's way through
// ShowModalWizard, each page's update rules, stopping, the demo branch, resizing and the
// result list.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTableView>
#include <QToolTip>
#include <QTreeWidget>

#include "guikit/combocompletion.h"
#include "platform/base/textconv.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"
#include "testsupport/offscreen.h"
#include "serversearch/engine/tests/servedmonikers.h"
#include "connectionbar/proxypassword.h"
#include "serversearch/wizard/searchwizard.h"
#include "serversearch/wizard/tests/responder.h"
#include "testsupport/waitfor.h"
#include "transport/protocol/tests/mhptestkit.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace wizard_test {

using namespace NSServerSearch;

// Spins the event loop until pred holds (at most ms).
bool SpinUntil(const std::function<bool()>& pred, int ms = 30000)
{
    return WaitFor(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            return pred();
        },
        ms);
}

class SearchWizard : public OffscreenTest {
protected:
    SearchWizard()
    {
        EXPECT_EQ(RegisterMhpComponent(), S_OK);
        EXPECT_EQ(CreateComObject(&m_engine), S_OK);
        ResetInstalledVersionCache();
    }
    ~SearchWizard() override
    {
        SetSearchDialogRunner(nullptr);
        SetLocalServerProbe(nullptr);
        m_engine->Release();
        ResetInstalledVersionCache();
    }
    CGenericOptionTree& Tree() { return m_engine->GetOptionTree(); }
    void SetPort(DWORD port)
    {
        SNetworkOptions o = LoadNetworkOptions(Tree());
        o.connectionPort = port;
        ASSERT_EQ(SaveNetworkOptions(Tree(), o), S_OK);
    }
    static void SetInstalledVersion(const char16_t* version)
    {
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE,
                             u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel Marnholt"),
                  LONG(ERROR_SUCCESS));
        ASSERT_EQ(key.SetStringValue(u"DisplayVersion", version), LONG(ERROR_SUCCESS));
        ResetInstalledVersionCache();
    }
    // Two servers on 127.0.0.2 and 127.0.0.3, same port.
    void StartServers(const char* version2, const char* version3)
    {
        for (int attempt = 0; attempt < 5 && !(m_third && m_third->Port()); ++attempt) {
            m_second = std::make_unique<LoopbackResponder>("127.0.0.2", 0, ServerReply("HOST2", "two", version2));
            ASSERT_NE(m_second->Port(), 0);
            m_third = std::make_unique<LoopbackResponder>("127.0.0.3", m_second->Port(),
                                                          ServerReply("HOST3", "three", version3));
        }
        ASSERT_TRUE(m_third && m_third->Port());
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

    ServedMonikers m_monikers;
    ComObject<CServerHostSearchEngine>* m_engine = nullptr;
    std::unique_ptr<LoopbackResponder> m_second, m_third;
};

// A wizard shown without a modal loop.
struct OpenWizard {
    explicit OpenWizard(CServerHostSearchEngine& engine, DWORD mask = kTypeAllServers) : dialog(engine, mask, nullptr)
    {
        dialog.show();
        QApplication::processEvents();
    }
    CServerSearchDlg dialog;
};

template <class W>
W* Ctl(CResDialog* d, int id)
{
    return dynamic_cast<W*>(d->Control(id));
}

TEST_F(SearchWizard, NewUserFindsTwoServersAndTakesTheMatchingOne)
{
    StartServers("7.1", "6.0");
    SetInstalledVersion(u"7.1");
    SetPort(m_second->Port());
    WriteAddressRanges(Tree(), {{0x7F000002, 0x7F000003}});
    SetSearchDialogRunner(MakeSearchWizardRunner());

    bool checked = false;
    WhenModal<CServerSearchDlg>([&](CServerSearchDlg* d) {
        EXPECT_TRUE(Ctl<QRadioButton>(d->LocationPage(), 16440)->isChecked());   // On-line: no local server
        EXPECT_FALSE(Ctl<QRadioButton>(d->LocationPage(), 16438)->isEnabled());
        d->UpdateDialogControls();
        ASSERT_TRUE(d->ForwardButton()->isEnabled());
        d->ForwardButton()->click();
        EXPECT_EQ(d->CurrentPage(), 1);
        ASSERT_EQ(d->Ranges().size(), 1u);
        d->ForwardButton()->click();
        EXPECT_EQ(d->CurrentPage(), 2);
        EXPECT_TRUE(SpinUntil([&] { return d->Completed() && !d->Searching(); }));
        d->UpdateDialogControls();
        EXPECT_EQ(d->ForwardButton()->text(), "Complete");
        CSearchResultPage* page = d->ResultPage();
        ASSERT_TRUE(SpinUntil([&] { return page->RecordCount() == 2; }, 5000));
        for (std::size_t i = 0; i < 2; ++i) {
            const SServerInfo& r = page->Record(i);
            EXPECT_EQ(r.versionMatches, r.version == u"7.1") << Utf16ToUtf8(r.computerName);
            const QVariant colour = page->Results()->model()->data(page->Results()->model()->index(int(i), 2),
                                                                   Qt::ForegroundRole);
            EXPECT_EQ(colour.value<QColor>(), r.version == u"7.1" ? QColor(0, 128, 0) : QColor(128, 128, 0));
        }
        EXPECT_EQ(page->HeaderState(), 2);   // some ticked
        EXPECT_GE(page->Messages()->topLevelItemCount(), 3);
        GrabToFile(d, "wizard_page2_results");
        checked = true;
        d->ForwardButton()->click();   // Complete
    });
    BYTE blob[16] = {};
    EXPECT_EQ(m_engine->ShowModalWizard(kTypeAllServers, nullptr, blob, sizeof(blob)), S_OK);
    EXPECT_TRUE(checked);
    const auto servers = Enumerate(kTypeAllServers, nullptr, 0);
    EXPECT_EQ(servers, (std::vector<std::string>{"Video two"}));
    ComPtr<IEnumMoniker> e;
    ASSERT_EQ(m_engine->GetObjectMonikerEnumerator(kTypeAllServers, nullptr, 0, &e), S_OK);
    ComPtr<IMoniker> server;
    ASSERT_EQ(e->Next(1, &server, nullptr), S_OK);
    EXPECT_EQ(Enumerate(kTypeVideoSource, server, 2), (std::vector<std::string>{"Cam two"}));
    // The ranges were written back.
    EXPECT_EQ(ReadAddressRanges(Tree()), (std::vector<SAddressRange>{{0x7F000002, 0x7F000003}}));
}

TEST_F(SearchWizard, LocationPageForwardRules)
{
    OpenWizard w(*m_engine);
    CSearchLocationPage* page = w.dialog.LocationPage();
    GrabToFile(&w.dialog, "wizard_page0_location");
    Ctl<QRadioButton>(page, 16439)->click();   // On computer
    w.dialog.UpdateDialogControls();
    EXPECT_TRUE(page->ComputerBox()->isEnabled());
    EXPECT_FALSE(w.dialog.ForwardButton()->isEnabled());
    page->ComputerBox()->setCurrentText("camhost");
    SpinUntil([&] { return w.dialog.ForwardButton()->isEnabled(); }, 2000);   // the 100 ms update
    EXPECT_TRUE(w.dialog.ForwardButton()->isEnabled());

    // A port the box does not accept (a stored one past 65535) disables Forward; an empty
    // box is the default port.
    Ctl<QLineEdit>(page, 1212)->setText("99999");
    w.dialog.UpdateDialogControls();
    EXPECT_FALSE(w.dialog.ForwardButton()->isEnabled());
    Ctl<QLineEdit>(page, 1212)->setText("");
    w.dialog.UpdateDialogControls();
    EXPECT_TRUE(w.dialog.ForwardButton()->isEnabled());
    Ctl<QLineEdit>(page, 1212)->setText("3107");

    // SOCKS5 with address and port and no user.
    Ctl<QRadioButton>(page, 16440)->click();
    Ctl<QCheckBox>(page, 1201)->click();
    Ctl<QRadioButton>(page, 209)->click();
    Ctl<QLineEdit>(page, 1208)->setText("");
    w.dialog.UpdateDialogControls();
    EXPECT_FALSE(w.dialog.ForwardButton()->isEnabled());
    EXPECT_TRUE(Ctl<QLineEdit>(page, 211)->isEnabled());
    EXPECT_FALSE(Ctl<QLineEdit>(page, 1204)->isEnabled());
    Ctl<QLineEdit>(page, 1208)->setText("127.0.0.9");
    // A proxy has no default port: empty and 0 keep Forward off.
    for (const char* port : {"", "0"}) {
        Ctl<QLineEdit>(page, 1210)->setText(port);
        w.dialog.UpdateDialogControls();
        EXPECT_FALSE(w.dialog.ForwardButton()->isEnabled()) << port;
    }
    Ctl<QLineEdit>(page, 1210)->setText("1090");
    w.dialog.UpdateDialogControls();
    EXPECT_TRUE(w.dialog.ForwardButton()->isEnabled());
    EXPECT_EQ(page->GetProxyText(), u"socks://:@127.0.0.9:1090");
    Ctl<QLineEdit>(page, 211)->setText("us er");
    Ctl<QLineEdit>(page, 212)->setText("p@ss:w");
    EXPECT_EQ(page->GetProxyText(), u"socks://us%20er:p%40ss%3Aw@127.0.0.9:1090");
    EXPECT_EQ(Ctl<QLineEdit>(page, 212)->echoMode(), QLineEdit::Password);
    GrabToFile(&w.dialog, "wizard_page0_socks5");
    // Stored: the password in the protected form.
    page->SaveNetworkOptions();
    const COptionNode* stored = Tree().FindNode("NetworkOptions/SOCKS5Password", true);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->Option().m_value.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(stored->Option().m_value.bstrVal).rfind(kProtectedPasswordPrefix, 0), 0u);
    EXPECT_EQ(LoadNetworkOptions(Tree()).socks5Password, u"p@ss:w");
}

TEST_F(SearchWizard, EleventhComputerNamePushesOutTheOldest)
{
    OpenWizard w(*m_engine);
    CSearchLocationPage* page = w.dialog.LocationPage();
    for (int i = 1; i <= 11; ++i) {
        page->ComputerBox()->setCurrentText(QString("host%1").arg(i));
        page->OnComputerKillFocus();
    }
    ASSERT_EQ(page->ComputerBox()->count(), 10);
    EXPECT_EQ(page->ComputerBox()->itemText(0), "host2");
    EXPECT_EQ(page->ComputerBox()->itemText(9), "host11");
    EXPECT_EQ(page->ComputerBox()->currentText(), "host11");
    page->ComputerBox()->setCurrentText("");
    page->OnComputerKillFocus();   // empty: nothing added
    EXPECT_EQ(ReadComputerHistory(Tree()).size(), 10u);
}

TEST_F(SearchWizard, EnterActsOnlyWhenForwardIsEnabled)
{
    OpenWizard w(*m_engine);
    CSearchLocationPage* page = w.dialog.LocationPage();
    QLineEdit* port = Ctl<QLineEdit>(page, 1212);
    port->setText("70000");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(port, &enter);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(w.dialog.CurrentPage(), 0);
    port->setText("3107");
    QApplication::sendEvent(port, &enter);
    EXPECT_TRUE(SpinUntil([&] { return w.dialog.CurrentPage() == 1; }, 3000));
    // Escape and Space are swallowed by the page: the wizard stays open.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(port, &escape);
    EXPECT_TRUE(w.dialog.isVisible());
}

TEST_F(SearchWizard, ThisComputerFollowsTheProbe)
{
    SetLocalServerProbe([] { return true; });
    OpenWizard w(*m_engine);
    auto* self = Ctl<QRadioButton>(w.dialog.LocationPage(), 16438);
    EXPECT_TRUE(self->isEnabled());
    EXPECT_TRUE(self->isChecked());
    EXPECT_EQ(w.dialog.LocationPage()->GetSearchArea(), 1);
    w.dialog.UpdateDialogControls();
    EXPECT_FALSE(Ctl<QCheckBox>(w.dialog.LocationPage(), 1201)->isEnabled());   // no proxy for this computer
}

TEST_F(SearchWizard, NetworkPageRangesAndSpeed)
{
    WriteAddressRanges(Tree(), {{0x7F000002, 0x7F000003}});
    OpenWizard w(*m_engine);
    w.dialog.ForwardButton()->click();
    ASSERT_EQ(w.dialog.CurrentPage(), 1);
    CSearchNetworkOptionsPage* page = w.dialog.NetworkPage();
    QTableView* list = page->List();
    EXPECT_EQ(list->model()->data(list->model()->index(0, 0)).toString(), "127.0.0.2");
    EXPECT_EQ(list->model()->data(list->model()->index(0, 1)).toString(), "127.0.0.3");

    // Add: the dialog starts at the default range; we change the first address.
    WhenModal<CNetIpRangeDlg>([](CNetIpRangeDlg* d) {
        EXPECT_EQ(d->First()->GetAddress(), 0xC0A80101u);
        EXPECT_EQ(d->Last()->GetAddress(), 0xC0A801FFu);
        GrabToFile(d, "wizard_range_dialog");
        d->First()->SetAddress(0x7F000010);
        d->accept();
    });
    page->OnAdd();
    ASSERT_EQ(w.dialog.Ranges().size(), 2u);
    EXPECT_EQ(w.dialog.Ranges()[1].first, 0x7F000010u);
    EXPECT_EQ(w.dialog.Ranges()[1].last, 0xC0A801FFu);
    EXPECT_EQ(list->model()->rowCount(), 2);

    // Change and Delete need a selection.
    page->UpdateDialogControls();
    EXPECT_FALSE(Ctl<QWidget>(page, 16963)->isEnabled());
    list->selectRow(1);
    page->UpdateDialogControls();
    EXPECT_TRUE(Ctl<QWidget>(page, 16963)->isEnabled());
    WhenModal<CNetIpRangeDlg>([](CNetIpRangeDlg* d) {
        EXPECT_EQ(d->First()->GetAddress(), 0x7F000010u);
        d->Last()->SetAddress(0x7F000001);   // below the first: kept as given
        d->accept();
    });
    page->OnChange();
    EXPECT_EQ(w.dialog.Ranges()[1].last, 0x7F000001u);
    WhenModal<CNetIpRangeDlg>([](CNetIpRangeDlg* d) { d->done(QDialog::Rejected); });
    page->OnChange();   // cancelled: nothing changes
    EXPECT_EQ(w.dialog.Ranges()[1].last, 0x7F000001u);

    GrabToFile(&w.dialog, "wizard_page1_network");
    list->selectRow(0);
    page->OnDelete();
    list->selectRow(0);
    page->OnDelete();
    EXPECT_TRUE(w.dialog.Ranges().empty());
    w.dialog.UpdateDialogControls();
    EXPECT_FALSE(w.dialog.ForwardButton()->isEnabled());

    // The speed levels.
    const struct {
        int level;
        const char* start;
        DWORD timeout;
        int parallel;
    } levels[] = {{1, "Minimum search speed. Time for server reply: 20 sec, number of simultaneous queries: 1. It is "
                      "recommended",
                   20000, 1},
                  {2, "Normal search speed. Time for server reply: 15 sec, number of simultaneous queries: 2. Provides",
                   15000, 2},
                  {3, "Higher search speed. Time for server reply: 12 sec, number of simultaneous queries: 4. Reduces",
                   12000, 4},
                  {4, "Maximum search speed. Time for server reply: 10 sec, number of simultaneous queries: 8. "
                      "Significantly",
                   10000, 8}};
    for (const auto& l : levels) {
        page->Speed()->setValue(l.level);
        EXPECT_TRUE(page->SpeedText().startsWith(l.start)) << page->SpeedText().toStdString();
        EXPECT_EQ(page->GetReplyTimeout(), l.timeout);
        EXPECT_EQ(page->GetParallelQueries(), l.parallel);
    }
    page->SaveSpeed();
    EXPECT_EQ(ReadSearchSpeed(Tree()), 4);
}

TEST_F(SearchWizard, BackWhileSearchingStopsFirst)
{
    LoopbackResponder silent("127.0.0.2", 0, "", true);
    ASSERT_NE(silent.Port(), 0);
    SetPort(silent.Port());
    WriteAddressRanges(Tree(), {{0x7F000002, 0x7F000002}});
    OpenWizard w(*m_engine);
    w.dialog.ForwardButton()->click();
    w.dialog.ForwardButton()->click();
    ASSERT_EQ(w.dialog.CurrentPage(), 2);
    ASSERT_TRUE(SpinUntil([&] { return silent.Accepted() == 1; }, 10000));
    w.dialog.UpdateDialogControls();
    EXPECT_TRUE(w.dialog.Searching());
    EXPECT_EQ(w.dialog.ForwardButton()->text(), "Stop");
    GrabToFile(&w.dialog, "wizard_page2_searching");
    w.dialog.BackButton()->click();
    EXPECT_EQ(w.dialog.CurrentPage(), 1);
    EXPECT_TRUE(SpinUntil([&] { return !w.dialog.Searching(); }));
    EXPECT_FALSE(w.dialog.Completed());
    w.dialog.UpdateDialogControls();
    EXPECT_TRUE(w.dialog.ForwardButton()->isEnabled());
}

// A probe transport whose reply waits at a gate the test opens, whatever Abort says: a
// search stopped while it waits cannot end before the gate opens. Knobs: the gate; counts
// the requests that reached it.
class GatedNetwork {
public:
    ProbeTransportFactory Factory()
    {
        return [this] { return std::make_unique<Transport>(*this); };
    }
    void Open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    int Waiting() const { return m_waiting.load(); }

private:
    class Transport : public IProbeTransport {
    public:
        explicit Transport(GatedNetwork& net) : m_net(net) {}
        std::uint64_t AbortGeneration() const override { return 0; }
        void AbortGeneration(std::uint64_t) noexcept override {}
        void Connect(const std::u16string&, const std::vector<BYTE>&, std::u16string& address, std::uint64_t) override
        {
            address = u"127.0.0.2";
        }
        void GetText(const std::u16string&, std::u16string& body) override
        {
            ++m_net.m_waiting;
            std::unique_lock lock(m_net.m_lock);
            m_net.m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_net.m_open; });
            body = u"<host/>";
        }
        void Abort() noexcept override {}

    private:
        GatedNetwork& m_net;
    };

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    std::atomic<int> m_waiting{0};
};

// Stop, Back and Cancel only ask the search to stop: each returns while the stopped search
// still cannot end (its reply waits at the gate), the window goes on answering, Forward
// waits until the search has ended, and a Cancel closes the wizard by itself once it has.
// On the manual clock no time-out of the search passes meanwhile.
TEST_F(SearchWizard, StopBackAndCancelNeverWaitOnTheWindowThread)
{
    enum class Action { kStop, kBack, kCancel };
    for (const Action action : {Action::kStop, Action::kBack, Action::kCancel}) {
        const int label = int(action);
        ManualClock clock;
        GatedNetwork net;
        CServerSearchDlg dialog(*m_engine, kTypeAllServers, nullptr, clock, net.Factory());
        dialog.show();
        QApplication::processEvents();
        Ctl<QRadioButton>(dialog.LocationPage(), 16439)->click();   // on a named computer
        dialog.LocationPage()->ComputerBox()->setCurrentText("127.0.0.2");
        dialog.UpdateDialogControls();
        dialog.ForwardButton()->click();
        ASSERT_EQ(dialog.CurrentPage(), 2) << label;
        ASSERT_TRUE(SpinUntil([&] { return net.Waiting() == 1; })) << label;
        switch (action) {
        case Action::kStop:
            dialog.ForwardButton()->click();
            break;
        case Action::kBack:
            dialog.BackButton()->click();
            EXPECT_EQ(dialog.CurrentPage(), 0) << label;
            break;
        case Action::kCancel:
            dialog.CancelButton()->click();
            break;
        }
        // Returned while the search cannot end; the window still handles its events.
        EXPECT_TRUE(dialog.Searching()) << label;
        EXPECT_TRUE(dialog.Stopping()) << label;
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        dialog.UpdateDialogControls();
        EXPECT_TRUE(dialog.isVisible()) << label;
        EXPECT_FALSE(dialog.ForwardButton()->isEnabled()) << label;
        dialog.ForwardButton()->click();   // ignored while the search ends
        EXPECT_TRUE(dialog.Searching()) << label;
        net.Open();
        if (action == Action::kCancel) {
            EXPECT_TRUE(SpinUntil([&] { return !dialog.isVisible(); })) << label;
            EXPECT_EQ(dialog.result(), QDialog::Rejected) << label;
            EXPECT_FALSE(dialog.Searching()) << label;
        } else {
            EXPECT_TRUE(SpinUntil([&] {
                dialog.UpdateDialogControls();
                return !dialog.Searching() && dialog.ForwardButton()->isEnabled();
            })) << label;
            EXPECT_TRUE(dialog.isVisible()) << label;
        }
    }
}

// A stored port a box refuses (past 65535) is shown and kept as stored when the page hides;
// and a wizard that is cancelled leaves every setting as it found it, whatever its pages
// and the computer history took meanwhile.
TEST_F(SearchWizard, RefusedStoredPortsAreKeptAndCancelSavesNothing)
{
    SNetworkOptions stored = LoadNetworkOptions(Tree());
    stored.connectionPort = 70000;
    stored.httpsAddress = u"127.0.0.9";
    stored.httpsPort = 70000;
    stored.socks4Address = u"127.0.0.8";
    stored.socks4Port = 99999;
    ASSERT_EQ(SaveNetworkOptions(Tree(), stored), S_OK);
    const SNetworkOptions before = LoadNetworkOptions(Tree());
    ASSERT_EQ(before.httpsPort, 70000u);
    {
        OpenWizard w(*m_engine);
        CSearchLocationPage* page = w.dialog.LocationPage();
        EXPECT_EQ(Ctl<QLineEdit>(page, 1207)->text().toStdString(), "70000");
        EXPECT_FALSE(Ctl<QLineEdit>(page, 1207)->hasAcceptableInput());
        page->SaveNetworkOptions();   // as when the page hides
        const SNetworkOptions saved = LoadNetworkOptions(Tree());
        EXPECT_EQ(saved.connectionPort, 70000u);
        EXPECT_EQ(saved.httpsPort, 70000u);
        EXPECT_EQ(saved.socks4Port, 99999u);
    }
    const std::vector<std::u16string> history = ReadComputerHistory(Tree());
    const LONG speed = ReadSearchSpeed(Tree());
    const std::vector<SAddressRange> ranges = ReadAddressRanges(Tree());
    bool changed = false;
    SetSearchDialogRunner(MakeSearchWizardRunner());
    WhenModal<CServerSearchDlg>([&](CServerSearchDlg* d) {
        CSearchLocationPage* page = d->LocationPage();
        Ctl<QLineEdit>(page, 1212)->setText("4000");
        Ctl<QLineEdit>(page, 1207)->setText("8081");
        page->ComputerBox()->setCurrentText("typed");
        page->OnComputerKillFocus();
        Ctl<QRadioButton>(page, 16440)->click();   // on-line: page 1, which stores page 0
        d->UpdateDialogControls();
        d->ForwardButton()->click();
        ASSERT_EQ(d->CurrentPage(), 1);
        d->NetworkPage()->Speed()->setValue(4);
        d->Ranges().push_back({0x7F000005, 0x7F000006});
        changed = LoadNetworkOptions(Tree()).connectionPort == 4000;
        d->CancelButton()->click();
    });
    BYTE blob[16] = {};
    EXPECT_EQ(m_engine->ShowModalWizard(kTypeAllServers, nullptr, blob, sizeof(blob)), S_FALSE);
    EXPECT_TRUE(changed);   // the page did store while the wizard ran
    EXPECT_EQ(LoadNetworkOptions(Tree()), before);
    EXPECT_EQ(ReadComputerHistory(Tree()), history);
    EXPECT_EQ(ReadSearchSpeed(Tree()), speed);
    EXPECT_EQ(ReadAddressRanges(Tree()), ranges);
}

TEST_F(SearchWizard, CancelWhileSearchingStopsAndSelectsNothing)
{
    LoopbackResponder silent("127.0.0.2", 0, "", true);
    ASSERT_NE(silent.Port(), 0);
    SetPort(silent.Port());
    SetSearchDialogRunner(MakeSearchWizardRunner());
    bool searched = false;
    WhenModal<CServerSearchDlg>([&](CServerSearchDlg* d) {
        Ctl<QRadioButton>(d->LocationPage(), 16439)->click();
        d->LocationPage()->ComputerBox()->setCurrentText("127.0.0.2");
        d->UpdateDialogControls();
        d->ForwardButton()->click();
        searched = SpinUntil([&] { return silent.Accepted() == 1; }, 10000) && d->Searching();
        d->CancelButton()->click();
    });
    BYTE blob[16] = {};
    EXPECT_EQ(m_engine->ShowModalWizard(kTypeAllServers, nullptr, blob, sizeof(blob)), S_FALSE);
    EXPECT_TRUE(searched);
    EXPECT_TRUE(Enumerate(kTypeAllServers, nullptr, 0).empty());
}

// A port of 0 (or an empty box) is the servers' default port everywhere: the box shows
// 3107 once the page stores it, the tree holds 3107, and the probes go to 3107.
TEST_F(SearchWizard, PortZeroSearchesTheDefaultPortAndShowsIt)
{
    SetPort(4000);
    {
        OpenWizard w(*m_engine);
        CSearchLocationPage* page = w.dialog.LocationPage();
        QLineEdit* port = Ctl<QLineEdit>(page, 1212);
        EXPECT_EQ(port->text().toStdString(), "4000");
        port->setText("");
        EXPECT_EQ(page->GetPort(), 3107u);
        page->SaveNetworkOptions();
        EXPECT_EQ(port->text().toStdString(), "3107");
        EXPECT_EQ(LoadNetworkOptions(Tree()).connectionPort, 3107u);
    }
    for (const char* typed : {"0", ""}) {
        SetPort(4000);
        OpenWizard w(*m_engine);
        CSearchLocationPage* page = w.dialog.LocationPage();
        QLineEdit* port = Ctl<QLineEdit>(page, 1212);
        port->setText(typed);
        Ctl<QRadioButton>(page, 16439)->click();   // on a named computer
        page->ComputerBox()->setCurrentText("127.0.0.2");
        w.dialog.UpdateDialogControls();
        ASSERT_TRUE(w.dialog.ForwardButton()->isEnabled()) << '"' << typed << '"';
        w.dialog.ForwardButton()->click();
        ASSERT_EQ(w.dialog.CurrentPage(), 2);
        QTreeWidget* messages = w.dialog.ResultPage()->Messages();
        ASSERT_TRUE(SpinUntil([&] { return messages->topLevelItemCount() >= 1; }, 10000));
        EXPECT_EQ(messages->topLevelItem(0)->text(0).toStdString(), "Checking address host{http://127.0.0.2:3107}");
        EXPECT_EQ(port->text().toStdString(), "3107");
        EXPECT_EQ(LoadNetworkOptions(Tree()).connectionPort, 3107u);
        ASSERT_TRUE(SpinUntil([&] { return w.dialog.Completed() && !w.dialog.Searching(); }));
    }
}

// The port boxes take whole numbers 1..65535 as typed or pasted (and, in the connection box,
// empty or 0 for 3107), blanks and line ends at either end trimmed as the address item trims
// them. A key or a paste that would make anything else is refused in the box with the range
// in a tooltip, and the box keeps what it held.
TEST_F(SearchWizard, PortBoxesTakeWholeNumbersTrimmedAndRefuseTheRestWhereTyped)
{
    OpenWizard w(*m_engine);
    CSearchLocationPage* page = w.dialog.LocationPage();
    Ctl<QRadioButton>(page, 16440)->click();   // on-line
    Ctl<QCheckBox>(page, 1201)->click();       // through a SOCKS4 proxy
    Ctl<QRadioButton>(page, 208)->click();
    Ctl<QLineEdit>(page, 1202)->setText("127.0.0.9");
    const struct {
        const char* text;
        const char* pasted;   // the box after pasting it over "3108": "3108" when refused
        const char* typed;    // the box after typing it key by key into an empty box
    } cases[] = {
        {"99999", "3108", "9999"}, {"65536", "3108", "6553"}, {"2,221", "3108", "2221"}, {"2.221", "3108", "2221"},
        {"-1", "3108", "1"},       {"+1", "3108", "1"},       {"1e3", "3108", "13"},     {"22 21", "3108", "2221"},
        {" 80", "80", "80"},       {"80 ", "80", "80"},       {"2221\n", "2221", "2221"}, {"\t2221\r\n", "2221", "2221"},
        {"1", "1", "1"},           {"65535", "65535", "65535"},
    };
    for (int id : {1212, 1203}) {
        QLineEdit* box = Ctl<QLineEdit>(page, id);
        const std::string range = id == 1212 ? "Port: a whole number from 1 to 65535; empty or 0 is 3107"
                                             : "Proxy port: a whole number from 1 to 65535";
        int rejected = 0;
        QObject::connect(box, &QLineEdit::inputRejected, box, [&rejected] { ++rejected; });
        for (const auto& c : cases) {
            const std::string label = std::to_string(id) + " \"" + c.text + "\"";
            const bool refused = std::string(c.pasted) == "3108";
            box->setText("3108");
            box->selectAll();
            QToolTip::hideText();
            rejected = 0;
            QApplication::clipboard()->setText(QString::fromUtf8(c.text));
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            QApplication::sendEvent(box, &paste);
            EXPECT_EQ(box->text().toStdString(), c.pasted) << label;
            EXPECT_EQ(rejected, refused ? 1 : 0) << label;
            if (refused) {
                EXPECT_TRUE(QToolTip::isVisible()) << label;
                EXPECT_EQ(QToolTip::text().toStdString(), range) << label;
            }
            EXPECT_TRUE(box->hasAcceptableInput()) << label;
            // Typed key by key: each refused key is left out.
            box->clear();
            for (QChar ch : QString::fromUtf8(c.text)) {
                QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(box, &key);
            }
            EXPECT_EQ(box->text().toStdString(), c.typed) << label;
            EXPECT_TRUE(box->hasAcceptableInput()) << label;
            w.dialog.UpdateDialogControls();
            EXPECT_TRUE(w.dialog.ForwardButton()->isEnabled()) << label;
        }
    }
    QToolTip::hideText();
    // What the boxes hold is what is searched and stored.
    Ctl<QLineEdit>(page, 1212)->setText("65535");
    Ctl<QLineEdit>(page, 1203)->setText("1");
    EXPECT_EQ(page->GetPort(), 65535u);
    EXPECT_EQ(page->GetProxyText(), u"socks://127.0.0.9:1");
    page->SaveNetworkOptions();
    EXPECT_EQ(LoadNetworkOptions(Tree()).connectionPort, 65535u);
    EXPECT_EQ(LoadNetworkOptions(Tree()).socks4Port, 1u);
}

TEST_F(SearchWizard, DemoServerFromTheSettingAndTheDefaultWritten)
{
    StartServers("1", "1");
    {
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kDemoServerKey), LONG(ERROR_SUCCESS));
        ASSERT_EQ(key.SetStringValue(kDemoServerValue, u"127.0.0.3 : " + Utf8ToUtf16(std::to_string(m_third->Port()))),
                  LONG(ERROR_SUCCESS));
    }
    {
        OpenWizard w(*m_engine);
        Ctl<QRadioButton>(w.dialog.LocationPage(), 16443)->click();
        w.dialog.UpdateDialogControls();
        EXPECT_FALSE(Ctl<QLineEdit>(w.dialog.LocationPage(), 1212)->isEnabled());
        w.dialog.ForwardButton()->click();
        EXPECT_EQ(w.dialog.CurrentPage(), 2);
        ASSERT_TRUE(SpinUntil([&] { return w.dialog.Completed() && !w.dialog.Searching(); }));
        ASSERT_TRUE(SpinUntil([&] { return w.dialog.ResultPage()->RecordCount() == 1; }, 5000));
        EXPECT_EQ(w.dialog.ResultPage()->Record(0).computerName, u"HOST3");
    }
    // Without the value: the default is written and searched (loopback only).
    {
        CRegKey key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kDemoServerKey), LONG(ERROR_SUCCESS));
        ASSERT_EQ(key.DeleteValue(kDemoServerValue), LONG(ERROR_SUCCESS));
    }
    OpenWizard w(*m_engine);
    Ctl<QRadioButton>(w.dialog.LocationPage(), 16443)->click();
    w.dialog.ForwardButton()->click();
    EXPECT_EQ(w.dialog.CurrentPage(), 2);
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kDemoServerKey, KEY_READ), LONG(ERROR_SUCCESS));
    std::u16string text;
    ASSERT_EQ(key.QueryStringValue(kDemoServerValue, text), LONG(ERROR_SUCCESS));
    EXPECT_EQ(text, u"localhost : 80");
    ASSERT_TRUE(SpinUntil([&] { return w.dialog.Completed() && !w.dialog.Searching(); }));
}

TEST_F(SearchWizard, ResizingKeepsAnchorsAndTheFirstSizeAsMinimum)
{
    OpenWizard w(*m_engine);
    const QSize first = w.dialog.size();
    EXPECT_EQ(w.dialog.MinimumSize(), first);
    EXPECT_EQ(w.dialog.minimumSize(), first);
    const QRect view = w.dialog.PageView()->geometry();
    const QRect cancel = w.dialog.CancelButton()->geometry();
    const QRect group = w.dialog.LocationPage()->Control(16441)->geometry();
    w.dialog.resize(first + QSize(120, 80));
    QApplication::processEvents();
    EXPECT_EQ(w.dialog.PageView()->geometry(), view.adjusted(0, 0, 120, 80));
    EXPECT_EQ(w.dialog.CancelButton()->geometry(), cancel.translated(120, 80));
    EXPECT_EQ(w.dialog.LocationPage()->Control(16441)->geometry(), group.adjusted(0, 0, 120, 80));
    GrabToFile(&w.dialog, "wizard_page0_resized");
}

TEST_F(SearchWizard, ResultPageListsEachServerOnceAndTicksAllOrNone)
{
    OpenWizard w(*m_engine);
    CSearchResultPage* page = w.dialog.ResultPage();
    auto record = [](const char16_t* name, const char16_t* version, bool matches) {
        SServerInfo r;
        r.computerName = name;
        r.addressText = u"127.0.0.2";
        r.version = version;
        r.versionMatches = matches;
        ComPtr<IBindCtx> context;
        EXPECT_EQ(CreateBindCtx(0, &context), S_OK);
        const std::u16string text = u"NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:" + std::u16string(name) + u":";
        ULONG eaten = 0;
        ComPtr<IMoniker> m;
        EXPECT_EQ(MkParseDisplayName(context, text.c_str(), &eaten, &m), S_OK);
        r.moniker = m;
        return r;
    };
    SServerInfo a = record(u"A", u"10.0", true), again = record(u"A", u"10.0", false), b = record(u"B", u"9.0", false);
    page->OnServerFound(a);
    page->OnServerFound(again);   // the same server from a second address
    page->OnServerFound(b);
    ASSERT_EQ(page->RecordCount(), 2u);
    EXPECT_EQ(page->HeaderState(), 2);
    QHeaderView* header = page->Results()->horizontalHeader();
    emit header->sectionClicked(0);   // partly ticked: all
    EXPECT_EQ(page->HeaderState(), 1);
    EXPECT_TRUE(page->Record(0).versionMatches && page->Record(1).versionMatches);
    emit header->sectionClicked(0);   // all ticked: none
    EXPECT_EQ(page->HeaderState(), 0);
    EXPECT_EQ(page->GetNextChecked(TRUE), nullptr);
    page->ToggleRow(1);
    EXPECT_EQ(page->HeaderState(), 2);
    EXPECT_EQ(page->GetNextChecked(TRUE), page->Record(1).moniker.Get());
    EXPECT_EQ(page->GetNextChecked(FALSE), nullptr);
    // Versions by number: "10.0" is above "9.0"; with 9.5 installed, dark red and olive.
    SetInstalledVersion(u"9.5");
    OpenWizard v(*m_engine);
    SServerInfo c = record(u"C", u"10.0", false), d = record(u"D", u"9.0", false);
    v.dialog.ResultPage()->OnServerFound(c);
    v.dialog.ResultPage()->OnServerFound(d);
    auto* model = v.dialog.ResultPage()->Results()->model();
    EXPECT_EQ(model->data(model->index(0, 2), Qt::ForegroundRole).value<QColor>(), QColor(128, 0, 0));
    EXPECT_EQ(model->data(model->index(1, 2), Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 0));
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "C (127.0.0.2)");
}

TEST_F(SearchWizard, ResultPageListsAtMostTheBoundOfServers)
{
    OpenWizard w(*m_engine);
    CSearchResultPage* page = w.dialog.ResultPage();
    // Without monikers no two records are the same server, so each one counts.
    for (std::size_t i = 0; i < kMaxFoundServers + 2; ++i) {
        SServerInfo r;
        r.computerName = u"S" + Utf8ToUtf16(std::to_string(i));
        page->OnServerFound(r);
        EXPECT_EQ(page->RecordCount(), std::min(i + 1, kMaxFoundServers)) << i;
    }
    EXPECT_EQ(page->Record(kMaxFoundServers - 1).computerName, u"S" + Utf8ToUtf16(std::to_string(kMaxFoundServers - 1)));
    EXPECT_EQ(page->Results()->model()->rowCount(), int(kMaxFoundServers));
}

}   // namespace wizard_test
