// The pad on the main window (offscreen, the built VeyCtl2 registered into a temporary
// registry) and the running program's window and frame on a manual clock.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/pad/mainwndpad.h"
#include "client/presets/mainwndprograms.h"
#include "client/presets/progrundlg.h"
#include "platform/base/clock.h"
#include "testsupport/offscreen.h"
#include "platform/ui/qt/timerset.h"

// The offscreen platform's font set-up keeps its fontconfig state until exit.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its exact name, hence the C linkage. Leaks with
    // libfontconfig.so in their stack are left out of the report.
    return "leak:libfontconfig.so\n";
}

namespace {

// Builds the window and its parts around one manual clock, so program steps run when a test calls
// Advance and not as real time passes.
class PadOnWindow : public OffscreenTest {
protected:
    void SetUp() override
    {
        const std::filesystem::path mh = std::filesystem::path(Temp().Path()) / "mh";
        std::filesystem::create_directories(mh);
        const std::string path = (mh / "VeyCtl2.so").string();
        std::filesystem::copy_file(VEYCTL2_COMPONENT_PATH, path);
        // RTLD_NOW resolves all symbols during the load, so a missing one fails at the assertion
        // below and not in the middle of a test.
        m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        // Registration comes before the pad is used, so EnsureCreated finds the class by its
        // ProgID and need not register the module itself.
        ASSERT_EQ(reg(), S_OK);

        SMainWndEnvironment environment;
        environment.clock = &m_clock;
        environment.programFolder = Temp().Path();
        environment.importRegistry = false;
        m_window = std::make_unique<CTolvaneCliDlg>(environment);
        m_devices = std::make_unique<CMainWndDevices>(*m_window, m_clock);
        m_actions = std::make_unique<CMainWndActions>(*m_window, *m_devices);
        m_programs = std::make_unique<CMainWndPrograms>(*m_window, *m_devices, *m_actions, m_clock);
        m_pad = std::make_unique<CMainWndPad>(*m_window, *m_devices, m_clock);
        m_programs->setPadFrame = [this](int frame, int sweep) { m_pad->SetFrameState(frame, sweep); };
        // Set after the parts are built, so these recorders stand in the hooks whatever was there
        // before, and button pushes end up in moves.
        m_window->Hooks().StartMove = [this](int code) { moves.push_back("push " + std::to_string(code)); };
        m_window->Hooks().StopMove = [this](int code) { moves.push_back("release " + std::to_string(code)); };
    }
    void TearDown() override
    {
        // Reverse order of construction: each part holds references to earlier ones, and the pad's
        // destructor still uses the device part and the window's hooks.
        m_pad.reset();
        m_programs.reset();
        m_actions.reset();
        m_devices.reset();
        m_window.reset();
    }

    // Advances in 10 ms steps, ticking the programs' due timers.
    void Advance(std::int64_t ms)
    {
        // Small steps let a timer that is started by another one fall due at its own time within
        // the same call. A span that is not a multiple of 10 is rounded up: 25 ms takes three
        // steps, 30 ms.
        for (std::int64_t passed = 0; passed < ms; passed += 10) {
            m_clock.Advance(10);
            if (m_programs)
                m_programs->Timers().ProcessDue();
        }
    }

    std::pair<int, int> Frame() { return {m_pad->Rotator().m_nFrameColor, m_pad->Rotator().m_nSweepColor}; }

    // Two preset steps of 3 and 2 seconds. The first names no device and so means the current one;
    // the second starts as a copy and then gets its own device, preset and duration.
    static SProgram TwoPresets(bool cycle)
    {
        SProgram program;
        program.name = "Round";
        program.cycle = cycle ? 1 : 0;
        SProgramCommand first;
        first.cmd = 0;
        first.nParam1 = 5;
        first.presetName = "Door";
        first.duration = 3;
        SProgramCommand second = first;
        second.device = "Yard by HOST";
        second.nParam1 = 7;
        second.presetName.clear();
        second.duration = 2;
        program.commands = {first, second};
        return program;
    }

    void* m_module = nullptr;
    ManualClock m_clock;
    std::unique_ptr<CTolvaneCliDlg> m_window;
    std::unique_ptr<CMainWndDevices> m_devices;
    std::unique_ptr<CMainWndActions> m_actions;
    std::unique_ptr<CMainWndPrograms> m_programs;
    std::unique_ptr<CMainWndPad> m_pad;
    std::vector<std::string> moves;
};

TEST_F(PadOnWindow, ControlSitsInThePadHostAndServesTheDevicePart)
{
    ASSERT_TRUE(m_pad->EnsureCreated());
    EXPECT_EQ(m_devices->Pad(), m_pad.get());
    QWidget* pad = m_pad->Rotator().Widget();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->parentWidget(), m_window->PadHost());
    EXPECT_EQ(pad->size(), QSize(120, 120));

    // Power and enabling through the device part's interface.
    m_pad->SetPowerOn(false);
    EXPECT_FALSE(m_pad->PowerOn());
    m_pad->SetPowerOn(true);
    EXPECT_TRUE(m_pad->PowerOn());
    m_pad->Enable(false);
    // Qt reports a widget as disabled when its parent is, and Enable switches both the host and
    // the control.
    EXPECT_FALSE(pad->isEnabled());
    m_pad->Enable(true);
    EXPECT_TRUE(pad->isEnabled());

    // The pad's pushes reach the window's moves.
    m_pad->Rotator().SetPushedBtn(3);
    m_pad->ReleaseButton();
    EXPECT_EQ(moves, (std::vector<std::string>{"push 3", "release 3"}));

    // The window's hooks: the virtual joystick's dot follows the setting, the idle picture
    // comes and goes, camera-menu mode shows its frame.
    m_window->Settings().virtualJoystick.use = 1;
    // Changing the setting has no effect on the pad by itself; the hook is what copies it over.
    CallHook(m_window->Hooks().CopyVirtualJoystickUse);
    EXPECT_TRUE(m_pad->Rotator().m_bCentreDot);
    CallHook(m_window->Hooks().MarkPadIdle);
    EXPECT_TRUE(m_pad->Rotator().m_bIdlePicture);
    CallHook(m_window->Hooks().ClearPadIdle);
    EXPECT_FALSE(m_pad->Rotator().m_bIdlePicture);
    m_pad->SetCameraMenuLook(true);
    EXPECT_EQ(Frame(), std::make_pair(2, 2));
    m_pad->SetCameraMenuLook(false);
    EXPECT_EQ(Frame(), std::make_pair(0, 0));

    m_pad.reset();
    EXPECT_EQ(m_devices->Pad(), nullptr);
    // An empty hook converts to false, which shows that the destructor took its lambda out.
    EXPECT_FALSE(m_window->Hooks().RedrawPad);
}

TEST_F(PadOnWindow, RunningProgramShowsItsWindowAndTheRedFrame)
{
    m_programs->RunProgram(TwoPresets(false));
    CProgRunDlg* window = m_programs->ProgressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());   // shown only when the operator asks
    EXPECT_EQ(Frame(), std::make_pair(1, 1));
    EXPECT_TRUE(window->windowTitle().endsWith(" - Round"));
    QTreeWidget* list = window->List();
    // One row for each command; a program that does not cycle gets no extra loop row.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(3), "Status");
    EXPECT_EQ(list->topLevelItem(0)->text(0), "<Current device>");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Preset 5 (Door)");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "3");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Yard by HOST");

    // The first step starts after a second; its device is missing, so it says so and lasts
    // its duration.
    Advance(1000);
    // No device has been set up in this fixture, so even the current device is missing.
    EXPECT_EQ(list->topLevelItem(0)->text(3), "Device is not found");
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));

    m_programs->ShowProgressWindow();
    EXPECT_TRUE(window->isVisible());
    // Pictures are saved just when the variable is set; the checks do not depend on them.
    if (const char* dir = std::getenv("PTZ_SCREENSHOT_DIR")) {
        window->grab().save(QString::fromUtf8(dir) + "/progrundlg.png");
        m_pad->Rotator().Widget()->grab().save(QString::fromUtf8(dir) + "/padframe.png");
    }
    static_cast<QPushButton*>(window->Control(IDC_PROGRUN_CLOSE))->click();
    EXPECT_FALSE(window->isVisible());
    // Closing the window hides it, and the program behind it runs on.
    EXPECT_NE(m_programs->Runner(), nullptr);

    // Past the last step a program that does not cycle stops itself: window and frame go.
    Advance(3000 + 2000);
    // The first step began at 1000 ms and lasts 3 seconds, to 4000; the second lasts 2 seconds, to
    // 6000. The 5000 ms advance ends exactly there.
    EXPECT_EQ(m_programs->Runner(), nullptr);
    EXPECT_EQ(m_programs->ProgressWindow(), nullptr);
    EXPECT_EQ(Frame(), std::make_pair(0, 0));
}

TEST_F(PadOnWindow, StopInTheWindowEndsTheProgramAndTheLoopRowShows)
{
    m_programs->RunProgram(TwoPresets(true));
    CProgRunDlg* window = m_programs->ProgressWindow();
    ASSERT_NE(window, nullptr);
    // Two commands and the loop row that a cycling program adds.
    ASSERT_EQ(window->List()->topLevelItemCount(), 3);
    EXPECT_EQ(window->List()->topLevelItem(2)->text(0), "<Loop>");
    m_programs->ShowProgressWindow();
    static_cast<QPushButton*>(window->Control(IDC_PROGRUN_STOP))->click();
    EXPECT_NE(m_programs->Runner(), nullptr);   // the stop leaves the click first
    // Runs the stop that the click left pending. It destroys the window, which must not happen
    // while its own button is still handling the click.
    QApplication::processEvents();
    EXPECT_EQ(m_programs->Runner(), nullptr);
    EXPECT_EQ(m_programs->ProgressWindow(), nullptr);
    EXPECT_EQ(Frame(), std::make_pair(0, 0));

    // A new program replaces a running one: one window at a time.
    m_programs->RunProgram(TwoPresets(true));
    CProgRunDlg* first = m_programs->ProgressWindow();
    // The QPointer turns null when the window is deleted. Comparing addresses would not prove
    // that, since the new window could be given the same one.
    QPointer<CProgRunDlg> watch(first);
    m_programs->RunProgram(TwoPresets(false));
    EXPECT_TRUE(watch.isNull());
    EXPECT_NE(m_programs->ProgressWindow(), nullptr);
    // Ending the old program must not clear the frame that now belongs to the new one.
    EXPECT_EQ(Frame(), std::make_pair(1, 1));
}

}  // namespace
