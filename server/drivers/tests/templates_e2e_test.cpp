// A template of 100 steps written by one client faster than the line can carry it,
// through the real server to an EverFocus and a LiLin2 dome on a shared line, and another
// client's go-to for a neighbour meanwhile. A template's frames are a recording: none is
// dropped or replaced, so the whole template reaches the dome in order (an EverFocus step
// is four frames, a LiLin2 step a go-to and the step), and the neighbour's go-to goes out
// behind at most the one frame of the recording already taken.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/devices/driverfactory.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "testsupport/waitfor.h"

namespace templates {

// The `c` value of template step `i`: a preset, a speed and a dwell time.
std::uint32_t StepValue(int i)
{
    const std::uint32_t arg = static_cast<std::uint32_t>(i % 60 + 1) | (50u << 8) | (static_cast<std::uint32_t>(i % 9 + 1) << 16);
    return CMD_PATTERN_STEP + 256 * arg;
}

// The frames the driver of `camType` at `address` makes of `values` (c verbs), as hex.
std::vector<std::string> FramesOf(int camType, int address, const std::vector<std::uint32_t>& values)
{
    DriverHarness h;
    auto device = AllRegisteredDrivers().Find(camType).maker(SerialCameraRecord(camType, 5, "Learn", address), &h.connection,
                                                h.Services());
    h.connection.Clear();
    for (const std::uint32_t v : values)
        device->CommandFrame(v);
    std::vector<std::string> out;
    for (const SentRequest& r : h.connection.Requests())
        out.push_back(ToHex(r.bytes));
    return out;
}

}   // namespace templates

class TemplateOnTheLine : public SerialServerTest {
protected:
    void Run(int camType);
};

void TemplateOnTheLine::Run(int camType)
{
    constexpr int kSteps = 100;
    ASSERT_TRUE(Start({SerialCameraRecord(camType, line.ComNumber(), "Rec", 1),
                       SerialCameraRecord(camType, line.ComNumber(), "B", 2)}));
    std::vector<std::uint32_t> steps;
    for (int i = 0; i < kSteps; ++i)
        steps.push_back(templates::StepValue(i));
    const std::vector<std::string> recording = templates::FramesOf(camType, 1, steps);
    const std::uint32_t gotoValue = CMD_PRESET_GOTO + 256 * 7;
    const std::string goTo = templates::FramesOf(camType, 2, {gotoValue}).at(0);
    const std::size_t frameBytes = (recording.at(0).size() + 1) / 3;

    Qvn2TestClient writer(server.Port());
    Qvn2TestClient other(server.Port());
    ASSERT_TRUE(writer.Connected() && other.Connected());
    for (const std::uint32_t v : steps)
        ASSERT_TRUE(writer.Send("qvn2\nc\nRec\n" + std::to_string(v) + "\r"));
    // A poll is answered once every frame before it on the connection was handled.
    ASSERT_TRUE(writer.Send("qvn2\ng\r"));
    ASSERT_NE(writer.ReadReply(), "");
    ASSERT_TRUE(other.Send("qvn2\nc\nB\n" + std::to_string(gotoValue) + "\rqvn2\ng\r"));
    ASSERT_NE(other.ReadReply(), "");

    std::vector<std::string> recorded;
    std::size_t recordedBeforeGoTo = 0;
    bool goToSeen = false;
    for (std::size_t i = 0; i < recording.size() + 1; ++i) {
        const std::string frame = NextDomeFrame(frameBytes);
        ASSERT_EQ(frame.size(), 3 * frameBytes - 1) << "frame " << i << " never reached the line";
        if (frame == goTo) {
            goToSeen = true;
            continue;
        }
        recorded.push_back(frame);
        if (!goToSeen)
            ++recordedBeforeGoTo;
    }
    EXPECT_TRUE(goToSeen);
    EXPECT_LE(recordedBeforeGoTo, 1u) << "the neighbour's go-to waited behind the recording";
    EXPECT_EQ(recorded, recording) << "the template did not reach the dome whole and in order";
}

TEST_F(TemplateOnTheLine, AHundredStepEverFocusTemplateReachesTheDomeWhole) { Run(kCamEverFocus); }
TEST_F(TemplateOnTheLine, AHundredStepLiLin2TemplateReachesTheDomeWhole) { Run(kCamLiLinMLP2); }
