// The template write on a manual clock: the codes in order, 100 ms apart, read back by the
// server's reader, while other timers keep their time.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "client/devices/tests/devicetesting.h"
#include "client/presets/templatewriter.h"
#include "platform/base/clock.h"
#include "testsupport/offscreen.h"
#include "platform/ui/qt/timerset.h"
#include "server/protocol/qvn2frame.h"

namespace templatewritertest {

// Runs one template write against a fake channel and a clock moved by hand, and records each code
// with the time it left. The timer set calls the writer on timer 1, while timer 2 stands for
// unrelated work that must not be held up. The recorded values and times are then compared with a
// fixed list, and that list with the one TemplateWriteCodes returns.
CClientSocket* const kStream = reinterpret_cast<CClientSocket*>(0x1000);

TEST(TemplateWriter, CodesInOrderAHundredMillisecondsApart)
{
    EnsureOffscreenApplication();
    ManualClock clock{5'000'000};
    FakeDeviceWindow window;
    FakeAsk ask;
    FakeChannel channel;
    channel.streams = {kStream};
    CDeviceControl control{window, ask, clock, channel};
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &from.sin_addr);
    control.MergeDeviceList(kStream, from, "id1", "PC1", {Qvn2Device{"Gate", 13 * 256 + 259}});
    // Clears the channel after the device list is merged, so that only the writer's codes are
    // counted.
    channel.sent.clear();

    struct Sent {
        std::int64_t at;
        std::uint32_t value;
    };
    std::vector<Sent> sent;
    std::vector<std::int64_t> otherTicks;
    bool done = false;
    CTemplateWriter* current = nullptr;
    CTimerSet timers(clock, [&](UINT_PTR id) {
        // The writer is built after the timer set, so current stays null until the constructor has
        // returned.
        if (id == 1 && current)
            current->OnTimer();
        if (id == 2) {
            otherTicks.push_back(clock.NowMs());
            // Stops the timer after its first tick, hence the single entry expected in otherTicks.
            timers.KillTimer(2);
        }
    });
    const std::int64_t start = clock.NowMs();
    // After the timer set: the writer goes first.
    const auto writer = std::make_unique<CTemplateWriter>(control, timers, 1, "Gate by PC1", 1,
                                                          std::vector<STemplateStep>{{0, 25, 3}, {5, 100, 200}},
                                                          [&] { done = true; });
    current = writer.get();
    timers.SetTimer(2, 150);   // another timer posted meanwhile
    // Frames are collected before the clock moves, so a code sent while the writer is built is
    // stamped 0 and later ones get the time of their tick. The loop gives up after 100 steps of 10
    // ms. Frames sent in the tick that sets done are not collected, so done has to come in a later
    // tick than the last code.
    for (int step = 0; step < 100 && !done; ++step) {
        for (const auto& s : channel.sent) {
            const auto request = ReadQvn2Frame(std::string_view(s.frame).substr(0, s.frame.size() - 1));
            ASSERT_TRUE(request && request->verb == Qvn2Verb::Command) << s.frame;
            sent.push_back({clock.NowMs() - start, request->value});
        }
        channel.sent.clear();
        clock.Advance(10);
        timers.ProcessDue();
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(otherTicks, std::vector<std::int64_t>{start + 150});

    // The byte above the operation holds the preset less one, so preset 5 gives 4 and preset 0
    // wraps to 255. The last two codes add the step's other numbers in the third and fourth bytes;
    // 200 in the top byte exceeds a signed int, hence the unsigned factors.
    const std::vector<std::uint32_t> expected = {
        105,                                    // begin template 1
        255 * 256 + 106,                        // add preset 0: argument 255
        4 * 256 + 106,                          // add preset 5
        107,                                    // end
        108 + 255 * 256 + 25 * 65536 + 3 * 16777216u,
        108 + 4 * 256 + 100 * 65536 + 200u * 16777216u,
    };
    ASSERT_EQ(sent.size(), expected.size());
    // The end code leaves together with the last add, at 200 ms; the other codes are 100 ms apart.
    const std::int64_t times[] = {0, 100, 200, 200, 300, 400};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].value, expected[i]) << i;
        EXPECT_EQ(sent[i].at, times[i]) << i;
    }
    // The server's reading: the argument is everything above the operation byte.
    EXPECT_EQ(sent[1].value >> 8, 255u);
    EXPECT_EQ(sent[5].value >> 24, 200u);
    EXPECT_EQ(TemplateWriteCodes(1, {{0, 25, 3}, {5, 100, 200}}), expected);
}

}   // namespace templatewritertest
