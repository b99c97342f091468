// The host link in one process: records written to the real "vesk" channel reach the
// command on the GUI thread, which steers the associated device (selection, cover, hook,
// moves at the hit test's speeds, the turn when the pointer crosses into another cell, the
// stop at the release), sends the point frame with Alt, runs the wheel action, and ignores
// what it must ignore.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <string>
#include <vector>

#include "client/devices/devicecontrol.h"
#include "client/devices/devicelist.h"
#include "client/hostlink/hostlink.h"
#include "client/hostlink/marnholtpage.h"
#include "client/hostlink/mhcoverwnd.h"
#include "client/hostlink/tests/hostrecordtesting.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "platform/base/clock.h"
#include "platform/ipc/datagramchannel.h"
#include "testsupport/offscreen.h"
#include "testsupport/scopedenv.h"
#include "tools/hostrecord/args.h"

namespace {

// Keeps a fixed device list and notes each selection and text in the log it shares with the
// fixture. Window and log are held by reference, so both must outlive the link that owns this
// object.
class FakeHostLinkDevices final : public IHostLinkDevices {
public:
    FakeHostLinkDevices(CTolvaneCliDlg& window, std::vector<std::string>& log) : m_window(window), m_log(log)
    {
        // "Gate" stands at 0 and 2, so the two search directions give different results: from the
        // end it is 2, from the front it would be 0. That is why the tests expect "select 2".
        for (const char* name : {"Gate", "Dome", "Gate"}) {
            SDeviceEntry e;
            e.name = name;
            m_devices.push_back(e);
        }
    }
    const std::vector<SDeviceEntry>& Devices() const override { return m_devices; }
    // The last of that name, as the device control's rule finds among devices of one kind.
    int FindDevice(const std::string& name) const override
    {
        // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0
        // without wrapping, and an empty list goes straight to -1.
        for (std::size_t i = m_devices.size(); i-- > 0;)
            if (m_devices[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
    void SelectDevice(int index) override
    {
        // The selection is stored in the window state as well as logged, so the state names the
        // same device as the log.
        m_window.State().currentDevice = index;
        m_log.push_back("select " + std::to_string(index));
    }
    void SendText(const std::string& text, int index) override
    {
        m_log.push_back("text " + std::to_string(index) + " " + text);
    }

private:
    CTolvaneCliDlg& m_window;
    std::vector<std::string>& m_log;
    std::vector<SDeviceEntry> m_devices;
};

// Joins a real window and link to a simulated host window, pointer follower and clock. The
// callbacks and the fake devices write to one log, so a test can check the order of effects across
// them.
class HostLinkTest : public OffscreenTest {
protected:
    // The variable is set in the initialiser list, so it already holds when the body builds the
    // window and starts the reader.
    HostLinkTest() : m_runtime("QV_RUNTIME_DIR", Temp().Path())
    {
        SMainWndEnvironment environment;
        environment.clock = &clock;
        environment.programFolder = Temp().Path();
        window = std::make_unique<CTolvaneCliDlg>(environment);
        // The one association: records with this moniker steer "Gate", and other monikers find no
        // device here.
        window->Settings().hostLink.cams = {SMhCam{"Cam 1", "ComMoniker:cam1", "Gate"}};
        SMainWndHooks& hooks = window->Hooks();
        // The device side of the pad's push and release, as the device control does it.
        hooks.StartMove = [this](int code) {
            // The state is read after the link has filled it in: with the override set the entry
            // carries the pan and tilt speeds, as in "start 7 at 88/50", otherwise it ends in
            // "keyboard".
            const SMainWndState& s = window->State();
            window->State().heldKeyBits |= static_cast<unsigned>(DirectionBits(code));
            log.push_back("start " + std::to_string(code) +
                          (s.speedOverride ? " at " + std::to_string(s.overridePanSpeed) + "/" +
                                                 std::to_string(s.overrideTiltSpeed)
                                           : std::string(" keyboard")));
        };
        hooks.StopMove = [this](int code) {
            // Code 0 releases whatever is held. Any other code clears only its own bits, so "stop
            // 3" does not end a move that was started with 7.
            const unsigned bits = code == 0 ? window->State().heldKeyBits : static_cast<unsigned>(DirectionBits(code));
            window->State().heldKeyBits &= ~bits;
            log.push_back("stop " + std::to_string(code));
        };
        hooks.ShowNonLayeredOnTop = [this] { log.push_back("opaque on top"); };
        // Records carry points relative to this window, while the follower reports screen
        // positions. Point (630, 240) of a record is therefore (730, 340) for the follower.
        windows.Add(77, QRect(100, 100, 640, 480));
        SHostLinkEnvironment env;
        env.windows = &windows;
        env.follower = &follower;
        // Reads the member at each call, so a test can switch Alt on after the link has been
        // built.
        env.altHeld = [this] { return alt; };
        env.showPadButton = [this](int code) { log.push_back("pad " + std::to_string(code)); };
        env.wheel = [this](bool down) { log.push_back(down ? "wheel down" : "wheel up"); };
        env.showOnTop = [this] { log.push_back("on top"); };
        link = std::make_unique<CHostLink>(*window, std::make_unique<FakeHostLinkDevices>(*window, log), env);
        // These two hooks look up the link member when they run, so they also reach a link that a
        // test has put in place of the first.
        hooks.CoverTimeout = [this] { link->DestroyCoverWindow(); };
        hooks.PointingTimeout = [this] { link->PointingTimeout(); };
        // Comes last, so the hooks and the environment are in place before a record can be
        // handled.
        link->StartMailslotReader();
    }
    ~HostLinkTest() override
    {
        // The link was built on the window, so it goes first. Both are reset here because
        // m_runtime is declared after them and would otherwise be destroyed while they still
        // exist.
        link.reset();
        window.reset();
    }

    // Builds a record as window 77 would send it, with a matching 640 by 480 size. It sets no
    // wParam, so wheel tests add the delta themselves.
    static SMailslotRecord Record(std::uint32_t message, int x, int y, const char* mk = "ComMoniker:cam1")
    {
        SMailslotRecord r;
        r.message = message;
        r.lParam = MakeRecordLParam(x, y);
        r.right = 640;
        r.bottom = 480;
        r.SetMoniker(mk);
        r.SetName("Cam 1");
        r.window = 77;
        return r;
    }

    // Writes the datagram and waits until the command ran (a marker datagram follows it:
    // records are handled in order).
    void Write(std::span<const std::uint8_t> bytes)
    {
        ASSERT_TRUE(SendDatagram("vesk", bytes));
        // The number makes each name new. With a repeated name the wait below could end on an
        // older marker, before the datagram under test was handled. No camera has such a moniker,
        // so a marker leaves the log alone.
        const std::string name = "marker " + std::to_string(++m_markers);
        SMailslotRecord marker = Record(kMsgMouseMove, 0, 0, name.c_str());
        const auto m = WriteMailslotRecord(marker);
        ASSERT_TRUE(SendDatagram("vesk", m));
        // Uses real time, because the fixture's manual clock moves only when a test advances it.
        // Events are processed inside the loop since the command runs on this thread.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (link->LastRecordMoniker() != name) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the record never arrived";
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    void Write(const SMailslotRecord& record)
    {
        const auto bytes = WriteMailslotRecord(record);
        Write(bytes);
    }
    // Empties the log while returning it, so each expectation covers just what happened since the
    // previous call.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    ManualClock clock;
    SimForeignWindows windows;
    SimPointerFollower follower;
    bool alt = false;
    std::vector<std::string> log;
    std::unique_ptr<CTolvaneCliDlg> window;
    std::unique_ptr<CHostLink> link;

private:
    ScopedEnv m_runtime;
    int m_markers = 0;
};

using Log = std::vector<std::string>;

TEST_F(HostLinkTest, PressSteersTheAssociatedDeviceTurnsAndStops)
{
    ASSERT_TRUE(link->OwnsChannel());
    // A centre press: selected, all areas shown, no direction at speeds 50.
    Write(Record(kMsgButtonDown, 320, 240));
    EXPECT_EQ(Take(), (Log{"select 2", "pad 0"}));
    ASSERT_TRUE(link->Cover());
    // The centre is zone -1 for the cover but area 0 for the hook state and the pad.
    EXPECT_EQ(link->Cover()->zone, -1);
    EXPECT_EQ(link->Cover()->geometry(), QRect(100, 100, 640, 480));
    EXPECT_TRUE(link->HookState().active);
    EXPECT_EQ(link->HookState().lastArea, 0);
    EXPECT_EQ(link->HookState().panSpeed, 50);
    EXPECT_TRUE(follower.Following());
    EXPECT_TRUE(window->Timers().IsSet(kTimerCover));

    // A press in the left cell moves left at the hit test's speed.
    Write(Record(kMsgButtonDown, 10, 240));
    // The point is 310 pixels left of the centre at 320 and level with it vertically, so only the
    // pan speed differs from 50. Point 630 lies equally far to the right and gives 88 again.
    EXPECT_EQ(Take(), (Log{"select 2", "pad 7", "start 7 at 88/50"}));
    // The pointer crosses into the right cell: the move turns (a new cover for the area).
    follower.Move(QPoint(100 + 630, 100 + 240));
    EXPECT_EQ(Take(), (Log{"pad 3", "start 3 at 88/50"}));
    EXPECT_EQ(link->Cover()->zone, 3);
    // The StartMove hook only adds bits and the log shows no stop, so this equality means the turn
    // itself cleared the bits of 7.
    EXPECT_EQ(window->State().heldKeyBits, static_cast<unsigned>(DirectionBits(3)));
    // The release stops it; the hook stays for the hide rules.
    Write(Record(kMsgButtonUp, 630, 240));
    // The release lies in the cell being held, so "stop 3" clears all bits and no "stop 0" has to
    // follow.
    EXPECT_EQ(Take(), (Log{"select 2", "pad 0", "stop 3"}));
    EXPECT_EQ(window->State().heldKeyBits, 0U);
    EXPECT_FALSE(window->State().speedOverride);
    EXPECT_FALSE(link->HookState().active);
    EXPECT_TRUE(link->HookState().installed);

    // Timer 8 takes the cover away.
    clock.Advance(300);
    // Advancing the clock fires nothing by itself. ProcessDue runs the timer, whose CoverTimeout
    // hook destroys the cover.
    window->Timers().ProcessDue();
    EXPECT_FALSE(link->Cover());
    // The host window goes: the next move removes the hook.
    windows.Remove(77);
    follower.Move(QPoint(5, 5));
    // This entry comes from the window's ShowNonLayeredOnTop hook; the showOnTop callback of the
    // environment would have logged "on top".
    EXPECT_EQ(Take(), (Log{"opaque on top"}));
    EXPECT_FALSE(link->HookState().installed);
    EXPECT_FALSE(follower.Following());
}

TEST_F(HostLinkTest, ReleaseOutsideTheHeldCellStillStopsWithoutTheFollower)
{
    Write(Record(kMsgButtonDown, 10, 240));
    Take();
    follower.Stop();   // a display without a follower
    Write(Record(kMsgButtonUp, 630, 240));
    // Without the follower the link never saw the pointer leave the left cell, so 7 is still held.
    // The release point belongs to cell 3, whose stop leaves the bits of 7, and "stop 0" then
    // clears them.
    EXPECT_EQ(Take(), (Log{"select 2", "pad 0", "stop 3", "stop 0"}));
    EXPECT_EQ(window->State().heldKeyBits, 0U);
}

TEST_F(HostLinkTest, AltPointsInPercentAndInstallsNoHook)
{
    alt = true;
    Write(Record(kMsgButtonDown, 160, 360));
    // 160 of 640 is 25 percent and 360 of 480 is 75 percent. The text has the command, the device
    // name and both percentages on lines of their own, and no pad or start entry appears.
    EXPECT_EQ(Take(), (Log{"select 2", "text 2 point\nGate\n25\n75"}));
    EXPECT_FALSE(link->HookState().installed);
    EXPECT_FALSE(link->Cover());
    EXPECT_FALSE(follower.Following());
}

TEST_F(HostLinkTest, WheelFlashAndIgnoredRecords)
{
    SMailslotRecord wheel = Record(kMsgWheel, 1, 1);
    // The wheel delta sits in the upper 16 bits. -120 is 0xFFFFFF88 as unsigned, and shifted it
    // becomes 0xFF880000, which is negative when read as signed and so means down.
    wheel.wParam = static_cast<std::uint32_t>(-120) << 16;
    Write(wheel);
    EXPECT_EQ(Take(), (Log{"select 2", "wheel down"}));
    wheel.wParam = 120U << 16;
    Write(wheel);
    EXPECT_EQ(Take(), (Log{"select 2", "wheel up"}));

    // With flash clear the cover is only removed.
    Write(Record(kMsgButtonDown, 320, 240));
    ASSERT_TRUE(link->Cover());
    window->Settings().hostLink.flash = 0;
    link->ShowCoverWindow(77, 3);
    EXPECT_FALSE(link->Cover());
    // Drops the entries of the centre press, so that the check after the ignored records starts
    // from an empty log.
    Take();

    // Another camera, another magic, 330 bytes, an empty rectangle, an oversize datagram.
    Write(Record(kMsgButtonDown, 320, 240, "ComMoniker:other"));
    auto bytes = WriteMailslotRecord(Record(kMsgButtonDown, 320, 240));
    std::vector<std::uint8_t> odd(bytes.begin(), bytes.end());
    odd.resize(330);
    Write(odd);
    std::vector<std::uint8_t> magic(bytes.begin(), bytes.end());
    magic[0] = 'X';
    Write(magic);
    SMailslotRecord empty = Record(kMsgButtonDown, 320, 240);
    empty.right = 0;
    Write(empty);
    std::vector<std::uint8_t> huge(bytes.begin(), bytes.end());
    huge.resize(4000);
    Write(huge);
    // One check covers all five records, because each Write returned only after its marker had
    // been handled. It also shows that the reader keeps running after malformed datagrams.
    EXPECT_EQ(Take(), Log{});
    // The 336-byte form is understood.
    const auto wide = WriteMailslotRecord64(Record(kMsgButtonUp, 320, 240));
    Write(wide);
    EXPECT_EQ(Take(), (Log{"select 2", "pad 0", "stop 0"}));
}

TEST_F(HostLinkTest, TheOptionsPageTakesRecordsWhileItExists)
{
    // The options sheet carries the page.
    auto sheet = std::make_unique<COptionsSheet>();
    // Write still returns here, so the link goes on noting the moniker of a record even while the
    // page takes it.
    Write(Record(kMsgButtonDown, 10, 240));
    EXPECT_EQ(Take(), Log{});
    EXPECT_FALSE(link->HookState().installed);
    sheet.reset();
    Write(Record(kMsgButtonDown, 10, 240));
    EXPECT_EQ(Take(), (Log{"select 2", "pad 7", "start 7 at 88/50"}));
}

TEST_F(HostLinkTest, ASecondLinkIdlesAndTheFirstKeepsReading)
{
    std::vector<std::string> other;
    SHostLinkEnvironment env;
    env.windows = &windows;
    env.follower = &follower;
    // Has its own log but shares the window, the simulated host windows and the follower with the
    // first link.
    CHostLink second(*window, std::make_unique<FakeHostLinkDevices>(*window, other), env);
    second.StartMailslotReader();
    EXPECT_FALSE(second.OwnsChannel());
    EXPECT_EQ(second.ChannelState(), DatagramOpen::Idle);
    Write(Record(kMsgWheel, 1, 1));
    EXPECT_EQ(Take(), (Log{"select 2", "wheel up"}));
}

TEST_F(HostLinkTest, TheRecordWriterProgramSteersFromAnotherProcess)
{
    // The writer process sends no marker, so this waits for a number of log entries instead. A
    // timeout does not fail here; the comparison after it does.
    const auto waitFor = [this](std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (log.size() < count && std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    ASSERT_EQ(RunHostRecord({"--mk", "ComMoniker:cam1", "--window", "77", "press", "10", "240"}), 0);
    waitFor(3);
    EXPECT_EQ(Take(), (Log{"select 2", "pad 7", "start 7 at 88/50"}));
    follower.Move(QPoint(100 + 630, 100 + 240));
    EXPECT_EQ(Take(), (Log{"pad 3", "start 3 at 88/50"}));
    // 0x4d is 77, the same window as in the press above, here given in hexadecimal.
    ASSERT_EQ(RunHostRecord({"--mk", "ComMoniker:cam1", "--window", "0x4d", "--wide", "release", "630", "240"}), 0);
    waitFor(3);
    EXPECT_EQ(Take(), (Log{"select 2", "pad 0", "stop 3"}));
    ASSERT_EQ(RunHostRecord({"--mk", "ComMoniker:cam1", "wheel", "-120"}), 0);
    waitFor(2);
    EXPECT_EQ(Take(), (Log{"select 2", "wheel down"}));
    // Without a reader the writer says so.
    link.reset();
    EXPECT_EQ(RunHostRecord({"press", "1", "1"}), 2);
    // The missing y coordinate gives 1 and not 2 although no reader exists, so bad arguments are
    // reported ahead of an absent reader.
    EXPECT_EQ(RunHostRecord({"press", "1"}), 1);
}

TEST(HostRecordArgs, ActionsOptionsAndRefusals)
{
    SHostRecordJob job;
    std::string error;
    ASSERT_TRUE(ParseHostRecordArgs({"--rect", "-5,0,100,50", "--mk", "m", "--name", "n", "--window", "0x10", "drag",
                                     "1", "2", "3", "4", "wheel", "120"},
                                    job, &error))
        << error;
    // The drag yields two records, a press at (1, 2) and a release at (3, 4), and the wheel adds
    // the third. The options given before them apply to the wheel record as well.
    ASSERT_EQ(job.records.size(), 3U);
    EXPECT_EQ(job.records[0].message, kMsgButtonDown);
    EXPECT_EQ(job.records[1].message, kMsgButtonUp);
    EXPECT_EQ(job.records[1].X(), 3);
    EXPECT_EQ(job.records[1].Y(), 4);
    EXPECT_EQ(job.records[0].left, -5);
    EXPECT_EQ(job.records[0].window, 16U);
    EXPECT_EQ(job.records[2].SignedWParam(), 120 << 16);
    EXPECT_EQ(job.records[2].Moniker(), "m");
    // 70000 does not fit a 16-bit coordinate and 40000 exceeds the largest signed 16-bit delta,
    // 32767. The others lack an action or a value, or hold a bad number or an unknown word.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"press", "1"}, {"press", "70000", "1"}, {"--rect", "1,2,3", "press", "1", "1"},
          {"--window", "zz", "press", "1", "1"}, {"wheel", "40000"}, {"jump", "1"}, {"--channel"}}) {
        SHostRecordJob j;
        EXPECT_FALSE(ParseHostRecordArgs(bad, j, &error)) << (bad.empty() ? "" : bad[0]);
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(HostLinkTest, PointingRequestsGoToTheirDevice)
{
    // The fixture's link has to release the channel first, since a second link would stay idle.
    link.reset();
    SHostLinkEnvironment env;
    env.windows = &windows;
    env.follower = &follower;
    std::vector<std::string> seen;
    env.pointing = [&seen](const SMailslotRecord& record, const std::vector<SControlledCamera>&, SPointingState&,
                           const std::function<int(const std::string&)>& findFromEnd) -> std::optional<SPointingRequest> {
        // Markers reach this callback too, so they are left out of the list of seen monikers.
        if (record.Moniker().starts_with("marker"))
            return std::nullopt;
        seen.push_back(std::string(record.Moniker()));
        if (record.message != kMsgButtonUp)
            return std::nullopt;
        return SPointingRequest{findFromEnd("Gate"), "pvesk\nGate\n1.00:2.00:3"};
    };
    std::vector<ForeignWindowId> snapped;
    env.pointed = [&snapped](ForeignWindowId id) { snapped.push_back(id); };
    link = std::make_unique<CHostLink>(*window, std::make_unique<FakeHostLinkDevices>(*window, log), env);
    link->StartMailslotReader();
    Write(Record(kMsgButtonDown, 1, 1, "mk:monitor"));
    SMailslotRecord release = Record(kMsgButtonUp, 1, 1, "mk:monitor");
    release.window = 77;
    Write(release);
    // No "select" entry comes first: a pointing request carries its own device index and leaves
    // the selection alone.
    EXPECT_EQ(Take(), (Log{"text 2 pvesk\nGate\n1.00:2.00:3"}));
    EXPECT_EQ(snapped, std::vector<ForeignWindowId>{77});   // only after a request went out
    SMailslotRecord empty = Record(kMsgButtonUp, 1, 1, "mk:monitor");
    empty.bottom = -1;
    Write(empty);
    EXPECT_EQ(Take(), Log{});
    // Two entries, for the press and the release. The record with bottom -1 has no area and was
    // dropped before the callback was asked.
    EXPECT_EQ(seen, (std::vector<std::string>{"mk:monitor", "mk:monitor"}));
}

}   // namespace
