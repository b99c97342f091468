// The hub drivers' timelines on the manual clock: the Pelco form's automatic-pan renewal
// and the OKO form's movement tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/devices/ptzbits.h"
#include "server/drivers/qv485/qv485device.h"
#include "server/drivers/qv485/qv485okodevice.h"
#include "server/drivers/qv485/qv485pelcodevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// Records each command together with its clock time, so that a test can compare whole timelines.
// The clock moves only when a test advances it, which makes the times exact to the millisecond.
class QV485TimelineTest : public ::testing::Test {
protected:
    QV485TimelineTest()
    {
        // The hook runs inside the send, so the time noted is that of the call or tick that caused
        // the command.
        h.connection.SetSendHook([this](const SentRequest& r) {
            m_sent.push_back({h.clock.NowMs() - m_start, r.Hex(), r.kindMask});
        });
    }

    struct Sent {
        std::int64_t at;   // ms after the test's start
        std::string hex;
        int kindMask;
    };

    static CCamConfig HubRecord(int camType)
    {
        return DriverHarness::Record(camType, kConnQV485Comm);
    }

    // The 50 ms sweep for `ms` of clock time.
    void Sweep(CCamDevice& device, std::int64_t ms)
    {
        // The clock moves before the tick, so the last tick falls on the end of the span: a sweep
        // of 5000 ms makes 100 ticks, the last at 5000, and includes a renewal due just then. A
        // span that is no multiple of 50 is rounded up.
        for (std::int64_t t = 0; t < ms; t += 50) {
            h.clock.Advance(50);
            device.OnTick();
        }
    }

    std::vector<std::int64_t> TimesOf(const std::string& hex) const
    {
        std::vector<std::int64_t> times;
        for (const Sent& s : m_sent)
            if (s.hex == hex)
                times.push_back(s.at);
        return times;
    }

    DriverHarness h;
    // Reads the clock of h, so it must stay declared after it: members are initialized in the
    // order of declaration.
    const std::int64_t m_start = h.clock.NowMs();
    std::vector<Sent> m_sent;
};

// A renewal has the same bytes as the first start, since the speed is not part of them. TimesOf
// therefore returns both.
const std::string kAutoPanStart = "51 27 00";

}   // namespace

TEST_F(QV485TimelineTest, AutoPanIsRenewedOncePerFiveSeconds)
{
    auto device = h.Make<CQV485PelcoDevice>(HubRecord(kCamPelcoP));
    device->CommandFrame(CMD_AUTOPAN_START | (40 << 8));
    // The last tick is at 20000, exactly 5000 after the renewal before it. The period counts as
    // over when it is reached, so this tick still renews.
    Sweep(*device, 20'000);
    EXPECT_EQ(TimesOf(kAutoPanStart), (std::vector<std::int64_t>{0, 5000, 10000, 15000, 20000}));
    for (const Sent& s : m_sent)
        EXPECT_EQ(s.kindMask, 0);
    EXPECT_EQ(m_sent.size(), 5u);
}

TEST_F(QV485TimelineTest, LateSweepMovesTheNextRenewalWithIt)
{
    auto device = h.Make<CQV485PelcoDevice>(HubRecord(kCamPelcoD));
    device->StartAutoPan(0);
    // One millisecond short of the period, so the tick must stay silent.
    h.clock.Advance(4999);
    device->OnTick();
    EXPECT_EQ(m_sent.size(), 1u);
    // A sweep held up for a while: one renewal, and the next 5 s after it.
    h.clock.Advance(2001);
    // The clock is at 7000, two seconds late. The second tick at the same time finds a period that
    // has just begun and sends nothing, and the next renewal is due at 12000, not at 10000.
    device->OnTick();
    device->OnTick();
    h.clock.Advance(4999);
    device->OnTick();
    h.clock.Advance(1);
    device->OnTick();
    EXPECT_EQ(TimesOf(kAutoPanStart), (std::vector<std::int64_t>{0, 7000, 12000}));
}

TEST_F(QV485TimelineTest, EveryStopEndsTheRenewals)
{
    struct Case {
        const char* name;
        std::function<void(CQV485PelcoDevice&)> stop;
        std::vector<std::string> sent;
    };
    // The stops of pan and tilt are sent although no movement frame came before. It is this path
    // through StopPan and StopTilt that ends the renewals.
    const Case cases[] = {
        {"StopAutoPan", [](CQV485PelcoDevice& d) { d.CommandFrame(CMD_AUTOPAN_STOP); }, {"51 28 00"}},
        {"StopScan", [](CQV485PelcoDevice& d) { d.CommandFrame(CMD_SCAN_STOP); }, {"51 24 00"}},
        {"StopPan", [](CQV485PelcoDevice& d) { d.StopFrame(PTZ_LEFT); }, {"50 00 64 64", "50 00 64 64"}},
        {"StopTilt", [](CQV485PelcoDevice& d) { d.StopFrame(PTZ_UP); }, {"50 00 00 00", "50 00 00 00"}},
        // A stop of both axes runs the joint stop and then both axis stops.
        {"Stop both", [](CQV485PelcoDevice& d) { d.StopFrame(PTZ_UP | PTZ_LEFT); },
         {"50 00 64 64", "50 00 64 64", "50 00 64 64", "50 00 00 00", "50 00 00 00"}},
    };
    for (const Case& c : cases) {
        m_sent.clear();
        auto device = h.Make<CQV485PelcoDevice>(HubRecord(kCamPelcoD));
        device->CommandFrame(CMD_AUTOPAN_START);
        // Shows that the renewals do run before the stop; otherwise the silence afterwards would
        // prove nothing.
        Sweep(*device, 5000);   // one renewal
        ASSERT_EQ(m_sent.size(), 2u) << c.name;
        m_sent.clear();
        c.stop(*device);
        // Long enough for six renewals, so a stop that left the start time in place would add six
        // commands to the list.
        Sweep(*device, 30'000);
        std::vector<std::string> sent;
        for (const Sent& s : m_sent)
            sent.push_back(s.hex);
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

TEST_F(QV485TimelineTest, StopsThatAreNotAutoPanStopsKeepItRenewed)
{
    auto device = h.Make<CQV485PelcoDevice>(HubRecord(kCamPelcoD));
    device->StartAutoPan(0);
    // The clock stands still during these calls, so the renewal is still due 5000 ms after the
    // start above.
    device->StopZoom();
    device->StopFocus();
    device->StopPattern(1);
    device->CommandFrame(CMD_MENU_OFF);
    m_sent.clear();
    Sweep(*device, 5000);
    EXPECT_EQ(TimesOf(kAutoPanStart), (std::vector<std::int64_t>{5000}));
}

TEST_F(QV485TimelineTest, AutoPanStartedAgainRenewsFromTheNewStart)
{
    auto device = h.Make<CQV485PelcoDevice>(HubRecord(kCamPelcoD));
    device->StartAutoPan(0);
    Sweep(*device, 3000);
    // Replaces the first start time. The renewal then comes at 3000 + 5000 = 8000, and the one due
    // at 5000 from the first start drops out.
    device->StartAutoPan(0);
    Sweep(*device, 5000);
    EXPECT_EQ(TimesOf(kAutoPanStart), (std::vector<std::int64_t>{0, 3000, 8000}));
}

TEST_F(QV485TimelineTest, OtherHubCamerasNeverRenew)
{
    for (int type : {kCamSamsung, kCamYoko, kCamKalatel, kCamLilin, kCamLG}) {
        m_sent.clear();
        auto device = h.Make<CQV485Device>(HubRecord(type));
        device->CommandFrame(CMD_AUTOPAN_START);
        // Covers two renewal periods, so a renewal in the base class would show as a second or
        // third start.
        Sweep(*device, 12'000);
        EXPECT_EQ(TimesOf(kAutoPanStart).size(), 1u) << "type " << type;
    }
}

TEST_F(QV485TimelineTest, OkoTickSendsNothing)
{
    struct Case {
        const char* name;
        std::function<void(CQV485OkoDevice&)> frames;
    };
    const Case cases[] = {
        {"pan", [](CQV485OkoDevice& d) { d.MoveFrame(PTZ_RIGHT, 40, 0); }},
        {"tilt", [](CQV485OkoDevice& d) { d.MoveFrame(PTZ_DOWN, 0, 70); }},
        {"diagonal", [](CQV485OkoDevice& d) { d.MoveFrame(PTZ_UP | PTZ_LEFT, 30, 60); }},
        {"joystick", [](CQV485OkoDevice& d) { d.VectorFrame(-35, 80); }},
        {"lens", [](CQV485OkoDevice& d) { d.MoveFrame(PTZ_ZOOM_IN | PTZ_FOCUS_FAR | PTZ_IRIS_OPEN, 50, 0); }},
        {"pan, then a lens frame with other speeds",
         [](CQV485OkoDevice& d) {
             // The pan must go on at 30. If the tick took over the lens frame's 80, the state
             // machine would see a new speed and send the pan again.
             d.MoveFrame(PTZ_RIGHT, 30, 30);
             d.MoveFrame(PTZ_ZOOM_IN, 80, 0);
         }},
        {"pan, then tilt at another speed",
         [](CQV485OkoDevice& d) {
             d.MoveFrame(PTZ_RIGHT, 30, 30);
             d.MoveFrame(PTZ_UP, 90, 10);
         }},
        {"menu step",
         [](CQV485OkoDevice& d) {
             d.CommandFrame(CMD_MENU_ON);
             d.MoveFrame(PTZ_RIGHT, 20, 20);
         }},
        {"menu closed while a pan runs",
         [](CQV485OkoDevice& d) {
             d.MoveFrame(PTZ_LEFT, 20, 20);
             d.CommandFrame(CMD_MENU_ON);
             d.MoveFrame(PTZ_UP | PTZ_RIGHT, 70, 70);
             d.CommandFrame(CMD_MENU_OFF);
         }},
        {"light", [](CQV485OkoDevice& d) { d.MoveFrame(PTZ_LIGHT, 0, 0); }},
    };
    for (const Case& c : cases) {
        m_sent.clear();
        auto device = h.Make<CQV485OkoDevice>(HubRecord(kCamOKO));
        c.frames(*device);
        // With no active bits the tick returns at its first check, and the case would pass without
        // testing the repeat.
        ASSERT_NE(device->GetActiveBits(), 0) << c.name;
        const std::size_t before = m_sent.size();
        const int active = device->GetActiveBits();
        Sweep(*device, 3000);
        // The message is built only when the check fails. The ticks have then added a command, so
        // back() has an element to read even if the frames sent none.
        EXPECT_EQ(m_sent.size(), before) << c.name << ": " << m_sent.back().hex;
        EXPECT_EQ(device->GetActiveBits(), active) << c.name;
    }
}

TEST_F(QV485TimelineTest, OkoMovementAfterTheTicksBehavesAsWithout)
{
    auto device = h.Make<CQV485OkoDevice>(HubRecord(kCamOKO));
    device->MoveFrame(PTZ_RIGHT, 30, 0);
    Sweep(*device, 1000);
    device->MoveFrame(PTZ_RIGHT, 30, 0);   // still running: nothing
    device->MoveFrame(PTZ_RIGHT, 60, 0);   // a new speed restarts it
    // Clears the active bits, so the ticks of the next sweep have no movement to hand on and
    // cannot start the pan again.
    device->StopFrame(0);
    Sweep(*device, 1000);
    device->MoveFrame(PTZ_RIGHT, 60, 0);   // stopped: starts again
    std::vector<std::string> sent;
    for (const Sent& s : m_sent)
        sent.push_back(s.hex);
    // 1e is 30 and 3c is 60. The two equal stops are the pan stop and its copy, and the last start
    // repeats the speed from before the stop, so it is sent only because the stop cleared the
    // movement.
    EXPECT_EQ(sent, (std::vector<std::string>{"50 01 1e 1e", "50 01 3c 3c", "50 00 64 64", "50 00 64 64",
                                              "50 01 3c 3c"}));
}
