// The CBC GANZ-PT driver against a recording connection: the frame of every operation,
// the readings of the dome's answers, the requests that read the dome back (report,
// absolute move with its timed zoom, centring) and the work check and periodic reset on
// the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "server/connections/commconnections.h"
#include "server/drivers/cbc/cbcptdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// An answer of the dome at address 1 with its check byte.
std::vector<std::uint8_t> DomeAnswer(std::uint8_t command, std::uint8_t d1, std::uint8_t d2)
{
    return {0x01, 0x00, command, d1, d2, static_cast<std::uint8_t>(0x01 ^ command ^ d1 ^ d2)};
}

// Pan answers carry 1 + 1600 steps per turn in the low 11 bits.
std::vector<std::uint8_t> PanAnswer(int raw)
{
    return DomeAnswer(0x09, static_cast<std::uint8_t>(raw & 0xFF), static_cast<std::uint8_t>((raw >> 8) & 7));
}

int PanRawOf(double cameraDegrees)
{
    return 1 + static_cast<int>(cameraDegrees * 1600 / 360);
}

std::vector<std::uint8_t> TiltAnswer(int tenths)
{
    return DomeAnswer(0x0A, static_cast<std::uint8_t>(tenths >> 8), static_cast<std::uint8_t>(tenths & 0xFF));
}

std::vector<std::uint8_t> ZoomAnswer(int units)
{
    return DomeAnswer(0x20, static_cast<std::uint8_t>(units & 0xFF), static_cast<std::uint8_t>(units >> 8));
}

const std::string kPanQuery = "01 00 09 00 00 08";
const std::string kTiltQuery = "01 00 0a 01 00 0a";
const std::string kZoomQuery = "01 00 20 01 00 20";
const std::string kReset = "01 00 15 aa 55 eb";

class CbcPt : public ::testing::Test {
protected:
    std::unique_ptr<CCBCPtDevice> Make(CCamConfig record = DriverHarness::Record(kCamCBCPt))
    {
        return h.Make<CCBCPtDevice>(record);
    }

    std::vector<int> Masks() const
    {
        std::vector<int> out;
        for (const SentRequest& r : h.connection.Requests())
            out.push_back(r.kindMask);
        return out;
    }

    DriverHarness h;
};


TEST_F(CbcPt, EveryOperationSendsItsFrames)
{
    const struct {
        const char* name;
        std::function<void(CCBCPtDevice&)> op;
        std::vector<std::string> frames;
        std::vector<int> masks;
    } cases[] = {
        {"PanRight 100", [](CCBCPtDevice& d) { d.PanRight(100); }, {"01 00 18 00 0f 16"}, {kKindPan}},
        {"PanLeft 50", [](CCBCPtDevice& d) { d.PanLeft(50); }, {"01 00 18 01 07 1f"}, {kKindPan}},
        {"TiltUp 100", [](CCBCPtDevice& d) { d.TiltUp(100); }, {"01 00 18 02 0f 14"}, {kKindTilt}},
        {"TiltDown 7", [](CCBCPtDevice& d) { d.TiltDown(7); }, {"01 00 18 03 01 1b"}, {kKindTilt}},
        {"TiltDown 6", [](CCBCPtDevice& d) { d.TiltDown(6); }, {"01 00 18 03 00 1a"}, {kKindTilt}},
        {"StopPan", [](CCBCPtDevice& d) { d.StopPan(); }, {"01 00 13 00 00 12"}, {kKindPan | kKindStop}},
        {"StopTilt", [](CCBCPtDevice& d) { d.StopTilt(); }, {"01 00 14 00 00 15"}, {kKindTilt | kKindStop}},
        {"StopPanTilt", [](CCBCPtDevice& d) { d.StopPanTilt(); }, {"01 00 13 00 00 12", "01 00 14 00 00 15"},
         {kKindPan | kKindStop, kKindTilt | kKindStop}},
        {"diagonal", [](CCBCPtDevice& d) { d.MoveDiagonal(-100, 50); }, {"01 00 18 01 0f 17", "01 00 18 03 07 1d"},
         {kKindPan, kKindTilt}},
        {"ZoomIn", [](CCBCPtDevice& d) { d.ZoomIn(50); }, {"01 00 24 01 00 24"}, {kKindZoom}},
        {"ZoomOut", [](CCBCPtDevice& d) { d.ZoomOut(50); }, {"01 00 24 00 00 25"}, {kKindZoom}},
        {"StopZoom", [](CCBCPtDevice& d) { d.StopZoom(); }, {"01 00 24 04 00 21"}, {kKindZoom | kKindStop}},
        {"FocusFar", [](CCBCPtDevice& d) { d.FocusFar(50); },
         {"01 00 26 07 00 20", "01 00 25 03 00 27", "01 00 25 00 00 24"}, {0, 0, 0}},
        {"FocusNear", [](CCBCPtDevice& d) { d.FocusNear(50); },
         {"01 00 26 07 00 20", "01 00 25 03 00 27", "01 00 25 01 00 25"}, {0, 0, 0}},
        {"StopFocus", [](CCBCPtDevice& d) { d.StopFocus(); }, {"01 00 25 04 00 20"}, {kKindCbcFocusStop | kKindStop}},
        {"IrisOpen", [](CCBCPtDevice& d) { d.IrisOpen(50); }, {"01 00 23 02 00 20"}, {0}},
        {"IrisClose", [](CCBCPtDevice& d) { d.IrisClose(50); }, {"01 00 23 03 00 21"}, {0}},
        {"StopIris", [](CCBCPtDevice& d) { d.StopIris(); }, {"01 00 23 05 00 27", "01 00 26 06 00 21"},
         {kKindCbcIrisStop | kKindStop, kKindCbcLensMode}},
        {"SetPreset 5", [](CCBCPtDevice& d) { d.SetPreset(5); }, {"01 00 1d 00 05 19"}, {kKindStore}},
        {"GotoPreset 5", [](CCBCPtDevice& d) { d.GotoPreset(5); }, {"01 00 11 00 05 15"}, {kKindPreset}},
        {"GotoPreset 256", [](CCBCPtDevice& d) { d.GotoPreset(256); }, {}, {}},
        {"SetPreset -1", [](CCBCPtDevice& d) { d.SetPreset(-1); }, {}, {}},
        {"StartScan", [](CCBCPtDevice& d) { d.StartScan(3); }, {"01 00 11 02 01 13"}, {0}},
        {"StartAutoPan", [](CCBCPtDevice& d) { d.StartAutoPan(40); }, {"01 00 11 02 00 12"}, {0}},
        {"StopScan", [](CCBCPtDevice& d) { d.StopScan(); }, {"01 00 12 00 00 13"}, {0}},
        {"StopAutoPan", [](CCBCPtDevice& d) { d.StopAutoPan(); }, {"01 00 12 00 00 13"}, {0}},
        {"MenuOn", [](CCBCPtDevice& d) { d.MenuOn(); }, {"01 00 28 04 00 2d"}, {0}},
        {"MenuOff", [](CCBCPtDevice& d) { d.MenuOff(); }, {"01 00 28 05 00 2c"}, {0}},
        {"MenuUp", [](CCBCPtDevice& d) { d.MenuUp(); }, {"01 00 28 00 00 29"}, {0}},
        {"MenuDown", [](CCBCPtDevice& d) { d.MenuDown(); }, {"01 00 28 01 00 28"}, {0}},
        {"MenuLeft", [](CCBCPtDevice& d) { d.MenuLeft(); }, {"01 00 28 02 00 2b"}, {0}},
        {"MenuRight", [](CCBCPtDevice& d) { d.MenuRight(); }, {"01 00 28 03 00 2a"}, {0}},
        {"ResetCamera", [](CCBCPtDevice& d) { d.ResetCamera(); }, {kReset}, {kKindCbcReset}},
    };
    for (const auto& c : cases) {
        h.connection.Clear();
        auto d = Make();
        c.op(*d);
        EXPECT_TRUE(FramesAre(h.connection.Frames(), c.frames)) << c.name;
        EXPECT_EQ(Masks(), c.masks) << c.name;
        for (const SentRequest& r : h.connection.Requests()) {
            EXPECT_EQ(r.address, 1) << c.name;
            EXPECT_EQ(r.replyKind, 0) << c.name;
            EXPECT_EQ(r.replyLength, 0) << c.name;
        }
    }
}

TEST_F(CbcPt, FramesCarryTheLowByteOfTheAddress)
{
    CCamConfig record = DriverHarness::Record(kCamCBCPt);
    record.addr485 = 0x1FE;
    auto d = Make(record);
    d->StopPan();
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {"fe 00 13 00 00 ed"}));
    EXPECT_EQ(h.connection.Requests().at(0).address, 0x1FE);
}

// Manual focus leaves the lens in manual mode; the next stop of pan, tilt or zoom puts it
// back once.
TEST_F(CbcPt, FirstAxisStopAfterFocusingRestoresTheLensMode)
{
    auto d = Make();
    d->FocusFar(50);
    d->StopFocus();
    h.connection.Clear();
    d->StopZoom();
    d->StopPan();
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {"01 00 24 04 00 21", "01 00 26 06 00 21", "01 00 13 00 00 12"}));
    EXPECT_EQ(Masks(), (std::vector<int>{kKindZoom | kKindStop, kKindCbcLensMode, kKindPan | kKindStop}));
}

TEST_F(CbcPt, ReadingsOfTheDomesAnswers)
{
    const struct {
        int panOffset;
        std::vector<std::uint8_t> answer;
        float pan;
    } cases[] = {
        {0, DomeAnswer(0x09, 0x21, 0x03), 180.0f},
        {10, DomeAnswer(0x09, 0x21, 0x03), 170.0f},
        {200, DomeAnswer(0x09, 0x21, 0x03), 340.0f},   // below 0 comes round
        {-190, DomeAnswer(0x09, 0x21, 0x03), 10.0f},   // above 360 comes round
        {0, DomeAnswer(0x09, 0x21, 0xFB), 180.0f},     // only the low three bits of data 2
        {0, PanAnswer(0), 359.775f},
    };
    for (const auto& c : cases) {
        DriverHarness local;
        local.SetTweak("CBC GANZ-PT", "PanOffset", std::to_string(c.panOffset));
        auto d = local.Make<CCBCPtDevice>(DriverHarness::Record(kCamCBCPt));
        d->RequestPosition({"T", "127.0.0.1", 1});
        DeliverReply(*d, kCbcReplyPan, c.answer);
        EXPECT_NEAR(d->GetLastPan(), c.pan, 1e-3) << "offset " << c.panOffset;
    }
    auto d = Make();
    DeliverReply(*d, kCbcReplyTilt, DomeAnswer(0x0A, 0x01, 0xC2));
    EXPECT_FLOAT_EQ(d->GetLastTilt(), 45.0f);
    DeliverReply(*d, kCbcReplyTilt, DomeAnswer(0x0A, 0xFC, 0x00));   // bits above the tenth bit are dropped
    EXPECT_FLOAT_EQ(d->GetLastTilt(), 0.0f);
    DeliverReply(*d, kCbcReplyZoom, ZoomAnswer(22929));
    EXPECT_FLOAT_EQ(d->GetLastZoom(), 17.009f);
}

TEST_F(CbcPt, AnswersOfTheWrongLengthOrCheckCountAnErrorAndChangeNothing)
{
    auto d = Make();
    auto good = TiltAnswer(450);
    auto badCheck = good;
    badCheck[5] ^= 0x01;
    const std::vector<std::vector<std::uint8_t>> bad = {
        {good.begin(), good.begin() + 5}, {}, badCheck, {0x01, 0x00, 0x0a, 0x01, 0xc2, 0xc8, 0x00}};
    for (const auto& answer : bad)
        DeliverReply(*d, kCbcReplyTilt, answer);
    EXPECT_EQ(d->GetErrorCount(), 4);
    EXPECT_FLOAT_EQ(d->GetLastTilt(), 1000.0f);
    // An answer of a kind the driver never asked for is ignored.
    DeliverReply(*d, 9, good);
    EXPECT_EQ(d->GetErrorCount(), 4);
    EXPECT_FLOAT_EQ(d->GetLastTilt(), 1000.0f);
}

TEST_F(CbcPt, PositionRequestReadsThePanUntilStableAndReportsOnce)
{
    auto d = Make();
    d->RequestPosition({"T1", "127.0.0.1", 4000});
    d->RequestPosition({"T2", "127.0.0.1", 4001});   // only changes who gets the report
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {kPanQuery, kTiltQuery, kZoomQuery}));
    const auto sent = h.connection.Requests();
    EXPECT_EQ(Masks(), (std::vector<int>{kKindCbcPanQuery, kKindCbcTiltQuery, kKindCbcZoomQuery}));
    EXPECT_EQ(sent[0].replyKind, 1);
    EXPECT_EQ(sent[1].replyKind, 2);
    EXPECT_EQ(sent[2].replyKind, 3);
    for (const SentRequest& r : sent) {
        EXPECT_EQ(r.replyLength, 6);
        EXPECT_EQ(r.deviceName, "Cam");
    }

    h.connection.Clear();
    DeliverReply(*d, kCbcReplyPan, PanAnswer(801));
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {kPanQuery}));   // turning? read again
    DeliverReply(*d, kCbcReplyTilt, TiltAnswer(450));
    DeliverReply(*d, kCbcReplyZoom, ZoomAnswer(5));
    EXPECT_TRUE(h.reports.Reports().empty());
    DeliverReply(*d, kCbcReplyPan, PanAnswer(801));

    const auto reports = h.reports.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].request.tag, "T2");
    EXPECT_EQ(reports[0].request.clientPort, 4001);
    EXPECT_FLOAT_EQ(reports[0].pan, 180.0f);
    EXPECT_FLOAT_EQ(reports[0].tilt, 45.0f);
    EXPECT_FLOAT_EQ(reports[0].zoom, 1.0f);
    EXPECT_EQ(reports[0].status, 5);
    // A further set of readings reports nothing more.
    DeliverReply(*d, kCbcReplyTilt, TiltAnswer(450));
    EXPECT_EQ(h.reports.Reports().size(), 1u);
}

// A dome that keeps turning (scan, another operator) is read only while someone waits:
// after the report is given up, a changing pan asks nothing more.
TEST_F(CbcPt, ATurningDomeIsNotPolledOnceNothingWaits)
{
    auto d = Make();
    DeliverReply(*d, kCbcReplyPan, PanAnswer(100));
    DeliverReply(*d, kCbcReplyPan, PanAnswer(120));
    EXPECT_EQ(h.connection.Count(), 0u);

    d->RequestPosition({"T", "127.0.0.1", 1});
    DeliverReply(*d, kCbcReplyPan, PanAnswer(140));
    EXPECT_EQ(h.connection.Count(), 4u);   // three queries and one more pan query
    h.clock.Advance(kCbcRequestGiveUpMs);
    d->OnTick();
    DeliverReply(*d, kCbcReplyPan, PanAnswer(160));
    DeliverReply(*d, kCbcReplyTilt, TiltAnswer(100));
    DeliverReply(*d, kCbcReplyZoom, ZoomAnswer(5));
    DeliverReply(*d, kCbcReplyPan, PanAnswer(160));
    EXPECT_EQ(h.connection.Count(), 4u);
    EXPECT_TRUE(h.reports.Reports().empty());
}

TEST_F(CbcPt, TiltOffsetComesFromTheTypeThenTheCameraSection)
{
    auto plain = Make();
    EXPECT_EQ(plain->GetTiltOffset(), 23);
    h.SetTweak("CBC GANZ-PT", "TiltOffset", "30");
    EXPECT_EQ(Make()->GetTiltOffset(), 30);
    h.SetTweak("Cam", "TiltOffset", "12");
    EXPECT_EQ(Make()->GetTiltOffset(), 12);
}

// An absolute move waits for two agreeing pan readings, then sends pan and tilt. A
// camera with a pan offset gets the camera angle, so it lands where a camera without
// one lands for the same place.
TEST_F(CbcPt, AbsoluteMoveLandsOnTheSameCameraAngleWhateverThePanOffset)
{
    const struct {
        int panOffset;
        float pan;        // as the client asks
        int cameraRaw;    // where the dome stands
        const char* panFrame;
    } cases[] = {
        {0, 90.0f, PanRawOf(0), "01 00 07 91 01 96"},     // value 401
        {10, 80.0f, PanRawOf(0), "01 00 07 91 01 96"},
        {-20, 110.0f, PanRawOf(0), "01 00 07 91 01 96"},
        {370, 80.0f, PanRawOf(0), "01 00 07 91 01 96"},
        // The way round is decided in the camera's frame: from 0 to 150 is no long turn.
        {90, 60.0f, PanRawOf(0), "01 00 07 9b 02 9f"},     // value 667
        {0, 150.0f, PanRawOf(0), "01 00 07 9b 02 9f"},
        // From 180 to 10 the short way is down through 90: a turn of 190 goes the other way.
        {0, 10.0f, PanRawOf(180), "01 00 07 2d 80 ab"},    // value 45, direction bit
        {30, 340.0f, PanRawOf(180), "01 00 07 2d 80 ab"},
    };
    for (const auto& c : cases) {
        DriverHarness local;
        local.SetTweak("CBC GANZ-PT", "PanOffset", std::to_string(c.panOffset));
        auto d = local.Make<CCBCPtDevice>(DriverHarness::Record(kCamCBCPt));
        d->SetAbsolutePosition(c.pan, 45.0f, 0.0f);
        EXPECT_TRUE(FramesAre(local.connection.Frames(), {kPanQuery})) << "offset " << c.panOffset;
        DeliverReply(*d, kCbcReplyPan, PanAnswer(c.cameraRaw));
        DeliverReply(*d, kCbcReplyPan, PanAnswer(c.cameraRaw));
        EXPECT_TRUE(FramesAre(local.connection.Frames(), {kPanQuery, kPanQuery, c.panFrame, "01 00 08 7b 00 72"}))
            << "offset " << c.panOffset << " pan " << c.pan;
        const auto sent = local.connection.Requests();
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[2].kindMask, kKindCbcPanPosition);
        EXPECT_EQ(sent[3].kindMask, kKindCbcTiltPosition);
    }
}

TEST_F(CbcPt, AbsoluteMoveWaitsFiveSecondsBeforeTakingAnother)
{
    auto d = Make();
    d->SetAbsolutePosition(90.0f, 45.0f, 0.0f);
    d->SetAbsolutePosition(10.0f, 10.0f, 0.0f);   // the first still waits
    EXPECT_EQ(h.connection.Count(), 1u);
    h.clock.Advance(kCbcRequestGiveUpMs);
    d->SetAbsolutePosition(10.0f, 10.0f, 0.0f);
    EXPECT_EQ(h.connection.Count(), 2u);
    // A position that is not a number sends nothing.
    h.clock.Advance(kCbcRequestGiveUpMs);
    d->SetAbsolutePosition(std::nanf(""), 10.0f, 0.0f);
    EXPECT_EQ(h.connection.Count(), 2u);
}

TEST_F(CbcPt, AbsoluteZoomRunsForTheTimeTheDistanceTakes)
{
    const struct {
        int rawZoom;
        const char* zoomFrame;   // nullptr: none
        std::int64_t runMs;
    } cases[] = {
        {5 + 449, nullptr, 0},
        {5 + 950, "01 00 24 00 00 25", 200},   // (950 - 450) / 5 + 100, zooming out
        {5 + 2000, "01 00 24 00 00 25", 410},
    };
    for (const auto& c : cases) {
        DriverHarness local;
        auto d = local.Make<CCBCPtDevice>(DriverHarness::Record(kCamCBCPt));
        d->SetAbsolutePosition(0.0f, 0.0f, 1.0f);   // factor 1: 5 units
        EXPECT_TRUE(FramesAre(local.connection.Frames(), {kPanQuery, kZoomQuery}));
        local.connection.Clear();
        DeliverReply(*d, kCbcReplyZoom, ZoomAnswer(c.rawZoom));
        if (c.zoomFrame == nullptr) {
            EXPECT_EQ(local.connection.Count(), 0u);
            continue;
        }
        EXPECT_TRUE(FramesAre(local.connection.Frames(), {c.zoomFrame}));
        EXPECT_EQ(local.connection.Requests().at(0).kindMask, kKindZoom);
        local.clock.Advance(c.runMs - 1);
        d->OnTick();
        EXPECT_EQ(local.connection.Count(), 1u) << c.rawZoom;
        local.clock.Advance(1);
        d->OnTick();
        EXPECT_TRUE(FramesAre(local.connection.Frames(), {c.zoomFrame, "01 00 24 04 00 21"})) << c.rawZoom;
    }
}

// Zoom targets beyond the curve's last node are held at its end: 30 would fall back to
// about 12,430 units on the bare curve.
TEST_F(CbcPt, AbsoluteZoomBeyondTheCurveZoomsIn)
{
    auto d = Make();
    d->SetAbsolutePosition(0.0f, 0.0f, 30.0f);
    h.connection.Clear();
    DeliverReply(*d, kCbcReplyZoom, ZoomAnswer(15000));
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {"01 00 24 01 00 24"}));
}

// Centring on the picture's middle sends the dome where it stands: with any pan offset
// the frames are those of a dome without one.
TEST_F(CbcPt, CentringLandsOnTheSameCameraAngleWhateverThePanOffset)
{
    std::vector<std::string> reference;
    for (const int offset : {0, 10, -30, 400}) {
        for (const auto& point : {std::pair{50, 50}, std::pair{80, 30}}) {
            DriverHarness local;
            local.SetTweak("CBC GANZ-PT", "PanOffset", std::to_string(offset));
            auto d = local.Make<CCBCPtDevice>(DriverHarness::Record(kCamCBCPt));
            d->CenterOnPoint(point.first, point.second);
            EXPECT_TRUE(FramesAre(local.connection.Frames(), {kPanQuery, kTiltQuery, kZoomQuery}));
            local.connection.Clear();
            DeliverReply(*d, kCbcReplyPan, PanAnswer(PanRawOf(180)));
            DeliverReply(*d, kCbcReplyPan, PanAnswer(PanRawOf(180)));
            DeliverReply(*d, kCbcReplyTilt, TiltAnswer(450));
            DeliverReply(*d, kCbcReplyZoom, ZoomAnswer(5));
            const auto sent = local.connection.Requests();
            ASSERT_EQ(sent.size(), 3u) << offset;
            EXPECT_EQ(sent[1].kindMask, kKindCbcCentrePan);
            EXPECT_EQ(sent[2].kindMask, kKindCbcCentreTilt);
            if (point.first == 50)
                EXPECT_TRUE(FramesAre({sent[1].Hex(), sent[2].Hex()}, {"01 00 07 21 03 24", "01 00 08 7b 00 72"}))
                    << "offset " << offset;
            else if (offset == 0)
                reference = {sent[1].Hex(), sent[2].Hex()};
            else
                EXPECT_EQ((std::vector<std::string>{sent[1].Hex(), sent[2].Hex()}), reference) << "offset " << offset;
        }
    }
}

TEST_F(CbcPt, ACentringWithoutReadingsIsGivenUpAfterFiveSeconds)
{
    auto d = Make();
    d->CenterOnPoint(80, 30);
    h.clock.Advance(kCbcRequestGiveUpMs);
    d->OnTick();
    h.connection.Clear();
    DeliverReply(*d, kCbcReplyPan, PanAnswer(801));
    DeliverReply(*d, kCbcReplyPan, PanAnswer(801));
    DeliverReply(*d, kCbcReplyTilt, TiltAnswer(450));
    DeliverReply(*d, kCbcReplyZoom, ZoomAnswer(5));
    EXPECT_EQ(h.connection.Count(), 0u);
}

TEST_F(CbcPt, PeriodicResetEveryResetTimeoutMinutes)
{
    CCamConfig record = DriverHarness::Record(kCamCBCPt);
    record.reset = 1;
    record.resetTimeout = 60;
    auto d = Make(record);
    d->SetAbsolutePosition(90.0f, 45.0f, 2.0f);
    h.connection.Clear();
    std::vector<std::int64_t> resets;
    const std::int64_t start = h.clock.NowMs();
    for (int i = 0; i < 2 * 3600 * 20 + 2; ++i) {   // two hours of the 50 ms sweep
        h.clock.Advance(50);
        d->OnTick();
        if (h.connection.Count() > resets.size())
            resets.push_back(h.clock.NowMs() - start);
    }
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {kReset, kReset}));
    EXPECT_EQ(resets, (std::vector<std::int64_t>{3'600'050, 7'200'100}));
    // The reset forgets the waiting absolute move: a new one is taken at once.
    h.connection.Clear();
    d->SetAbsolutePosition(90.0f, 45.0f, 0.0f);
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {kPanQuery}));
}

// The work check's whole round on a healthy dome: tilt to 0 and 90, back to where it
// was, a short pan and back, in the camera's frame whatever the pan offset.
TEST_F(CbcPt, WorkCheckRunsItsRoundAndReturnsTheDome)
{
    for (const int offset : {0, 20}) {
        DriverHarness local;
        local.SetTweak("CBC GANZ-PT", "PanOffset", std::to_string(offset));
        CCamConfig record = DriverHarness::Record(kCamCBCPt);
        record.checkWork = 1;
        auto d = local.Make<CCBCPtDevice>(record);
        auto step = [&](std::int64_t ms) {
            local.clock.Advance(ms);
            d->OnTick();
        };
        step(15 * 60'000);
        EXPECT_EQ(local.connection.Count(), 0u);   // exactly 15 minutes: not yet
        step(1);
        EXPECT_TRUE(d->IsBusy());
        EXPECT_EQ(d->GetCheckState(), 1);
        DeliverReply(*d, kCbcReplyTilt, TiltAnswer(300));   // 30 degrees
        EXPECT_EQ(d->GetCheckState(), 2);
        step(2001);
        DeliverReply(*d, kCbcReplyTilt, TiltAnswer(10));
        EXPECT_EQ(d->GetCheckState(), 4);
        step(2001);
        DeliverReply(*d, kCbcReplyTilt, TiltAnswer(895));
        EXPECT_EQ(d->GetCheckState(), 6);
        DeliverReply(*d, kCbcReplyPan, PanAnswer(PanRawOf(100 + offset)));
        EXPECT_EQ(d->GetCheckState(), 7);
        step(2001);
        DeliverReply(*d, kCbcReplyPan, PanAnswer(PanRawOf(110 + offset)));
        EXPECT_EQ(d->GetCheckState(), 0);
        EXPECT_FALSE(d->IsBusy());

        // Camera angle 100 + offset back; the dome is above it, so the direction bit is set.
        const int back = 1 + (100 + offset) * 1600 / 360;
        const auto lo = static_cast<std::uint8_t>(back & 0xFF);
        const auto hi = static_cast<std::uint8_t>((back >> 8) | 0x80);
        const std::string backFrame = ToHex(std::vector<std::uint8_t>{
            0x01, 0x00, 0x07, lo, hi, static_cast<std::uint8_t>(0x01 ^ 0x07 ^ lo ^ hi)});
        EXPECT_TRUE(FramesAre(local.connection.Frames(),
                              {kTiltQuery, "01 00 08 17 00 1e", kTiltQuery, "01 00 08 df 00 d6", kTiltQuery,
                               "01 00 08 59 00 50" /* 30 degrees: 23 + 66 */, kPanQuery, "01 00 18 00 01 18" /* right 10 */,
                               "01 00 13 00 00 12", kPanQuery, backFrame}))
            << "offset " << offset;
        const auto sent = local.connection.Requests();
        EXPECT_EQ(sent[1].kindMask, kKindCbcTiltPosition);
        EXPECT_EQ(sent.back().kindMask, kKindCbcPanPosition);
    }
}

// A period of 0 or less in the file counts as one minute, not as a reset on every tick.
TEST_F(CbcPt, PeriodicResetTimeoutOfZeroOrLessIsOneMinute)
{
    for (const int timeout : {0, -5, 1}) {
        SCOPED_TRACE(timeout);
        DriverHarness fresh;
        CCamConfig record = DriverHarness::Record(kCamCBCPt);
        record.reset = 1;
        record.resetTimeout = timeout;
        auto d = fresh.Make<CCBCPtDevice>(record);
        std::vector<std::int64_t> resets;
        const std::int64_t start = fresh.clock.NowMs();
        for (int i = 0; i < 2 * 60 * 20 + 2; ++i) {   // two minutes of the 50 ms sweep
            fresh.clock.Advance(50);
            d->OnTick();
            if (fresh.connection.Count() > resets.size())
                resets.push_back(fresh.clock.NowMs() - start);
        }
        EXPECT_TRUE(FramesAre(fresh.connection.Frames(), {kReset, kReset}));
        EXPECT_EQ(resets, (std::vector<std::int64_t>{60'050, 120'100}));
    }
}

TEST_F(CbcPt, WorkCheckResetsADomeThatFailsAStepFourTimes)
{
    const struct {
        const char* name;
        std::function<void(CCBCPtDevice&, DriverHarness&)> fail;   // one failure of the step
    } cases[] = {
        {"silent", [](CCBCPtDevice& d, DriverHarness& dh) {
             dh.clock.Advance(3001);
             d.OnTick();
         }},
        {"does not tilt down", [](CCBCPtDevice& d, DriverHarness& dh) {
             if (d.GetCheckState() == 1)
                 DeliverReply(d, kCbcReplyTilt, TiltAnswer(300));
             dh.clock.Advance(2001);
             d.OnTick();
             DeliverReply(d, kCbcReplyTilt, TiltAnswer(300));
         }},
        {"does not pan", [](CCBCPtDevice& d, DriverHarness& dh) {
             if (d.GetCheckState() == 1) {
                 DeliverReply(d, kCbcReplyTilt, TiltAnswer(300));
                 dh.clock.Advance(2001);
                 d.OnTick();
                 DeliverReply(d, kCbcReplyTilt, TiltAnswer(0));
                 dh.clock.Advance(2001);
                 d.OnTick();
                 DeliverReply(d, kCbcReplyTilt, TiltAnswer(900));
                 DeliverReply(d, kCbcReplyPan, PanAnswer(PanRawOf(100)));
             }
             dh.clock.Advance(2001);
             d.OnTick();
             DeliverReply(d, kCbcReplyPan, PanAnswer(PanRawOf(100)));
         }},
    };
    for (const auto& c : cases) {
        DriverHarness local;
        CCamConfig record = DriverHarness::Record(kCamCBCPt);
        record.checkWork = 1;
        auto d = local.Make<CCBCPtDevice>(record);
        local.clock.Advance(15 * 60'000 + 1);
        d->OnTick();
        for (int i = 0; i < 3; ++i) {
            c.fail(*d, local);
            EXPECT_TRUE(d->IsBusy()) << c.name << " failure " << i + 1;
        }
        const std::size_t before = local.connection.Count();
        c.fail(*d, local);
        EXPECT_FALSE(d->IsBusy()) << c.name;
        const auto frames = local.connection.Frames();
        ASSERT_GT(frames.size(), before) << c.name;
        EXPECT_EQ(frames.back(), kReset) << c.name;
    }
}

TEST_F(CbcPt, ProbeAnswersWhetherADomeRepliesWithinHalfASecond)
{
    auto d = Make();
    EXPECT_TRUE(d->CanProbeAddress());
    // A dome that answers at once.
    h.connection.SetSendHook([&](const SentRequest& r) {
        if (r.replyKind == kCbcReplyProbe)
            DeliverReply(*d, kCbcReplyProbe, PanAnswer(801));
    });
    EXPECT_TRUE(d->ProbeAddress());
    const auto sent = h.connection.Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Hex(), kPanQuery);
    EXPECT_EQ(sent[0].kindMask, kKindCbcProbe);
    EXPECT_EQ(sent[0].replyLength, 6);

    // A garbled answer is no answer.
    h.connection.SetSendHook([&](const SentRequest& r) {
        if (r.replyKind == kCbcReplyProbe)
            DeliverReply(*d, kCbcReplyProbe, std::vector<std::uint8_t>{0x01, 0x00, 0x09});
    });
    // The probe takes its deadline after the send, so the clock moves on until the probe
    // has given up, not once right after the send.
    std::atomic<bool> probed{false};
    std::thread silent([&] {
        while (h.connection.Count() < 2)
            std::this_thread::yield();
        while (!probed) {
            h.clock.Advance(kCbcProbeWaitMs);
            std::this_thread::yield();
        }
    });
    EXPECT_FALSE(d->ProbeAddress());
    probed = true;
    silent.join();
    EXPECT_EQ(d->GetErrorCount(), 1);
}

// In the real queue, repeated requests that read the dome back never pile up: a newer
// query, position or centring replaces the copy still waiting.
TEST_F(CbcPt, RepeatedRequestsReplaceTheirWaitingCopies)
{
    CRS485CommConnection queue(3, 9600);   // never started: the queue stays as left
    auto d = h.MakeWith<CCBCPtDevice>(DriverHarness::Record(kCamCBCPt), &queue);
    for (int i = 0; i < 1000; ++i) {
        d->CenterOnPoint(i % 100, 50);
        d->RequestPosition({"T", "127.0.0.1", i});
        d->ResetCamera();
        d->StopFocus();
    }
    const std::vector<CCommRequest> waiting = queue.PeekQueue();
    std::vector<int> masks;
    for (const CCommRequest& r : waiting)
        masks.push_back(r.kindMask);
    EXPECT_EQ(masks, (std::vector<int>{kKindCbcPanQuery, kKindCbcTiltQuery, kKindCbcZoomQuery, kKindCbcReset,
                                       kKindCbcFocusStop | kKindStop}));
}

}   // namespace
