// The main window offscreen on a manual clock: start-up, the idle program, the close rule,
// administrator mode, the options procedure and the shutdown.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/mainwnd/aboutdlg.h"
#include "client/mainwnd/mainwndresources.h"
#include <QLabel>
#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/registrykey.h"
#include "platform/base/paths.h"
#include "platform/com/moduleregister.h"

namespace mainwndtest {

using Log = std::vector<std::string>;

// Reads in binary so that two texts can be compared byte for byte. A file that cannot be opened
// gives an empty string, not an error.
std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class MainWnd : public MainWndTest {};

// Builds the window by hand because it needs a program folder of its own, from which the required
// component cannot be registered. Create must then fail after the component check and leave the
// run flag cleared.
TEST_F(MainWnd, WithoutTheConfigurationStoreShowsString153AndRunsNoLoop)
{
    const std::string empty = Temp().File("empty");
    MakeProgramFolder(empty, {});
    SMainWndEnvironment environment;
    environment.clock = &m_clock;
    environment.programFolder = empty;
    CTolvaneCliDlg window(environment);
    // The hooks are recorded before Create, otherwise the two calls made ahead of the component
    // check would be lost from the log.
    RecordHooks(window.Hooks(), log);
    PromptCatcher prompts;

    EXPECT_FALSE(window.Create());
    EXPECT_FALSE(window.RunFlag());
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0],
              "Modules required for program operation are not found. Please, reinstall");
    // Nothing past the component check ran, and closing saves nothing.
    EXPECT_EQ(log, (Log{"StartInstanceLink", "CreateLayout"}));
    window.ForceClose();
    // Still the two start-up entries: ForceClose on a window whose start-up failed calls no
    // recorded shutdown hook.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(window.Sockets(), nullptr);
}

// Compares the whole hook log, so an added, missing or moved start-up or shutdown step fails the
// test. A change to that order has to be made here as well.
TEST_F(MainWnd, StartsInOrderAndStopsInOrder)
{
    CClientSettings settings;
    settings.nivoKeys.use = 1;
    // The two poll periods differ from each other and from the fixed ones, so a mix-up between the
    // timers shows in the period checks and in the firing order below.
    settings.nivoKeys.pollPeriod = 700;
    settings.mhKeys.use = 1;
    settings.mhKeys.pollPeriod = 300;
    WriteSettings(settings);
    PromptCatcher prompts;
    CTolvaneCliDlg& window = Window();

    ASSERT_TRUE(window.Create());
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(log, (Log{"StartInstanceLink", "CreateLayout", "EnableToolbarButtons", "ApplyWindowOptions",
                        "ExpireDevices", "StartHostKeyReaders", "OpenInputDevices", "StartResumeTimer",
                        "DisablePadAndToolbar", "StartMailslotReader", "RegisterHotKeys", "PrepareCalibrations",
                        "CreateCameraManager", "EnableConfiguredTracking", "ClearPadIdle",
                        "CopyVirtualJoystickUse"}));
    CTimerSet& timers = window.Timers();
    EXPECT_EQ(timers.PeriodMs(kTimerServers), 5000);
    EXPECT_EQ(timers.PeriodMs(kTimerKeyServer), 700);
    EXPECT_EQ(timers.PeriodMs(kTimerHostKeys), 300);
    EXPECT_EQ(timers.PeriodMs(kTimerReturnHome), 1000);
    EXPECT_EQ(timers.PeriodMs(kTimerPadIdle), 60000);
    EXPECT_FALSE(timers.IsSet(kTimerIdle));   // autoStart is off
    EXPECT_NE(window.ToolOwner(), nullptr);
    EXPECT_FALSE(window.ToolOwner()->isVisible());
    EXPECT_FALSE(window.LayeredAvailable());   // offscreen has no window opacity
    // No host video system here: both objects stay empty.
    EXPECT_EQ(window.HostVideo().client, nullptr);
    EXPECT_EQ(window.HostVideo().renderers, nullptr);

    // Timer effects by id, in order of due time.
    log.clear();
    m_clock.Advance(1000);
    timers.ProcessDue();
    // The timers fall due at 300, 700 and 1000 ms, which gives this order. The 300 ms timer would
    // fit three times into the 1000 ms step but is logged once: one ProcessDue call fires an
    // overdue timer a single time and does not catch up.
    EXPECT_EQ(log, (Log{"PollHostKeys", "PollKeyServer", "ReturnHomeCheck"}));
    log.clear();
    m_clock.Advance(59000);
    timers.ProcessDue();
    // 1000 + 59000 reaches the 60000 ms of the pad idle timer exactly, so a timer is due at its
    // period and not only after it. The periodic timers log in the same pass, hence a search and
    // not a comparison of the whole log. The next check shows that this timer fires once and is
    // then gone.
    EXPECT_NE(std::find(log.begin(), log.end(), "MarkPadIdle"), log.end());
    EXPECT_FALSE(timers.IsSet(kTimerPadIdle));

    log.clear();
    window.ForceClose();
    EXPECT_TRUE(window.IsDestroyed());
    EXPECT_EQ(log, (Log{"DisableTracking", "RemoveTrayIcon", "StopInstanceLink", "RemovePointingHook", "StopProgram",
                        "UnregisterHotKeys", "ReleaseKeyServer", "StopHostKeyReaders", "StopMailslotReader",
                        "DestroyTrackingMonitor"}));
    // With no next due time, no timer is left that could call into the window after its shutdown.
    EXPECT_FALSE(timers.NextDueMs().has_value());
}

// Follows the idle timer through its life: set at start-up, used up by firing, removed by a move,
// set again by the release, and without effect while a run window is open.
TEST_F(MainWnd, IdleProgramRunsAfterTheTimeoutOfIdleness)
{
    CClientSettings settings;
    settings.programs.autoStart = 1;
    settings.programs.timeout = 60;
    settings.programs.autoProg = "Tour";
    WriteSettings(settings);
    CTolvaneCliDlg& window = Window();
    ASSERT_TRUE(window.Create());
    // Counts over the whole log, which is not cleared in this test, so the expected numbers are
    // running totals.
    auto runs = [&] { return std::count(log.begin(), log.end(), "RunProgram:Tour"); };

    m_clock.Advance(60000);
    window.Timers().ProcessDue();
    EXPECT_EQ(runs(), 1);
    EXPECT_FALSE(window.Timers().IsSet(kTimerIdle));   // once per idleness

    // A pad press at 59 s starts the wait again from its release.
    window.RestartIdleTimer();
    m_clock.Advance(59000);
    window.StartMove(1);
    EXPECT_FALSE(window.Timers().IsSet(kTimerIdle));   // held during the move
    m_clock.Advance(500);
    window.StopMove(1);
    m_clock.Advance(1000);
    window.Timers().ProcessDue();
    // 60.5 s have passed since RestartIdleTimer but only 1 s since the release, so a timer that
    // had merely been paused would have fired by now. The next 59 s complete 60 s from the release
    // and give the second run.
    EXPECT_EQ(runs(), 1);
    m_clock.Advance(59000);
    window.Timers().ProcessDue();
    EXPECT_EQ(runs(), 2);

    // An open program run window prevents it.
    QWidget runWindow;
    window.SetProgramRunWindow(&runWindow);
    // Set directly because RestartIdleTimer leaves the timer off while a run window is open, as
    // the last check shows. This way the expiry itself is tested: the timer comes due and still
    // starts nothing.
    window.Timers().SetTimer(kTimerIdle, 60000);
    m_clock.Advance(60000);
    window.Timers().ProcessDue();
    EXPECT_EQ(runs(), 2);
    window.RestartIdleTimer();
    EXPECT_FALSE(window.Timers().IsSet(kTimerIdle));
}

// Both conversions clamp to the timer range: zero and negative values become the shortest period,
// too large ones the longest. A wrapped value would turn a very long wait into a very short or
// negative one.
TEST(MainWndPeriods, SettingsPeriodsStayInTheTimerRange)
{
    // The product needs 64 bits. 2147483 s gives 2147483000 ms, which still fits below 2147483647
    // and passes unchanged, while 4294968 s gives 4294968000 ms, of which 32 bits would keep only
    // 704.
    const struct {
        std::int64_t seconds;
        std::int64_t ms;
    } cases[] = {
        {60, 60000},
        {0, CTimerSet::kMinPeriodMs},
        {-5, CTimerSet::kMinPeriodMs},
        {2147483, 2147483000},
        {3000000, CTimerSet::kMaxPeriodMs},   // 3e9 ms would wrap a 32-bit signed period
        {4294968, CTimerSet::kMaxPeriodMs},   // x 1000 wraps 32 bits to a few ms
        {INT32_MAX, CTimerSet::kMaxPeriodMs},
        {INT32_MIN, CTimerSet::kMinPeriodMs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimerPeriodFromSeconds(c.seconds), c.ms) << c.seconds << " s";
    EXPECT_EQ(TimerPeriodFromMs(-1), CTimerSet::kMinPeriodMs);
    // The argument must stay 64 bits wide up to the clamp: narrowed to 32 bits first, INT64_MAX
    // would become -1 and end at the shortest period.
    EXPECT_EQ(TimerPeriodFromMs(INT64_MAX), CTimerSet::kMaxPeriodMs);
}

// The same limit seen from the settings file: 3000000 s is 3000000000 ms, so the period read back
// from the window shows that start-up takes the clamped conversion and not a plain multiplication.
TEST_F(MainWnd, LongestIdleTimeoutGivesTheLongestPeriod)
{
    CClientSettings settings;
    settings.programs.autoStart = 1;
    settings.programs.timeout = 3000000;
    WriteSettings(settings);
    CTolvaneCliDlg& window = Window();
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(window.Timers().PeriodMs(kTimerIdle), CTimerSet::kMaxPeriodMs);
}

// Hiding at start needs three things together: the minimized option, the tray setting and an
// available notification area. The first part has all three, and each case of the loop takes one
// of the last two away.
TEST_F(MainWnd, MinimizedToTrayNeverShows)
{
    CClientSettings settings;
    settings.minimizeToTray = 1;
    WriteSettings(settings);
    SStartupOptions options;
    options.minimized = true;
    CTolvaneCliDlg& window = Window(options);
    ASSERT_TRUE(window.Create());
    EXPECT_TRUE(window.State().startHidden);
    // Both calls are tried because the window must stay hidden whichever way it is asked to show,
    // and the events are processed so that a delayed show would be noticed too.
    window.show();
    window.setVisible(true);
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());

    // Minimised without the tray form shows as usual; so does the tray form on a desktop
    // without a notification area, where a hidden window could not be brought back.
    const struct {
        BOOL minimizeToTray;
        bool trayAvailable;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        // The previous window goes before the settings are written, so nothing it does at its end
        // can touch the file prepared for this case.
        m_window.reset();
        settings.minimizeToTray = c.minimizeToTray;
        WriteSettings(settings);
        // Set before Create, because startHidden is decided during start-up.
        m_tray.available = c.trayAvailable;
        CTolvaneCliDlg& shown = Window(options);
        ASSERT_TRUE(shown.Create());
        EXPECT_FALSE(shown.State().startHidden) << c.minimizeToTray;
        EXPECT_FALSE(shown.HidesInTray()) << c.minimizeToTray;
        shown.show();
        EXPECT_TRUE(shown.isVisible()) << c.minimizeToTray;
        GrabToFile(&shown, "mainwnd");
    }
}

// Covers how the mode is entered and left: an empty password grants it at start, a set one has to
// be matched exactly, and leaving needs no password.
TEST_F(MainWnd, AdministratorModeFollowsThePassword)
{
    // Empty password: administrator at start.
    WriteSettings(CClientSettings{});
    ASSERT_TRUE(Window().Create());
    EXPECT_TRUE(m_window->State().adminMode);
    m_window.reset();

    CClientSettings settings;
    settings.access.adminPass = "s3cret";
    WriteSettings(settings);
    CTolvaneCliDlg& window = Window();
    ASSERT_TRUE(window.Create());
    EXPECT_FALSE(window.State().adminMode);

    // The hook captures this by reference, so each case below changes the answer without
    // installing a new hook. An empty optional stands for a cancelled prompt.
    std::optional<std::string> typed;
    int asked = 0;
    window.Hooks().AskAdminPassword = [&] {
        ++asked;
        return typed;
    };
    // The wrong answers are near misses: a prefix, a longer text, other letter case, a cancel and
    // an empty text. The right one must come last, because once the mode is on the next call
    // switches it off without asking and the count of prompts would no longer be 7.
    const struct {
        std::optional<std::string> typed;
        bool admin;
    } cases[] = {
        {"wrong", false}, {"s3cre", false}, {"s3cret!", false}, {"S3CRET", false}, {std::nullopt, false},
        {"", false},      {"s3cret", true},
    };
    for (const auto& c : cases) {
        typed = c.typed;
        window.OnAdministratorMode();
        EXPECT_EQ(window.State().adminMode, c.admin) << c.typed.value_or("(cancel)");
    }
    EXPECT_EQ(asked, 7);
    // Switching off asks nothing.
    window.OnAdministratorMode();
    EXPECT_FALSE(window.State().adminMode);
    EXPECT_EQ(asked, 7);
    // One update for each OnAdministratorMode call, refused ones included: seven attempts and one
    // switch-off make 8.
    EXPECT_EQ(std::count(log.begin(), log.end(), "UpdatePadEnabling"), 8);

    // The settings command is refused without administrator mode.
    bool sheetShown = false;
    // The hook would accept the sheet if it were called, so the flag stays false only when the
    // command stops before showing it.
    window.Hooks().ShowOptionsSheet = [&](CClientSettings&) { return sheetShown = true; };
    window.OnCommand(ID_SETTINGS);
    EXPECT_FALSE(sheetShown);
}

// Closing by the user needs administrator mode or the terminateClient right. The password is set
// so that the window does not start as administrator, which would permit the close and hide the
// effect of the right.
TEST_F(MainWnd, CloseRule)
{
    CClientSettings settings;
    settings.access.adminPass = "x";
    settings.access.terminateClient = 0;
    WriteSettings(settings);
    CTolvaneCliDlg& window = Window();
    ASSERT_TRUE(window.Create());
    window.show();

    // Escape, Enter and close without administrator mode or the right: nothing.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape, accept and close are separate routes out of a dialog, and the rule has to hold on
    // each of them. Qt's own handling of Escape or accept would hide the window.
    QApplication::sendEvent(&window, &escape);
    window.accept();
    window.close();
    QApplication::processEvents();
    EXPECT_FALSE(window.IsDestroyed());
    EXPECT_TRUE(window.isVisible());

    // With the right, while an automation object is held: hidden, not closed.
    window.Settings().access.terminateClient = 1;
    int automation = 0;
    // Here only a non-null pointer matters, so the address of a local int serves as the object.
    window.SetAutomationObject(&automation);
    QApplication::sendEvent(&window, &escape);
    EXPECT_FALSE(window.IsDestroyed());
    EXPECT_FALSE(window.isVisible());

    // Without it: closed, and the shutdown saved the window position.
    window.SetAutomationObject(nullptr);
    // Shown again because the step before left it hidden. Without this the final visibility check
    // would prove nothing.
    window.show();
    window.Hooks().PadScreenPosition = [] { return std::optional<QPoint>(QPoint(123, -45)); };
    window.close();
    EXPECT_TRUE(window.IsDestroyed());
    EXPECT_FALSE(window.isVisible());
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Veyra\\Client", false, KEY_READ));
    // Starts at a value other than the expected one, so a query that wrote nothing cannot pass.
    DWORD x = 0;
    DWORD y = 0;
    EXPECT_TRUE(key.QueryDWORD(u"x", x));
    EXPECT_TRUE(key.QueryDWORD(u"y", y));
    EXPECT_EQ(static_cast<int>(x), 123);
    // The registry holds unsigned 32-bit values: -45 is stored as 4294967251 and the cast brings
    // the sign back. Negative positions occur on screens left of or above the primary one.
    EXPECT_EQ(static_cast<int>(y), -45);

    // A forwarded x closes in any case.
    m_window.reset();
    CTolvaneCliDlg& second = Window();
    ASSERT_TRUE(second.Create());
    second.ForceClose();
    EXPECT_TRUE(second.IsDestroyed());
}

// The sheet edits a copy. OK takes the copy over, rebuilds what depends on it and saves, and the
// log fixes the order around the sheet: what uses the old settings stops before it, and what needs
// the new ones starts after it.
TEST_F(MainWnd, OptionsOkRecreatesSocketsEmptiesDevicesAndSaves)
{
    CClientSettings settings;
    settings.net.bindings.clear();
    WriteSettings(settings);
    CTolvaneCliDlg& window = Window();
    ASSERT_TRUE(window.Create());
    ASSERT_NE(window.Sockets(), nullptr);
    EXPECT_TRUE(window.Sockets()->Streams().empty());

    window.Hooks().ShowOptionsSheet = [&](CClientSettings& copy) {
        // Logs itself so that the steps before and after the sheet can be told apart in the
        // sequence below.
        log.push_back("ShowOptionsSheet");
        copy.net.servers = {"127.0.0.1:1", "127.0.0.1:2"};
        copy.minimizeToTray = 1;
        return true;
    };
    log.clear();
    window.OnCommand(ID_SETTINGS);
    // StopProgram is expected twice, once before the sheet and once while the settings are
    // applied. Hot keys and input devices are released before the sheet and come back only after
    // the devices are emptied.
    EXPECT_EQ(log, (Log{"ClosePresetsWindow", "RemovePointingHook", "UnregisterHotKeys", "ReleaseInputDevices",
                        "ReleaseKeyServer", "StopHostKeyReaders", "StopProgram", "DisableTracking",
                        "ShowOptionsSheet", "UpdateToolbarButtons", "RelayoutKeepingPad", "RedrawPad",
                        "EndKeyMoves", "EmptyDevices", "UpdateTrayIcon", "RegisterHotKeys", "OpenInputDevices",
                        "StopProgram", "StartResumeTimer", "ClearPadIdle", "RedrawPad", "CopyVirtualJoystickUse",
                        "StartMailslotReader"}));
    // The streams went from none to one for each configured server. Nothing has to answer on these
    // ports for the streams to exist.
    EXPECT_EQ(window.Sockets()->Streams().size(), 2u);
    EXPECT_EQ(window.Settings().net.servers.size(), 2u);
    // Read back from storage, since the checks above would pass even if the new settings were kept
    // in memory only.
    const CClientSettings saved = ReadSettings();
    EXPECT_EQ(saved.net.servers, (std::vector<std::string>{"127.0.0.1:1", "127.0.0.1:2"}));
    EXPECT_EQ(saved.minimizeToTray, 1);
    EXPECT_EQ(window.Timers().PeriodMs(kTimerPadIdle), 60000);
    EXPECT_EQ(window.Messages().Window(), nullptr);
}

// A cancelled sheet must drop the edits made to the copy, yet still undo the suspension that came
// before it.
TEST_F(MainWnd, OptionsCancelLeavesSettingsAndFile)
{
    // The default settings have an empty password, so the window starts in administrator mode and
    // is allowed to open the options.
    WriteSettings(CClientSettings{});
    CTolvaneCliDlg& window = Window();
    ASSERT_TRUE(window.Create());
    // Taken after Create, so that a write during start-up would not count as a change made by the
    // cancelled sheet.
    const std::string before = FileText(ConfigPath());
    window.Hooks().ShowOptionsSheet = [](CClientSettings& copy) {
        copy.net.servers = {"127.0.0.1:9"};
        return false;
    };
    log.clear();
    window.OnSettings();
    EXPECT_TRUE(window.Settings().net.servers.empty());
    EXPECT_EQ(FileText(ConfigPath()), before);
    EXPECT_EQ(std::count(log.begin(), log.end(), "EmptyDevices"), 0);
    // The suspended parts come back all the same.
    EXPECT_NE(std::find(log.begin(), log.end(), "RegisterHotKeys"), log.end());
}

// A failed save must reach the user through the messages window. The settings file gets a folder
// of its own, which the test can destroy without touching the rest of the temporary data.
TEST_F(MainWnd, FailedSaveAfterOkReachesTheMessagesWindow)
{
    const std::string folder = Temp().File("settings");
    ASSERT_TRUE(EnsureFolder(folder));
    SStartupOptions options;
    options.config = JoinPath(folder, "client.xml");
    {
        std::string error;
        // Registered here because the settings are written before the window exists, and so before
        // its own component check could register the store.
        ASSERT_TRUE(RegisterComponentModule(JoinPath(JoinPath(Program(), "mh"), "mhcfg.so"), error));
        CClientSettings settings;
        settings.net.bindings.clear();
        ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(options.config)));
    }
    CTolvaneCliDlg& window = Window(options);
    ASSERT_TRUE(window.Create());
    // The settings folder turns into a plain file: no save can succeed.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    ASSERT_FALSE(error) << folder << ": " << error.message();
    // With a plain file where the folder was, a path below it cannot be opened or created. Unlike
    // removed permissions, this also holds when the test runs as root.
    std::ofstream(folder) << "x";
    window.Hooks().ShowOptionsSheet = [](CClientSettings&) { return true; };
    window.OnSettings();
    // Lets a queued message arrive before the messages window is looked for.
    QApplication::processEvents();
    ASSERT_NE(window.Messages().Window(), nullptr);
    ASSERT_EQ(window.Messages().Window()->List()->count(), 1);
    EXPECT_FALSE(window.Messages().Window()->List()->item(0)->text().isEmpty());
}

// Runs a full start for each case: unreadable text must not stop the start-up, and it leads to
// exactly one message naming the fallback and the kept copy.
TEST_F(MainWnd, SettingsFileThatDoesNotLoadIsReportedOnceAfterStartUp)
{
    const struct {
        const char* name;
        const char* text;   // null: no file
        bool reported;
    } cases[] = {
        {"cut short", "<?xml version='1.0' encoding='utf-8'?><config><net type='net' autoSearch", true},
        {"not XML", "servers=127.0.0.1:2221\n", true},
        {"empty", "", false},
        {"missing", nullptr, false},
    };
    for (const auto& c : cases) {
        // Removes what the previous case or its window left at this path. Without it the
        // missing-file case would load an older file.
        std::remove(ConfigPath().c_str());
        if (c.text != nullptr)
            std::ofstream(ConfigPath(), std::ios::binary) << c.text;
        CTolvaneCliDlg& window = Window();
        ASSERT_TRUE(window.Create()) << c.name;
        // Queued: nothing shows before the window's own start-up is done.
        EXPECT_EQ(window.Messages().Window(), nullptr) << c.name;
        QApplication::processEvents();
        if (!c.reported) {
            EXPECT_EQ(window.Messages().Window(), nullptr) << c.name;
        } else {
            ASSERT_NE(window.Messages().Window(), nullptr) << c.name;
            ASSERT_EQ(window.Messages().Window()->List()->count(), 1) << c.name;
            const std::string line = window.Messages().Window()->List()->item(0)->text().toStdString();
            EXPECT_NE(line.find("could not be read"), std::string::npos) << line;
            EXPECT_NE(line.find("The defaults are used; a copy is kept as " + ConfigPath() + ".bad"), std::string::npos)
                << line;
        }
        // Close, destroy, then process events: whatever the old window still has queued is handled
        // here and not during the next case.
        window.ForceClose();
        m_window.reset();
        QApplication::processEvents();
    }
}

TEST_F(MainWnd, WheelTimerGoesToTheActionsPartsHandler)
{
    WriteSettings(CClientSettings{});
    CTolvaneCliDlg& window = Window();
    ASSERT_TRUE(window.Create());
    window.Timers().SetTimer(kTimerWheel, 500);
    m_clock.Advance(500);
    window.Timers().ProcessDue();
    EXPECT_EQ(std::count(log.begin(), log.end(), "WheelTimer"), 1);
    // The timer fires once: it is gone after its 500 ms and has to be set again for another call.
    EXPECT_FALSE(window.Timers().IsSet(kTimerWheel));
}

// The choice between hiding and staying minimised is made at each minimising, from the current
// setting and the current tray. That is why the test can change both on a running window.
TEST_F(MainWnd, MinimisingHidesInTrayFormAndARestoredWindowComesBackOnScreen)
{
    CClientSettings settings;
    settings.minimizeToTray = 1;
    WriteSettings(settings);
    CTolvaneCliDlg& window = Window();
    ASSERT_TRUE(window.Create());
    window.show();
    window.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());

    // Without a notification area the window stays minimised, where the desktop shows it.
    m_tray.available = false;
    // Back to normal first, because setting a state the window already has would bring no state
    // change to react to.
    window.setWindowState(Qt::WindowNoState);
    window.show();
    window.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());

    window.Settings().minimizeToTray = 0;
    window.setWindowState(Qt::WindowNoState);
    window.show();
    window.move(-20000, -20000);
    // Makes sure the platform really took the off-screen position, otherwise the final check could
    // pass without a correction having happened.
    ASSERT_EQ(window.pos(), QPoint(-20000, -20000));
    window.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());
    window.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    // The position is corrected on restoring: from (-20000, -20000) the window comes back at the
    // origin of the screen.
    EXPECT_EQ(window.pos(), QPoint(0, 0));
}

TEST_F(MainWnd, AboutBoxShowsTheFileVersion)
{
    EXPECT_EQ(FormatClientVersion({1, 2, 3, 4}, false), "1.2.3.4");
    EXPECT_EQ(FormatClientVersion({10, 0, 255, 65535}, true), "10.0.255.65535-DBG");
    CClientAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About QVVeyra"));
    // Compared with the values of the running build instead of a fixed text, so the test holds for
    // each version, debug or not. The formatting itself is pinned by the two checks at the top.
    EXPECT_EQ(about.Version()->text().toStdString(), FormatClientVersion(ClientFileVersion(), ClientDebugBuild()));
    // The object name is "ctl" followed by the control's number, here IDC_VERSION = 1040.
    EXPECT_EQ(about.Version()->objectName(), QStringLiteral("ctl1040"));
    about.show();
    GrabToFile(&about, "about");
}

}  // namespace mainwndtest
