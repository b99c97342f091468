// The tracking setup plugged into the main window offscreen: the settings command runs
// the options sheet on a copy, and the dome editor's position receiver sits in the device
// part's chain only while the editor is open.
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/tracking/control/mainwndtracking.h"
#include "client/tracking/setup/mainwndtrackingsetup.h"
#include "client/tracking/setup/tests/vesksetuptesting.h"
#include "client/tracking/setup/veskmaskptzdlg.h"
#include "client/tracking/setup/veskoptionssheet.h"
#include "client/tracking/setup/veskresources.h"

namespace trackingsetupwindowtest {

// Camera source that delivers nothing: AddSink ignores its arguments and answers with rising
// handles from 1, so RemoveSink has nothing to undo.
class NoCameras final : public ITrackingCameras {
public:
    SinkHandle AddSink(const std::string&, const std::string&, const std::string&, DWORD, CSampleSink*, int, int,
                       int) override
    {
        return ++next;
    }
    void RemoveSink(SinkHandle) override {}
    SinkHandle next = 0;
};

class TrackingSetupWindowTest : public MainWndTest {
protected:
    // Takes the parts down in the reverse of the order Start built them. The setup was given
    // tracking and devices, and tracking was given devices, actions and the address of cameras, so
    // each part goes before what it was handed. All of this runs before the MainWndTest
    // destructor.
    ~TrackingSetupWindowTest() override
    {
        setup.reset();
        tracking.reset();
        actions.reset();
        devices.reset();
    }

    // Writes the settings before asking for the window, then plugs devices, actions, tracking and
    // setup in that order, as each takes the ones before it, and creates the window last. The
    // tests rely on the one dome and the 600 second timeout written here.
    CTolvaneCliDlg& Start()
    {
        CClientSettings settings;
        settings.net.bindings.clear();
        SControlledCamera dome;
        dome.device = "Dome";
        dome.mk = "mk";
        settings.vesk.cams = {dome};
        settings.vesk.expTimeoutSec = 600;
        WriteSettings(settings);
        CTolvaneCliDlg& window = Window();
        devices = std::make_unique<CMainWndDevices>(window, m_clock);
        actions = std::make_unique<CMainWndActions>(window, *devices);
        STrackingPlugOptions options;
        options.clock = &m_clock;
        options.cameras = &cameras;
        tracking = PlugTracking(window, *devices, *actions, options);
        setup = PlugTrackingSetup(window, *devices, *tracking);
        EXPECT_TRUE(window.Create());
        return window;
    }

    NoCameras cameras;
    std::unique_ptr<CMainWndDevices> devices;
    std::unique_ptr<CMainWndActions> actions;
    std::unique_ptr<CMainWndTracking> tracking;
    std::unique_ptr<CMainWndTrackingSetup> setup;
};

TEST_F(TrackingSetupWindowTest, SettingsCommandRunsTheSheetOnACopy)
{
    CTolvaneCliDlg& window = Start();
    window.State().adminMode = true;
    // The handler has to be registered before the command: the sheet is modal, so OnCommand
    // returns only after the handler has closed it.
    WhenModal<CVeskOptionsSheet>([](CVeskOptionsSheet* sheet) {
        EXPECT_EQ(sheet->Page()->List()->topLevelItemCount(), 1);
        Ctl<QLineEdit>(sheet->AutoPage(), IDC_VESK_EXP_TIMEOUT)->setText("90");
        sheet->reject();
    });
    EXPECT_TRUE(tracking->OnCommand(kCmdTrackingSettings));
    // The rejected 90 must not have reached the window's settings, so the old 600 still stands.
    EXPECT_EQ(window.Settings().vesk.expTimeoutSec, 600);

    WhenModal<CVeskOptionsSheet>([](CVeskOptionsSheet* sheet) {
        Ctl<QLineEdit>(sheet->AutoPage(), IDC_VESK_EXP_TIMEOUT)->setText("90");
        sheet->accept();
    });
    EXPECT_TRUE(tracking->OnCommand(kCmdTrackingSettings));
    EXPECT_EQ(window.Settings().vesk.expTimeoutSec, 90);
    // Accepting also has to write the file, not just change the settings in memory.
    EXPECT_EQ(ReadSettings().vesk.expTimeoutSec, 90);
}

TEST_F(TrackingSetupWindowTest, DomeEditorReceivesPositionsWhileOpenOnly)
{
    Start();
    int before = 0;
    // A receiver plugged before the setup keeps its replies throughout.
    auto previous = devices->positionSink;
    // Counts each reply and passes it on to the sink that was there before.
    devices->positionSink = [&before, previous](const std::string& tag, float pan, float tilt, float zoom, int status) {
        ++before;
        if (previous)
            previous(tag, pan, tilt, zoom, status);
    };
    SControlledCamera dome;
    dome.device = "Dome";
    CVeskMaskPTZDlg editor(*setup, dome, &*m_window);
    WhenModal<CVeskWaitDlg>([&](CVeskWaitDlg*) {
        EXPECT_TRUE(setup->HasPositionReceiver());
        devices->positionSink("Dome", 42, 7, 2, 0);   // closes the first wait
        WhenModal<CVeskMaskPTZDlg>([&](CVeskMaskPTZDlg* open) {
            EXPECT_DOUBLE_EQ(open->Picture()->View().pan, 42);
            Ctl<QPushButton>(open, IDC_VESK_CANCEL)->click();
        });
    });
    EXPECT_EQ(editor.exec(), QDialog::Rejected);
    EXPECT_FALSE(setup->HasPositionReceiver());
    EXPECT_EQ(before, 1);
    // With the editor closed, the reply still reaches the counting sink, but the picture keeps pan
    // 42 instead of taking 50.
    devices->positionSink("Dome", 50, 7, 2, 0);
    EXPECT_EQ(before, 2);
    EXPECT_DOUBLE_EQ(editor.Picture()->View().pan, 42);
}

}   // namespace trackingsetupwindowtest
