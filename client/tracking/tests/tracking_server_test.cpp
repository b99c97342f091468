// Tracking end to end over loopback: the main window offscreen on a manual clock, the
// built QVVeyraSrv, a Pelco D dome of the camera simulator on a pseudo-terminal and a
// calibrated monitoring camera on the video simulator with one moving object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <chrono>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/devices/tests/devicetesting.h"
#include "client/mainwnd/tests/mainwndservertesting.h"
#include "client/tracking/control/mainwndtracking.h"
#include "client/tracking/trackgeometry.h"
#include "client/video/camreader.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "tools/camsim/camsim.h"
#include "tools/httpcam/httpcam.h"
#include "tools/videosim/movingobject.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace trackingservertest {

using namespace std::chrono_literals;

// The tracking runs give the server and the simulators longer than the shared default.
template <typename P>
bool PumpUntil(P pred, std::chrono::milliseconds limit = 20000ms)
{
    return ::PumpUntil(pred, limit);
}

class LightPad final : public ITrackingPad {
public:
    void SetFrameStates(int, int) override {}
    void StopSweepTimer() override {}
    void SetLightOn(bool on) override { light = on; }
    void StartSettleIndicator(int) override {}
    bool light = false;
};

class RecordingMonitor final : public ITrackingMonitorWindow {
public:
    explicit RecordingMonitor(std::vector<std::string>& log) : m_log(log) {}
    void Rebuild(const std::vector<SControlledCamera>&) override {}
    void ShowEvent(int dome, int camera, int icon, bool) override
    {
        m_log.push_back(std::to_string(icon) + "@" + std::to_string(dome) + "," + std::to_string(camera));
    }
    void ShowMonitor() override {}

private:
    std::vector<std::string>& m_log;
};

class TrackingAgainstServer : public ClientAgainstServer {
protected:
    void SetUp() override
    {
        m_env.MapComPort(1, m_sim.SlavePath(0));
        ASSERT_NO_FATAL_FAILURE(ClientAgainstServer::SetUp());
        m_video.stepIntervalMs = 20;
        const SMovingObject scene;
        m_video.SetScene([scene](int step) { return scene.Step(step); });
    }

    // Camera events of one kind so far.
    std::size_t Count(CamEvent::Kind kind) const
    {
        const std::vector<CamEvent> events = m_sim.Events();
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [kind](const CamEvent& e) { return e.kind == kind; }));
    }

    // Moves the manual clock on in steps of one second; the window's timers tick and the
    // replies of the server are read between the steps.
    void Advance(CTolvaneCliDlg& window, int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            m_clock.Advance(1000);
            window.Timers().ProcessDue();
            PumpUntil([] { return false; }, 60ms);
        }
    }

    CClientSettings Settings(int serverPort)
    {
        CClientSettings settings = LoopbackSettings(serverPort);
        settings.access.control = 1;
        settings.vesk.on = 0;
        settings.vesk.impAuto = 1;
        settings.vesk.impTimeoutSec = 30;
        SControlledCamera dome;
        dome.device = "Gate";
        dome.devicePass = "secret";
        dome.control = 1;
        dome.moveHome = 1;
        dome.homePreset = 3;
        dome.homeTimeout = 10;
        SControllingCamera wide;
        wide.name = "Yard wide";
        wide.mk = m_video.Moniker("Yard wide");
        wide.use = 1;
        wide.autoControl = 1;
        wide.calibrationDone = 1;
        wide.controlType = 1;
        // The wide picture spans pan 40..100 and tilt 10..50.
        const auto& points = CalibrationVideoPoints();
        for (std::size_t p = 0; p < points.size(); ++p)
            wide.ptzByWide.panTilt[p] = SFPoint{40.0f + 60.0f * points[p].x, 10.0f + 40.0f * points[p].y};
        dome.controlling = {wide};
        settings.vesk.cams = {dome};
        return settings;
    }

    CameraSimulator m_sim;
    VideoSim m_video{640, 480};
    ManualClock m_clock;
};

TEST_F(TrackingAgainstServer, MovingObjectSteersDomeUntilManualTakeoverThenHomeAndResume)
{
    ASSERT_NO_FATAL_FAILURE(WriteServerConfig({PelcoDomeCam("Gate", 1, true)}));
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();
    CClientSettings settings = Settings(port);
    ASSERT_TRUE(SaveClientSettings(settings));

    CTolvaneCliDlg window(WindowEnvironment(m_clock));
    CMainWndDevices devices(window, m_clock);
    FakeAsk ask;
    devices.SetAsk(&ask);
    CMainWndActions actions(window, devices);
    LightPad pad;
    std::vector<std::string> events;
    STrackingPlugOptions options;
    options.clock = &m_clock;
    options.pad = &pad;
    options.monitor = [&events] { return std::make_unique<RecordingMonitor>(events); };
    std::unique_ptr<CMainWndTracking> tracking = PlugTracking(window, devices, actions, options);
    ASSERT_TRUE(CreateOnConfig(window));
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return window.DeviceCombo()->count() == 1; })) << server.Stderr();
    ASSERT_NE(tracking->CameraManager(), nullptr);
    ASSERT_TRUE(tracking->OnCommand(kCmdTrackingMonitor));

    // On: the monitoring camera is subscribed with flags 0x80000090 (0x90 reaches the
    // video server); once the picture size is known the reader asks for information only.
    ASSERT_TRUE(tracking->OnCommand(kCmdToggleTracking));
    EXPECT_TRUE(window.State().tracking);
    EXPECT_TRUE(pad.light);
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<std::string> requests = m_video.Requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const std::string& r) { return r.find("info=only") != std::string::npos; });
    }));
    const std::vector<std::string> requests = m_video.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.front().find("flags=144"), std::string::npos) << requests.front();
    EXPECT_EQ(requests.front().find("info=only"), std::string::npos) << requests.front();

    // The moving object brings absolute pan and tilt frames to the dome once the pacing
    // allows a frame: the first decisions may come before the clock moves (too early, and
    // then too far within 2.5 s of that first large move).
    Advance(window, 3);
    ASSERT_TRUE(PumpUntil([&] {
        return Count(CamEvent::Kind::SetPanPosition) > 0 && Count(CamEvent::Kind::SetTiltPosition) > 0;
    })) << server.Stderr() << "events: " << events.size() << " first " << (events.empty() ? "" : events.front())
        << " last " << (events.empty() ? "" : events.back()) << " camsim events " << m_sim.EventCount()
        << " steps " << m_video.StepsSent();
    for (const CamEvent& e : m_sim.Events()) {
        if (e.kind == CamEvent::Kind::SetPanPosition) {
            EXPECT_TRUE(e.value >= 3900 && e.value <= 10100) << e.value;
        }
    }

    // A manual pan stops tracking.
    window.StartMove(3);
    window.StopMove(3);
    const std::int64_t manualMs = m_clock.NowMs();
    EXPECT_FALSE(window.State().tracking);
    EXPECT_FALSE(pad.light);
    EXPECT_TRUE(tracking->Control().Subscriptions().empty());
    const int connections = m_video.Connections();

    // homeTimeout (10 s) after the last frame the dome recalls its home preset, once.
    const std::int64_t lastFrameMs = tracking->Control().Engine().Dome(0).lastFrameSent / 10'000;
    ASSERT_GT(lastFrameMs, 0);
    while (m_clock.NowMs() + 1000 - lastFrameMs <= 10'000)
        Advance(window, 1);
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(Count(CamEvent::Kind::GotoPreset), 0u);
    Advance(window, 2);
    ASSERT_TRUE(PumpUntil([&] { return Count(CamEvent::Kind::GotoPreset) == 1; })) << server.Stderr();
    Advance(window, 5);
    PumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(Count(CamEvent::Kind::GotoPreset), 1u);

    // impTimeoutSec (30 s) after the manual action tracking comes back.
    EXPECT_FALSE(window.State().tracking);
    while (m_clock.NowMs() < manualMs + 29'000)
        Advance(window, 1);
    EXPECT_FALSE(window.State().tracking);
    Advance(window, 1);
    EXPECT_TRUE(window.State().tracking);
    EXPECT_TRUE(pad.light);
    EXPECT_FALSE(tracking->Control().Subscriptions().empty());
    EXPECT_TRUE(PumpUntil([&] { return m_video.Connections() > connections; }));

    window.ForceClose();
    EXPECT_EQ(tracking->CameraManager()->ReaderCount(), 0u);
}

// The dome's own picture steers it: an Axis dome on the HTTP camera that answers position
// queries, a moving object in its picture on the video simulator.
TEST_F(TrackingAgainstServer, SelfDirectionAsksPositionAndCentresTheDome)
{
    constexpr const char* kPositionTarget = "/axis-cgi/com/ptz.cgi?camera=2&query=position";
    HttpCamResponder dome;
    dome.SetDefaultReply(HttpCamReply::Text(""));
    dome.Answer(kPositionTarget, HttpCamReply::Text("pan=90\r\ntilt=-20\r\nzoom=1\r\n"));
    HttpCamResponder::Knobs silent;
    silent.behaviour = HttpCamBehaviour::Silent;
    dome.SetKnobs(silent);
    ASSERT_NO_FATAL_FAILURE(WriteServerConfig({AxisDomeCam("Ptz", 2, dome.HostPort(), true)}));
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();

    CClientSettings settings = Settings(port);
    SControlledCamera& ptz = settings.vesk.cams[0];
    ptz.device = "Ptz";
    ptz.cam = "Ptz own";
    ptz.mk = m_video.Moniker("Ptz own");
    ptz.followDetections = 1;
    ptz.controlling.clear();
    ptz.moveHome = 0;
    // The motion run's start depends on how fast the samples come in; the pacing of frames
    // (settleTime, minInterval) is what the steps below wait out.
    ptz.detectionSkipTime = 0;
    // A mask far from where the dome looks: the position is needed, nothing is masked.
    ptz.detectionMask = {SMaskRect{27000, 7000, 28000, 8000}};
    ASSERT_TRUE(SaveClientSettings(settings));

    CTolvaneCliDlg window(WindowEnvironment(m_clock));
    CMainWndDevices devices(window, m_clock);
    FakeAsk ask;
    devices.SetAsk(&ask);
    CMainWndActions actions(window, devices);
    std::vector<std::string> events;
    STrackingPlugOptions options;
    options.clock = &m_clock;
    options.monitor = [&events] { return std::make_unique<RecordingMonitor>(events); };
    std::unique_ptr<CMainWndTracking> tracking = PlugTracking(window, devices, actions, options);
    CTrackingControl& control = tracking->Control();
    ASSERT_TRUE(CreateOnConfig(window));
    ASSERT_TRUE(PumpUntil([&] { return window.DeviceCombo()->count() == 1; })) << server.Stderr();
    ASSERT_TRUE(tracking->OnCommand(kCmdTrackingMonitor));
    auto has = [&events](const std::string& event) {
        return std::find(events.begin(), events.end(), event) != events.end();
    };
    auto targets = [&dome](const std::string& part) {
        std::size_t n = 0;
        for (const HttpCamRequest& r : dome.Requests())
            n += r.target.find(part) != std::string::npos ? 1 : 0;
        return n;
    };

    // While the dome is silent every sample asks for its position and is refused (9).
    ASSERT_TRUE(tracking->OnCommand(kCmdToggleTracking));
    ASSERT_EQ(control.Subscriptions().size(), 1u);
    EXPECT_EQ(control.Subscriptions()[0].camera, -1);
    Advance(window, 2);
    ASSERT_TRUE(PumpUntil([&] { return has("9@0,-1") && targets("query=position") > 0; })) << server.Stderr();
    EXPECT_EQ(targets("center="), 0u);

    // The dome answers: with a fresh position a sample is accepted, an o frame goes out and
    // the server asks the dome to centre on the object.
    dome.SetKnobs(HttpCamResponder::Knobs{});
    ASSERT_TRUE(PumpUntil([&] { return targets("center=") > 0; }, 40000ms)) << server.Stderr();
    EXPECT_TRUE(has("3@0,-1"));
    EXPECT_TRUE(has("3@0,-2"));

    // Tracking off, so no more samples of the picture come in; past the settle time a
    // sample without rectangles asks for a fresh position. Then six rectangles: code 8.
    CallHook(window.Hooks().DisableTracking);
    EXPECT_TRUE(control.Subscriptions().empty());
    PumpUntil([] { return false; }, 500ms);
    auto freshPosition = [&] {
        m_clock.Advance(1600);
        control.FollowDetections(0, 640, 480, nullptr, 0);
        return PumpUntil([&] { return control.Engine().Dome(0).reportTime == control.Engine().NowTicks(); });
    };
    ASSERT_TRUE(freshPosition());
    std::vector<VideoRect> six(6, VideoRect{300, 200, 340, 230});
    events.clear();
    control.FollowDetections(0, 640, 480, six.data(), 6);
    EXPECT_EQ(events, std::vector<std::string>{"8@0,-1"});

    // All rectangles masked: code 11 each and no frame.
    std::vector<SControlledCamera>& cams = window.Settings().vesk.cams;
    cams[0].detectionMask = {SMaskRect{0, -9000, 36000, 9000}};
    cams[0].BuildMaskMap();
    ASSERT_TRUE(freshPosition());
    const std::size_t centred = targets("center=");
    events.clear();
    std::vector<VideoRect> two{{100, 100, 140, 130}, {400, 300, 440, 330}};
    control.FollowDetections(0, 640, 480, two.data(), 2);
    EXPECT_EQ(events, (std::vector<std::string>{"11@0,-1", "11@0,-1"}));
    PumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(targets("center="), centred);

    window.ForceClose();
}

}   // namespace trackingservertest
