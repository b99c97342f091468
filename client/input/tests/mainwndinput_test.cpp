// The input polling plugged into the main window offscreen, on the window's own timers
// and manual clock: the hooks open, poll and release the devices, and the key server's
// failure reaches the Messages window once.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/input/mainwndinput.h"
#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/msgdlg.h"
#include "platform/input/mousebuttons.h"
#include "platform/ui/qt/timerset.h"

namespace mainwndinputtest {

// A mouse whose reads are counted.
class CountingMouse final : public IInputDevice {
public:
    explicit CountingMouse(int& reads) : m_reads(reads) {}
    bool ReadEvents(std::vector<InputEvent>&) override
    {
        ++m_reads;
        return true;
    }
    bool Reacquire() override { return true; }
    std::vector<InputObject> Objects() const override { return {}; }
    std::optional<InputObject> ObjectAt(DWORD) const override { return std::nullopt; }
    std::optional<DWORD> CurrentValue(DWORD) const override { return std::nullopt; }

private:
    int& m_reads;
};

class InputPlug : public MainWndTest {};

TEST_F(InputPlug, HooksDriveThePollingOnTheWindowsTimers)
{
    CClientSettings settings;
    settings.nivoKeys.use = 1;
    settings.nivoKeys.pollPeriod = 0;   // held to 10 ms by the window
    settings.nivoKeys.keys = {{1, 0, SAction{}}};
    settings.mouse.local = 0;
    settings.mouse.buttons = {{14, SAction{}}};
    WriteSettings(settings);

    CTolvaneCliDlg& window = Window();
    CMainWndDevices devices(window, m_clock);
    CMainWndActions actions(window, devices);
    int reads = 0;
    SInputSources sources;
    sources.openMouse = [&reads] { return std::make_unique<CountingMouse>(reads); };
    std::unique_ptr<CMainWndInput> input = PlugInput(window, devices, actions, std::move(sources));
    ASSERT_TRUE(window.Create());

    EXPECT_TRUE(input->Poller().HasMouse());
    EXPECT_FALSE(input->Poller().HasJoystick());   // none configured
    EXPECT_EQ(window.Timers().PeriodMs(kTimerInput), 100);
    EXPECT_EQ(window.Timers().PeriodMs(kTimerKeyServer), 10);
    for (int step = 0; step < 30; ++step) {
        m_clock.Advance(10);
        window.Timers().ProcessDue();
    }
    EXPECT_EQ(reads, 3);
    QCoreApplication::processEvents();
    ASSERT_NE(window.Messages().Window(), nullptr);
    QListWidget* list = window.Messages().Window()->List();
    ASSERT_EQ(list->count(), 1);   // thirty ticks without a server: said once
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Unable to connect to universal NIVO key server"));

    CallHook(window.Hooks().ReleaseInputDevices);
    EXPECT_FALSE(input->Poller().HasMouse());
    EXPECT_FALSE(window.Timers().IsSet(kTimerInput));
    input.reset();
    EXPECT_FALSE(window.Hooks().PollInputDevices);
}

}   // namespace mainwndinputtest
