// The conventional Panasonic driver against a recording connection: the message of every
// operation (under a decimal-comma locale, since the messages carry numbers), the 2 s
// movement repetition and the position reading sequence on the manual clock, and the
// answers it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "server/connections/commconnections.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/panasonic/panasonicolddevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"

namespace {

// A message with STX shown as '[' and ETX as ']'.
std::string PanaReadable(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    for (const auto b : bytes)
        out += b == 0x02 ? '[' : b == 0x03 ? ']' : static_cast<char>(b);
    return out;
}

// One string per recorded request, in the order sent, so comparing the whole vector checks the
// number and order of messages as well as their text.
std::vector<std::string> PanaMessages(const RecordingConnection& connection)
{
    std::vector<std::string> out;
    for (const SentRequest& r : connection.Requests())
        out.push_back(PanaReadable(r.bytes));
    return out;
}

// Runs parallel to PanaMessages: the mask at an index belongs to the message at the same index.
std::vector<int> PanaMasks(const RecordingConnection& connection)
{
    std::vector<int> out;
    for (const SentRequest& r : connection.Requests())
        out.push_back(r.kindMask);
    return out;
}

// A 36-byte answer with the digits of `reading` (four digits, tenths) at 20, 21, 33, 34.
std::vector<std::uint8_t> PanaAnswer(const char* digits, std::size_t length = 36)
{
    // The filler is not a digit, so a driver that read a neighbouring byte would not end up with a
    // plausible number.
    std::vector<std::uint8_t> a(length, 'x');
    const std::size_t at[] = {20, 21, 33, 34};
    // The bound check lets a test cut the answer short: with length 34 the digits at 20, 21 and 33
    // are written and the one at 34 is dropped, while length 35 still holds all four.
    for (int i = 0; i < 4; ++i)
        if (at[i] < length)
            a[at[i]] = static_cast<std::uint8_t>(digits[i]);
    return a;
}

// The selection for address 1, which is the default of Make(); a test that uses another address
// has to build its own prefix.
const std::string kSel = "[AD01;RON:7]";
const std::string kPanQuery = "[AD01;RON:5][GCF:20203A0:20203B0;RON:7]";
const std::string kTiltQuery = "[AD01;RON:5][GCF:20203C0:20203D0;RON:7]";
const std::string kZoomQuery = "[AD01;RON:5][GCF:2020490:20204A0;RON:7]";
// One stop message serves both axes, so StopPan, StopTilt and StopPanTilt are all expected to send
// this same text.
const std::string kStop = kSel + "[GCF:2021324]";

// Members are built in the order written and destroyed in reverse, so the German locale is in
// force before the harness exists and until after it is gone. With a decimal comma in force, a
// number formatted through the locale would show up in the expected messages.
class Panasonic : public ::testing::Test {
protected:
    // The address has to be in the record before the device is built from it. Devices made within
    // one test record into the same h.connection, which is why the loops clear it between cases.
    std::unique_ptr<CPanasonicOldDevice> Make(int address = 1)
    {
        CCamConfig record = DriverHarness::Record(kCamPanasonicOld);
        record.addr485 = address;
        return h.Make<CPanasonicOldDevice>(record);
    }

    ScopedLocale german{"de_DE.UTF-8"};
    DriverHarness h;
};


TEST_F(Panasonic, EveryOperationSendsItsMessages)
{
    // The expected speed digits follow speed x 7 / 100, truncated: 14 gives 0, 15 gives 1, 30
    // gives 2, 50 gives 3 and 100 gives 7. The pan digit stands before the tilt digit, as in
    // 2022700 for pan alone and 2022070 for tilt alone. In MoveDiagonal a negative x means left
    // and a negative y means up, and 0 counts as right and down.
    const struct {
        const char* name;
        std::function<void(CPanasonicOldDevice&)> op;
        // An empty list means the operation must send nothing, as for presets outside 0..99. A
        // preset travels as two hex digits: going to 10 sends 0A, while storing adds 100 first, so
        // 10 becomes 110 (6E) and 99 becomes 199 (C7). That is why -100 is tried for storing: the
        // addition alone would turn it into 0.
        std::vector<std::string> messages;
        // Most stops are expected twice, the second time under a private mask of their own.
        // Movements carry the mask of their axis, and 0 stands for requests without a kind.
        std::vector<int> masks;
    } cases[] = {
        {"PanRight 100", [](auto& d) { d.PanRight(100); }, {kSel + "[GCF:202136C:2022700]"}, {kKindPan}},
        {"PanRight 14", [](auto& d) { d.PanRight(14); }, {kSel + "[GCF:202136C:2022000]"}, {kKindPan}},
        {"PanRight 15", [](auto& d) { d.PanRight(15); }, {kSel + "[GCF:202136C:2022100]"}, {kKindPan}},
        {"PanLeft 50", [](auto& d) { d.PanLeft(50); }, {kSel + "[GCF:2021368:2022300]"}, {kKindPan}},
        {"TiltUp 100", [](auto& d) { d.TiltUp(100); }, {kSel + "[GCF:202136A:2022070]"}, {kKindTilt}},
        {"TiltDown 30", [](auto& d) { d.TiltDown(30); }, {kSel + "[GCF:202136E:2022020]"}, {kKindTilt}},
        {"left down", [](auto& d) { d.MoveDiagonal(-50, 30); }, {kSel + "[GCF:202136F:2022320]"}, {kKindPanTilt}},
        {"left up", [](auto& d) { d.MoveDiagonal(-100, -100); }, {kSel + "[GCF:2021369:2022770]"}, {kKindPanTilt}},
        {"right up", [](auto& d) { d.MoveDiagonal(100, -15); }, {kSel + "[GCF:202136B:2022710]"}, {kKindPanTilt}},
        {"right down", [](auto& d) { d.MoveDiagonal(0, 0); }, {kSel + "[GCF:202136D:2022000]"}, {kKindPanTilt}},
        {"StopPan", [](auto& d) { d.StopPan(); }, {kStop, kStop},
         {kKindTilt | kKindStop, kKindPanasonicStopCopy | kKindStop}},
        {"StopTilt", [](auto& d) { d.StopTilt(); }, {kStop, kStop},
         {kKindTilt | kKindStop, kKindPanasonicStopCopy | kKindStop}},
        {"StopPanTilt", [](auto& d) { d.StopPanTilt(); }, {kStop, kStop},
         {kKindTilt | kKindStop, kKindPanasonicStopCopy | kKindStop}},
        {"ZoomIn", [](auto& d) { d.ZoomIn(1); }, {kSel + "[GC7:2021228]"}, {kKindZoom}},
        {"ZoomOut", [](auto& d) { d.ZoomOut(1); }, {kSel + "[GC7:202122C]"}, {kKindZoom}},
        {"StopZoom", [](auto& d) { d.StopZoom(); }, {kSel + "[GC7:2021224]", kSel + "[GC7:0021A19]"},
         {kKindZoom | kKindStop, kKindPanasonicZoomStop | kKindStop}},
        {"FocusFar", [](auto& d) { d.FocusFar(1); }, {kSel + "[GC7:202122A]"}, {0}},
        {"FocusNear", [](auto& d) { d.FocusNear(1); }, {kSel + "[GC7:202122E]"}, {0}},
        {"StopFocus", [](auto& d) { d.StopFocus(); }, {kSel + "[GC7:2021224]"}, {kKindPanasonicFocusStop | kKindStop}},
        {"IrisOpen", [](auto& d) { d.IrisOpen(1); }, {kSel + "[GC7:0021002]"}, {0}},
        {"IrisClose", [](auto& d) { d.IrisClose(1); }, {kSel + "[GC7:0021003]"}, {0}},
        {"StopIris", [](auto& d) { d.StopIris(); }, {kSel + "[GC7:0021004]"}, {kKindPanasonicIrisStop | kKindStop}},
        {"GotoPreset 10", [](auto& d) { d.GotoPreset(10); }, {kSel + "[GCF:00219F0:00220A0]"}, {kKindPreset}},
        {"SetPreset 10", [](auto& d) { d.SetPreset(10); }, {kSel + "[GCF:00219F0:00226E0]"}, {kKindStore}},
        {"SetPreset 99", [](auto& d) { d.SetPreset(99); }, {kSel + "[GCF:00219F0:0022C70]"}, {kKindStore}},
        {"GotoPreset 100", [](auto& d) { d.GotoPreset(100); }, {}, {}},
        {"GotoPreset -1", [](auto& d) { d.GotoPreset(-1); }, {}, {}},
        {"SetPreset -100", [](auto& d) { d.SetPreset(-100); }, {}, {}},
        {"StartScan", [](auto& d) { d.StartScan(0); },
         {kSel + "[GCF:00219F0:0022470]", kSel + "[GCF:00219F0:0022400]"}, {0, 0}},
        {"StartAutoPan", [](auto& d) { d.StartAutoPan(0); },
         {kSel + "[GCF:00219F0:0022460]", kSel + "[GCF:00219F0:0022400]"}, {0, 0}},
        {"StopScan", [](auto& d) { d.StopScan(); }, {kSel + "[GCF:00219F0:0022410]"}, {kKindPanasonicProgramStop}},
        {"StopAutoPan", [](auto& d) { d.StopAutoPan(); }, {kSel + "[GCF:00219F0:0022410]"},
         {kKindPanasonicProgramStop}},
        {"MenuOn", [](auto& d) { d.MenuOn(); }, {kSel + "[GC7:0021940]"}, {0}},
        {"MenuOff", [](auto& d) { d.MenuOff(); }, {kSel + "[GC7:0021941]"}, {0}},
        {"MenuUp", [](auto& d) { d.MenuUp(); }, {kSel + "[GC7:0021942]"}, {0}},
        {"MenuDown", [](auto& d) { d.MenuDown(); }, {kSel + "[GC7:0021944]"}, {0}},
        {"MenuLeft", [](auto& d) { d.MenuLeft(); }, {kSel + "[GC7:0021945]"}, {0}},
        {"MenuRight", [](auto& d) { d.MenuRight(); }, {kSel + "[GC7:0021943]"}, {0}},
        {"MenuUpRight", [](auto& d) { d.MenuUpRight(); }, {kSel + "[GC7:002194C]"}, {0}},
        {"MenuUpLeft", [](auto& d) { d.MenuUpLeft(); }, {kSel + "[GC7:002194B]"}, {0}},
        {"MenuDownRight", [](auto& d) { d.MenuDownRight(); }, {kSel + "[GC7:00219C1]"}, {0}},
        {"MenuDownLeft", [](auto& d) { d.MenuDownLeft(); }, {kSel + "[GC7:002194F]"}, {0}},
        {"MenuEnter", [](auto& d) { d.MenuEnter(); }, {kSel + "[GC7:002194A]"}, {0}},
    };
    for (const auto& c : cases) {
        // Clearing comes before Make(), so a message sent while the device is being built would
        // also fail the comparison. Each case gets its own device, so no held movement carries
        // over from the case before.
        h.connection.Clear();
        auto d = Make();
        c.op(*d);
        EXPECT_EQ(PanaMessages(h.connection), c.messages) << c.name;
        EXPECT_EQ(PanaMasks(h.connection), c.masks) << c.name;
        // Runs zero times for the refused presets, whose empty message list has already been
        // checked above.
        for (const SentRequest& r : h.connection.Requests()) {
            // Only block F carries the camera's name.
            const bool blockF = PanaReadable(r.bytes).find("[GCF:") != std::string::npos;
            EXPECT_EQ(r.deviceName, blockF ? "Cam" : "") << c.name;
            // None of these operations waits for an answer; the position queries, tested further
            // down, are the ones that carry a reply kind.
            EXPECT_EQ(r.replyKind, 0) << c.name;
            EXPECT_EQ(r.address, 1) << c.name;
        }
    }
}

// The address is cut to its low byte first and then taken modulo 100: 101 gives 01, 256 has the
// low byte 0 and gives 00, and -1 has the low byte 255 and gives 55, just as 255 does.
TEST_F(Panasonic, SelectionCarriesTheAddressLowByteModuloHundred)
{
    for (const auto& [address, digits] : {std::pair{1, "01"}, std::pair{101, "01"}, std::pair{256, "00"},
                                          std::pair{255, "55"}, std::pair{-1, "55"}}) {
        h.connection.Clear();
        // The device lives only for this statement; its message stays in the recording connection.
        // ZoomIn is handy here because it sends a single message.
        Make(address)->ZoomIn(1);
        EXPECT_EQ(PanaMessages(h.connection).at(0), std::string("[AD") + digits + ";RON:7][GC7:2021228]")
            << address;
    }
}

TEST_F(Panasonic, AbsolutePositionWritesTenthsInTwoDigitGroups)
{
    const struct {
        float pan, tilt, zoom;
        std::vector<std::string> messages;
    } cases[] = {
        {123.4f, 45.5f, 0.0f, {kSel + "[GC^:20214C2:2022128:2022349:202204A:2022553]"}},
        {123.4f, 45.5f, 2.5f,
         {kSel + "[GC^:20214C2:2022128:2022349:202204A:2022553]", kSel + "[GCN:20214B0:2022008:2022251]"}},
        {0.0f, 0.0f, 16.0f, {kSel + "[GC^:20214C2:2022008:2022009:202200A:2022003]", kSel + "[GCN:20214B0:2022018:2022601]"}},
        // Outside the groups' range: the pan comes round into one turn, the rest is bounded.
        {-10.0f, -5.0f, -3.0f, {kSel + "[GC^:20214C2:2022358:2022009:202200A:2022003]"}},
        {725.5f, 2000.0f, 5000.0f,
         {kSel + "[GC^:20214C2:2022008:2022559:202299A:2022993]", kSel + "[GCN:20214B0:2022998:2022991]"}},
    };
    // The out-of-range rows work out as follows: pan -10 becomes 350.0 and 725.5 becomes 5.5 after
    // two turns are taken off. Tilt -5 becomes 0 and 2000 becomes 999.9. Zoom -3 becomes 0, so its
    // message is dropped, and 5000 becomes 999.9.
    for (const auto& c : cases) {
        h.connection.Clear();
        Make()->SetAbsolutePosition(c.pan, c.tilt, c.zoom);
        EXPECT_EQ(PanaMessages(h.connection), c.messages) << c.pan << " " << c.tilt << " " << c.zoom;
        for (const int mask : PanaMasks(h.connection))
            EXPECT_TRUE(mask == kKindPanasonicPosition || mask == kKindPanasonicZoomPosition);
    }
    // A pan that is not a number stops the whole operation: the zoom message is not sent either,
    // although tilt and zoom are valid here.
    h.connection.Clear();
    Make()->SetAbsolutePosition(std::nanf(""), 1.0f, 1.0f);
    EXPECT_EQ(h.connection.Count(), 0u);
}

// The client repeats the same frame every 250 ms, but the line must see it only at 0, 2000 and
// 4000 ms. The loop runs on to 6000 ms, when the next repetition would be due, so a movement that
// outlived its stop would be noticed.
TEST_F(Panasonic, AHeldMovementIsSentAgainEveryTwoSeconds)
{
    auto d = Make();
    std::vector<std::int64_t> times;
    const std::int64_t start = h.clock.NowMs();
    // Notes the clock at each send, so times[i] belongs to messages[i] below.
    h.connection.SetSendHook([&](const SentRequest&) { times.push_back(h.clock.NowMs() - start); });
    for (std::int64_t t = 0; t <= 6000; t += 50) {
        if (t % 250 == 0 && t <= 4000)
            d->MoveFrame(PTZ_RIGHT | PTZ_UP, 100, 30);
        if (t == 4050)
            d->StopFrame(0);
        // The tick follows the client's input and comes before the clock moves, so a frame and a
        // tick at the same moment, as at 4000 ms, must still give one send between them.
        d->OnTick();
        h.clock.Advance(50);
    }
    // Three sends of the held diagonal, then the stops of both axes (each stop is the
    // message twice), and nothing after them.
    const auto messages = PanaMessages(h.connection);
    // Guards the fixed indexes below and times.begin() + 3; it also demands at least one stop
    // after the three movements.
    ASSERT_GE(messages.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(messages[static_cast<std::size_t>(i)], kSel + "[GCF:202136B:2022720]");
    for (std::size_t i = 3; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i], kStop);
        EXPECT_EQ(times[i], 4050);
    }
    EXPECT_EQ(std::vector<std::int64_t>(times.begin(), times.begin() + 3), (std::vector<std::int64_t>{0, 2000, 4000}));
}

// The sequence is driven by its answers: the request sends only the pan query, the pan answer
// brings the tilt query, the tilt answer the zoom query, and the zoom answer the report. The four
// digits are tenths, so 1805 is 180.5, 0450 is 45.0 and 0025 is 2.5.
TEST_F(Panasonic, PositionSequenceReadsPanTiltZoomAndReports)
{
    auto d = Make();
    d->RequestPosition({"T1", "127.0.0.1", 4000});
    ASSERT_EQ(PanaMessages(h.connection), (std::vector<std::string>{kPanQuery}));
    const SentRequest q = h.connection.Requests().at(0);
    EXPECT_EQ(q.replyKind, kPanasonicReplyPan);
    EXPECT_EQ(q.replyLength, 36);
    EXPECT_EQ(q.deviceName, "Cam");
    EXPECT_EQ(q.kindMask, kKindPanasonicPanQuery);

    DeliverReply(*d, kPanasonicReplyPan, PanaAnswer("1805"));
    DeliverReply(*d, kPanasonicReplyTilt, PanaAnswer("0450"));
    DeliverReply(*d, kPanasonicReplyZoom, PanaAnswer("0025"));
    EXPECT_EQ(PanaMessages(h.connection), (std::vector<std::string>{kPanQuery, kTiltQuery, kZoomQuery}));
    EXPECT_EQ(h.connection.Requests().at(1).replyKind, kPanasonicReplyTilt);
    EXPECT_EQ(h.connection.Requests().at(2).replyKind, kPanasonicReplyZoom);

    const auto reports = h.reports.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].request.tag, "T1");
    EXPECT_FLOAT_EQ(reports[0].pan, 180.5f);
    EXPECT_FLOAT_EQ(reports[0].tilt, 45.0f);
    EXPECT_FLOAT_EQ(reports[0].zoom, 2.5f);
    EXPECT_EQ(reports[0].status, 0);
    EXPECT_FALSE(d->IsQueryPending());
}

TEST_F(Panasonic, ShortOrGarbledAnswersAreRefused)
{
    auto d = Make();
    d->RequestPosition({"T1", "127.0.0.1", 4000});
    // In turn: an answer one byte too short for the digit at 34, an empty one, and a blank, a
    // minus sign and a byte above 127 in place of a digit. The last literal is split because the
    // hex escape would otherwise take in the 5 that follows.
    const std::vector<std::vector<std::uint8_t>> bad = {
        PanaAnswer("1805", 34), {}, PanaAnswer("18 5"), PanaAnswer("1-05"), PanaAnswer("18\x80" "5")};
    for (const auto& answer : bad)
        DeliverReply(*d, kPanasonicReplyPan, answer);
    // Each refused answer counts as one error and leaves the sequence waiting for its pan reading,
    // which is why the good answer below can still continue it.
    EXPECT_EQ(d->GetErrorCount(), 5);
    EXPECT_EQ(h.connection.Count(), 1u);   // no tilt query followed
    // 35 bytes hold the last digit: accepted.
    DeliverReply(*d, kPanasonicReplyPan, PanaAnswer("1805", 35));
    EXPECT_EQ(PanaMessages(h.connection).back(), kTiltQuery);
}

// A second client within 2 s of a running sequence joins it and is answered by it; after
// 2 s a request starts the sequence anew, and every listed client is answered once.
TEST_F(Panasonic, RequestsDuringASequenceAreAnsweredByIt)
{
    auto d = Make();
    d->RequestPosition({"A", "127.0.0.1", 1});
    // One millisecond short of the limit, so B joins the running sequence and no second query goes
    // out.
    h.clock.Advance(1999);
    d->RequestPosition({"B", "127.0.0.1", 2});
    d->RequestPosition({"A", "127.0.0.1", 1});   // listed once
    EXPECT_EQ(h.connection.Count(), 1u);
    EXPECT_EQ(d->GetWaitingRequests(), 2u);

    // Now exactly 2000 ms after A's request, which is enough for a restart. The window counts from
    // the query and not from the latest request; otherwise B's request 1 ms ago would have made C
    // join as well.
    h.clock.Advance(1);
    d->RequestPosition({"C", "127.0.0.1", 3});
    EXPECT_EQ(PanaMessages(h.connection), (std::vector<std::string>{kPanQuery, kPanQuery}));
    // One set of answers completes the restarted sequence, although the pan query went out twice.
    // The clients are then reported in the order they asked.
    DeliverReply(*d, kPanasonicReplyPan, PanaAnswer("0100"));
    DeliverReply(*d, kPanasonicReplyTilt, PanaAnswer("0200"));
    DeliverReply(*d, kPanasonicReplyZoom, PanaAnswer("0010"));
    std::vector<std::string> tags;
    for (const auto& r : h.reports.Reports())
        tags.push_back(r.request.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(d->GetWaitingRequests(), 0u);
}

// The requests have distinct tags, so none is merged with another, and the clock stands still, so
// they all fall within one sequence. T999 at the end of the reports shows that the newest request
// is kept when the list is full.
TEST_F(Panasonic, WaitingRequestsAreBounded)
{
    auto d = Make();
    for (int i = 0; i < 1000; ++i)
        d->RequestPosition({"T" + std::to_string(i), "127.0.0.1", i});
    EXPECT_EQ(d->GetWaitingRequests(), kPanasonicMaxRequests);
    DeliverReply(*d, kPanasonicReplyPan, PanaAnswer("0100"));
    DeliverReply(*d, kPanasonicReplyTilt, PanaAnswer("0200"));
    DeliverReply(*d, kPanasonicReplyZoom, PanaAnswer("0010"));
    const auto reports = h.reports.Reports();
    ASSERT_EQ(reports.size(), kPanasonicMaxRequests);
    EXPECT_EQ(reports.back().request.tag, "T999");
}

// Centring with a zoom reading of 0 stays finite: the picture's middle sends the dome
// where it stands, its tilt kept within 3..90.
TEST_F(Panasonic, CentringOnTheMiddleWithZoomZeroSendsTheCurrentPosition)
{
    auto d = Make();
    // The middle of the picture gives no offset. The second call must not replace this target
    // either, or the position sent at the end would differ.
    d->CenterOnPoint(50, 50);
    d->CenterOnPoint(10, 10);   // a sequence runs: nothing
    EXPECT_EQ(PanaMessages(h.connection), (std::vector<std::string>{kPanQuery}));
    DeliverReply(*d, kPanasonicReplyPan, PanaAnswer("1805"));
    DeliverReply(*d, kPanasonicReplyTilt, PanaAnswer("0010"));
    DeliverReply(*d, kPanasonicReplyZoom, PanaAnswer("0000"));
    // The pan of 180.5 goes out as 180.0, in whole degrees, and the tilt of 1.0 is raised to the
    // lower bound of 3.0.
    EXPECT_EQ(PanaMessages(h.connection).back(), kSel + "[GC^:20214C2:2022188:2022009:202200A:2022303]");
    // Centring borrows the reading sequence without a client waiting for it, so the readings are
    // used but not reported.
    EXPECT_TRUE(h.reports.Reports().empty());
}

// The dome's own horizontal sign: the left edge gives +100, and the dome's pan count
// turns the target the way that offset leads.
TEST_F(Panasonic, CentringKeepsTheDomesHorizontalSign)
{
    auto d = Make();
    d->CenterOnPoint(0, 50);   // the left edge: centerX = +100
    EXPECT_EQ(d->GetCenterX(), 100);
    EXPECT_EQ(d->GetCenterY(), 0);
    DeliverReply(*d, kPanasonicReplyPan, PanaAnswer("1000"));
    DeliverReply(*d, kPanasonicReplyTilt, PanaAnswer("0300"));
    DeliverReply(*d, kPanasonicReplyZoom, PanaAnswer("0010"));
    // Pan goes from 100 to 125.0 here and to 74.0 for the right edge, which fits an equal offset
    // of a little over 25 degrees either way with the fraction dropped. Tilt goes from 30 to 27.0
    // both times, although centerY is 0.
    EXPECT_EQ(PanaMessages(h.connection).back(), kSel + "[GC^:20214C2:2022128:2022509:202202A:2022703]");
    // This is accepted only because the zoom answer above ended the first sequence.
    d->CenterOnPoint(100, 50);   // the right edge: -100, as far the other way
    EXPECT_EQ(d->GetCenterX(), -100);
    DeliverReply(*d, kPanasonicReplyPan, PanaAnswer("1000"));
    DeliverReply(*d, kPanasonicReplyTilt, PanaAnswer("0300"));
    DeliverReply(*d, kPanasonicReplyZoom, PanaAnswer("0010"));
    EXPECT_EQ(PanaMessages(h.connection).back(), kSel + "[GC^:20214C2:2022078:2022409:202202A:2022703]");
}

// In the real queue a flood of absolute positions leaves the newest one.
TEST_F(Panasonic, RepeatedPositionsReplaceTheirWaitingCopy)
{
    CRS485CommConnection queue(3, 9600);   // never started: the queue stays as left
    auto d = h.MakeWith<CPanasonicOldDevice>(DriverHarness::Record(kCamPanasonicOld), &queue);
    // The last round has i = 999, and 999 % 360 is 279, so the surviving position message carries
    // 279.0 as the groups 27 and 90.
    for (int i = 0; i < 1000; ++i)
        d->SetAbsolutePosition(static_cast<float>(i % 360), 10.0f, 2.0f);
    const auto waiting = queue.PeekQueue();
    // Position and zoom have separate masks, so each replaces only its own kind and one of each
    // remains.
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(PanaReadable(waiting[0].bytes), kSel + "[GC^:20214C2:2022278:2022909:202201A:2022003]");
    EXPECT_EQ(waiting[1].kindMask, kKindPanasonicZoomPosition);
}

}   // namespace
