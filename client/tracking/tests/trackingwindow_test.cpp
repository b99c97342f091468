// The tracking control plugged into the main window offscreen, on a manual clock: start-up
// subscribes when the settings have tracking on, a manual move and the toggle stop it,
// and the resume timer switches it on again after the period its flags choose.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/tracking/control/mainwndtracking.h"

namespace trackingwindowtest {

class CountingCameras final : public ITrackingCameras {
public:
    SinkHandle AddSink(const std::string&, const std::string&, const std::string&, DWORD, CSampleSink*, int, int,
                       int) override
    {
        ++live;
        return ++next;
    }
    void RemoveSink(SinkHandle) override { --live; }
    int live = 0;
    SinkHandle next = 0;
};

class NullPad final : public ITrackingPad {
public:
    void SetFrameStates(int, int) override {}
    void StopSweepTimer() override {}
    void SetLightOn(bool on) override { light = on; }
    void StartSettleIndicator(int) override {}
    bool light = false;
};

class TrackingWindowTest : public MainWndTest {
protected:
    ~TrackingWindowTest() override
    {
        tracking.reset();
        actions.reset();
        devices.reset();
    }

    CTolvaneCliDlg& Start(bool expAuto, bool impAuto)
    {
        CClientSettings settings;
        settings.net.bindings.clear();
        settings.vesk.on = 1;
        settings.vesk.expAuto = expAuto;
        settings.vesk.impAuto = impAuto;
        settings.vesk.expTimeoutSec = 600;
        settings.vesk.impTimeoutSec = 30;
        SControlledCamera dome;
        dome.device = "Dome";
        dome.mk = "mk";
        dome.control = 1;
        dome.followDetections = 1;
        settings.vesk.cams = {dome};
        WriteSettings(settings);
        CTolvaneCliDlg& window = Window();
        devices = std::make_unique<CMainWndDevices>(window, m_clock);
        actions = std::make_unique<CMainWndActions>(window, *devices);
        STrackingPlugOptions options;
        options.clock = &m_clock;
        options.cameras = &cameras;
        options.pad = &pad;
        tracking = PlugTracking(window, *devices, *actions, options);
        EXPECT_TRUE(window.Create());
        return window;
    }

    CountingCameras cameras;
    NullPad pad;
    std::unique_ptr<CMainWndDevices> devices;
    std::unique_ptr<CMainWndActions> actions;
    std::unique_ptr<CMainWndTracking> tracking;
};

TEST_F(TrackingWindowTest, ResumePeriodFollowsFlagsAndKindOfStop)
{
    const struct {
        bool expAuto, impAuto, explicitStop;
        std::optional<std::int64_t> period;
    } cases[] = {
        {true, true, true, 600'000},  {true, true, false, 30'000}, {false, true, true, std::nullopt},
        {true, false, false, std::nullopt}, {false, false, true, std::nullopt}, {false, true, false, 30'000},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.expAuto ? "exp" : "-") + (c.impAuto ? " imp" : " -") +
                                 (c.explicitStop ? " explicit" : " manual");
        CTolvaneCliDlg& window = Start(c.expAuto, c.impAuto);
        ASSERT_EQ(cameras.live, 1) << what << ": start-up subscribes";
        EXPECT_TRUE(window.State().tracking);
        EXPECT_TRUE(pad.light);
        if (c.explicitStop)
            EXPECT_TRUE(tracking->OnCommand(kCmdToggleTracking));
        else
            window.StartMove(3);   // the pad's pan right
        EXPECT_EQ(cameras.live, 0) << what;
        EXPECT_FALSE(window.State().tracking) << what;
        EXPECT_FALSE(pad.light) << what;
        EXPECT_EQ(window.Timers().PeriodMs(kTimerResume), c.period) << what;
        window.StopMove(3);
        if (c.period) {
            m_clock.Advance(*c.period - 1);
            window.Timers().ProcessDue();
            EXPECT_EQ(cameras.live, 0) << what;
            m_clock.Advance(1);
            window.Timers().ProcessDue();
            EXPECT_EQ(cameras.live, 1) << what << ": resumed";
            EXPECT_TRUE(window.State().tracking) << what;
            EXPECT_TRUE(window.Settings().vesk.on) << what;
        }
        window.ForceClose();
        EXPECT_EQ(cameras.live, 0) << what << ": the window's end unsubscribes";
        tracking.reset();
        actions.reset();
        devices.reset();
        m_window.reset();
    }
}

TEST_F(TrackingWindowTest, CommandActionsAndForwardedStopReachDisableTracking)
{
    CTolvaneCliDlg& window = Start(false, true);
    ASSERT_EQ(cameras.live, 1);
    // The "disable tracking" command action is an explicit stop.
    actions->Dispatcher().ExecuteCommandAction(0, 10, true);
    EXPECT_EQ(cameras.live, 0);
    EXPECT_FALSE(window.Timers().IsSet(kTimerResume));
    // The "enable tracking" action switches it on again.
    actions->Dispatcher().ExecuteCommandAction(0, 9, true);
    EXPECT_EQ(cameras.live, 1);
    // A forwarded "veskoff" clears the state first, then calls the hook: the stop counts
    // as implicit and the resume is armed.
    window.State().tracking = false;
    CallHook(window.Hooks().DisableTracking);
    EXPECT_EQ(cameras.live, 0);
    EXPECT_EQ(window.Timers().PeriodMs(kTimerResume), 30'000);
    // A forwarded "veskon".
    window.State().tracking = true;
    CallHook(window.Hooks().ResumeTracking);
    EXPECT_EQ(cameras.live, 1);
    window.ForceClose();
}

TEST_F(TrackingWindowTest, LightButtonSwitchesTrackingOffForGoodAndOnAgain)
{
    CTolvaneCliDlg& window = Start(false, true);
    ASSERT_EQ(cameras.live, 1);
    // Menu commands reach the tracking part as in the program.
    window.Hooks().Command = [this](UINT id, int entry) { return tracking->OnMenuCommand(id, entry); };
    sockaddr_in from{};
    from.sin_family = AF_INET;
    devices->Control().MergeDeviceList(nullptr, from, "id", "HOST", {{"Dome", 259}});
    ASSERT_EQ(window.State().currentDevice, 0);

    // Light (pad code 13) is the operator's explicit off: no resume after impTimeoutSec.
    window.StartMove(13);
    window.StopMove(13);
    EXPECT_FALSE(window.State().tracking);
    EXPECT_EQ(cameras.live, 0);
    EXPECT_FALSE(pad.light);
    EXPECT_FALSE(window.Timers().IsSet(kTimerResume));
    for (int second = 0; second < 120; ++second) {
        m_clock.Advance(1000);
        window.Timers().ProcessDue();
    }
    EXPECT_FALSE(window.State().tracking) << "came back after impTimeoutSec";
    EXPECT_EQ(cameras.live, 0);
    // A pan after it is no implicit stop either: still off past the period. (The stand-in
    // device has no socket, so each timer-2 step drops it: it is announced again.)
    devices->Control().MergeDeviceList(nullptr, from, "id", "HOST", {{"Dome", 259}});
    window.StartMove(3);
    window.StopMove(3);
    m_clock.Advance(31'000);
    window.Timers().ProcessDue();
    EXPECT_FALSE(window.State().tracking);

    // Light again: on.
    devices->Control().MergeDeviceList(nullptr, from, "id", "HOST", {{"Dome", 259}});
    window.StartMove(13);
    window.StopMove(13);
    EXPECT_TRUE(window.State().tracking);
    EXPECT_EQ(cameras.live, 1);
    window.ForceClose();
}

}   // namespace trackingwindowtest
