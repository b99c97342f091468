// The tracking control over a recording host: subscriptions, the pad, the menu commands,
// the return home, the pointing frame and self direction, on a manual clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "client/tracking/control/trackcontrol.h"
#include "platform/base/clock.h"
#include "testsupport/offscreen.h"
#include "platform/ui/qt/timerset.h"

namespace trackcontroltest {

// Drives a CTrackingControl through fakes that write down what they are asked, then compares those
// records. The control reaches the cameras, pad, monitor and host through their interfaces, and
// its time comes from a manual clock that moves when a test advances it. A test puts dome settings
// in place through SetDomes, which also calls Start, and then enables tracking, issues commands or
// feeds rectangles. The records build up over a whole test, so they are cleared before a step that
// is to be judged alone. The self-direction tests skip the subscriptions and hand samples straight
// to the control.
struct SSink {
    std::string moniker, user, password;
    DWORD flags;
    int frameMode, width, height;
};

class RecordingCameras final : public ITrackingCameras {
public:
    // The request is recorded before the refusal is decided, so a refused camera still appears in
    // sinks. A return of 0 tells the control that there is no subscription, and no entry may then
    // show up in its map.
    SinkHandle AddSink(const std::string& moniker, const std::string& user, const std::string& password, DWORD flags,
                       CSampleSink*, int frameMode, int width, int height) override
    {
        // The braces fill SSink in declaration order. Moniker, user and password are all strings,
        // so reordering these fields would still compile and silently swap the values.
        sinks.push_back({moniker, user, password, flags, frameMode, width, height});
        if (moniker == refuse)
            return 0;
        // Counting up before returning makes the first handle 101, and a refused request uses up
        // no number. Three successful requests therefore give 101, 102 and 103, which the removal
        // check relies on.
        return ++next;
    }
    void RemoveSink(SinkHandle handle) override { removed.push_back(handle); }

    std::vector<SSink> sinks;
    std::vector<SinkHandle> removed;
    std::string refuse;   // AddSink fails for this moniker
    SinkHandle next = 100;
};

class RecordingPad final : public ITrackingPad {
public:
    // All pad methods write into one list, so a test can check the order between different calls
    // as well as their arguments. A call with 3 and 3 becomes "frame 3 3".
    void SetFrameStates(int frame, int sweep) override { calls.push_back("frame " + std::to_string(frame) + " " + std::to_string(sweep)); }
    void StopSweepTimer() override { calls.push_back("stop"); }
    void SetLightOn(bool on) override
    {
        // Keeps the last state apart from the log, so that it can still be asked after calls has
        // been cleared.
        light = on;
        calls.push_back(on ? "light on" : "light off");
    }
    void StartSettleIndicator(int period) override { calls.push_back("settle " + std::to_string(period)); }
    std::vector<std::string> calls;
    bool light = false;
};

class RecordingMonitor final : public ITrackingMonitorWindow {
public:
    // The log belongs to the test and is held by reference, because the window itself is handed
    // over to the control in a unique_ptr. The log has to outlive the window.
    explicit RecordingMonitor(std::vector<std::string>& log) : m_log(log) {}
    void Rebuild(const std::vector<SControlledCamera>& cams) override { m_log.push_back("rebuild " + std::to_string(cams.size())); }
    void ShowEvent(int dome, int camera, int icon, bool bold) override
    {
        // Packs an event into one string: icon 3 for dome 0 and camera -1 in bold reads "3@0,-1b",
        // without bold "3@0,-1".
        m_log.push_back(std::to_string(icon) + "@" + std::to_string(dome) + "," + std::to_string(camera) + (bold ? "b" : ""));
    }
    void ShowMonitor() override { m_log.push_back("show"); }

private:
    std::vector<std::string>& m_log;
};

class FakeHost final : public ITrackingControlHost {
public:
    // The timer callback does nothing, so a timer that falls due starts no action here. Tests call
    // ReturnHomeCheck or Resume themselves at the moment they want.
    explicit FakeHost(IClock& clock) : timers(clock, [](UINT_PTR) {}) {}

    CClientSettings& Settings() override { return settings; }
    SMainWndState& State() override { return state; }
    CTimerSet& Timers() override { return timers; }
    const CClientDeviceList& Devices() override { return devices; }
    int FindDevice(std::string_view name) override { return devices.FindDevice(name); }
    void SendText(const std::string& text, int device) override
    {
        // Text for an index out of range or for a device without a socket is dropped, so sent
        // holds only what had a connection to go to. The sign is tested first, because a negative
        // index would turn into a huge one in the cast.
        if (device >= 0 && std::size_t(device) < devices.Size() && devices[std::size_t(device)].socket)
            sent.push_back(text);
    }
    void SendCommandWithPassword(int code, int device, const std::string& hash) override
    {
        // The index is used unchecked, unlike in SendText, so the control must pass a device it
        // has found. The entry reads name, code, hash, for example "Dome:1318:" followed by the
        // hash.
        commands.push_back(devices[std::size_t(device)].name + ":" + std::to_string(code) + ":" + hash);
    }
    void StopProgram() override { calls.push_back("StopProgram"); }
    void CloseCameraMenu() override { calls.push_back("CloseCameraMenu"); }
    // The label is taken from explicitOff at the time of the call. SetExplicitOff therefore has to
    // come before RestartResumeTimer for the log to show the right kind of stop.
    void RestartResumeTimer() override { calls.push_back(explicitOff ? "Resume(explicit)" : "Resume(implicit)"); }
    void SetExplicitOff(bool off) override { explicitOff = off; }
    void RestartIdleTimer() override { calls.push_back("RestartIdleTimer"); }
    void ClosePresetsWindow() override { calls.push_back("ClosePresetsWindow"); }
    void RemovePointingHook() override { calls.push_back("RemovePointingHook"); }
    bool SaveSettings() override
    {
        calls.push_back("SaveSettings");
        return true;
    }
    // A value here means that a calibration is running. Its hash then takes precedence in point
    // frames, and the return home is held back.
    std::optional<std::string> CalibrationHash() override { return calibrationHash; }

    // Announces devices of a server on a stand-in socket (never dereferenced here).
    void Announce(const std::vector<std::pair<std::string, int>>& names, bool withSocket = true)
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        from.sin_port = htons(2221);
        std::vector<Qvn2Device> reply;
        for (const auto& [name, capability] : names)
            reply.push_back({name, capability});
        // The address of an int serves as a non-null socket pointer that is only compared. Without
        // it the devices are still listed and found by name, but SendText drops their text.
        devices.Merge(withSocket ? reinterpret_cast<CClientSocket*>(&socketStandIn) : nullptr, from, "id", "HOST",
                      reply, 0, true);
    }

    CClientSettings settings;
    SMainWndState state;
    CTimerSet timers;
    CClientDeviceList devices;
    std::vector<std::string> sent;
    std::vector<std::string> commands;
    std::vector<std::string> calls;
    // Starts as true, so an entry "Resume(implicit)" proves that the control itself has called
    // SetExplicitOff(false).
    bool explicitOff = true;
    std::optional<std::string> calibrationHash;
    int socketStandIn = 0;
};

SControllingCamera Monitoring(const std::string& name, bool use, bool calibrated)
{
    SControllingCamera c;
    c.name = name;
    // The moniker is derived from the name, so a recorded subscription can be traced back to the
    // camera that caused it.
    c.mk = "mk-" + name;
    c.use = use;
    c.autoControl = 1;
    c.calibrationDone = calibrated;
    return c;
}

SControlledCamera Dome(const std::string& device, bool control, bool follow, std::vector<SControllingCamera> monitors = {})
{
    SControlledCamera d;
    d.device = device;
    d.devicePass = "pw-" + device;
    d.cam = device + " own";
    d.mk = "mk-" + device;
    // Start values for the two switches the tests vary: control decides whether a dome takes part
    // when tracking is enabled, followDetections whether its own picture is subscribed.
    d.control = control;
    d.followDetections = follow;
    // Four different credentials, so that a mix-up shows: uc and pc are expected with the dome's
    // own camera, um and pm with its monitoring cameras.
    d.userControlled = "uc";
    d.passControlled = "pc";
    d.userControlling = "um";
    d.passControlling = "pm";
    d.controlling = std::move(monitors);
    return d;
}

class TrackingControlTest : public OffscreenTest {
protected:
    TrackingControlTest()
    {
        // The control receives plain pointers to members of the fixture. They stay valid because
        // control is declared last and so is destroyed first.
        control.SetCameras(&cameras);
        control.SetPad(&pad);
        control.SetMonitorFactory([this] { return std::make_unique<RecordingMonitor>(monitorLog); });
    }

    // The settings' domes, the run-time state made for them.
    void SetDomes(std::vector<SControlledCamera> domes, bool on = true)
    {
        // The settings must be in place before Start, which makes the engine's domes from them.
        // Calling SetDomes again in the middle of a test renews that state, including the time
        // that counts as the last frame.
        host.settings.vesk.cams = std::move(domes);
        host.settings.vesk.on = on;
        control.Start();
    }

    ManualClock clock;
    FakeHost host{clock};
    RecordingCameras cameras;
    RecordingPad pad;
    std::vector<std::string> monitorLog;
    // Has to stay below host and clock: it is built from both and must be gone before they are.
    CTrackingControl control{host, &clock};
};

TEST_F(TrackingControlTest, EnableSubscribesOwnCameraAndUsedCalibratedMonitors)
{
    // Each dome tests one rule. A brings its own camera and just the monitor that is both used and
    // calibrated. B is not controlled, so even its good monitor is left out. C does not follow its
    // own detections, so only its monitor is subscribed.
    SetDomes({Dome("A", true, true,
                   {Monitoring("used", true, true), Monitoring("unused", false, true), Monitoring("raw", true, false)}),
              Dome("B", false, true, {Monitoring("b0", true, true)}),
              Dome("C", true, false, {Monitoring("c0", true, true)})});
    control.EnableTracking();

    // An assertion that ends the test, because the loop below indexes the sinks.
    ASSERT_EQ(cameras.sinks.size(), 3u);
    const struct {
        const char* moniker;
        const char* user;
        const char* password;
    } expected[] = {{"mk-A", "uc", "pc"}, {"mk-used", "um", "pm"}, {"mk-c0", "um", "pm"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cameras.sinks[i].moniker, expected[i].moniker);
        EXPECT_EQ(cameras.sinks[i].user, expected[i].user) << expected[i].moniker;
        EXPECT_EQ(cameras.sinks[i].password, expected[i].password) << expected[i].moniker;
        EXPECT_EQ(cameras.sinks[i].flags, 0x80000090u);
        EXPECT_EQ(cameras.sinks[i].frameMode, 2);
        EXPECT_EQ(cameras.sinks[i].width, 1024);
        EXPECT_EQ(cameras.sinks[i].height, 1024);
    }
    const std::vector<STrackingSubscription>& map = control.Subscriptions();
    ASSERT_EQ(map.size(), 3u);
    // Camera -1 stands for the dome's own picture, any other value is an index into its
    // controlling list. Dome numbers are positions in the settings: C stays 2 although B has no
    // subscription.
    EXPECT_EQ(std::pair(map[0].dome, map[0].camera), std::pair(0, -1));
    EXPECT_EQ(std::pair(map[1].dome, map[1].camera), std::pair(0, 0));
    EXPECT_EQ(std::pair(map[2].dome, map[2].camera), std::pair(2, 0));
    EXPECT_TRUE(pad.light);
    EXPECT_EQ(pad.calls, (std::vector<std::string>{"frame 3 3", "stop", "light on"}));
    EXPECT_TRUE(host.state.tracking);

    // Off: every subscription goes, the pad goes dark, `on` is cleared.
    pad.calls.clear();
    control.DisableTracking();
    // The handles are given back in the order in which AddSink returned them.
    EXPECT_EQ(cameras.removed, (std::vector<SinkHandle>{101, 102, 103}));
    EXPECT_TRUE(control.Subscriptions().empty());
    EXPECT_EQ(pad.calls, (std::vector<std::string>{"frame 0 0", "stop", "light off"}));
    EXPECT_FALSE(host.settings.vesk.on);
    EXPECT_FALSE(host.state.tracking);
}

TEST_F(TrackingControlTest, TrianglesAreBuiltForCalibratedMonitorsNotInUse)
{
    SetDomes({Dome("A", true, false, {Monitoring("unused", false, true), Monitoring("raw", false, false)})});
    // The starting values are kept for comparison, since the test asks whether a table changes and
    // not what it holds.
    const float before0 = control.Engine().Dome(0).monitors[0].tables.panTilt[0][0].x;
    const float before1 = control.Engine().Dome(0).monitors[1].tables.panTilt[0][0].x;
    // Calibrations that arrive after the start (a finished calibration) count at the next
    // switch-on: every point one degree further in pan.
    for (SControllingCamera& c : host.settings.vesk.cams[0].controlling)
        for (std::size_t p = 0; p < SCalibration::kPoints; ++p)
            c.ptzByWide.panTilt[p] = SFPoint{float(100 + p), 10.0f + float(p % 5)};
    // The tables are rebuilt here from the points just written; point 7, for instance, is now
    // (107, 12). Both monitors are out of use, so no subscription may follow, yet the calibrated
    // one must still get its new table.
    control.EnableTracking();
    EXPECT_TRUE(cameras.sinks.empty());
    const SDomeState& dome = control.Engine().Dome(0);
    EXPECT_NE(dome.monitors[0].tables.panTilt[0][0].x, before0) << "calibrated, not in use: tables built";
    EXPECT_EQ(dome.monitors[1].tables.panTilt[0][0].x, before1) << "not calibrated: tables kept";
}

TEST_F(TrackingControlTest, EmptyMapLeavesPadDarkWhileOnStays)
{
    const struct {
        const char* what;
        std::vector<SControlledCamera> domes;
        std::string refuse;
    } cases[] = {
        {"no controlled dome", {Dome("A", false, true)}, ""},
        {"every AddSink failed", {Dome("A", true, true)}, "mk-A"},
        {"no dome at all", {}, ""},
    };
    // The fixture is shared by all cases, so each one sets the refused moniker anew, clears the
    // pad log and reinstalls its domes with tracking on.
    for (const auto& c : cases) {
        cameras.refuse = c.refuse;
        pad.calls.clear();
        SetDomes(c.domes);
        control.EnableTracking();
        EXPECT_TRUE(control.Subscriptions().empty()) << c.what;
        // Not even the frame and stop calls may come: the pad is left alone entirely until at
        // least one subscription exists.
        EXPECT_TRUE(pad.calls.empty()) << c.what;
        EXPECT_TRUE(host.settings.vesk.on) << c.what;
        EXPECT_TRUE(host.state.tracking) << c.what;
    }
    // Off in the settings: nothing is asked of the cameras.
    cameras.sinks.clear();
    cameras.refuse.clear();
    // The last case left state.tracking true, so the check below also shows that the old value
    // does not survive when the setting is off.
    SetDomes({Dome("A", true, true)}, false);
    control.EnableTracking();
    EXPECT_TRUE(cameras.sinks.empty());
    EXPECT_FALSE(host.state.tracking);
}

TEST_F(TrackingControlTest, ToggleAndManualStopArmTheirResume)
{
    SetDomes({Dome("A", true, true)}, false);
    // On by the toggle.
    EXPECT_TRUE(control.OnCommand(kCmdToggleTracking));
    EXPECT_TRUE(host.settings.vesk.on);
    EXPECT_EQ(control.Subscriptions().size(), 1u);
    // A manual action stops it and arms the implicit resume.
    host.calls.clear();
    // Called without an argument, the stop counts as a manual action and so arms the implicit
    // resume, in contrast to the toggle further down.
    control.DisableTracking();
    EXPECT_EQ(host.calls, std::vector<std::string>{"Resume(implicit)"});
    // A stop while off arms nothing.
    host.calls.clear();
    control.DisableTracking();
    EXPECT_TRUE(host.calls.empty());
    // The resume switches it on again; the toggle then stops it explicitly.
    control.Resume();
    EXPECT_TRUE(host.settings.vesk.on);
    EXPECT_EQ(control.Subscriptions().size(), 1u);
    host.calls.clear();
    EXPECT_TRUE(control.OnCommand(kCmdToggleTracking));
    EXPECT_FALSE(host.settings.vesk.on);
    EXPECT_TRUE(host.explicitOff);
    EXPECT_EQ(host.calls, std::vector<std::string>{"Resume(explicit)"});
    // A resume while on changes nothing.
    control.Resume();
    // Counted after the first Resume, which may itself subscribe after the explicit stop. Only the
    // second call, made while tracking is on, is held to asking for nothing.
    const std::size_t asked = cameras.sinks.size();
    control.Resume();
    EXPECT_EQ(cameras.sinks.size(), asked);
}

TEST_F(TrackingControlTest, TrackableDomesAreNumberedInListOrder)
{
    // A dome is trackable if it follows its own detections or has at least one monitor that is
    // both used and calibrated. The control flag plays no part, and "late" shows that the
    // qualifying monitor need not be the first.
    SetDomes({Dome("follow", false, true),                                     // 0: follows its detections
              Dome("calibrated", true, false, {Monitoring("m", true, true)}),  // 1
              Dome("unused", false, false, {Monitoring("m", false, true)}),    // not trackable
              Dome("raw", false, false, {Monitoring("m", true, false)}),       // not trackable
              Dome("late", false, false, {Monitoring("x", false, false), Monitoring("m", true, true)})});
    EXPECT_EQ(control.TrackableDomes(), (std::vector<int>{0, 1, 4}));

    control.EnableTracking();
    // Makes sure there is something to lose, otherwise the later check for an empty map would
    // prove nothing.
    ASSERT_FALSE(control.Subscriptions().empty());
    // The monitor must be open for a rebuild to reach the log; what opening it writes is thrown
    // away.
    control.OnShowMonitor();
    monitorLog.clear();
    // 33032 is the third trackable dome (list index 4): tracking goes off, the flag flips,
    // the monitor is rebuilt.
    EXPECT_TRUE(control.OnCommand(kCmdDomeControlFirst + 2));
    EXPECT_TRUE(host.settings.vesk.cams[4].control);
    EXPECT_FALSE(host.settings.vesk.on);
    EXPECT_TRUE(control.Subscriptions().empty());
    // The monitor receives all five domes, not just the three trackable ones.
    EXPECT_EQ(monitorLog, std::vector<std::string>{"rebuild 5"});
    // A number past the trackable domes changes nothing.
    EXPECT_FALSE(control.OnToggleDomeControl(3));
    EXPECT_FALSE(control.OnToggleDomeControlAt(2));
    // The menu item that carries its dome's list index.
    EXPECT_TRUE(control.OnMenuCommand(kCmdDomeControlFirst, 1));
    EXPECT_FALSE(host.settings.vesk.cams[1].control);
    EXPECT_FALSE(control.OnCommand(32999));
}

TEST_F(TrackingControlTest, PointFrameTakesCalibrationHashElseOperatorHash)
{
    host.Announce({{"Dome", 259}});
    host.state.currentDevice = 0;
    const struct {
        const char* what;
        std::optional<std::string> calibration;
        std::string operatorHash;
        const char* frame;
    } cases[] = {
        {"calibration", "$1$$cal", "$1$$op", "point\nDome\n25\n75\n$1$$cal\r"},
        {"operator", std::nullopt, "$1$$op", "point\nDome\n25\n75\n$1$$op\r"},
        {"none", std::nullopt, "", "point\nDome\n25\n75\n\r"},
    };
    for (const auto& c : cases) {
        host.sent.clear();
        host.calibrationHash = c.calibration;
        host.devices.AcceptHash(0, c.operatorHash);
        // The position is sent as whole percentages of the window: 100 of 400 gives 25 and 300 of
        // 400 gives 75.
        control.SendPointCommand(100, 300, 400, 400);
        EXPECT_EQ(host.sent, std::vector<std::string>{c.frame}) << c.what;
    }
    // A window without size gives no frame (the percentages would divide by zero).
    host.sent.clear();
    control.SendPointCommand(1, 1, 0, 400);
    control.SendPointCommand(1, 1, 400, 0);
    EXPECT_TRUE(host.sent.empty());
    // No current device: nothing.
    host.state.currentDevice = -1;
    control.SendPointCommand(100, 300, 400, 400);
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(TrackingControlTest, DomeGoesHomeOnceAfterIdleAndAfterLongFollow)
{
    SControlledCamera dome = Dome("Dome", true, true);
    dome.homePreset = 0x105;   // the low 8 bits count: preset 5
    dome.homeTimeout = 10;
    dome.maxFollowTime = 30;
    SetDomes({dome, Dome("Other", true, true)});
    // Other has been idle just as long, but with moveHome off it must not add a command to the
    // lists below.
    host.settings.vesk.cams[1].moveHome = 0;
    host.Announce({{"Dome", 259}, {"Other", 259}});
    const std::string hash = TrackingPasswordHash("pw-Dome");
    ASSERT_FALSE(hash.empty());

    // The last frame time starts at creation: home after homeTimeout, once.
    clock.Advance(10'000);
    // At exactly 10 seconds nothing is due yet; the timeout has to be exceeded, which the extra
    // millisecond below does.
    control.ReturnHomeCheck();
    EXPECT_TRUE(host.commands.empty());
    clock.Advance(1);
    control.ReturnHomeCheck();
    control.ReturnHomeCheck();
    // The code carries the preset above the low byte: 5 * 256 + 38 = 1318. One entry after two
    // checks shows that the second found nothing left to do.
    EXPECT_EQ(host.commands, std::vector<std::string>{"Dome:" + std::to_string(5 * 256 + 38) + ":" + hash});
    const SDomeState& state = control.Engine().Dome(0);
    // Zero means that no return is pending, which is what keeps the command from repeating at each
    // check.
    EXPECT_EQ(state.lastFrameSent, 0);
    // Engine times are in ticks of 100 ns, 10,000 to the millisecond. The trip home reserves three
    // seconds of settling.
    EXPECT_EQ(state.settleUntil, (clock.NowMs() + 3000) * 10'000);

    // A self-directed follow that lasts longer than maxFollowTime also ends at home.
    host.commands.clear();
    SDomeState* mutableState = control.Engine().MutableDome(0);
    // lastFrameSent is still 0, so the idle rule cannot fire and the command below can come only
    // from the follow limit of 30 seconds.
    mutableState->followStart = control.Engine().NowTicks();
    clock.Advance(30'001);
    control.ReturnHomeCheck();
    EXPECT_EQ(host.commands.size(), 1u);

    // While a calibration runs, or without the device, nothing goes out.
    host.commands.clear();
    // Makes a return due again: 20 seconds of idling exceed the timeout of 10, so only the
    // calibration or the absent device can hold it back.
    mutableState->lastFrameSent = control.Engine().NowTicks();
    clock.Advance(20'000);
    host.calibrationHash = "$1$$cal";
    control.ReturnHomeCheck();
    host.calibrationHash.reset();
    host.devices.Clear();
    control.ReturnHomeCheck();
    EXPECT_TRUE(host.commands.empty());
    // The check repeats at the next tick once the device is back.
    host.Announce({{"Dome", 259}});
    // Works only because the failed check left lastFrameSent as it was; clearing it without
    // sending would have lost the return.
    control.ReturnHomeCheck();
    EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(TrackingControlTest, SettingsCommandIsForAdministratorsOnly)
{
    SetDomes({Dome("A", true, true)});
    control.EnableTracking();
    int opened = 0;
    // The sheet edits a copy, and its return value decides whether the copy replaces the settings.
    // Tracking has to be off before the sheet opens, hence the check inside.
    control.SetSettingsSheet([&](STrackingSettings& copy) {
        ++opened;
        EXPECT_FALSE(copy.on);
        copy.cams.push_back(Dome("New", true, true));
        copy.impAuto = 1;
        return true;
    });
    host.state.adminMode = false;
    // True means that the command was recognised, not that it was carried out: without admin mode
    // the sheet stays closed and tracking goes on.
    EXPECT_TRUE(control.OnCommand(kCmdTrackingSettings));
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(host.settings.vesk.on);
    EXPECT_EQ(control.Subscriptions().size(), 1u);

    host.state.adminMode = true;
    host.calls.clear();
    EXPECT_TRUE(control.OnCommand(kCmdTrackingSettings));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(host.settings.vesk.cams.size(), 2u);
    EXPECT_TRUE(host.settings.vesk.impAuto);
    // The engine has to be rebuilt from the accepted settings, or its domes would no longer match
    // the list in number.
    EXPECT_EQ(control.Engine().DomeCount(), 2u);
    // Tracking stays off; the resume timer is armed afterwards.
    EXPECT_FALSE(host.settings.vesk.on);
    EXPECT_TRUE(control.Subscriptions().empty());
    // The order matters. The first Resume comes from stopping tracking before the sheet opens; the
    // last one follows the save, so the waiting time starts after the editing is done.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"ClosePresetsWindow", "RemovePointingHook", "StopProgram",
                                                    "Resume(implicit)", "SaveSettings", "StopProgram",
                                                    "RestartIdleTimer", "Resume(implicit)"}));
    EXPECT_TRUE(host.timers.IsSet(16));

    // Cancel keeps the settings.
    control.SetSettingsSheet([](STrackingSettings& copy) {
        copy.cams.clear();
        return false;
    });
    EXPECT_TRUE(control.OnCommand(kCmdTrackingSettings));
    EXPECT_EQ(host.settings.vesk.cams.size(), 2u);
}

// --- self direction ---------------------------------------------------------------------

class SelfDirectionTest : public TrackingControlTest {
protected:
    void SetUp() override
    {
        SControlledCamera dome = Dome("Dome", true, true);
        // With no skip time the very first sample can already lead to a frame, so tests need no
        // run of samples to begin with.
        dome.detectionSkipTime = 0;
        dome.settleTime = 1500;
        dome.minInterval = 500;
        dome.homeTimeout = 12;
        // Kept so that tests can change a setting and install the dome again through SetDomes.
        domeTemplate = dome;
        SetDomes({dome});
        host.Announce({{"Dome", 13 * 256 + 259}});
        // Opened here so that the events of each sample reach monitorLog; the entries from opening
        // are dropped.
        control.OnShowMonitor();
        monitorLog.clear();
        // Past the settle time of the creation's frame time.
        clock.Advance(5000);
    }

    void Follow(std::vector<VideoRect> rects, int width = 640, int height = 480)
    {
        // Dome 0 is addressed directly. EnableTracking is not called in these tests, so the
        // decision about a sample is tested without any subscription.
        control.FollowDetections(0, width, height, rects.data(), static_cast<int>(rects.size()));
    }

    SControlledCamera domeTemplate;
};

TEST_F(SelfDirectionTest, AcceptedSampleSendsCentreFrame)
{
    const std::string hash = TrackingPasswordHash("pw-Dome");
    // Union of (100,100)-(200,180) and (300,200)-(340,260): centre (220,180).
    Follow({{100, 100, 200, 180}, {300, 200, 340, 260}});
    // The centre is sent in whole percent of the picture, cut off rather than rounded: 220 of 640
    // is 34.4 and becomes 34, 180 of 480 is 37.5 and becomes 37.
    EXPECT_EQ(host.sent, std::vector<std::string>{"o\nDome\n34\n37\n" + hash + "\r"});
    // The period handed to the indicator equals the dome's homeTimeout of 12, not its settle time.
    EXPECT_EQ(pad.calls.back(), "settle 12");
    // An accepted sample reports twice with icon 3: in bold for the dome's own camera, -1, and
    // once more under -2.
    EXPECT_EQ(monitorLog, (std::vector<std::string>{"3@0,-1b", "3@0,-2"}));
    const SDomeState& state = control.Engine().Dome(0);
    EXPECT_EQ(state.lastFrameSent, control.Engine().NowTicks());
    EXPECT_EQ(state.followStart, control.Engine().NowTicks());

    // Within the settle time: too early (code 9); after it the follow start stays.
    monitorLog.clear();
    // One second is short of the settleTime of 1500 ms. The second step further down brings the
    // total to two seconds, and the next frame may go out.
    clock.Advance(1000);
    Follow({{100, 100, 200, 180}});
    EXPECT_EQ(monitorLog, std::vector<std::string>{"9@0,-1"});
    // Copied, because state refers to the live dome and would change along with it. An unchanged
    // start is what lets maxFollowTime measure the whole follow and not just the last frame.
    const std::int64_t followStart = state.followStart;
    clock.Advance(1000);
    Follow({{100, 100, 200, 180}});
    EXPECT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(state.followStart, followStart);
}

TEST_F(SelfDirectionTest, RefusalsByCountAndSize)
{
    const std::vector<VideoRect> six(6, VideoRect{10, 10, 20, 20});
    // Code 8 refuses by count, 5 by width and 7 by height. Rectangles too large on their own are
    // reported one by one, while two small ones far apart fail once, through their union of 510 by
    // 10. The flags lift one kind of check each.
    const struct {
        const char* what;
        std::vector<VideoRect> rects;
        int flags;
        std::vector<std::string> events;
        bool sends;
    } cases[] = {
        {"six rectangles", six, 0, {"8@0,-1"}, false},
        {"six rectangles, no object limit", six, kTweakNoObjectLimit, {"3@0,-1b", "3@0,-2"}, true},
        // Every rectangle excluded: reported each, nothing sent.
        {"too wide and too high", {{0, 0, 400, 10}, {0, 0, 10, 300}}, 0, {"5@0,-1", "7@0,-1"}, false},
        {"union too wide", {{0, 0, 10, 10}, {500, 0, 510, 10}}, 0, {"5@0,-1"}, false},
        {"union too wide, no size checks", {{0, 0, 10, 10}, {500, 0, 510, 10}}, kTweakNoSizeChecks,
         {"3@0,-1b", "3@0,-2"}, true},
    };
    for (const auto& c : cases) {
        // A fresh dome for each case, since a frame sent in one case would make the next sample
        // too early. The wait that follows gets past the settle time, which starts anew with the
        // dome.
        SetDomes({domeTemplate});
        clock.Advance(5000);
        control.Engine().SetTweaks(SEngineTweaks{c.flags, 22.0f});
        host.sent.clear();
        monitorLog.clear();
        const std::int64_t before = control.Engine().Dome(0).lastFrameSent;
        Follow(c.rects);
        EXPECT_EQ(monitorLog, c.events) << c.what;
        EXPECT_EQ(host.sent.size(), c.sends ? 1u : 0u) << c.what;
        if (!c.sends) {
            // A refused sample must not count as a frame, or it would put off both the next frame
            // and the return home.
            EXPECT_EQ(control.Engine().Dome(0).lastFrameSent, before) << c.what;
        }
    }
}

TEST_F(SelfDirectionTest, SamplesWithoutSizeOrDeviceAreSkipped)
{
    Follow({{10, 10, 20, 20}}, 0, 480);
    Follow({{10, 10, 20, 20}}, 640, 0);
    // With the list empty the dome's name finds no device, so the sample ends without even an
    // event on the monitor.
    host.devices.Clear();
    Follow({{10, 10, 20, 20}});
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(monitorLog.empty());
    // Without a socket: no frame, no times, no indicator.
    host.Announce({{"Dome", 259}}, false);
    pad.calls.clear();
    Follow({{10, 10, 20, 20}});
    EXPECT_TRUE(pad.calls.empty());
    // Still zero, because a follow begins only with a frame that could be sent.
    EXPECT_EQ(control.Engine().Dome(0).followStart, 0);
}

TEST_F(SelfDirectionTest, MaskedDomeAsksPositionAndRefusesWithoutIt)
{
    domeTemplate.detectionMask = {SMaskRect{0, -9000, 36000, 9000}};   // everything
    // Installing the changed mask also renews the dome's frame time, so the settle time has to be
    // waited out again.
    SetDomes({domeTemplate});
    clock.Advance(5000);
    const std::string hash = TrackingPasswordHash("pw-Dome");
    const std::string request = "rcvesk\nDome\nDome\n" + hash + "\r";

    // No report yet: the request goes out, the sample is refused (code 9), once per sample.
    Follow({{10, 10, 20, 20}});
    // The second sample asks again: as long as no report has come in, an earlier request does not
    // hold back the next one.
    Follow({{10, 10, 20, 20}});
    EXPECT_EQ(host.sent, (std::vector<std::string>{request, request}));
    EXPECT_EQ(monitorLog, (std::vector<std::string>{"9@0,-1", "9@0,-1"}));

    // A fresh report: no request; every rectangle lies in the mask (code 11 each), nothing
    // is sent and no time changes.
    host.sent.clear();
    monitorLog.clear();
    // The report is matched by device name and stamped with the current time, from which its age
    // is measured below.
    control.OnDomePosition("Dome", 90.0f, 20.0f, 1.0f);
    const std::int64_t before = control.Engine().Dome(0).lastFrameSent;
    Follow({{10, 10, 20, 20}, {300, 200, 340, 260}});
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(monitorLog, (std::vector<std::string>{"11@0,-1", "11@0,-1"}));
    EXPECT_EQ(control.Engine().Dome(0).lastFrameSent, before);

    // The report ages: after 0.5 s a new request goes out, after 3 s the sample is refused.
    clock.Advance(600);
    host.sent.clear();
    // At 600 ms the report is old enough for a new request. No reply is simulated, so it goes on
    // ageing to 3.6 seconds by the next sample.
    Follow({{10, 10, 20, 20}});
    EXPECT_EQ(host.sent, std::vector<std::string>{request});
    clock.Advance(3000);
    monitorLog.clear();
    Follow({{10, 10, 20, 20}});
    EXPECT_EQ(monitorLog, std::vector<std::string>{"9@0,-1"});
    // Flag 4 skips the time checks: the aged report still serves the mask test.
    control.Engine().SetTweaks(SEngineTweaks{kTweakNoTimeChecks, 22.0f});
    monitorLog.clear();
    Follow({{10, 10, 20, 20}});
    EXPECT_EQ(monitorLog, std::vector<std::string>{"11@0,-1"});
}

TEST(TrackingFrames, FollowAndPointFramesAreLocaleFree)
{
    // German number format groups thousands with a point, so a formatter that follows the locale
    // could turn 12345 into 12.345 and break the frame.
    ScopedLocale locale("de_DE.UTF-8");
    EXPECT_EQ(FormatFollowFrame("Dome 1", 12345, -7, "$1$$h"), "o\nDome 1\n12345\n-7\n$1$$h\r");
    // Percentages are cut off: 1999 of 2000 is 99.95 and becomes 99, and 5 of 10 is 50. A size
    // that is not positive gives no frame at all.
    EXPECT_EQ(FormatPointFrame("D", 1999, 5, 2000, 10, "h"), "point\nD\n99\n50\nh\r");
    EXPECT_EQ(FormatPointFrame("D", 5, 5, -1, 10, "h"), std::nullopt);
    // The hash is MD5-crypt with an empty salt.
    EXPECT_EQ(TrackingPasswordHash("").substr(0, 4), "$1$$");
}

}   // namespace trackcontroltest
