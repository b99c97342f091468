// The Pelco IP driver: the SOAP requests of every operation with their services, actions,
// contents and masks, the exact bytes of one request, and the Basic credentials.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "server/drivers/pelcoip/pelcoipdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

using Lines = std::vector<std::string>;

// "<service>#<action> <content> /<mask>" of a queued request.
std::string Describe(const HttpCall& call)
{
    // The action name lies between the first '#' and the next quote, so
    // `...PositioningControl:1#SetVelocity"` yields SetVelocity. The credentials cannot disturb
    // this search, because Base64 text never contains '#'.
    const std::string action = call.headers.substr(call.headers.find('#') + 1,
                                                   call.headers.find('"', call.headers.find('#')) -
                                                       call.headers.find('#') - 1);
    const std::string open = "<ns1:" + action + ">";
    const std::size_t from = call.body.find(open);
    const std::size_t to = call.body.find("</ns1:" + action + ">");
    // A body that lacks the action's element is shown as "?", so the comparison fails with a
    // readable line instead of substr working from npos.
    const std::string content = from == std::string::npos || to == std::string::npos
                                    ? "?"
                                    : call.body.substr(from + open.size(), to - from - open.size());
    // The 9 is the length of "/control/"; the rest keeps the version suffix, which is why the
    // expected lines say "PositioningControl-1".
    const std::string service = call.url.substr(call.url.find("/control/") + 9);
    return service + "#" + action + " " + content + " /" + std::to_string(call.kindMask);
}

// Devices made here post into `http`, which records the calls instead of sending them. A device
// holds a plain pointer to it, and since each test keeps its device in a local variable, the
// device is gone before the fixture's members are destroyed.
class PelcoIPTest : public ::testing::Test {
protected:
    std::unique_ptr<CPelcoIPDevice> Make()
    {
        CCamConfig record = DriverHarness::Record(kCamPelcoIP, kConnIPCamera);
        record.addrINet = "127.0.0.1:8080";
        return h.MakeWith<CPelcoIPDevice>(record, &http);
    }
    // Keeps the order of the calls, so comparing with an expected list checks sequence and count
    // as well as content.
    Lines Queued() const
    {
        Lines out;
        for (const HttpCall& call : http.Calls())
            out.push_back(Describe(call));
        return out;
    }

    DriverHarness h;
    FakeHttpConnection http{"127.0.0.1:8080", "admin", "pass"};
};

// Speed 0 is the telling input: (0 + 100) x 64 = 6400, so the body still carries a real velocity.
// The literals pin header order, line ends and namespaces, which the table test below reduces to a
// short description.
TEST_F(PelcoIPTest, OneRequestByteForByte)
{
    auto device = Make();
    device->PanRight(0);
    // Must be an ASSERT: with nothing queued, at(0) on the next line would throw.
    ASSERT_EQ(http.Count(), 1u);
    const HttpCall call = http.Calls().at(0);
    EXPECT_EQ(call.method, HttpCall::Method::Request);
    EXPECT_EQ(call.url, "http://127.0.0.1:8080/control/PositioningControl-1");
    EXPECT_EQ(call.headers,
              "soapaction: \"urn:schemas-pelco-com:service:PositioningControl:1#SetVelocity\"\r\n"
              "Content-Type: text/xml; charset=utf-8\r\n"
              "Authorization: Basic YWRtaW46cGFzcw==\r\n");
    EXPECT_EQ(call.body,
              "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:ns1=\"urn:schemas-pelco-com:service:PositioningControl:1\"><s:Body><ns1:SetVelocity>"
              "<velocity><rotation><x>6400</x></rotation></velocity></ns1:SetVelocity></s:Body></s:Envelope>");
    EXPECT_EQ(call.EffectiveMethod(), "POST");
    EXPECT_TRUE(call.SendsHeaders());
    EXPECT_EQ(call.replyKind, 0);
}

TEST(PelcoIPRequest, CredentialsAreBase64WithPadding)
{
    // Base64 packs three bytes into four characters, and the rows cover each remainder. "op:" is 3
    // bytes and needs no padding, "a:" is 2 and ends in one '=', ":" is 1 and ends in two. The
    // last row is 11 bytes, giving 16 characters with one '=', and shows that a colon inside the
    // password is encoded like any other byte.
    const struct { const char* user; const char* password; const char* basic; } cases[] = {
        {"op", "", "b3A6"},
        {"a", "", "YTo="},
        {"", "", "Og=="},
        {"user", "p@ss:w", "dXNlcjpwQHNzOnc="},
    };
    for (const auto& c : cases) {
        const PelcoIPRequest request = MakePelcoIPRequest("h", c.user, c.password, "LensControl", "Zoom", "");
        // The line end belongs to the searched text, so surplus characters after the padding would
        // make the search fail.
        EXPECT_NE(request.headers.find(std::string("Authorization: Basic ") + c.basic + "\r\n"), std::string::npos)
            << c.user << ":" << c.password;
    }
}

// Position rows: 12.345 becomes 1234 by truncation and tilt 30 becomes -3000. With pan 1e30 and
// tilt -1e30 both fields end at 2147483647, because the tilt is negated before it is limited. A
// NaN in the tilt alone suppresses both requests, the magnification included. Centring counts from
// the middle of the picture: (50, 50) gives 0, 0 and the top right corner (100, 0) gives 100, 100,
// with y growing upwards.
TEST_F(PelcoIPTest, RequestTable)
{
    // One device serves all the rows; only the recorded calls are cleared in between.
    auto device = Make();
    // A velocity row supplies just the axis elements and the mask. For MoveDiagonal(-30, 20) the
    // pan is -(30 + 100) x 64 = -8320 and the tilt -(20 x 40) = -800, since a positive tilt means
    // down. A pan of 0 counts as right and gives 6400.
    const std::string vel = "PositioningControl-1#SetVelocity <velocity><rotation>";
    const std::string end = "</rotation></velocity> /";
    // Private and flagged masks are taken from their constants, while the shared ones (0, 1, 2, 3,
    // 4, 8) are written out, so renumbering a shared mask fails this test.
    auto mask = [](int m) { return std::to_string(m); };
    // Script names count from 1 while the callers count from 0: preset 4 is PRESET5 and pattern 2
    // is PATTERN3. Negative numbers and the largest int, which has no successor, must queue
    // nothing.
    const struct {
        const char* name;
        std::function<void(CPelcoIPDevice&)> op;
        // The complete expected queue in order; an empty list means that the operation must send
        // nothing.
        Lines requests;
    } cases[] = {
        {"PanRight 100", [](auto& d) { d.PanRight(100); }, {vel + "<x>12800</x>" + end + "1"}},
        {"PanLeft 50", [](auto& d) { d.PanLeft(50); }, {vel + "<x>-9600</x>" + end + "1"}},
        {"TiltUp 100", [](auto& d) { d.TiltUp(100); }, {vel + "<y>4000</y>" + end + "2"}},
        {"TiltDown 0", [](auto& d) { d.TiltDown(0); }, {vel + "<y>0</y>" + end + "2"}},
        {"Diagonal left down", [](auto& d) { d.MoveDiagonal(-30, 20); }, {vel + "<x>-8320</x><y>-800</y>" + end + "3"}},
        {"Diagonal right up", [](auto& d) { d.MoveDiagonal(0, -100); }, {vel + "<x>6400</x><y>4000</y>" + end + "3"}},
        {"StopPan", [](auto& d) { d.StopPan(); }, {vel + "<x>0</x>" + end + mask(kKindPelcoIPPanStop)}},
        {"StopTilt", [](auto& d) { d.StopTilt(); }, {vel + "<y>0</y>" + end + mask(kKindPelcoIPTiltStop)}},
        {"StopPanTilt", [](auto& d) { d.StopPanTilt(); }, {vel + "<x>0</x><y>0</y>" + end + mask(kKindPelcoIPPanTiltStop)}},
        {"Zoom", [](auto& d) { d.ZoomIn(1); d.ZoomOut(1); d.StopZoom(); },
         {"LensControl-1#Zoom <inOut>2</inOut> /4", "LensControl-1#Zoom <inOut>1</inOut> /4",
          "LensControl-1#Zoom <inOut>0</inOut> /" + mask(kKindZoom | kKindStop)}},
        {"Focus", [](auto& d) { d.FocusFar(1); d.FocusNear(1); d.StopFocus(); },
         {"LensControl-1#Focus <nearFar>2</nearFar> /0", "LensControl-1#Focus <nearFar>1</nearFar> /0",
          "LensControl-1#Focus <nearFar>0</nearFar> /" + mask(kKindPelcoIPFocusStop)}},
        {"Iris", [](auto& d) { d.IrisOpen(1); d.IrisClose(1); d.StopIris(); },
         {"LensControl-1#Iris <nearFar>2</nearFar> /0", "LensControl-1#Iris <nearFar>1</nearFar> /0",
          "LensControl-1#Iris <nearFar>0</nearFar> /" + mask(kKindPelcoIPIrisStop)}},
        {"SetPreset 4", [](auto& d) { d.SetPreset(4); },
         {"ScriptControl-1#BeginScript <scriptName>PRESET5</scriptName> /" + mask(kKindStore),
          "ScriptControl-1#EndScript <scriptName>PRESET5</scriptName> /" + mask(kKindStore)}},
        {"GotoPreset 0", [](auto& d) { d.GotoPreset(0); }, {"ScriptControl-1#ExecuteScript <scriptName>PRESET1</scriptName> /8"}},
        {"RunPattern 2", [](auto& d) { d.RunPattern(2); }, {"ScriptControl-1#ExecuteScript <scriptName>PATTERN3</scriptName> /8"}},
        {"StopScan", [](auto& d) { d.StopScan(); }, {"ScriptControl-1#HaltScript <scriptName>PATTERN1</scriptName> /" + mask(kKindPelcoIPScriptHalt)}},
        {"Bad numbers", [](auto& d) { d.GotoPreset(-1); d.SetPreset(std::numeric_limits<int>::max()); d.RunPattern(-5); }, {}},
        {"Absolute", [](auto& d) { d.SetAbsolutePosition(12.345f, 30, 2.5f); },
         {"PositioningControl-1#SetPosition <position><translation><z>100</z></translation><rotation><x>1234</x><y>-3000</y></rotation></position> /" +
              mask(kKindPelcoIPPosition),
          "LensControl-1#SetMag <magnification>250</magnification> /" + mask(kKindPelcoIPMagnification)}},
        {"Absolute huge", [](auto& d) { d.SetAbsolutePosition(1e30f, -1e30f, 0); },
         {"PositioningControl-1#SetPosition <position><translation><z>100</z></translation><rotation><x>2147483647</x><y>2147483647</y></rotation></position> /" +
              mask(kKindPelcoIPPosition),
          "LensControl-1#SetMag <magnification>0</magnification> /" + mask(kKindPelcoIPMagnification)}},
        {"Absolute nan", [](auto& d) { d.SetAbsolutePosition(0, std::numeric_limits<float>::quiet_NaN(), 1); }, {}},
        {"Centre middle", [](auto& d) { d.CenterOnPoint(50, 50); },
         {"PositioningControl-1#ViewObject <position><translation><z>100</z></translation><rotation><x>0</x><y>0</y></rotation></position> /" +
          mask(kKindPelcoIPCentre)}},
        {"Centre corner", [](auto& d) { d.CenterOnPoint(100, 0); },
         {"PositioningControl-1#ViewObject <position><translation><z>100</z></translation><rotation><x>100</x><y>100</y></rotation></position> /" +
          mask(kKindPelcoIPCentre)}},
    };
    for (const auto& c : cases) {
        // Without this, a row would also see the requests of the rows before it.
        http.Clear();
        c.op(*device);
        // EXPECT lets the remaining rows run after a mismatch, and the name tells which row
        // failed.
        EXPECT_EQ(Queued(), c.requests) << c.name;
    }
}

TEST_F(PelcoIPTest, NoConnectionOrABadAddressSendsNothing)
{
    CCamConfig record = DriverHarness::Record(kCamPelcoIP, kConnIPCamera);
    // In a URL, text before '@' is user information, so this address would direct the request to
    // the host named after it. The driver has to drop the command although its connection works.
    record.addrINet = "127.0.0.1@evil";
    auto bad = h.MakeWith<CPelcoIPDevice>(record, &http);
    bad->PanRight(50);
    record.addrINet = "127.0.0.1";
    // The address is valid again here, so the null connection is the one reason left for sending
    // nothing.
    auto none = h.MakeWith<CPelcoIPDevice>(record, nullptr);
    none->PanRight(50);
    // The count speaks for the first device only, as the second was never given `http`. For the
    // second, the proof is that PanRight returns without touching the null pointer and that the
    // status text says so.
    EXPECT_EQ(http.Count(), 0u);
    EXPECT_EQ(none->GetStatusText(), "Not connected");
}

}   // namespace
