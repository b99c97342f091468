// The dome mask editor end to end over loopback: the main window offscreen, the built
// QVVeyraSrv and an Axis dome on the HTTP camera that answers position queries. The wait
// dialog ends at the first position reply, a pad button moves the dome by the table and
// the next reply ends that wait; Cancel at the first wait closes the editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <fstream>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/devices/tests/devicetesting.h"
#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/tracking/control/mainwndtracking.h"
#include "client/tracking/setup/mainwndtrackingsetup.h"
#include "client/tracking/setup/tests/vesksetuptesting.h"
#include "client/tracking/setup/veskmaskptzdlg.h"
#include "client/tracking/setup/veskresources.h"
#include "platform/base/paths.h"
#include "platform/com/moduleregister.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/shared/passwordscrambler.h"
#include "tools/httpcam/httpcam.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace maskeditorservertest {

using namespace std::chrono_literals;

constexpr const char* kPositionTarget = "/axis-cgi/com/ptz.cgi?camera=2&query=position";

template <typename P>
bool PumpUntil(P pred, std::chrono::milliseconds limit = 30000ms)
{
    // Real time is used here because the fixture's own clock is manual. Processing events between
    // checks lets sockets and timers of the client move on while the test waits.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs act once the editor is the active modal dialog without a wait, for at most 30 s.
void WhenEditorIdle(CVeskMaskPTZDlg& editor, std::function<void()> act, int tries = 3000)
{
    // Polls every 10 ms, so 3000 tries make the 30 s. Each try is a new single shot rather than a
    // loop, which lets the dialog's event loop run in between. The editor is the timer's context,
    // so a pending try dies with it.
    QTimer::singleShot(10, &editor, [&editor, act, tries] {
        // Both parts are needed: the wait dialog must be gone, and no other modal window may lie
        // on top of the editor.
        const bool idle = !editor.WaitDialog() && QApplication::activeModalWidget() == &editor;
        if (!idle && tries > 0) {
            WhenEditorIdle(editor, act, tries - 1);
            return;
        }
        if (!idle)
            ADD_FAILURE() << "the editor stayed waiting";
        // Also runs after a timeout, once the failure is recorded, so that a later step can still
        // reject the editor and exec() can return.
        act();
    });
}

// Runs act on the next wait dialog, for at most 30 s.
void WhenWaiting(CVeskMaskPTZDlg& editor, std::function<void(CVeskWaitDlg*)> act, int tries = 3000)
{
    QTimer::singleShot(10, &editor, [&editor, act, tries] {
        // The dialog is looked up anew at each try, and no pointer is carried from one poll to the
        // next. A dialog that exists but is not yet visible counts as not ready.
        CVeskWaitDlg* wait = editor.WaitDialog();
        if (!(wait && wait->isVisible()) && tries > 0) {
            WhenWaiting(editor, act, tries - 1);
            return;
        }
        if (!wait)
            ADD_FAILURE() << "no wait dialog came up";
        act(wait);
    });
}

class MaskEditorAgainstServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

    void SetUp() override
    {
        MakeProgramFolder(m_program, {"mhcfg.so"});
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, but TearDown still runs.
        ASSERT_TRUE(RegisterComponentModule(JoinPath(JoinPath(m_program, "mh"), "mhcfg.so"), error)) << error;
        // Other requests, such as the move command, get an empty text, while the position query
        // gets the fixed values that the first test expects in the view.
        m_dome.SetDefaultReply(HttpCamReply::Text(""));
        m_dome.Answer(kPositionTarget, HttpCamReply::Text("pan=355\r\ntilt=20\r\nzoom=2\r\n"));
        std::string scrambled;
        // The server's file carries the scrambled form and StartClient gives the client the plain
        // one, so both must come from the same password.
        ASSERT_TRUE(ScramblePassword("secret", kPasswordScrambleRounds, scrambled));
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a test starts the server. Port 0 lets the system pick a free port, which the tests learn
        // from WaitListening.
        std::ofstream(m_env.DataFolder() + "/QVVeyraSrvCfg.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
               "  <item type='cam' camType='12' connection='2' name='Ptz' comm='2' addrINet='"
            << m_dome.HostPort() << "' iNetUser='' iNetPass='' userPass='" << scrambled << "' adminPass='"
            << scrambled
            << "' releaseTime='30' offTime='300'/>\n"
               " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='0'/>\n </net>\n</config>\n";
    }

    // Counts by substring, so the text must be narrow enough: the trailing & in "pan=5&" keeps
    // pan=55 from matching.
    std::size_t Targets(const std::string& part) const
    {
        std::size_t n = 0;
        for (const HttpCamRequest& r : m_dome.Requests())
            n += r.target.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    // Starts the window against the server; the editor's dome is "Ptz".
    void StartClient(int port)
    {
        CClientSettings settings;
        // Leaves the loopback server as the only one the client is told about.
        settings.net.bindings.clear();
        settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
        settings.access.control = 1;
        SControlledCamera ptz;
        ptz.device = "Ptz";
        ptz.devicePass = "secret";
        settings.vesk.cams = {ptz};
        const std::string config = m_env.Path() + "/client.xml";
        ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(config)));
        SMainWndEnvironment environment;
        // Window, devices and tracking share this manual clock, and no test here advances it.
        environment.clock = &m_clock;
        environment.programFolder = m_program;
        // Each part takes references to the ones built before it, so this order is fixed, and
        // TearDown undoes it backwards. All are plugged in before Create().
        m_window = std::make_unique<CTolvaneCliDlg>(environment);
        m_devices = std::make_unique<CMainWndDevices>(*m_window, m_clock);
        m_devices->SetAsk(&m_ask);
        m_actions = std::make_unique<CMainWndActions>(*m_window, *m_devices);
        STrackingPlugOptions options;
        options.clock = &m_clock;
        m_tracking = PlugTracking(*m_window, *m_devices, *m_actions, options);
        m_setup = PlugTrackingSetup(*m_window, *m_devices, *m_tracking);
        SStartupOptions startup;
        startup.config = config;
        m_window->SetStartupOptions(startup);
        ASSERT_TRUE(m_window->Create());
        // One entry in the combo means the server's dome has reached the client; the editor finds
        // its device by name and needs it there.
        ASSERT_TRUE(PumpUntil([&] { return m_window->DeviceCombo()->count() == 1; }));
    }

    void TearDown() override
    {
        // The window is null when a test stopped before StartClient built it; resetting the empty
        // pointers below does no harm.
        if (m_window)
            m_window->ForceClose();
        // Goes first because its destructor still calls into the tracking and the device part.
        m_setup.reset();
        m_tracking.reset();
        m_actions.reset();
        m_devices.reset();
        m_window.reset();
    }

    // Declared first because the members below build their paths from it; it is also destroyed
    // last.
    ServerEnvironment m_env;
    ScopedEnv m_appData{"QV_APPDATA", m_env.Path() + "/appdata"};
    HttpCamResponder m_dome;
    ManualClock m_clock;
    FakeAsk m_ask;
    std::string m_program = m_env.Path() + "/program";
    std::unique_ptr<CTolvaneCliDlg> m_window;
    std::unique_ptr<CMainWndDevices> m_devices;
    std::unique_ptr<CMainWndActions> m_actions;
    std::unique_ptr<CMainWndTracking> m_tracking;
    std::unique_ptr<CMainWndTrackingSetup> m_setup;
};

TEST_F(MaskEditorAgainstServer, WaitsEndAtPositionRepliesAndPadMovesTheDome)
{
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();
    StartClient(port);

    CVeskMaskPTZDlg editor(*m_setup, m_window->Settings().vesk.cams[0], m_window.get());
    bool moved = false;
    // The steps are queued before exec(), which blocks in its own event loop. Each step queues the
    // next: first wait, idle, pad button, second wait, idle, reject. The captured locals stay
    // alive because exec() returns only after the editor is closed.
    WhenWaiting(editor, [&](CVeskWaitDlg*) {
        EXPECT_TRUE(m_setup->HasPositionReceiver());
        WhenEditorIdle(editor, [&] {
            // The first reply: pan 355, tilt 20, zoom 2.
            EXPECT_DOUBLE_EQ(editor.Picture()->View().pan, 355);
            EXPECT_DOUBLE_EQ(editor.Picture()->View().zoom, 2);
            // Taken before the button press and captured by value, so the later comparison proves
            // that a new query followed the move.
            const std::size_t queries = Targets("query=position");
            editor.OnPadButton(3);   // right: pan 5
            WhenWaiting(editor, [&, queries](CVeskWaitDlg*) {
                WhenEditorIdle(editor, [&, queries] {
                    moved = true;
                    // The camera goes on answering pan 355 after the move, so the test looks at
                    // the requests it receives and not at the view.
                    EXPECT_GT(Targets("query=position"), queries);
                    editor.reject();
                });
            });
        });
    });
    EXPECT_EQ(editor.exec(), QDialog::Rejected);
    // Rejected alone would also result from an earlier cancel; the flag shows that the innermost
    // step was reached.
    EXPECT_TRUE(moved);
    EXPECT_FALSE(m_setup->HasPositionReceiver());
    // The server moved the dome to pan 5 (the table's 355 + 10); its tilt and zoom are the
    // driver's mapping of the frame.
    EXPECT_TRUE(PumpUntil([&] { return Targets("pan=5&") > 0; })) << server.Stderr();
}

TEST_F(MaskEditorAgainstServer, CancelAtTheFirstWaitClosesTheEditor)
{
    HttpCamResponder::Knobs silent;
    silent.behaviour = HttpCamBehaviour::Silent;
    // Set before the server starts, so that not even its first query gets a reply.
    m_dome.SetKnobs(silent);
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();
    StartClient(port);

    CVeskMaskPTZDlg editor(*m_setup, m_window->Settings().vesk.cams[0], m_window.get());
    WhenWaiting(editor, [&](CVeskWaitDlg* wait) {
        // The dome is silent: the request goes out, no reply ends the wait.
        ASSERT_TRUE(PumpUntil([&] { return Targets("query=position") > 0; })) << server.Stderr();
        EXPECT_TRUE(editor.WaitDialog() != nullptr);
        // Nothing else in this test rejects the editor, so exec() below returns only if cancelling
        // the wait closes the editor as well.
        Ctl<QPushButton>(wait, IDC_VESK_CANCEL)->click();
    });
    EXPECT_EQ(editor.exec(), QDialog::Rejected);
    // Leaving through Cancel must also remove the receiver, or the device part's sink would stay
    // wrapped.
    EXPECT_FALSE(m_setup->HasPositionReceiver());
}

}   // namespace maskeditorservertest
