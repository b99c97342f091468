// The MicroDigital driver: the code table with its speeds, masks and eight-digit
// hexadecimal forms, the preset mapping, the address check, and the replacement rule
// against the real queue.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/connections/httpconnection.h"
#include "server/drivers/microdigital/microdigitaldevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "testsupport/scopedenv.h"

namespace microdigitaltest {

using Lines = std::vector<std::string>;

// Makes a mask readable in the expected rows: a shared mask as its number, private mask n as "pn",
// and a trailing S for a stop. kKindMicroDigitalZoomStop therefore reads "p3S", and a store reads
// "0".
std::string MdMaskText(int kindMask)
{
    const int mask = ReplacementMask(kindMask);
    std::string text = std::to_string(mask);
    for (int n = 0; n < 22; ++n)
        if (mask == KindPrivate(n))
            text = "p" + std::to_string(n);
    // The stop flag is read from the original mask, because the replacement mask no longer carries
    // it.
    return text + (IsStopKind(kindMask) ? "S" : "");
}

// "<code> <parameter> /<mask>" from a full URL; the URL's fixed parts are checked.
std::string MdDescribe(const std::string& url, int kindMask)
{
    const std::string head = "http://md.example/cgi-bin/fwptzctr.cgi?FwModId=0&PortId=0&PtzCode=";
    const std::string tail = "&RcvData=NO&FwCgiVer=0x0001";
    // rfind with position 0 tests for a prefix without searching further. The length test comes
    // before compare, since the unsigned subtraction there would wrap around for a URL shorter
    // than the tail. A mismatch is returned as text, so it shows up in the failed comparison
    // together with the URL.
    if (url.rfind(head, 0) != 0 || url.size() < tail.size() ||
        url.compare(url.size() - tail.size(), tail.size(), tail) != 0)
        return "bad url " + url;
    // What remains between the fixed parts is the code, "&PtzParm=" and the parameter.
    std::string middle = url.substr(head.size(), url.size() - head.size() - tail.size());
    const std::size_t parm = middle.find("&PtzParm=");
    if (parm == std::string::npos)
        return "bad url " + url;
    // The 9 skips the length of "&PtzParm=".
    return middle.substr(0, parm) + " " + middle.substr(parm + 9) + " /" + MdMaskText(kindMask);
}

// Keeps the order of the calls, so the two steps of a stop are checked for their sequence too.
Lines MdDescribed(const FakeHttpConnection& http)
{
    Lines out;
    for (const HttpCall& call : http.Calls())
        out.push_back(MdDescribe(call.url, call.kindMask));
    return out;
}

CCamConfig MdRecord()
{
    CCamConfig record = DriverHarness::Record(kCamMicroDigital, kConnIPCamera);
    record.name = "Md";
    // Must stay the same host as in the head that MdDescribe expects, or each request is reported
    // as a bad URL.
    record.addrINet = "md.example";
    return record;
}

class MicroDigitalTest : public ::testing::Test {
protected:
    DriverHarness h;
    std::unique_ptr<CMicroDigitalDevice> Make() { return h.MakeOnHttp<CMicroDigitalDevice>(MdRecord()); }

    // Clearing the recorder first means the result holds just the requests of this one call,
    // although a test reuses the same device for many calls. The call runs under the device lock,
    // as the driver expects of its callers.
    Lines Run(CMicroDigitalDevice& d, const std::function<void(CMicroDigitalDevice&)>& call)
    {
        h.http.Clear();
        ScopedLock hold(d.DeviceLock());
        call(d);
        return MdDescribed(h.http);
    }
};

}   // namespace microdigitaltest

using namespace microdigitaltest;

TEST_F(MicroDigitalTest, CodeTable)
{
    // A German locale writes numbers with other separators; the codes and parameters must come out
    // the same under it.
    ScopedLocale german("de_DE.UTF-8");
    auto d = Make();
    using Call = std::function<void(CMicroDigitalDevice&)>;
    // Each row pairs one operation with the requests it must produce, in order. The speeds cover
    // truncation (6 x 15 / 100 = 0), clamping at both ends (400 gives 15, -5 gives 0) and the
    // smaller axis of a diagonal: (-60, -100) uses 60, which becomes 9.
    const std::pair<Call, Lines> rows[] = {
        {[](CMicroDigitalDevice& x) { x.PanLeft(100); }, {"0x00000103 0x0000000F /1"}},
        {[](CMicroDigitalDevice& x) { x.PanLeft(6); }, {"0x00000103 0x00000000 /1"}},
        {[](CMicroDigitalDevice& x) { x.PanRight(50); }, {"0x00000105 0x00000007 /1"}},
        {[](CMicroDigitalDevice& x) { x.PanRight(400); }, {"0x00000105 0x0000000F /1"}},
        {[](CMicroDigitalDevice& x) { x.TiltUp(20); }, {"0x00000107 0x00000003 /2"}},
        {[](CMicroDigitalDevice& x) { x.TiltDown(-5); }, {"0x00000101 0x00000000 /2"}},
        {[](CMicroDigitalDevice& x) { x.MoveDiagonal(-60, 40); }, {"0x00000100 0x00000006 /3"}},
        {[](CMicroDigitalDevice& x) { x.MoveDiagonal(60, 40); }, {"0x00000102 0x00000006 /3"}},
        {[](CMicroDigitalDevice& x) { x.MoveDiagonal(-60, -100); }, {"0x00000106 0x00000009 /3"}},
        {[](CMicroDigitalDevice& x) { x.MoveDiagonal(100, -100); }, {"0x00000108 0x0000000F /3"}},
        // One axis only: that axis's speed.
        {[](CMicroDigitalDevice& x) { x.MoveDiagonal(0, -100); }, {"0x00000108 0x0000000F /3"}},
        {[](CMicroDigitalDevice& x) { x.MoveDiagonal(-100, 0); }, {"0x00000100 0x0000000F /3"}},
        {[](CMicroDigitalDevice& x) { x.ZoomIn(1); }, {"0x0000010B 0x00000005 /4"}},
        {[](CMicroDigitalDevice& x) { x.ZoomOut(1); }, {"0x0000010C 0x00000003 /4"}},
        {[](CMicroDigitalDevice& x) { x.FocusNear(1); }, {"0x0000010D 0x00000003 /p0"}},
        {[](CMicroDigitalDevice& x) { x.FocusFar(1); }, {"0x0000010E 0x00000003 /p0"}},
        {[](CMicroDigitalDevice& x) { x.StartAutoPan(10); }, {"0x00000119 0x00000000 /p7"}},
        {[](CMicroDigitalDevice& x) { x.StartScan(1); }, {"0x0000011F 0x00000000 /p8"}},
        {[](CMicroDigitalDevice& x) { x.StopScan(); }, {"0x0000011A 0x00000000 /p9", "0x00000120 0x00000000 /p10"}},
        {[](CMicroDigitalDevice& x) { x.StopAutoPan(); },
         {"0x0000011A 0x00000000 /p9", "0x00000120 0x00000000 /p10"}},
        {[](CMicroDigitalDevice& x) { x.StopPan(); }, {"0x00000200 0x00000000 /p1S"}},
        {[](CMicroDigitalDevice& x) { x.StopTilt(); }, {"0x00000207 0x00000000 /p2S"}},
        {[](CMicroDigitalDevice& x) { x.StopPanTilt(); },
         {"0x00000200 0x00000000 /p1S", "0x00000207 0x00000000 /p2S"}},
        {[](CMicroDigitalDevice& x) { x.StopZoom(); }, {"0x0000010B 0x00000000 /p3S", "0x0000020B 0x00000000 /p4S"}},
        {[](CMicroDigitalDevice& x) { x.StopFocus(); },
         {"0x0000010D 0x00000000 /p5S", "0x0000020D 0x00000000 /p6S"}},
    };
    // One device can serve the whole table because no operation depends on the one before it.
    for (const auto& [call, expected] : rows)
        EXPECT_EQ(Run(*d, call), expected);
}

TEST_F(MicroDigitalTest, PresetMapping)
{
    auto d = Make();
    struct Row {
        int n;
        const char* parameter;
    };
    // The rows sit around the edges of the mapping: 256 wraps to 0 and is raised from -1 to 0, 257
    // wraps to 1 and becomes 0, 300 becomes 43 (0x2B), and a negative number ends at 0.
    const Row rows[] = {
        {0, "0x00000000"}, {1, "0x00000000"}, {2, "0x00000001"}, {5, "0x00000004"},
        {256, "0x00000000"}, {257, "0x00000000"}, {300, "0x0000002B"}, {-7, "0x00000000"},
    };
    // Each number is tried for going to a preset, with mask 8, and for storing it, with mask 0;
    // the row's number is added to a failure message.
    for (const Row& row : rows) {
        EXPECT_EQ(Run(*d, [&](CMicroDigitalDevice& x) { x.GotoPreset(row.n); }),
                  Lines{std::string("0x00000112 ") + row.parameter + " /8"})
            << row.n;
        // Storing client preset 0 would overwrite client preset 1: it is ignored.
        const Lines stored = Run(*d, [&](CMicroDigitalDevice& x) { x.SetPreset(row.n); });
        if (row.n == 0)
            EXPECT_TRUE(stored.empty());
        else
            EXPECT_EQ(stored, Lines{std::string("0x00000111 ") + row.parameter + " /0"}) << row.n;
    }
}

TEST_F(MicroDigitalTest, AddressThatIsNoHostSendsNothing)
{
    // A path with a query, a fragment, and a port above 65535: none of them is a plain host that
    // could stand in the URL.
    for (const char* address : {"md.example/x?", "a#b", "host:99999"}) {
        CCamConfig record = MdRecord();
        record.addrINet = address;
        // A fresh connection for each address lets the count start at zero. It is declared before
        // the device, so it is destroyed after it, as the driver's ownership rule requires.
        FakeHttpConnection http;
        auto d = h.MakeWith<CMicroDigitalDevice>(record, &http);
        {
            ScopedLock hold(d->DeviceLock());
            // One single request and one two-step stop, so both kinds of operation are shown to
            // stay silent.
            d->PanLeft(50);
            d->StopPanTilt();
        }
        EXPECT_EQ(http.Count(), 0u) << address;
        EXPECT_EQ(d->GetStatusText(), "Not connected");
    }
}

// Four rounds of six requests and two stores make 26 requests, of which seven may remain waiting.
// Each round repeats the same six masks, so a newer request takes the place of its older copy,
// while both steps of the zoom stop and of the scan stop stay because their masks differ. ZoomIn
// also survives the stop that follows it.
TEST_F(MicroDigitalTest, TwoStepStopsSurviveAndRepeatsDoNotPileUp)
{
    CHTTPConnection real("md.example", "", "");   // never started: the queue only fills
    auto d = h.MakeWith<CMicroDigitalDevice>(MdRecord(), &real);
    {
        ScopedLock hold(d->DeviceLock());
        for (int i = 0; i < 4; ++i) {
            d->ZoomIn(1);
            d->StopZoom();
            d->FocusFar(1);
            d->StopScan();
        }
        d->SetPreset(2);
        d->SetPreset(2);
    }
    Lines got;
    // Reads what is still waiting, in queue order, and describes it in the same form as the
    // recorded calls.
    for (const CHTTPRequest& r : real.PeekQueue())
        got.push_back(MdDescribe(r.url, r.kindMask));
    const Lines expected = {
        "0x0000010B 0x00000005 /4",  "0x0000010B 0x00000000 /p3S", "0x0000020B 0x00000000 /p4S",
        "0x0000010E 0x00000003 /p0", "0x0000011A 0x00000000 /p9",  "0x00000120 0x00000000 /p10",
        "0x00000111 0x00000001 /0",   // the same store twice: the later replaces the waiting one
    };
    EXPECT_EQ(got, expected);
}
