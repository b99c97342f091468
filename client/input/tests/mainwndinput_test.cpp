// The input polling plugged into the main window offscreen, on the window's own timers
// and manual clock: the hooks open, poll and release the devices, and the key server's
// failure reaches the Messages window once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/hostlink/hostlink.h"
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

// A mouse that hands out the button events queued by the test.
class ScriptedMouse final : public IInputDevice {
public:
    explicit ScriptedMouse(std::vector<InputEvent>& queue) : m_queue(queue) {}
    bool ReadEvents(std::vector<InputEvent>& events) override
    {
        events = std::exchange(m_queue, {});
        return true;
    }
    bool Reacquire() override { return true; }
    std::vector<InputObject> Objects() const override { return {}; }
    std::optional<InputObject> ObjectAt(DWORD) const override { return std::nullopt; }
    std::optional<DWORD> CurrentValue(DWORD) const override { return std::nullopt; }

private:
    std::vector<InputEvent>& m_queue;
};

// With `local` set, a bound mouse button acts in another program's window only while the
// host link's pointing hook steers a camera from a host window: the input part reads the
// link's own state.
TEST_F(InputPlug, BoundMouseButtonsActWhilePointingSteers)
{
    CClientSettings settings;
    settings.mouse.buttons = {{14, SAction{ActionRunProgram, 0, "Tour"}}};
    SProgram tour;
    tour.name = "Tour";
    settings.programs.programs = {tour};
    settings.hostLink.use = 0;
    settings.hostLink.cams = {SMhCam{"Cam 1", "ComMoniker:cam1", "Gate"}};
    WriteSettings(settings);

    CTolvaneCliDlg& window = Window();
    CMainWndDevices devices(window, m_clock);
    CMainWndActions actions(window, devices);
    std::vector<InputEvent> queue;
    SInputSources sources;
    sources.openMouse = [&queue] { return std::make_unique<ScriptedMouse>(queue); };
    std::unique_ptr<CMainWndInput> input = PlugInput(window, devices, actions, std::move(sources));
    SimForeignWindows windows;
    windows.Add(77, QRect(100, 100, 640, 480));
    SimPointerFollower follower;
    SHostLinkEnvironment environment;
    environment.windows = &windows;
    environment.follower = &follower;
    environment.altHeld = [] { return false; };
    environment.channel = "vesk-input-test";
    std::unique_ptr<CHostLink> link = PlugHostLink(window, devices.Control(), environment);
    input->pointingSteers = PointingSteersOf(*link);
    ASSERT_TRUE(window.Create());
    ASSERT_NE(QApplication::activeWindow(), &window);   // another program has the focus
    sockaddr_in from{};
    from.sin_family = AF_INET;
    devices.Control().MergeDeviceList(nullptr, from, "id1", "PC1", {Qvn2Device{"Gate", 13 * 256 + 259}});

    // A press or release in the host window of the associated camera, as the reader hands it.
    const auto record = [&](std::uint32_t message) {
        SMailslotRecord r;
        r.message = message;
        r.lParam = MakeRecordLParam(320, 240);
        r.right = 640;
        r.bottom = 480;
        r.SetMoniker("ComMoniker:cam1");
        r.SetName("Cam 1");
        r.window = 77;
        const auto bytes = WriteMailslotRecord(r);
        link->OnMailslotRecord(bytes.data(), bytes.size());
        QCoreApplication::processEvents();
    };

    const struct {
        const char* name;
        BOOL local;
        bool pressInHostWindow;   // the hook follows a press in the host window
        bool acts;
    } cases[] = {
        {"local, not steering", 1, false, false},
        {"local, steering", 1, true, true},
        {"local, the press released", 1, false, false},
        {"not local", 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.Settings().mouse.local = c.local;
        record(c.pressInHostWindow ? kMsgButtonDown : kMsgButtonUp);
        ASSERT_EQ(link->HookState().active, c.pressInHostWindow);
        EXPECT_EQ(PointingSteersOf(*link)(), c.pressInHostWindow);
        log.clear();
        queue = {InputEvent{14, 0x80}};
        input->Poller().PollInputDevices();
        const bool ran = std::find(log.begin(), log.end(), "RunProgram:Tour") != log.end();
        EXPECT_EQ(ran, c.acts);
    }

    // The link gone, its state reads as not steering.
    const std::function<bool()> steers = PointingSteersOf(*link);
    input->pointingSteers = nullptr;
    link.reset();
    EXPECT_FALSE(steers());
}

}   // namespace mainwndinputtest
