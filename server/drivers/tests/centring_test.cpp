// Click-to-centre over every driver type that computes its target itself: each camera
// answers that it stands at pan 100, tilt 40 (degrees, the tilt growing downwards, as the
// server reports positions) at zoom 1 or 4, and the absolute move the driver sends back
// is read in the same degrees. A click above the centre raises the camera (a smaller
// tilt), below it lowers it, right of it turns it right (a larger pan, as the server's
// pans grow clockwise), left of it left by as much; the same click turns it less at zoom 4.
//
// The EverFocus domes centre themselves: the driver sends the click's offsets, each with
// a bit that marks left of the centre and below it.
//
// The Dallmeier and Panasonic conventional domes keep their own horizontal sign (a click
// right of the centre is a negative offset); their drivers' tests hold their examples.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/drivers/acti/actidevice.h"
#include "server/drivers/cbc/cbcframes.h"
#include "server/drivers/cbc/cbcptdevice.h"
#include "server/drivers/everfocus/everfocusdevice.h"
#include "server/drivers/hikvision/hikvisiondevice.h"
#include "server/drivers/hikvision/hikvisionposition.h"
#include "server/drivers/lilin/lilin2device.h"
#include "server/drivers/lilin/lilinframes.h"
#include "server/drivers/samsung/samsungdevice.h"
#include "server/drivers/samsung/samsungframes.h"
#include "server/drivers/samsung/samsungtdevice.h"
#include "server/drivers/samsungip/samsungip2device.h"
#include "server/drivers/samsungip/samsungipcommon.h"
#include "server/drivers/samsungip/samsungipdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/zoom/zoomcurves.h"
#include "tools/hikvisionsim/hikvisionsim.h"

namespace centringtest {

constexpr double kPan0 = 100.0;
constexpr double kTilt0 = 40.0;

struct Aim {
    double pan = 0;
    double tilt = 0;
};

// Where one driver sends the camera after a click at (x, y) percent of the picture, the
// camera standing at kPan0, kTilt0 with the given zoom factor; nothing when no move came.
using CentreFn = std::function<std::optional<Aim>(int x, int y, double zoom)>;

int Units(ZoomCurve curve, double factor)
{
    return static_cast<int>(std::lround(FactorToUnitsClamped(curve, factor)));
}

int Word(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return (b.at(at) << 8) | b.at(at + 1);
}

std::optional<Aim> SamsungCentre(int x, int y, double zoom)
{
    DriverHarness h;
    auto d = h.Make<CSamsungDevice>(DriverHarness::Record(kCamSamsungVeyra));
    d->CenterOnPoint(x, y);
    h.connection.Clear();
    const auto word = SamsungPositionBytes(static_cast<int>(kPan0 * 5), static_cast<int>(kTilt0 * 5),
                                           Units(ZoomCurve::Samsung, zoom));
    const SamsungFrame f = BuildSamsungFrame(1, kSamsungClassQuery, word[0], word[1], word[2], word[3]);
    DeliverReply(*d, kSamsungReplyKind, std::vector<std::uint8_t>(f.begin(), f.end()));
    for (const SentRequest& r : h.connection.Requests())
        if (r.bytes.size() == 9 && r.bytes[3] == kSamsungClassPosition) {
            const unsigned w = (unsigned{r.bytes[4]} << 24) | (unsigned{r.bytes[5]} << 16) |
                               (unsigned{r.bytes[6]} << 8) | r.bytes[7];
            return Aim{(w >> 21) * 360.0 / kSamsungPanUnits, ((w >> 12) & 0x1FF) * 90.0 / kSamsungTiltUnits};
        }
    return std::nullopt;
}

std::optional<Aim> SamsungTCentre(int x, int y, double zoom)
{
    DriverHarness h;
    auto d = h.Make<CSamsungTDevice>(DriverHarness::Record(kCamSamsungT));
    d->CenterOnPoint(x, y);
    const auto pan = static_cast<unsigned>(std::lround(kPan0 * kSamsungTPanScale / 360.0));
    const auto tilt = static_cast<unsigned>(std::lround((kTilt0 + 5.0) * kSamsungTTiltScale / 190.0));
    const auto units = static_cast<unsigned>(Units(ZoomCurve::SamsungT, zoom));
    const auto answer = [&](BYTE what, unsigned w1, unsigned w2) {
        const SamsungTFrame f = BuildSamsungTFrame(1, 0xE0, what, static_cast<BYTE>(w1 >> 8), static_cast<BYTE>(w1),
                                                   static_cast<BYTE>(w2 >> 8), static_cast<BYTE>(w2));
        DeliverReply(*d, kSamsungReplyKind, std::vector<std::uint8_t>(f.begin(), f.end()));
    };
    answer(0x01, pan, tilt);
    h.connection.Clear();
    answer(0x02, units, 0);
    for (const SentRequest& r : h.connection.Requests())
        if (r.bytes.size() == 11 && r.bytes[3] == 0xE0 && r.bytes[4] == 0x04)   // set pan and tilt
            return Aim{Word(r.bytes, 5) * 360.0 / kSamsungTPanScale, Word(r.bytes, 7) * 190.0 / kSamsungTTiltScale - 5.0};
    return std::nullopt;
}

// The numbers after `pan` and `tilt` in the one URL the camera was sent.
std::optional<Aim> AimInUrl(const FakeHttpConnection& http, const char* pan, const char* tilt)
{
    for (const std::string& url : http.Urls()) {
        const auto p = url.find(pan);
        const auto t = url.find(tilt);
        if (p != std::string::npos && t != std::string::npos)
            return Aim{std::strtod(url.c_str() + p + std::strlen(pan), nullptr),
                       std::strtod(url.c_str() + t + std::strlen(tilt), nullptr)};
    }
    return std::nullopt;
}

CCamConfig HttpRecord(int camType)
{
    CCamConfig record = DriverHarness::Record(camType, kConnIPCamera);
    record.addrINet = "cam.example";
    return record;
}

std::string SamsungIPAnswer(double zoom)
{
    return "pan:" + std::to_string(kPan0) + "\ntilt:" + std::to_string(kTilt0) + "\nzoom:" + std::to_string(zoom) +
           "\n";
}

std::optional<Aim> SamsungIPCentre(int x, int y, double zoom)
{
    DriverHarness h;
    auto d = h.MakeOnHttp<CSamsungIPDevice>(HttpRecord(kCamSamsungIP));
    DeliverReply(*d, kSamsungIPCapabilityReply, "PanTilt.Speed=1,2,3,4,5,6\n");
    d->CenterOnPoint(x, y);
    h.http.Clear();
    DeliverReply(*d, kSamsungIPPositionReply, SamsungIPAnswer(zoom));
    return AimInUrl(h.http, "pan=", "tilt=");
}

std::optional<Aim> SamsungIP2Centre(int x, int y, double zoom)
{
    DriverHarness h;
    auto d = h.MakeOnHttp<CSamsungIP2Device>(HttpRecord(kCamSamsungIP2));
    d->CenterOnPoint(x, y);
    h.http.Clear();
    DeliverReply(*d, kSamsungIPPositionReply,
                 "Pan=" + std::to_string(kPan0) + "&Tilt=" + std::to_string(kTilt0) + "&Zoom=" + std::to_string(zoom));
    return AimInUrl(h.http, "Pan=", "Tilt=");
}

std::optional<Aim> CbcCentre(int x, int y, double zoom)
{
    DriverHarness h;
    auto d = h.Make<CCBCPtDevice>(DriverHarness::Record(kCamCBCPt));
    d->CenterOnPoint(x, y);
    h.connection.Clear();
    const auto answer = [&](int kind, BYTE command, int d1, int d2) {
        const std::vector<std::uint8_t> a{0x01, 0x00, command, static_cast<std::uint8_t>(d1),
                                          static_cast<std::uint8_t>(d2),
                                          static_cast<std::uint8_t>(0x01 ^ command ^ d1 ^ d2)};
        DeliverReply(*d, kind, a);
    };
    const int pan = 1 + static_cast<int>(kPan0 * 1600 / 360);
    const int tilt = static_cast<int>(kTilt0 * 10);
    const int units = Units(ZoomCurve::CbcPanTilt, zoom);
    for (int i = 0; i < 2; ++i)   // the pan counts once two readings agree
        answer(kCbcReplyPan, kCbcPanQuery, pan & 0xFF, (pan >> 8) & 7);
    answer(kCbcReplyTilt, kCbcTiltQuery, tilt >> 8, tilt & 0xFF);
    answer(kCbcReplyZoom, kCbcZoomQuery, units & 0xFF, units >> 8);
    std::optional<Aim> aim;
    for (const SentRequest& r : h.connection.Requests()) {
        const int value = r.bytes.at(3) | ((r.bytes.at(4) & 0x7F) << 8);
        if (r.bytes.at(2) == kCbcPanPosition) {
            aim = aim.value_or(Aim{});
            aim->pan = (value - 1) * 360.0 / 1600;
        }
        if (r.bytes.at(2) == kCbcTiltPosition) {
            aim = aim.value_or(Aim{});
            aim->tilt = ((r.bytes.at(3) | (r.bytes.at(4) << 8)) - 23) * 90.0 / 200;   // the default TiltOffset
        }
    }
    return aim;
}

std::optional<Aim> LiLin2Centre(int x, int y, double zoom)
{
    DriverHarness h;
    auto d = h.Make<CLiLin2Device>(DriverHarness::Record(kCamLiLinMLP2));
    d->CenterOnPoint(x, y);
    h.connection.Clear();
    const auto answer = [&](int kind, int value) {
        const LiLin2Frame f = BuildLiLin2Frame(1, 0x00, 0x3B, static_cast<BYTE>(value >> 8), static_cast<BYTE>(value));
        DeliverReply(*d, kind, std::vector<std::uint8_t>(f.begin(), f.end()));
    };
    // The dome counts its pan the other way round.
    answer(kLiLin2PanReply, static_cast<int>(std::lround((360.0 - kPan0) * kLiLin2PanUnits / 360.0)));
    answer(kLiLin2TiltReply, kLiLin2TiltHorizon + static_cast<int>(std::lround(kTilt0 * kLiLin2TiltSpan / 90.0)));
    answer(kLiLin2ZoomReply, Units(ZoomCurve::LiLin2, zoom));
    std::optional<Aim> aim;
    for (const SentRequest& r : h.connection.Requests()) {
        if (r.bytes.size() != 7 || r.bytes[2] == 0x3B)
            continue;
        const int value = Word(r.bytes, 4);
        if (r.bytes[3] == 0x31) {
            aim = aim.value_or(Aim{});
            aim->pan = 360.0 - value * 360.0 / kLiLin2PanUnits;
        }
        if (r.bytes[3] == 0x32) {
            aim = aim.value_or(Aim{});
            aim->tilt = (value - kLiLin2TiltHorizon) * 90.0 / kLiLin2TiltSpan;
        }
    }
    return aim;
}

std::optional<Aim> ActiCentre(int x, int y, double zoom)
{
    DriverHarness h;
    auto d = h.MakeOnHttp<CActiDevice>(HttpRecord(kCamActi));
    d->CenterOnPoint(x, y);
    DeliverReply(*d, kActiReplyPanTilt, "='" + std::to_string(static_cast<int>(kPan0 * 100)) + "," +
                                            std::to_string(static_cast<int>(kTilt0 * 100)) + "'");
    h.http.Clear();
    DeliverReply(*d, kActiReplyZoom, "='" + std::to_string(Units(ZoomCurve::Acti, zoom)) + "'");
    for (const std::string& url : h.http.Urls()) {
        const auto at = url.find("position=absolute,");
        int pan = 0, tilt = 0;
        if (at != std::string::npos && std::sscanf(url.c_str() + at, "position=absolute,%d,%d", &pan, &tilt) == 2)
            return Aim{pan / 100.0, tilt / 100.0};
    }
    return std::nullopt;
}

// The Hikvision driver reads the position through the SDK on its own worker; the
// simulator answers the read and records the write.
class HikvisionCamera {
public:
    HikvisionCamera() { m_sim.Install(); }

    std::optional<Aim> Centre(int x, int y, double zoom)
    {
        HikvisionSimulator::Knobs knobs = m_sim.GetKnobs();
        const WORD pan = EncodeHikvisionBcd(static_cast<int>(kPan0 * 10));
        const WORD tilt = EncodeHikvisionBcd(static_cast<int>(kTilt0 * 10));
        knobs.position = MakeHikvisionBlock(pan, tilt, EncodeHikvisionBcd(static_cast<int>(zoom * 10)));
        m_sim.SetKnobs(knobs);
        m_sim.ClearCalls();
        DriverHarness h;
        CCamConfig record = DriverHarness::Record(kCamHikvision, kConnHikvision);
        record.addrINet = "127.0.0.1:8001";
        record.iNetUser = "admin";
        record.iNetPass = "12345";
        record.comm = 2;
        auto d = h.MakeWith<CHikvisionDevice>(record, nullptr);
        d->CenterOnPoint(x, y);
        if (!WaitFor([&] { return !m_sim.CallsOf("set").empty(); }))
            return std::nullopt;
        // "set <id> <command> <channel>" and the block's eight bytes: words low byte first.
        const std::string set = m_sim.CallsOf("set").front();
        unsigned b[8] = {};
        const std::string block = set.substr(set.size() - 23);
        if (std::sscanf(block.c_str(), "%x %x %x %x %x %x %x %x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6],
                        &b[7]) != 8)
            return std::nullopt;
        return Aim{DecodeHikvisionBcd(static_cast<WORD>(b[2] | (b[3] << 8))) / 10.0,
                   DecodeHikvisionBcd(static_cast<WORD>(b[4] | (b[5] << 8))) / 10.0};
    }

private:
    HikvisionSimulator m_sim;
};

// The turn from kPan0 to `pan`, in -180..180.
double Turn(double pan)
{
    double d = std::fmod(pan - kPan0, 360.0);
    if (d > 180.0)
        d -= 360.0;
    if (d < -180.0)
        d += 360.0;
    return d;
}

void CheckDirections(const char* name, const CentreFn& centre)
{
    SCOPED_TRACE(name);
    const auto at = [&](int x, int y, double zoom) {
        const std::optional<Aim> aim = centre(x, y, zoom);
        EXPECT_TRUE(aim.has_value()) << "no move for " << x << "," << y << " at zoom " << zoom;
        return aim.value_or(Aim{kPan0, kTilt0});
    };
    // Each camera's own units and whole-degree steps blur a target by less than a degree.
    constexpr double kBlur = 1.0;

    const Aim up = at(50, 25, 1);
    EXPECT_NEAR(Turn(up.pan), 0.0, kBlur) << "an upward click turns the camera";
    EXPECT_LT(up.tilt, kTilt0 - 2 * kBlur) << "a click above the centre does not raise the camera";
    const Aim down = at(50, 75, 1);
    EXPECT_NEAR(Turn(down.pan), 0.0, kBlur);
    EXPECT_GT(down.tilt, kTilt0 + 2 * kBlur) << "a click below the centre does not lower the camera";
    const Aim right = at(75, 50, 1);
    EXPECT_GT(Turn(right.pan), 2 * kBlur) << "a click right of the centre does not turn the camera right";
    const Aim left = at(25, 50, 1);
    EXPECT_LT(Turn(left.pan), -2 * kBlur) << "a click left of the centre does not turn the camera left";
    EXPECT_NEAR(Turn(right.pan), -Turn(left.pan), kBlur) << "left and right turn by different amounts";

    const Aim rightZoomed = at(75, 50, 4);
    EXPECT_GT(Turn(rightZoomed.pan), 0.0);
    EXPECT_LT(Turn(rightZoomed.pan), Turn(right.pan) / 2) << "zoom 4 does not narrow the turn";
    const Aim upZoomed = at(50, 25, 4);
    EXPECT_LT(upZoomed.tilt, kTilt0);
    EXPECT_GT(upZoomed.tilt, up.tilt + kBlur) << "zoom 4 does not narrow the rise";
}

TEST(CentringDirections, EveryDriverThatComputesItsTargetMovesTheWayOfTheClick)
{
    const struct {
        const char* name;
        CentreFn centre;
    } rows[] = {
        {"Samsung", SamsungCentre},
        {"Samsung T", SamsungTCentre},
        {"Samsung IP", SamsungIPCentre},
        {"Samsung IP2", SamsungIP2Centre},
        {"CBC pan/tilt", CbcCentre},
        {"LiLin MLP2", LiLin2Centre},
        {"Acti", ActiCentre},
    };
    for (const auto& row : rows)
        CheckDirections(row.name, row.centre);
}

TEST(CentringDirections, HikvisionMovesTheWayOfTheClick)
{
    HikvisionCamera camera;
    CheckDirections("Hikvision", [&](int x, int y, double zoom) { return camera.Centre(x, y, zoom); });
}

// The EverFocus frame: the horizontal offset in data 1 and 2, the vertical in data 3 and
// 4, each in 7-bit groups; 0x2000 marks left of the centre and the centre row or below.
TEST(CentringDirections, EverFocusSendsTheOffsetsWithTheirSideBits)
{
    const struct {
        int x, y;
        bool left;
        int horizontal;
        bool below;
        int vertical;
    } cases[] = {
        {75, 50, false, 130, true, 0},     // right: no side bit
        {100, 50, false, 260, true, 0},    // further right: a larger offset
        {25, 50, true, 130, true, 0},      // left: the side bit, the same size
        {50, 25, false, 0, false, 110},    // above: no side bit
        {50, 75, false, 0, true, 110},     // below: the side bit
        {0, 0, true, 260, false, 220},     // the top left corner: the largest offsets
        {100, 100, false, 260, true, 220},
    };
    for (const auto& c : cases) {
        DriverHarness h;
        auto d = h.Make<CEverFocusDevice>(DriverHarness::Record(kCamEverFocus));
        h.connection.Clear();
        d->CenterOnPoint(c.x, c.y);
        ASSERT_EQ(h.connection.Count(), 1u);
        const std::vector<std::uint8_t> f = h.connection.Requests().at(0).bytes;
        ASSERT_EQ(f.size(), 10u);
        const int horizontal = (f[4] << 7) | f[6];
        const int vertical = (f[7] << 7) | f[8];
        EXPECT_EQ((horizontal & 0x2000) != 0, c.left) << c.x << "," << c.y;
        EXPECT_EQ(horizontal & 0x1FFF, c.horizontal) << c.x << "," << c.y;
        EXPECT_EQ((vertical & 0x2000) != 0, c.below) << c.x << "," << c.y;
        EXPECT_EQ(vertical & 0x1FFF, c.vertical) << c.x << "," << c.y;
    }
}

}   // namespace centringtest
