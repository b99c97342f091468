// The calibration wizard end to end over loopback: the main window offscreen on a manual
// clock, the built QVVeyraSrv with an Axis dome on the HTTP camera answering position
// queries with scripted values, and both pictures from the video simulator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <mutex>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/devices/tests/devicetesting.h"
#include "client/mainwnd/tests/mainwndservertesting.h"
#include "client/tracking/calibration/mainwndcalibration.h"
#include "client/tracking/calibration/veskgridwnd.h"
#include "client/tracking/calibration/wizardpanel.h"
#include "client/tracking/control/mainwndtracking.h"
#include "client/video/tests/videosim.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "tools/httpcam/httpcam.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace calibrationservertest {

using namespace std::chrono_literals;

// The wizard's runs give the server and the video simulator longer than the shared default.
template <typename P>
bool PumpUntil(P pred, std::chrono::milliseconds limit = 20000ms)
{
    // The leading :: selects the shared helper; without it this template would call itself without
    // end.
    return ::PumpUntil(pred, limit);
}

// The picture source and the clock are members, so they outlive the window and the parts that a
// test builds on its own stack.
class CalibrationAgainstServer : public ClientAgainstServer {
protected:
    void SetUp() override
    {
        // A fatal failure in the base only returns from the base, so it is checked here to keep
        // this set-up from going on.
        ASSERT_NO_FATAL_FAILURE(ClientAgainstServer::SetUp());
        m_video.stepIntervalMs = 40;
    }

    VideoSim m_video{640, 480};
    ManualClock m_clock;
};

// Clicks through all 25 points and checks each stage from outside: the requests reaching the dome,
// the step's index, the buttons and finally the settings file. The dome's answers travel through
// the real server, so each result is waited for and not expected at once.
TEST_F(CalibrationAgainstServer, TwentyFivePointsWithAnAxisDomeAndTwoPictures)
{
    // The dome reports the position the test scripts for the point being taken.
    HttpCamResponder dome;
    dome.SetDefaultReply(HttpCamReply::Text(""));
    // Guards the two scripted values, which the answer below reads whenever a query arrives while
    // the loop further down changes them.
    std::mutex lock;
    int scriptedPan = 0;
    int scriptedTilt = 0;
    dome.AnswerWith("/axis-cgi/com/ptz.cgi?camera=2&query=position", [&](const HttpCamRequest&) {
        std::lock_guard hold(lock);
        return HttpCamReply::Text("pan=" + std::to_string(scriptedPan) + "\r\ntilt=" + std::to_string(scriptedTilt) +
                                  "\r\nzoom=1\r\n");
    });
    ASSERT_NO_FATAL_FAILURE(WriteServerConfig({AxisDomeCam("Ptz", 2, dome.HostPort(), true)}));
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    // Port 0 stands for a server that did not start listening; its error output is shown in that
    // case.
    const int port = server.WaitListening();
    ASSERT_NE(port, 0) << server.Stderr();

    CClientSettings settings = LoopbackSettings(port);
    settings.access.control = 1;
    SControlledCamera ptz;
    ptz.device = "Ptz";
    ptz.devicePass = "secret";
    ptz.cam = "Ptz own";
    ptz.mk = m_video.Moniker("Ptz own");
    SControllingCamera wide;
    wide.name = "Yard wide";
    wide.mk = m_video.Moniker("Yard wide");
    // The list copies wide, and the next assignment copies ptz, so both must be filled in before
    // this point.
    ptz.controlling = {wide};
    settings.vesk.cams = {ptz};
    ASSERT_TRUE(SaveClientSettings(settings));

    CTolvaneCliDlg window(WindowEnvironment(m_clock));
    CMainWndDevices devices(window, m_clock);
    FakeAsk ask;
    devices.SetAsk(&ask);
    CMainWndActions actions(window, devices);
    STrackingPlugOptions trackingOptions;
    trackingOptions.clock = &m_clock;
    std::unique_ptr<CMainWndTracking> tracking = PlugTracking(window, devices, actions, trackingOptions);
    SCalibrationPlugOptions options;
    // Stands in for the modal dialog, which would block the test. The lookup must already know the
    // dome, which holds because the command is sent only after the device list has arrived.
    options.select = [](QWidget*, const STrackingSettings&, DeviceCapabilityLookup lookup) {
        EXPECT_TRUE(lookup("Ptz").has_value());
        return std::optional<SCalibrationChoice>(SCalibrationChoice{0, 0, 1});
    };
    // Declared last and so destroyed first: it puts back the hooks it wrapped while the window,
    // the devices and the tracking still exist.
    std::unique_ptr<CMainWndCalibration> calibration = PlugCalibration(window, devices, tracking.get(), options);
    ASSERT_TRUE(CreateOnConfig(window));
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return window.DeviceCombo()->count() == 1; })) << server.Stderr();

    ASSERT_TRUE(window.OnCommand(ID_CALIBRATION));
    // Borrowed from the calibration; it is valid only until the click on Done ends the run.
    CCalibrationStep* step = calibration->Step();
    ASSERT_TRUE(step);
    ASSERT_TRUE(calibration->DomeFrame() && calibration->MonitorFrame() && calibration->GridWindow());
    EXPECT_TRUE(PumpUntil([&] {
        return calibration->DomeFrame()->Video().SamplesTaken() > 0 &&
               calibration->MonitorFrame()->Video().SamplesTaken() > 0;
    })) << "both pictures come in";
    EXPECT_TRUE(PumpUntil([&] { return calibration->MonitorFrame()->Video().CrossCentre().has_value(); }))
        << "the cross placed in the fitted picture";
    GrabToFile(calibration->MonitorFrame(), "calibration_monitor_picture");

    // Position queries carry no pan argument, so this finds only requests that move the dome, in
    // order of arrival.
    auto moves = [&dome] {
        std::vector<std::string> found;
        for (const HttpCamRequest& r : dome.Requests())
            if (r.target.find("&pan=") != std::string::npos)
                found.push_back(r.target);
        return found;
    };
    auto queries = [&dome] {
        std::size_t n = 0;
        for (const HttpCamRequest& r : dome.Requests())
            n += r.target.find("query=position") != std::string::npos ? 1 : 0;
        return n;
    };
    // The condition is never met, so this waits the full 500 ms and gives an unwanted move time to
    // arrive before the check.
    PumpUntil([] { return false; }, 500ms);
    EXPECT_TRUE(moves().empty()) << "the first point is never pre-positioned";
    CCalibrationWizardPanel* panel = calibration->Panel();
    for (int i = 0; i < 25; ++i) {
        {
            std::lock_guard hold(lock);
            // The first pan is negative to exercise the wrap. After that the pan cycles through 20
            // to 32 in steps of 3 and the tilt drops by 2 every five points: point 1 reports 23
            // and -5, point 24 reports 32 and -13.
            scriptedPan = i == 0 ? -10 : 20 + 3 * (i % 5);
            scriptedTilt = -(5 + 2 * (i / 5));
        }
        // Counted before the click, so that the comparison below covers this point alone.
        const std::size_t before = queries();
        panel->NextButton()->click();
        // Both buttons are locked as soon as the request is out, so a point cannot be taken twice
        // or left while its position is pending.
        EXPECT_FALSE(panel->NextButton()->isEnabled());
        EXPECT_FALSE(panel->BackButton()->isEnabled());
        // The index moves on only when the reported position has come back through the server.
        ASSERT_TRUE(PumpUntil([&] { return step->Index() == i + 1; })) << "point " << i << "\n" << server.Stderr();
        EXPECT_EQ(queries(), before + 1) << "one request per Farther";
        if (i == 0) {
            EXPECT_FLOAT_EQ(step->PanTilt()[0].x, 350.0f) << "-10 is stored as 350";
            // The estimate for point 1: 60 to the right (410, sent as 50) and 40 further down.
            EXPECT_TRUE(PumpUntil([&] { return !moves().empty(); })) << server.Stderr();
            EXPECT_NE(moves().front().find("&pan=50&"), std::string::npos) << moves().front();
        }
    }
    EXPECT_EQ(panel->NextButton()->text(), "Done");
    panel->NextButton()->click();
    // The run ends within the click itself, so no waiting is needed here.
    EXPECT_FALSE(calibration->Step());

    CClientSettings saved;
    // Read back into fresh settings, which shows that the points reached the file and not just the
    // window's memory.
    ASSERT_TRUE(SerializeConfig(saved, FALSE, SettingsLocation::Default(ConfigPath())));
    const SControllingCamera& stored = saved.vesk.cams[0].controlling[0];
    EXPECT_TRUE(stored.calibrationDone);
    ASSERT_EQ(stored.ptzByWide.panTilt.size(), 25u);
    EXPECT_FLOAT_EQ(stored.ptzByWide.panTilt[0].x, 350.0f);
    // Point 24 has i % 5 = 4, so its pan is 32.
    EXPECT_FLOAT_EQ(stored.ptzByWide.panTilt[24].x, 20.0f + 3.0f * 4.0f);
    window.ForceClose();
}

}   // namespace calibrationservertest
