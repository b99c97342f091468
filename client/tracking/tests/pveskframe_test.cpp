/*
 * Checks the "pvesk" position frame from both ends: the formatter alone against literal texts,
 * then the tracking engine's own frame, read back by the server's parser and password check. Both
 * tests run under a locale whose decimal sign is a comma, so numbers written by the locale would
 * break the comparisons. In the second test one Capture serves the engine as device list and as
 * sender, and keeps the frames in memory.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "client/tracking/trackengine.h"
#include "platform/base/clock.h"
#include "server/protocol/qvn2frame.h"
#include "server/shared/accesshash.h"
#include "testsupport/scopedenv.h"

namespace {

// The salt, between the second and third $, is empty, so the password gives this same text on each
// run and frames can be compared whole.
constexpr const char* kSecretHash = "$1$$ysVNzQc4CTMkp5daOdZ.3/";   // MD5-crypt of "secret"

struct Capture : ITrackingDevices, ITrackingSender {
    int FindDevice(std::string_view name) override { return name == "Gate dome" ? 3 : -1; }
    void SendText(std::string_view text, int) override { frames.emplace_back(text); }
    std::vector<std::string> frames;
};

}   // namespace

TEST(PveskFrame, GoldenFramesUnderADecimalCommaLocale)
{
    ScopedLocale locale("de_DE.UTF-8");
    // Stops the test where the locale did not take effect: with a decimal point in force the cases
    // below would prove nothing about commas.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const struct {
        float pan, tilt;
        int zoom;
        const char* text;
    } cases[] = {
        {350.2f, 12.5f, 3, "pvesk\nGate dome\n350.20:12.50:3\n$1$$ysVNzQc4CTMkp5daOdZ.3/\r"},
        {0.0f, 89.0f, 0, "pvesk\nGate dome\n0.00:89.00:0\n$1$$ysVNzQc4CTMkp5daOdZ.3/\r"},
        {9.996f, 0.004f, 16, "pvesk\nGate dome\n10.00:0.00:16\n$1$$ysVNzQc4CTMkp5daOdZ.3/\r"},
    };
    for (const auto& c : cases) {
        char out[256];
        const std::size_t n = FormatPveskFrame(out, sizeof out, "Gate dome", c.pan, c.tilt, c.zoom, kSecretHash);
        EXPECT_EQ(std::string(out, n), c.text);
    }
    // The verb and name lines alone take 6 + 10 = 16 characters, which fills the buffer before the
    // position.
    char small[16];
    EXPECT_EQ(FormatPveskFrame(small, sizeof small, "Gate dome", 1, 2, 3, kSecretHash), 0u);   // does not fit
    char out[256];
    EXPECT_EQ(FormatPveskFrame(out, sizeof out, "Gate dome", std::numeric_limits<float>::quiet_NaN(), 2, 3, ""), 0u);
}

TEST(PveskFrame, TheServersParserAndAccessCheckAcceptTheEnginesFrame)
{
    ScopedLocale locale("de_DE.UTF-8");
    ManualClock clock;
    Capture capture;
    CTrackingEngine engine(STrackingServices{&capture, &capture, nullptr, nullptr, nullptr, nullptr}, &clock);
    engine.SetTweaks(SEngineTweaks{kTweakNoTimeChecks, 22.0f});
    std::vector<SControlledCamera> cams(1);
    cams[0].device = "Gate dome";
    cams[0].devicePass = "secret";
    cams[0].zoomType = 1;
    cams[0].zoomRate = 4;
    SControllingCamera wide;
    wide.autoControl = 1;
    const auto& video = CalibrationVideoPoints();
    for (int i = 0; i < SCalibration::kPoints; ++i)
        wide.ptzByWide.panTilt[std::size_t(i)] = SFPoint{10.25f + 40 * video[std::size_t(i)].x, 20 * video[std::size_t(i)].y};
    cams[0].controlling.push_back(wide);
    engine.Start(cams);
    engine.AddSubscription(5, 0, 0);
    // The centre, 500 of 1000, is 0.5 of the picture, so the calibration gives pan 10.25 + 40 *
    // 0.5 = 30.25 and tilt 20 * 0.5 = 10.
    const VideoRect r{480, 480, 520, 520};
    engine.EnqueueRects(5, 1000, 1000, &r, 1);
    engine.OnProcessRects();
    ASSERT_EQ(capture.frames.size(), 1u);
    EXPECT_EQ(capture.frames[0], std::string("pvesk\nGate dome\n30.25:10.00:4\n") + kSecretHash + "\r");

    // As the server reads it: "qvn2\n" comes from the sender, the "\r" ends the frame.
    const std::string wire = "qvn2\n" + capture.frames[0];
    const auto request = ReadQvn2Frame(std::string_view(wire).substr(0, wire.size() - 1));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->verb, Qvn2Verb::SetPosition);
    EXPECT_EQ(request->name, "Gate dome");
    EXPECT_FLOAT_EQ(request->position.pan, 30.25f);
    EXPECT_FLOAT_EQ(request->position.tilt, 10.0f);
    EXPECT_FLOAT_EQ(request->position.zoom, 4.0f);
    const AccessHashes hashes = AccessHashes::Make("secret", "");
    EXPECT_TRUE(ProofMatches(request->password, hashes.user));
    // Another password must fail, or a check that accepts everything would pass too.
    EXPECT_FALSE(ProofMatches(request->password, AccessHashes::Make("other", "").user));
}
