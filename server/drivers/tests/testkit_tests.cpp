// The driver test kit itself: what the fakes record, how frames are compared, and that a
// delivered answer is exactly as long as it claims.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// A driver that reads every byte of an answer it is given, and one past it when asked.
class ReplyProbe final : public CCamDevice {
public:
    // The connection is left unnamed because the probe sends nothing; only the record and the
    // services reach the base class.
    ReplyProbe(const CCamConfig& record, CConnection*, DeviceServices& services) : CCamDevice(record, services) {}
    std::string GetStatusText() const override { return {}; }
    void OnReply(int kind, const BYTE* data, int length) override
    {
        lastKind = kind;
        sum = 0;
        // With overread set the loop runs one step too far: a 3-byte answer is read at data[3], an
        // empty one at data[0]. Otherwise an empty answer reads nothing and leaves sum at 0.
        for (int i = 0; i < length + (overread ? 1 : 0); ++i)
            sum += data[i];
        lastLength = length;
    }
    bool overread = false;
    // Both start at -1, so an empty answer, which sets lastLength to 0, can be told from no call
    // at all.
    int lastKind = -1;
    int lastLength = -1;
    int sum = 0;
};

TEST(DriverTestKit, RecordingConnectionKeepsEveryArgumentInOrder)
{
    RecordingConnection c;
    std::vector<std::string> seen;
    // The hook runs for plain sends and hub commands alike, so seen must end up with one entry per
    // request, in the same order as Requests().
    c.SetSendHook([&](const SentRequest& r) { seen.push_back(r.Hex()); });
    const BYTE frame[] = {0xFF, 0x01, 0x00};
    c.Send(frame, 3, kKindPan, 7, 2, 5, "Gate");
    // Only 2 of the array's 3 bytes are passed, so the recorded hex must end at "ff 01": the
    // length argument decides, not the array.
    c.SendHubCommand(9, 4, frame, 2, kKindZoom, 0, 0, "");
    c.Send(nullptr, 4, 0, 0, 0, 0, {});

    const auto r = c.Requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].via, SentRequest::Via::Send);
    EXPECT_EQ(r[0].Hex(), "ff 01 00");
    EXPECT_EQ(r[0].kindMask, kKindPan);
    EXPECT_EQ(r[0].address, 7);
    EXPECT_EQ(r[0].replyKind, 2);
    EXPECT_EQ(r[0].replyLength, 5);
    EXPECT_EQ(r[0].deviceName, "Gate");
    EXPECT_EQ(r[1].via, SentRequest::Via::HubCommand);
    EXPECT_EQ(r[1].protocol, 4);
    EXPECT_EQ(r[1].Hex(), "ff 01");
    EXPECT_TRUE(r[2].bytes.empty());
    EXPECT_EQ(r[2].length, 4);   // what the driver claimed, even without bytes
    EXPECT_EQ(seen, (std::vector<std::string>{"ff 01 00", "ff 01", ""}));
    EXPECT_EQ(c.GetStatus(), "Connected");
    c.SetStatus("Not connected");
    EXPECT_EQ(c.GetStatus(), "Not connected");
}

TEST(DriverTestKit, FakeHttpConnectionTellsWhatTheRealOneWouldSend)
{
    FakeHttpConnection http("10.0.0.1:80", "admin", "secret");
    EXPECT_EQ(http.GetUser(), "admin");
    EXPECT_EQ(http.GetPassword(), "secret");
    http.Get("http://a/1", 1, 3, kHttpTextReply, "Cam");
    // The body alone picks the method of Request: empty gives a GET that drops its headers, a
    // single space a GET that keeps them, and real text a POST with headers. Post without a body
    // likewise counts as a GET.
    http.Request("http://a/2", "X: 1\r\n", "", 0, 0, 0, "Cam");
    http.Request("http://a/3", "X: 1\r\n", " ", 0, 0, 0, "Cam");
    http.Request("http://a/4", "X: 1\r\n", "<b/>", 0, 0, 0, "Cam");
    http.Post("http://a/5", "", 0, 0, 0, "Cam");
    http.Post("http://a/6", "x=1", 0, 0, 0, "Cam");

    const struct {
        const char* method;
        bool headers;
    } want[] = {{"GET", false}, {"GET", false}, {"GET", true}, {"POST", true}, {"GET", false}, {"POST", false}};
    const auto calls = http.Calls();
    // This has to be an ASSERT, since the loop below indexes want by the number of calls.
    ASSERT_EQ(calls.size(), std::size(want));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].EffectiveMethod(), want[i].method) << calls[i].url;
        EXPECT_EQ(calls[i].SendsHeaders(), want[i].headers) << calls[i].url;
    }
    EXPECT_EQ(calls[0].replyLength, kHttpTextReply);
    EXPECT_EQ(http.Urls().back(), "http://a/6");
}

TEST(DriverTestKit, FrameComparisonIgnoresSpellingAndShowsTheDifference)
{
    EXPECT_TRUE(BytesAre({0xFF, 0x01}, "FF01"));
    EXPECT_TRUE(FramesAre({"FF 01", "a0"}, {"ff01", "A0"}));

    // Positions count from 0: ff and 01 agree, 02 against 03 differs at byte 2.
    const auto wrongByte = BytesAre({0xFF, 0x01, 0x02}, "ff 01 03");
    EXPECT_FALSE(wrongByte);
    EXPECT_NE(std::string(wrongByte.message()).find("first difference at byte 2"), std::string::npos);
    // A list that is one frame short must fail too, with "(none)" standing where the absent frame
    // would be.
    const auto missing = FramesAre({"ff 01"}, {"ff 01", "ff 02"});
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("(none)"), std::string::npos);
    // One digit is half a byte. NormalHex reports that as a test failure of its own, which this
    // macro expects and absorbs, so the test still passes.
    EXPECT_NONFATAL_FAILURE(NormalHex("f"), "not hex text");
}

TEST(DriverTestKit, HarnessDeliversAnswersUnderTheLockAndRecordsReports)
{
    DriverHarness h;
    // Set before the probe is made, under the driver name that goes with kCamPelcoDVeyra, so the
    // new device shows the offset 15.
    h.SetTweak("Pelco D (Veyra)", "PanOffset", "15");
    const auto probe = h.Make<ReplyProbe>(DriverHarness::Record(kCamPelcoDVeyra));
    EXPECT_EQ(probe->GetPanOffset(), 15);

    DeliverReply(*probe, 4, FromHex("01 02 03"));
    EXPECT_EQ(probe->lastKind, 4);
    EXPECT_EQ(probe->lastLength, 3);
    // 1 + 2 + 3 = 6 shows that the bytes themselves arrived, not just their count.
    EXPECT_EQ(probe->sum, 6);
    DeliverReply(*probe, 5, std::string_view("ok"));
    EXPECT_EQ(probe->lastLength, 2);
    // An empty answer must still reach OnReply: lastLength goes from 2 to 0.
    DeliverReply(*probe, 6, std::vector<std::uint8_t>{});
    EXPECT_EQ(probe->lastLength, 0);

    // Compared as a difference, so the test does not depend on where the manual clock starts. It
    // also shows that the services read the same clock as the harness.
    const std::int64_t before = h.clock.NowMs();
    h.clock.Advance(250);
    EXPECT_EQ(h.Services().NowMs(), before + 250);
    EXPECT_TRUE(h.Services().TryReportPosition(CPositionRequest{"t", "127.0.0.1", 5}, 1.0f, 2.0f, 3.0f, 4));
    ASSERT_EQ(h.reports.Reports().size(), 1u);
    EXPECT_EQ(h.reports.Reports()[0].status, 4);
}

#if defined(__SANITIZE_ADDRESS__)
// Built only with AddressSanitizer, because without it reading one byte too many would usually go
// unnoticed and nothing would die.
TEST(DriverTestKitDeathTest, AParserThatReadsPastTheAnswerIsCaught)
{
    // The threadsafe style runs the test binary again for the dying child instead of only forking,
    // which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DriverHarness h;
    const auto probe = h.Make<ReplyProbe>(DriverHarness::Record(kCamPelcoDVeyra));
    probe->overread = true;
    // Works only if the answer sits in a heap block of exactly 3 bytes. Any spare room behind it
    // would make data[3] a valid read and hide the overread.
    EXPECT_DEATH(DeliverReply(*probe, 1, FromHex("01 02 03")), "heap-buffer-overflow");
    // For an empty answer even data[0] is out of bounds, so the kit must hand over a heap address
    // here too, not a null pointer, for the report to match.
    EXPECT_DEATH(DeliverReply(*probe, 1, std::vector<std::uint8_t>{}), "heap-buffer-overflow");
}
#endif

}   // namespace
