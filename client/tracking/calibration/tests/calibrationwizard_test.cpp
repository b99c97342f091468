// The calibration wizard on the main window offscreen, with the device part and a
// scripted selection, positions handed in as the sockets would: the cancelled selection,
// the wizard's look and its return, the points through "Done" into the settings file, and
// a dome whose device is missing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <arpa/inet.h>

#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/tracking/calibration/mainwndcalibration.h"
#include "client/tracking/calibration/veskgridwnd.h"
#include "client/tracking/calibration/wizardpanel.h"
#include "client/tracking/control/trackcontrol.h"

namespace calibrationwizardtest {

class CalibrationWizardTest : public MainWndTest {
protected:
    // The calibration is plugged onto both the device part and the window, so it goes first and
    // the device part second. The window belongs to the base fixture and is destroyed after this
    // body has run.
    ~CalibrationWizardTest() override
    {
        calibration.reset();
        devices.reset();
    }

    // The order matters: the settings file is written before Window() is called so that the window
    // starts from it, and the device part exists before the calibration that is plugged onto it.
    // Create() comes last, when both parts are in place.
    CTolvaneCliDlg& Start(bool calibrated = false)
    {
        CClientSettings settings;
        settings.net.bindings.clear();
        // These three values are the opposite of what the wizard sets (caption 1, device list 0,
        // toolbar 0), so a test can see both the change and its undoing.
        settings.caption = 0;
        settings.deviceList = 1;
        settings.showToolbar = 1;
        SControlledCamera dome;
        dome.device = "Dome";
        dome.devicePass = "domepass";
        dome.cam = "Gate";
        dome.mk = "mk-dome";
        SControllingCamera camera;
        camera.name = "Yard";
        camera.mk = "mk-yard";
        if (calibrated) {
            // A calibrated camera gets pan i and tilt i / 2 for point i, such as 3 and 1.5 for
            // point 3. The values differ from point to point and from the unset value, so kept
            // data can be told from erased data.
            camera.calibrationDone = 1;
            camera.controlType = 1;
            for (int i = 0; i < 25; ++i)
                camera.ptzByWide.panTilt[std::size_t(i)] = SFPoint{float(i), float(i) / 2};
        }
        dome.controlling = {camera};
        settings.vesk.cams = {dome};
        WriteSettings(settings);
        CTolvaneCliDlg& window = Window();
        devices = std::make_unique<CMainWndDevices>(window, m_clock);
        SCalibrationPlugOptions options;
        // Stands in for the selection dialog. It records whether the dome's device is known but
        // returns the scripted choice either way, which is how a test can open the wizard while
        // the device is missing. An empty choice means the operator cancelled.
        options.select = [this](QWidget*, const STrackingSettings&, DeviceCapabilityLookup lookup) {
            ++selections;
            eligible = lookup("Dome").has_value();
            return choice;
        };
        // Swallows the presses on the picture windows, so these tests do not write to the pointing
        // channel that other processes may read.
        options.pointing = [](const SPointingPress&) {};
        calibration = PlugCalibration(window, *devices, nullptr, options);
        EXPECT_TRUE(window.Create());
        return window;
    }

    // Puts the dome into the device list as if a server at the loopback address had announced it;
    // no connection is made. The port and address are stored in network byte order, as sockaddr_in
    // requires. Index 0 confirms that it is the first device known.
    void AnnounceDome(CTolvaneCliDlg& window)
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(2221);
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::vector<Qvn2Device> list = {{"Dome", (9 + 1) * 256 + 3}};
        window.MergeDeviceList(nullptr, from, "id1", "PC", list);
        ASSERT_EQ(devices->Control().FindDevice("Dome"), 0);
    }

    // Qt carries out deleteLater() from a running event loop, and these tests do not run one.
    // Sending the deferred deletions by hand is what makes the wizard's windows go away, so call
    // this before checking that they are gone.
    void DropDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The dome's index, the camera's index and the control type, in that order. Type 1 is the
    // value that ends up in the camera's controlType.
    std::optional<SCalibrationChoice> choice = SCalibrationChoice{0, 0, 1};
    int selections = 0;
    bool eligible = false;
    std::unique_ptr<CMainWndDevices> devices;
    std::unique_ptr<CMainWndCalibration> calibration;
};

TEST_F(CalibrationWizardTest, CancelledSelectionKeepsTheDomesReturningHome)
{
    CTolvaneCliDlg& window = Start();
    choice = std::nullopt;
    // The timer that sends the domes home must be running before the command, or its later
    // presence would not show that a cancelled selection left it alone.
    ASSERT_TRUE(window.Timers().IsSet(kTimerReturnHome));
    EXPECT_TRUE(window.OnCommand(ID_CALIBRATION));
    EXPECT_EQ(selections, 1);
    EXPECT_FALSE(calibration->Step());
    EXPECT_TRUE(window.Timers().IsSet(kTimerReturnHome));
    EXPECT_EQ(window.Timers().PeriodMs(kTimerReturnHome), 1000);
    EXPECT_FALSE(window.Timers().IsSet(kTimerCalibration));
    // The hash function may be absent or may return nothing; either way movement frames carry no
    // calibration hash. Testing the function first avoids calling an empty one.
    EXPECT_FALSE(devices->calibrationHash && devices->calibrationHash());
    EXPECT_EQ(window.Settings().vesk.cams[0].controlling[0].controlType, 0);
}

TEST_F(CalibrationWizardTest, WizardTakesTheWindowAndCancelGivesItBackStoringNothing)
{
    CTolvaneCliDlg& window = Start();
    AnnounceDome(window);
    // Without the window forms the wizard hides the device list and sizes the window itself.
    window.Hooks().ApplyWindowOptions = nullptr;
    window.Hooks().RelayoutKeepingPad = nullptr;
    window.show();
    // Taken after show(), when the window has its real size; the widening and the return to the
    // old size are both measured against it.
    const QRect before = window.geometry();
    EXPECT_TRUE(window.OnCommand(ID_CALIBRATION));
    EXPECT_TRUE(eligible);
    CCalibrationStep* step = calibration->Step();
    ASSERT_TRUE(step);
    EXPECT_EQ(window.Settings().vesk.cams[0].controlling[0].controlType, 1);
    ASSERT_TRUE(calibration->Panel());
    EXPECT_TRUE(calibration->Panel()->isVisible());
    EXPECT_EQ(calibration->Panel()->Text()->text(), kCalibrationInstruction);
    EXPECT_FALSE(calibration->Panel()->BackButton()->isEnabled());
    EXPECT_EQ(calibration->Panel()->NextButton()->text(), "Farther");
    EXPECT_GT(window.width(), before.width()) << "widened by the wizard's controls";
    ASSERT_TRUE(calibration->DomeFrame());
    ASSERT_TRUE(calibration->MonitorFrame());
    ASSERT_TRUE(calibration->GridWindow());
    EXPECT_EQ(calibration->DomeFrame()->windowTitle(), "Gate");
    EXPECT_EQ(calibration->MonitorFrame()->windowTitle(), "Yard");
    EXPECT_EQ(calibration->GridWindow()->windowTitle(), "Grid");
    EXPECT_EQ(calibration->DomeFrame()->Video().Moniker(), "mk-dome");
    EXPECT_EQ(calibration->MonitorFrame()->Video().Moniker(), "mk-yard");
    EXPECT_FLOAT_EQ(calibration->MonitorFrame()->Video().CrossX(), 0.05f) << "the cross on point 0";
    // The three windows from the screen's available width W: (0, 0, W/2, 3W/8) and beside it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The platform may shift a window by its frame's few pixels.
    auto near = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 8; };
    EXPECT_TRUE(near(calibration->DomeFrame()->pos(), area.topLeft()));
    EXPECT_TRUE(near(calibration->MonitorFrame()->pos(), area.topLeft() + QPoint(area.width() / 2, 0)));
    EXPECT_TRUE(near(calibration->GridWindow()->pos(), area.topLeft() + QPoint(0, area.width() / 2 * 3 / 4)));
    EXPECT_EQ(calibration->GridWindow()->size(), QSize(area.width() / 4, area.width() * 3 / 16));
    // The wizard changes the live settings themselves, so they must be put back before anything is
    // saved, or the file would keep the wizard's look.
    EXPECT_EQ(window.Settings().caption, 1);
    EXPECT_EQ(window.Settings().deviceList, 0);
    EXPECT_EQ(window.Settings().showToolbar, 0);
    EXPECT_TRUE(window.DeviceCombo()->isHidden());
    EXPECT_EQ(window.Timers().PeriodMs(kTimerCalibration), 2000);
    EXPECT_EQ(window.Timers().PeriodMs(kTimerReturnHome), 1000);
    ASSERT_TRUE(devices->calibrationHash);
    EXPECT_EQ(devices->calibrationHash(), TrackingPasswordHash("domepass")) << "movement frames carry the dome's hash";
    GrabToFile(&window, "calibration_wizard");

    EXPECT_TRUE(window.OnCommand(ID_CALIBRATION));
    EXPECT_EQ(selections, 1) << "one calibration at a time";

    calibration->Panel()->NextButton()->click();
    EXPECT_TRUE(step->Waiting());
    // The reply enters through the device part, not through the step, so this also checks that the
    // calibration is connected to the dome's positions.
    devices->OnDomePosition("next", 12.0f, 3.0f, 1.0f, 0);
    EXPECT_EQ(step->Index(), 1);
    // The step ends inside the click, but the panel and the frames are deleted later, because the
    // click is still being handled by a button of that panel. That is why their pointers are
    // checked after DropDeferred().
    calibration->Panel()->CancelButton()->click();
    EXPECT_FALSE(calibration->Step());
    DropDeferred();
    EXPECT_FALSE(calibration->Panel());
    EXPECT_FALSE(calibration->DomeFrame());
    EXPECT_EQ(window.Settings().caption, 0);
    EXPECT_EQ(window.Settings().deviceList, 1);
    EXPECT_EQ(window.Settings().showToolbar, 1);
    EXPECT_FALSE(window.DeviceCombo()->isHidden());
    EXPECT_EQ(window.geometry().size(), before.size());
    EXPECT_FALSE(window.Timers().IsSet(kTimerCalibration));
    EXPECT_FALSE(devices->calibrationHash());
    // The one point taken before the cancel must be lost in both places: first the settings in
    // memory are checked, then those read back from the file.
    EXPECT_FALSE(window.Settings().vesk.cams[0].controlling[0].calibrationDone);
    EXPECT_FALSE(ReadSettings().vesk.cams[0].controlling[0].calibrationDone) << "nothing saved";
}

TEST_F(CalibrationWizardTest, TwentyFivePointsAndDoneSaveTheCalibration)
{
    CTolvaneCliDlg& window = Start();
    AnnounceDome(window);
    // Clears what the start of the window logged, so the next comparison sees just the hook calls
    // of the command. Tracking has to be off before the wizard changes the window.
    log.clear();
    ASSERT_TRUE(window.OnCommand(ID_CALIBRATION));
    EXPECT_EQ(log, (std::vector<std::string>{"DisableTracking", "ApplyWindowOptions"}));
    CCalibrationStep* step = calibration->Step();
    ASSERT_TRUE(step);
    // This pointer stays valid through the loop and the click on "Done", as the panel is deleted
    // no earlier than DropDeferred(). It must not be used after that.
    CCalibrationWizardPanel* panel = calibration->Panel();
    for (int i = 0; i < 25; ++i) {
        panel->NextButton()->click();
        EXPECT_FALSE(panel->NextButton()->isEnabled());
        EXPECT_FALSE(panel->BackButton()->isEnabled());
        if (i == 7) {
            // The reply to "next" is lost; timer 12's request after Farther completes it.
            m_clock.Advance(2000);
            window.Timers().ProcessDue();
            devices->OnDomePosition("timer", 10.0f + float(i), float(i), 1.0f, 0);
        } else {
            devices->OnDomePosition("next", 10.0f + float(i), float(i), 1.0f, 0);
        }
        ASSERT_EQ(step->Index(), i + 1);
        EXPECT_TRUE(panel->NextButton()->isEnabled());
    }
    EXPECT_EQ(panel->NextButton()->text(), "Done");
    log.clear();
    panel->NextButton()->click();
    EXPECT_EQ(log, (std::vector<std::string>{"ApplyWindowOptions", "RelayoutKeepingPad", "EnableConfiguredTracking"}))
        << "the window's look comes back, then the tracking";
    EXPECT_FALSE(calibration->Step());
    DropDeferred();
    // Reads the file again instead of the window's settings, to prove that "Done" saved the
    // points. Point 7 must hold 10 + 7 = 17, the value that came with the timer reply.
    const CClientSettings saved = ReadSettings();
    const SControllingCamera& camera = saved.vesk.cams[0].controlling[0];
    EXPECT_TRUE(camera.calibrationDone);
    EXPECT_EQ(camera.controlType, 1);
    ASSERT_EQ(camera.ptzByWide.panTilt.size(), 25u);
    EXPECT_FLOAT_EQ(camera.ptzByWide.panTilt[7].x, 17.0f);
    EXPECT_FLOAT_EQ(camera.ptzByWide.panTilt[24].y, 24.0f);
    EXPECT_EQ(saved.caption, 0) << "the window's own look is saved, not the wizard's";
    EXPECT_EQ(saved.deviceList, 1);
}

TEST_F(CalibrationWizardTest, MissingDeviceKeepsTheWizardOpenWithAMessage)
{
    // Created before the window so that the message opened by the click is caught; a real message
    // box would wait for an operator.
    PromptCatcher prompts;
    CTolvaneCliDlg& window = Start();
    ASSERT_TRUE(window.OnCommand(ID_CALIBRATION));
    EXPECT_FALSE(eligible);
    ASSERT_TRUE(calibration->Step());
    calibration->Panel()->NextButton()->click();
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_NE(prompts.Messages()[0].find("not available"), std::string::npos);
    EXPECT_TRUE(calibration->Step()) << "the operator may wait or cancel";
    EXPECT_TRUE(calibration->Panel()->NextButton()->isEnabled());
    EXPECT_FALSE(window.Settings().vesk.cams[0].controlling[0].calibrationDone);

    // The wizard opened without the device is used again here. Once the dome is announced, the
    // next press sends the request and its reply completes point 0.
    AnnounceDome(window);
    calibration->Panel()->NextButton()->click();
    devices->OnDomePosition("next", 1.0f, 2.0f, 1.0f, 0);
    EXPECT_EQ(calibration->Step()->Index(), 1);
}

TEST_F(CalibrationWizardTest, StoredCalibrationIsKeptOrErasedAsTheOperatorAnswers)
{
    // Each answer gets its own window, settings file and message catcher, so nothing from the
    // first round can reach the second.
    for (const int answer : {IDNO, IDYES}) {
        PromptCatcher prompts;
        prompts.answer = answer;
        CTolvaneCliDlg& window = Start(true);
        ASSERT_TRUE(window.OnCommand(ID_CALIBRATION));
        ASSERT_EQ(prompts.Messages(), std::vector<std::string>{"Erase previous calibration data?"});
        // The mask strips the icon and default-button bits, leaving the set of buttons to compare.
        EXPECT_EQ(prompts.requests[0].type & MB_TYPEMASK, MB_YESNO);
        ASSERT_TRUE(calibration->Step());
        // Point 0 of the stored net has the smallest pan and tilt, so it is drawn at the corner of
        // the plot, 10 pixels in from the left and the top. That pixel is coloured if the net was
        // kept and white if it was erased.
        const QImage plot = calibration->GridWindow()->Render(QSize(200, 150));
        const bool drawn = plot.pixel(10, 10) != QColor(Qt::white).rgb();
        EXPECT_EQ(drawn, answer == IDNO) << "No shows the stored net at once";
        EXPECT_EQ(calibration->Step()->PanTilt()[3].x == 3.0f, answer == IDNO);
        calibration->Panel()->CancelButton()->click();
        // Holds for both answers: "Yes" empties the points the step works on, while the camera's
        // stored calibration stays until "Done" replaces it.
        EXPECT_TRUE(window.Settings().vesk.cams[0].controlling[0].calibrationDone) << "Cancel keeps the stored one";
        DropDeferred();
        // The same order as in the fixture's destructor, with the window last, so that Start() can
        // build all three again in the next round.
        calibration.reset();
        devices.reset();
        m_window.reset();
    }
}

}   // namespace calibrationwizardtest
