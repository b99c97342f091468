// The ONVIF driver against the recording HTTP connection and the real queue: discovery,
// the golden SOAP requests under a decimal-comma locale, the security header, escaping,
// kind masks and replacement, and the readings of capabilities, services, profiles,
// presets and status replies (short, malformed, hostile and correct).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/numbers.h"
#include "server/connections/httpconnection.h"
#include "server/devices/meantvalue.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/onvif/onvifdevice.h"
#include "server/drivers/onvif/onvifreply.h"
#include "server/drivers/onvif/onvifsoap.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/zoom/zoomcurves.h"
#include "testsupport/scopedenv.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kCamHost = "cam.example:8080";
const char* const kSoapNs = "http://www.w3.org/2003/05/soap-envelope";

// Replies with prefixes of their own, as cameras send them.
std::string Envelope(const std::string& body)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<env:Envelope xmlns:env=\"") + kSoapNs +
           "\" xmlns:d=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:m=\"http://www.onvif.org/ver10/media/wsdl\" "
           "xmlns:p=\"http://www.onvif.org/ver20/ptz/wsdl\" xmlns:x=\"http://www.onvif.org/ver10/schema\">"
           "<env:Header/><env:Body>" +
           body + "</env:Body></env:Envelope>";
}

// An empty argument leaves its whole element out, which is how a camera without PTZ is played. The
// Device address is there as a decoy: no test expects it to be learned.
std::string CapabilitiesReply(const std::string& media, const std::string& ptz)
{
    std::string caps = "<d:GetCapabilitiesResponse><d:Capabilities><x:Device><x:XAddr>http://10.1.1.1/onvif/"
                       "device_service</x:XAddr></x:Device>";
    if (!media.empty())
        caps += "<x:Media><x:XAddr>" + media + "</x:XAddr><x:Extra>1</x:Extra></x:Media>";
    if (!ptz.empty())
        caps += "<x:PTZ><x:XAddr>" + ptz + "</x:XAddr></x:PTZ>";
    return Envelope(caps + "</d:Capabilities></d:GetCapabilitiesResponse>");
}

// Namespace and address go in as given; an empty address still produces an XAddr element, but one
// without text, which the driver has to treat as missing.
std::string ServicesReply(const std::vector<std::pair<std::string, std::string>>& services)
{
    std::string body = "<d:GetServicesResponse>";
    for (const auto& [ns, xaddr] : services)
        body += "<d:Service><d:Namespace>" + ns + "</d:Namespace><d:XAddr>" + xaddr +
                "</d:XAddr><d:Version><x:Major>2</x:Major></d:Version></d:Service>";
    return Envelope(body + "</d:GetServicesResponse>");
}

// The token is inserted as raw XML, so a test writes "Main&amp;Profile" to have the driver read
// "Main&Profile". The second profile is there to show that the first one is taken.
std::string ProfilesReply(const std::string& firstToken)
{
    return Envelope("<m:GetProfilesResponse><m:Profiles token=\"" + firstToken +
                    "\" fixed=\"true\"><x:Name>main</x:Name></m:Profiles><m:Profiles token=\"second\"/>"
                    "</m:GetProfilesResponse>");
}

// (name or nullptr for a preset without a Name, token)
std::string PresetsReply(const std::vector<std::pair<const char*, std::string>>& presets)
{
    std::string body = "<p:GetPresetsResponse>";
    // The token attribute is written even when empty, so {"veyra_1", ""} gives token="" rather
    // than a preset without the attribute; a null name drops the Name element altogether.
    for (const auto& [name, token] : presets) {
        body += "<p:Preset token=\"" + token + "\">";
        if (name != nullptr)
            body += std::string("<x:Name>") + name + "</x:Name>";
        body += "</p:Preset>";
    }
    return Envelope(body + "</p:GetPresetsResponse>");
}

// The numbers are strings, not floats, so that tests can send text no float would print, such as
// "0,5", "nan" or an empty attribute. The default spaces are the generic ones the driver reports
// in.
std::string StatusReply(const std::string& x, const std::string& y, const std::string& zoom,
                        const std::string& panTiltSpace = onvif::kGenericPanTiltSpace,
                        const std::string& zoomSpace = onvif::kGenericZoomSpace)
{
    return Envelope("<p:GetStatusResponse><p:PTZStatus><x:Position><x:PanTilt x=\"" + x + "\" y=\"" + y +
                    "\" space=\"" + panTiltSpace + "\"/><x:Zoom x=\"" + zoom + "\" space=\"" + zoomSpace +
                    "\"/></x:Position><x:MoveStatus><x:PanTilt>IDLE</x:PanTilt></x:MoveStatus></p:PTZStatus>"
                    "</p:GetStatusResponse>");
}

// The operation element of an envelope: what lies between the Body's start tag and its end.
std::string OperationOf(const std::string& envelope)
{
    // The start tag carries namespace attributes, so the search goes on to its closing '>'.
    // Without a Body, find returns npos for both steps and start wraps to 0; the check below
    // returns before that value is used.
    const std::size_t body = envelope.find("<s:Body ");
    const std::size_t start = envelope.find('>', body) + 1;
    const std::size_t end = envelope.find("</s:Body>");
    if (body == std::string::npos || end == std::string::npos)
        return "<no body>";
    return envelope.substr(start, end - start);
}

// "p<n>" for a private mask, the number otherwise; "S" for a stop.
std::string MaskText(int kindMask)
{
    // ReplacementMask takes the stop flag off first, so kKindOnvifStop | kKindStop reads "p5S":
    // the private mask from the loop, the S from IsStopKind on the original value.
    const int mask = ReplacementMask(kindMask);
    std::string text = std::to_string(mask);
    for (int n = 0; n < 22; ++n)
        if (mask == KindPrivate(n))
            text = "p" + std::to_string(n);
    return text + (IsStopKind(kindMask) ? "S" : "");
}

// "<action's operation> <path> /<mask> #<reply kind>" per request.
Lines Described(const std::vector<HttpCall>& calls)
{
    Lines out;
    for (const HttpCall& call : calls) {
        // Holds the position of the last slash, the one in front of the operation name. The length
        // leaves out that slash and the closing quote: for a line ending in /Stop" the size is the
        // position plus 6, and minus 2 that leaves the 4 letters.
        const std::size_t quote = call.headers.rfind('/');
        const std::string operation = call.headers.substr(quote + 1, call.headers.size() - quote - 2);
        const std::string prefix = std::string("http://") + kCamHost;
        // A URL that does not start with the camera's address is kept whole, so a request to
        // another host shows up in the comparison instead of looking like a plain path.
        const std::string path = call.url.rfind(prefix, 0) == 0 ? call.url.substr(prefix.size()) : call.url;
        out.push_back(operation + " " + path + " /" + MaskText(call.kindMask) + " #" + std::to_string(call.replyKind));
    }
    return out;
}

// Copies just the fields the text is made from, so requests waiting in the real queue and calls
// recorded by the fake connection can be compared in the same form. The body stays empty in these
// copies.
Lines Described(const std::vector<CHTTPRequest>& queue)
{
    std::vector<HttpCall> calls;
    for (const CHTTPRequest& r : queue) {
        HttpCall call;
        call.url = r.url;
        call.headers = r.headers;
        call.kindMask = r.kindMask;
        call.replyKind = r.replyKind;
        calls.push_back(call);
    }
    return Described(calls);
}

// Bytes 1 to 22 and a fixed time make the digest a constant, so a whole envelope can be compared
// as text. The Base64 of these bytes is the AQIDBAUG... nonce of the golden envelope.
onvif::SecurityToken FixedToken()
{
    onvif::SecurityToken token;
    for (int i = 1; i <= 22; ++i)
        token.nonce += static_cast<char>(i);
    token.created = "2024-03-01T12:34:56.000Z";
    return token;
}

}   // namespace

// Each test gets its own harness and a driver that knows nothing about its camera yet. Replies are
// handed in directly with DeliverReply, and what the driver sends is read back from the recording
// connection, so no network or thread is involved in the exchange. Tests that are not about
// discovery call MakeReady first.
class OnvifTest : public ::testing::Test {
protected:
    // The name "Dome" matters beyond display: the tweaks test uses it as the section that belongs
    // to this one camera. User and password are those behind the digest in the golden envelope.
    static CCamConfig OnvifRecord(int camType = kCamOnvif)
    {
        CCamConfig record = DriverHarness::Record(camType, kConnIPCamera);
        record.name = "Dome";
        record.addrINet = kCamHost;
        record.iNetUser = "operator";
        record.iNetPass = "s3cret";
        return record;
    }

    std::unique_ptr<COnvifDevice> Make(const CCamConfig& record, CConnection* connection = nullptr)
    {
        // Without a connection argument the driver writes to the harness's recorder. The token
        // source is replaced in each driver made here, so requests differ by operation and not by
        // nonce or time.
        auto driver = h.MakeWith<COnvifDevice>(record, connection != nullptr ? connection : &h.http);
        driver->SetTokenSourceForTesting([] { return FixedToken(); });
        return driver;
    }

    // Discovery answered: both paths and the profile token known.
    void MakeReady(COnvifDevice& driver, const std::string& profileToken = "Profile_1")
    {
        // The services reply has to come first: it supplies both paths and makes the driver ask
        // for the profiles, which the second reply answers. Clearing afterwards removes that
        // GetProfiles, so a test counts only its own requests. It is the harness's recorder that
        // is cleared, even for a driver on another connection.
        DeliverReply(driver, kOnvifServicesReply,
                     ServicesReply({{onvif::kNsMedia, "http://10.1.1.1/onvif/media"},
                                    {onvif::kNsPtz, "http://10.1.1.1/onvif/ptz"}}));
        DeliverReply(driver, kOnvifProfilesReply, ProfilesReply(profileToken));
        ASSERT_FALSE(driver.IsBusy());
        h.http.Clear();
    }

    Lines Reports() const
    {
        Lines out;
        // One line per report: tag, pan, tilt, zoom with three decimals, status. The tag tells
        // which client's request the report was made for.
        for (const FakePositionSink::Report& r : h.reports.Reports())
            out.push_back(r.request.tag + " " + FormatDouble(r.pan) + " " + FormatDouble(r.tilt) + " " +
                          FormatFixed(r.zoom, 3) + " " + std::to_string(r.status));
        return out;
    }

    // Declared before the driver because the driver's initializer uses it; members are destroyed
    // in reverse, so the driver goes while its connection still exists.
    DriverHarness h;
    std::unique_ptr<COnvifDevice> dev = Make(OnvifRecord());
};


TEST_F(OnvifTest, BothCameraTypesAreRegistered)
{
    DriverTable table;
    RegisterAllDrivers(table);
    // Both types lead to the same driver class, so the maker is called for each and the object's
    // real type is checked, not just the presence of a table entry.
    for (const int type : {kCamAvigilon, kCamOnvif}) {
        const DriverTable::Entry entry = table.Find(type);
        ASSERT_NE(entry.maker, nullptr) << type;
        EXPECT_EQ(entry.transport, DriverTransport::Connection);
        std::unique_ptr<CCamDevice> driver = entry.maker(OnvifRecord(type), &h.http, h.Services());
        EXPECT_NE(dynamic_cast<COnvifDevice*>(driver.get()), nullptr) << type;
    }
}

TEST_F(OnvifTest, DiscoveryAsksCapabilitiesAndServicesThenTheProfile)
{
    // A fresh driver is busy and sends exactly the two device requests.
    EXPECT_TRUE(dev->IsBusy());
    // IsBusy does more than answer: on an undiscovered driver it sends the discovery requests
    // itself. Separate masks, p0 and p1, keep the two from replacing one another while they wait.
    EXPECT_EQ(Described(h.http.Calls()), (Lines{"GetCapabilities /onvif/device_service /p0 #28",
                                                "GetServices /onvif/device_service /p1 #26"}));
    for (const HttpCall& call : h.http.Calls()) {
        EXPECT_EQ(call.EffectiveMethod(), "POST");
        EXPECT_EQ(call.replyLength, kHttpTextReply);
        EXPECT_EQ(call.deviceName, "Dome");
    }
    // Commands while busy send nothing of their own: there is no profile yet.
    dev->PanRight(50);
    // Still 2 after both commands: the count is that of the discovery requests from IsBusy above.
    dev->GotoPreset(1);
    EXPECT_EQ(h.http.Count(), 2u);

    // Capabilities with a media address ask for the profiles at once; the camera's host in
    // the address is not used, only its path.
    h.http.Clear();
    // Host and port differ from the camera's on purpose. Only "/onvif/Media" and "/onvif/PTZ" are
    // taken over, with their capitals kept.
    DeliverReply(*dev, kOnvifCapabilitiesReply,
                 CapabilitiesReply("http://10.9.9.9:81/onvif/Media", "http://10.9.9.9:81/onvif/PTZ"));
    EXPECT_EQ(dev->GetMediaPath(), "/onvif/Media");
    EXPECT_EQ(dev->GetPtzPath(), "/onvif/PTZ");
    EXPECT_EQ(Described(h.http.Calls()), (Lines{"GetProfiles /onvif/Media /p3 #25"}));

    // A command before the profiles reply: one more GetProfiles, still busy.
    h.http.Clear();
    // With the media path known, IsBusy repeats the one step still open, the profile request, and
    // no longer the two device requests.
    EXPECT_TRUE(dev->IsBusy());
    EXPECT_EQ(Described(h.http.Calls()), (Lines{"GetProfiles /onvif/Media /p3 #25"}));

    // The first profile's token makes the driver ready; a later profiles reply keeps it.
    DeliverReply(*dev, kOnvifProfilesReply, ProfilesReply("Main&amp;Profile"));
    // The second token must not win: a late or repeated answer would otherwise move the driver to
    // another profile in the middle of its work.
    DeliverReply(*dev, kOnvifProfilesReply, ProfilesReply("Other"));
    EXPECT_EQ(dev->GetProfileToken(), "Main&Profile");
    h.http.Clear();
    // Ready now, so the question itself sends nothing; the recorder was cleared just before to
    // prove it.
    EXPECT_FALSE(dev->IsBusy());
    EXPECT_EQ(h.http.Count(), 0u);

    // Once both paths are known a capabilities reply is skipped entirely.
    DeliverReply(*dev, kOnvifCapabilitiesReply,
                 CapabilitiesReply("http://10.9.9.9/other/media", "http://10.9.9.9/other/ptz"));
    EXPECT_EQ(dev->GetPtzPath(), "/onvif/PTZ");
}

TEST_F(OnvifTest, CapabilitiesWithoutPtzEmptyThePtzPath)
{
    // The media path is taken although the PTZ part is absent, but a driver without a PTZ path
    // stays busy.
    DeliverReply(*dev, kOnvifCapabilitiesReply, CapabilitiesReply("http://h/onvif/media", ""));
    EXPECT_EQ(dev->GetMediaPath(), "/onvif/media");
    EXPECT_EQ(dev->GetPtzPath(), "");
    EXPECT_TRUE(dev->IsBusy());   // still undiscovered
}

TEST_F(OnvifTest, ServicesMatchTheStandardNamespacesExactly)
{
    // The first two namespaces differ from the standard ones in letter case alone ("VER20",
    // "HTTP"), and the third is the device service, which supplies neither path. With no media
    // path learned, no profile request follows either.
    DeliverReply(*dev, kOnvifServicesReply,
                 ServicesReply({{"http://www.onvif.org/VER20/ptz/wsdl", "http://h/onvif/ptz"},
                                {"HTTP://www.onvif.org/ver10/media/wsdl", "http://h/onvif/media"},
                                {onvif::kNsDevice, "http://h/onvif/device_service"}}));
    EXPECT_EQ(dev->GetPtzPath(), "");
    EXPECT_EQ(dev->GetMediaPath(), "");
    EXPECT_EQ(h.http.Count(), 0u);

    // A service without its address drops the whole reply.
    DeliverReply(*dev, kOnvifServicesReply,
                 ServicesReply({{onvif::kNsPtz, "http://h/onvif/ptz"}, {onvif::kNsMedia, ""}}));
    // The PTZ entry stood first and was complete, yet it is not taken over: the reply is read in
    // full before anything is applied.
    EXPECT_EQ(dev->GetPtzPath(), "");

    // The same two services with both addresses present are accepted, so the refusals above come
    // from the content and not from the driver's state.
    DeliverReply(*dev, kOnvifServicesReply,
                 ServicesReply({{onvif::kNsPtz, "http://h/onvif/ptz"}, {onvif::kNsMedia, "http://h/onvif/media"}}));
    EXPECT_EQ(dev->GetPtzPath(), "/onvif/ptz");
    EXPECT_EQ(dev->GetMediaPath(), "/onvif/media");
    EXPECT_EQ(Described(h.http.Calls()), (Lines{"GetProfiles /onvif/media /p3 #25"}));
}

// A reply is outside input over plain HTTP: an address that would put another host in
// front of the path, or carry characters a URL cannot, never becomes a path.
TEST_F(OnvifTest, ServiceAddressNeverChangesTheHost)
{
    const struct {
        const char* xaddr;
        const char* path;   // "" = refused
    } cases[] = {
        {"http://10.0.0.9/onvif/ptz", "/onvif/ptz"},
        {"http://evil.example:81/onvif/ptz?x=1", "/onvif/ptz?x=1"},
        {"http://[::1]:80/a", "/a"},
        {"evil.example/x", ""},
        {"/onvif/ptz", ""},
        {"http://host", ""},
        {"@evil.example/x/y", ""},
        {"http://h/on vif", ""},
        {"http://h/a\\b", ""},
    };
    for (const auto& c : cases) {
        // value_or turns a refusal into the empty text of the table, so one comparison covers both
        // outcomes.
        EXPECT_EQ(onvif::ServicePath(c.xaddr).value_or(""), c.path) << c.xaddr;
    }

    // In a capabilities reply: the refused address leaves the path unset, so nothing is
    // sent to "cam.example:8080evil.example/x" (where the 401 retry would carry the
    // camera's credentials).
    DeliverReply(*dev, kOnvifCapabilitiesReply, CapabilitiesReply("evil.example/x", "evil.example/y"));
    EXPECT_EQ(dev->GetMediaPath(), "");
    EXPECT_EQ(dev->GetPtzPath(), "");
    EXPECT_EQ(h.http.Count(), 0u);
    // In a services reply: a refused address keeps what was known.
    DeliverReply(*dev, kOnvifServicesReply,
                 ServicesReply({{onvif::kNsPtz, "http://h/onvif/ptz"}, {onvif::kNsMedia, "http://h/onvif/media"}}));
    DeliverReply(*dev, kOnvifServicesReply,
                 ServicesReply({{onvif::kNsPtz, "evil.example/x"}, {onvif::kNsMedia, "evil.example/y"}}));
    // The known paths stay: a refused address is skipped, it does not overwrite the path with an
    // empty one.
    EXPECT_EQ(dev->GetPtzPath(), "/onvif/ptz");
    EXPECT_EQ(dev->GetMediaPath(), "/onvif/media");
    for (const std::string& url : h.http.Urls())
        EXPECT_EQ(url.rfind(std::string("http://") + kCamHost + "/", 0), 0u) << url;
}

TEST_F(OnvifTest, GoldenRequestsCarryDotsUnderADecimalCommaLocale)
{
    // In this locale the C library prints 0.5 as "0,5". The check that it is active keeps the test
    // from passing on a machine where the locale is not installed.
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    MakeReady(*dev, "Profile_1");
    const std::string ptz = "http://www.onvif.org/ver20/ptz/wsdl";
    const std::string tt = "xmlns=\"http://www.onvif.org/ver10/schema\"";
    const std::string pt = "<ProfileToken>Profile_1</ProfileToken>";
    // mask is compared as the raw kind mask, stop flag included, unlike the shortened text that
    // Described gives.
    struct Case {
        const char* name;
        std::function<void(COnvifDevice&)> call;
        const char* operation;
        std::string body;
        int mask;
    };
    // Row order matters: SetPreset stands before GotoPreset, because a store behind a go-to that
    // still waits for its preset list is held back and would send nothing. The speeds are percent,
    // so 7 gives "0.070". In MoveDiagonal a negative second value means up, so -20 becomes y
    // 0.200. ZoomIn(90) sends 0.2, from the default zoom speed of 25 and not from the 90.
    const Case cases[] = {
        {"PanRight", [](COnvifDevice& d) { d.PanRight(50); }, "ContinuousMove",
         "<ContinuousMove xmlns=\"" + ptz + "\">" + pt + "<Velocity><PanTilt x=\"0.500\" y=\"0.000\" " + tt +
             "/></Velocity></ContinuousMove>",
         kKindPan},
        {"PanLeft", [](COnvifDevice& d) { d.PanLeft(30); }, "ContinuousMove",
         "<ContinuousMove xmlns=\"" + ptz + "\">" + pt + "<Velocity><PanTilt x=\"-0.300\" y=\"0.000\" " + tt +
             "/></Velocity></ContinuousMove>",
         kKindPan},
        {"PanLeft 100", [](COnvifDevice& d) { d.PanLeft(100); }, "ContinuousMove",
         "<ContinuousMove xmlns=\"" + ptz + "\">" + pt + "<Velocity><PanTilt x=\"-1.000\" y=\"0.000\" " + tt +
             "/></Velocity></ContinuousMove>",
         kKindPan},
        {"TiltUp", [](COnvifDevice& d) { d.TiltUp(7); }, "ContinuousMove",
         "<ContinuousMove xmlns=\"" + ptz + "\">" + pt + "<Velocity><PanTilt x=\"0.000\" y=\"0.070\" " + tt +
             "/></Velocity></ContinuousMove>",
         kKindTilt},
        {"TiltDown", [](COnvifDevice& d) { d.TiltDown(25); }, "ContinuousMove",
         "<ContinuousMove xmlns=\"" + ptz + "\">" + pt + "<Velocity><PanTilt x=\"0.000\" y=\"-0.250\" " + tt +
             "/></Velocity></ContinuousMove>",
         kKindTilt},
        {"MoveDiagonal right, up", [](COnvifDevice& d) { d.MoveDiagonal(40, -20); }, "ContinuousMove",
         "<ContinuousMove xmlns=\"" + ptz + "\">" + pt + "<Velocity><PanTilt x=\"0.400\" y=\"0.200\" " + tt +
             "/></Velocity></ContinuousMove>",
         kKindPanTilt},
        {"ZoomIn", [](COnvifDevice& d) { d.ZoomIn(90); }, "ContinuousMove",
         "<ContinuousMove xmlns=\"" + ptz + "\">" + pt + "<Velocity><Zoom x=\"0.2\" " + tt +
             "/></Velocity></ContinuousMove>",
         kKindZoom},
        {"ZoomOut", [](COnvifDevice& d) { d.ZoomOut(90); }, "ContinuousMove",
         "<ContinuousMove xmlns=\"" + ptz + "\">" + pt + "<Velocity><Zoom x=\"-0.2\" " + tt +
             "/></Velocity></ContinuousMove>",
         kKindZoom},
        {"StopPan", [](COnvifDevice& d) { d.StopPan(); }, "Stop",
         "<Stop xmlns=\"" + ptz + "\">" + pt + "<PanTilt>true</PanTilt><Zoom>true</Zoom></Stop>",
         kKindOnvifStop | kKindStop},
        {"StopZoom", [](COnvifDevice& d) { d.StopZoom(); }, "Stop",
         "<Stop xmlns=\"" + ptz + "\">" + pt + "<PanTilt>true</PanTilt><Zoom>true</Zoom></Stop>",
         kKindOnvifStop | kKindStop},
        {"SetPreset", [](COnvifDevice& d) { d.SetPreset(4); }, "SetPreset",
         "<SetPreset xmlns=\"" + ptz + "\">" + pt + "<PresetName>veyra_4</PresetName></SetPreset>", kKindStore},
        {"GotoPreset", [](COnvifDevice& d) { d.GotoPreset(4); }, "GetPresets",
         "<GetPresets xmlns=\"" + ptz + "\">" + pt + "</GetPresets>", kKindOnvifPresets},
        {"RequestPosition", [](COnvifDevice& d) { d.RequestPosition(CPositionRequest{"T", "127.0.0.1", 1}); },
         "GetStatus", "<GetStatus xmlns=\"" + ptz + "\">" + pt + "</GetStatus>", kKindOnvifStatus},
        {"SetAbsolutePosition", [](COnvifDevice& d) { d.SetAbsolutePosition(-90, 100, 20); }, "AbsoluteMove",
         "<AbsoluteMove xmlns=\"" + ptz + "\">" + pt + "<Position><PanTilt x=\"0.500\" y=\"1.000\" " + tt +
             "/><Zoom x=\"0.500\" " + tt + "/></Position><Speed><PanTilt x=\"1\" y=\"1\" " + tt + "/><Zoom x=\"1\" " +
             tt + "/></Speed></AbsoluteMove>",
         kKindOnvifAbsolute},
        {"SetAbsolutePosition negative tilt, zoom 2", [](COnvifDevice& d) { d.SetAbsolutePosition(45, -30, 2); },
         "AbsoluteMove",
         "<AbsoluteMove xmlns=\"" + ptz + "\">" + pt + "<Position><PanTilt x=\"-0.750\" y=\"-0.333\" " + tt +
             "/><Zoom x=\"0.100\" " + tt + "/></Position><Speed><PanTilt x=\"1\" y=\"1\" " + tt + "/><Zoom x=\"1\" " +
             tt + "/></Speed></AbsoluteMove>",
         kKindOnvifAbsolute},
        {"SetAbsolutePosition 360 and 720", [](COnvifDevice& d) { d.SetAbsolutePosition(720, 0, 1); },
         "AbsoluteMove",
         "<AbsoluteMove xmlns=\"" + ptz + "\">" + pt + "<Position><PanTilt x=\"1.000\" y=\"-1.000\" " + tt +
             "/><Zoom x=\"0.000\" " + tt + "/></Position><Speed><PanTilt x=\"1\" y=\"1\" " + tt + "/><Zoom x=\"1\" " +
             tt + "/></Speed></AbsoluteMove>",
         kKindOnvifAbsolute},
    };
    // Clearing before the call makes "exactly one request" a statement about this row. For the
    // absolute rows: pan -90 is 270, and 270 / 180 - 1 = 0.5; tilt 100 is limited to 90 and gives
    // 1; tilt -30 counts as 30, and 30 / 45 - 1 = -0.333; pan 720 becomes 360 and gives 1, not -1.
    for (const Case& c : cases) {
        h.http.Clear();
        c.call(*dev);
        const std::vector<HttpCall> calls = h.http.Calls();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].url, std::string("http://") + kCamHost + "/onvif/ptz") << c.name;
        EXPECT_EQ(calls[0].headers, "Content-Type: application/soap+xml; charset=utf-8; action=\"" + ptz + "/" +
                                        c.operation + "\"")
            << c.name;
        EXPECT_EQ(OperationOf(calls[0].body), c.body) << c.name;
        EXPECT_EQ(calls[0].kindMask, c.mask) << c.name;
        EXPECT_EQ(calls[0].body.find('\n'), std::string::npos) << c.name;   // one line
    }
    // The menu steps send nothing.
    h.http.Clear();
    // These calls follow on a ready driver, so the zero count is not explained by missing
    // discovery.
    dev->MenuUp();
    dev->MenuDown();
    dev->MenuLeft();
    dev->MenuRight();
    EXPECT_EQ(h.http.Count(), 0u);
}

TEST_F(OnvifTest, EnvelopeCarriesTheUsernameTokenDigest)
{
    // Called for its effect: it sends the two device requests whose envelopes are compared below.
    EXPECT_TRUE(dev->IsBusy());
    const std::vector<HttpCall> calls = h.http.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // SHA-1 over the 22 nonce bytes 01..16, the created text and "s3cret".
    EXPECT_EQ(calls[0].body,
              "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header>"
              "<Security s:mustUnderstand=\"1\" xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
              "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><UsernameToken><Username>operator</Username>"
              "<Password Type=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
              "#PasswordDigest\">aH6Jbhs8vGxALZeM8SRC0V6Nkak=</Password>"
              "<Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0"
              "#Base64Binary\">AQIDBAUGBwgJCgsMDQ4PEBESExQVFg==</Nonce>"
              "<Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
              "2024-03-01T12:34:56.000Z</Created></UsernameToken></Security></s:Header>"
              "<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
              "<GetCapabilities xmlns=\"http://www.onvif.org/ver10/device/wsdl\"><Category>All</Category>"
              "</GetCapabilities></s:Body></s:Envelope>");
    // The action in the header and the element in the body name the same operation in the same
    // namespace; they are built by separate functions, so both are checked.
    EXPECT_EQ(calls[0].headers, "Content-Type: application/soap+xml; charset=utf-8; "
                                "action=\"http://www.onvif.org/ver10/device/wsdl/GetCapabilities\"");
    // Only the operation is compared for the second request; the envelope around it comes from the
    // same BuildEnvelope with the same fixed token.
    EXPECT_EQ(OperationOf(calls[1].body), "<GetServices xmlns=\"http://www.onvif.org/ver10/device/wsdl\">"
                                          "<IncludeCapability>false</IncludeCapability></GetServices>");
}

TEST_F(OnvifTest, RealTokensAreFreshPerRequest)
{
    // Calls the real source and not the fixed one. The two creation times are not compared, since
    // both tokens may well be made within the same second; the nonce alone has to differ.
    const auto a = onvif::MakeSecurityToken();
    const auto b = onvif::MakeSecurityToken();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->nonce.size(), 22u);
    EXPECT_NE(a->nonce, b->nonce);
    EXPECT_EQ(a->created.size(), 24u);
    EXPECT_EQ(onvif::FormatCreated(0), "1970-01-01T00:00:00.000Z");
    // 1709296496 is 19783 days of 86400 seconds and 45296 seconds more: 1 March 2024, 12:34:56.
    // The length of 24 checked above is that of this text.
    EXPECT_EQ(onvif::FormatCreated(1709296496), "2024-03-01T12:34:56.000Z");
    const auto digest = onvif::PasswordDigest(a->nonce, a->created, "pw");
    ASSERT_TRUE(digest);
    // SHA-1 gives 20 bytes, and Base64 turns every started group of 3 into 4 characters: 7 groups,
    // 28 characters.
    EXPECT_EQ(digest->size(), 28u);
}

TEST_F(OnvifTest, NoSecurityHeaderMeansNoRequest)
{
    // An empty optional stands for a random generator that fails. Neither discovery request is
    // sent without its security header, and each counts as one error, hence 2.
    dev->SetTokenSourceForTesting([] { return std::optional<onvif::SecurityToken>(); });
    EXPECT_TRUE(dev->IsBusy());
    EXPECT_EQ(h.http.Count(), 0u);
    EXPECT_EQ(dev->GetErrorCount(), 2);
}

// The user name and the camera's tokens are outside text: escaped, they cannot add
// elements to the message.
TEST_F(OnvifTest, UserNameAndTokensAreEscaped)
{
    // Holds the five characters that need escaping, so the Username check below covers them in one
    // go.
    CCamConfig record = OnvifRecord();
    record.iNetUser = "a&<b>\"'";
    dev = Make(record);
    // Escaped once here because it sits in an XML attribute; the parser gives the driver the plain
    // text, which must be escaped again when it goes into a request.
    MakeReady(*dev, "P&lt;1&quot;/&gt;&lt;Evil/&gt;");
    EXPECT_EQ(dev->GetProfileToken(), "P<1\"/><Evil/>");
    dev->GotoPreset(2);
    DeliverReply(*dev, kOnvifPresetsReply, PresetsReply({{"veyra_2", "T&amp;&lt;x/&gt;"}}));
    const std::vector<HttpCall> calls = h.http.Calls();
    // The preset list request and the go-to that its answer set off. The first shows the user name
    // in the header, the second both tokens in the body.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].body.find("<Username>a&amp;&lt;b&gt;&quot;&apos;</Username>"), std::string::npos);
    EXPECT_EQ(OperationOf(calls[1].body),
              "<GotoPreset xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"><ProfileToken>P&lt;1&quot;/&gt;&lt;Evil/&gt;"
              "</ProfileToken><PresetToken>T&amp;&lt;x/&gt;</PresetToken></GotoPreset>");
    EXPECT_EQ(onvif::EscapeXmlText("&<>\"'x"), "&amp;&lt;&gt;&quot;&apos;x");
}

TEST_F(OnvifTest, ZoomSpeedComesFromTweaksCameraOverType)
{
    // Three sections set the same key: two named after camera types and one after the camera
    // itself. The key's spelling has to match the one the driver looks up.
    h.SetTweak("Onvif", "ZommSpeed", "40");
    h.SetTweak("Dome", "ZommSpeed", "50");
    h.SetTweak("Avigilon", "ZommSpeed", "70");
    // Made anew, because the fixture's driver was built before these values were set.
    dev = Make(OnvifRecord());
    EXPECT_EQ(dev->GetZoomSpeed(), 50);
    MakeReady(*dev);
    // The speed argument of 1 leaves no trace in the request; 50 from the tweak is sent as 0.5.
    dev->ZoomIn(1);
    EXPECT_NE(h.http.Calls().at(0).body.find("<Zoom x=\"0.5\""), std::string::npos);

    CCamConfig other = OnvifRecord(kCamAvigilon);
    // No section has this name, so the value of the camera's type applies: 70 for one type and,
    // after camType changes below, 40 for the other. The camera still called "Dome" keeps its own
    // 50 in between.
    other.name = "Other";
    EXPECT_EQ(Make(other)->GetZoomSpeed(), 70);
    EXPECT_EQ(Make(OnvifRecord())->GetZoomSpeed(), 50);
    other.camType = kCamOnvif;
    EXPECT_EQ(Make(other)->GetZoomSpeed(), 40);
}

TEST_F(OnvifTest, ZoomSpeedDefaultsTo25)
{
    // No tweak is set in this test, neither for the name nor for the type.
    EXPECT_EQ(dev->GetZoomSpeed(), kOnvifDefaultZoomSpeed);
}

TEST_F(OnvifTest, AbsolutePositionBoundsItsInput)
{
    MakeReady(*dev);
    // A float near 1e30 does not change when 360 is subtracted, so a loop taking off one turn at a
    // time would not end. The time limit catches that, and the count shows that both values still
    // lead to a request.
    const auto started = std::chrono::steady_clock::now();
    dev->SetAbsolutePosition(1e30f, 10, 1);    // no stepping 360 at a time
    dev->SetAbsolutePosition(-1e30f, 10, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(h.http.Count(), 2u);
    h.http.Clear();
    // A pan or tilt that is not finite has no position to go to, so the command is dropped whole
    // instead of being sent with a made-up value.
    dev->SetAbsolutePosition(std::numeric_limits<float>::quiet_NaN(), 10, 1);
    dev->SetAbsolutePosition(10, std::numeric_limits<float>::infinity(), 1);
    EXPECT_EQ(h.http.Count(), 0u);
    // A zoom that is not a number does not stop the move. Pan -360 counts as 0 and gives -1, tilt
    // 10 gives 10 / 45 - 1 = -0.778, and zoom 1 is position 0.
    dev->SetAbsolutePosition(-360, 10, std::numeric_limits<float>::quiet_NaN());   // zoom counts as 1
    ASSERT_EQ(h.http.Count(), 1u);
    EXPECT_NE(h.http.Calls()[0].body.find("<PanTilt x=\"-1.000\" y=\"-0.778\""), std::string::npos);
    EXPECT_NE(h.http.Calls()[0].body.find("<Zoom x=\"0.000\""), std::string::npos);
}

TEST_F(OnvifTest, RepeatingRequestsReplaceTheirWaitingCopyInTheRealQueue)
{
    // With the worker not started nothing leaves the queue, so it shows exactly which waiting
    // requests replaced which.
    CHTTPConnection queue(kCamHost, "operator", "s3cret");   // never started
    dev = Make(OnvifRecord(), &queue);
    // A silent camera and a client that keeps sending: discovery does not pile up.
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(dev->IsBusy());
    // A hundred requests were made in fifty calls and two are left: each new copy took the place
    // of the waiting one with the same private mask.
    EXPECT_EQ(Described(queue.PeekQueue()), (Lines{"GetCapabilities /onvif/device_service /p0 #28",
                                                   "GetServices /onvif/device_service /p1 #26"}));

    DeliverReply(*dev, kOnvifServicesReply,
                 ServicesReply({{onvif::kNsPtz, "http://h/onvif/ptz"}, {onvif::kNsMedia, "http://h/onvif/media"}}));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(dev->IsBusy());
    // The two device requests are still here because nothing takes them out; the ten calls after
    // the services reply added a single GetProfiles between them.
    EXPECT_EQ(Described(queue.PeekQueue()), (Lines{"GetCapabilities /onvif/device_service /p0 #28",
                                                   "GetServices /onvif/device_service /p1 #26",
                                                   "GetProfiles /onvif/media /p3 #25"}));
    DeliverReply(*dev, kOnvifProfilesReply, ProfilesReply("Profile_1"));
    ASSERT_FALSE(dev->IsBusy());

    // A waiting preset command survives status queries, and a status query survives it;
    // a newer pan replaces the waiting pan, the tilt stays, and stops never pile up.
    CHTTPConnection moves(kCamHost, "operator", "s3cret");
    // A second driver on a queue of its own, so the expected list below starts without the
    // discovery requests of the first. Its GetProfiles does appear there, as the first entry: the
    // reply is handed in directly and does not remove the waiting request.
    auto driver = Make(OnvifRecord(), &moves);
    DeliverReply(*driver, kOnvifServicesReply,
                 ServicesReply({{onvif::kNsPtz, "http://h/onvif/ptz"}, {onvif::kNsMedia, "http://h/onvif/media"}}));
    DeliverReply(*driver, kOnvifProfilesReply, ProfilesReply("Profile_1"));
    (void)moves.PeekQueue();
    // Twelve commands leave eight requests. Four pairs shrink to one each: the status queries, the
    // stops, the absolute moves and the preset lists. The two pans both stay, because the store
    // stands between them.
    driver->PanLeft(30);
    driver->TiltUp(10);
    driver->SetPreset(1);
    driver->RequestPosition(CPositionRequest{"A", "127.0.0.1", 1});
    driver->RequestPosition(CPositionRequest{"B", "127.0.0.1", 2});
    driver->PanRight(30);
    driver->StopPan();
    driver->StopPanTilt();
    driver->SetAbsolutePosition(10, 10, 1);
    driver->SetAbsolutePosition(20, 10, 1);
    driver->GotoPreset(1);
    driver->GotoPreset(2);
    // The store shields what waits before it (the pan move too); after it, newer copies
    // replace waiting ones.
    EXPECT_EQ(Described(moves.PeekQueue()), (Lines{
                                                "GetProfiles /onvif/media /p3 #25",
                                                "ContinuousMove /onvif/ptz /1 #0",
                                                "ContinuousMove /onvif/ptz /2 #0",
                                                "SetPreset /onvif/ptz /0 #0",
                                                "GetStatus /onvif/ptz /p2 #27",
                                                "ContinuousMove /onvif/ptz /1 #0",
                                                "Stop /onvif/ptz /p5S #0",
                                                "AbsoluteMove /onvif/ptz /p6 #0",
                                                "GetPresets /onvif/ptz /p4 #24",
                                            }));
}

TEST_F(OnvifTest, GotoPresetPicksByNameThenByPosition)
{
    MakeReady(*dev);
    // Worth tracing: number 3 with "veyra_30" in the list takes "C", since the name must match in
    // full and position 3 - 1 = 2 is the third entry. Number 0 gives position -1, which counts as
    // 0. A preset found by name but without a token sends nothing; there is no second try by
    // position.
    const struct {
        int number;
        std::vector<std::pair<const char*, std::string>> presets;
        const char* token;   // nullptr: nothing sent
    } cases[] = {
        {3, {{"veyra_1", "A"}, {"veyra_3", "B"}}, "B"},
        {3, {{"x", "A"}, {"y", "B"}, {"z", "C"}, {"veyra_30", "D"}}, "C"},   // by position 2
        {0, {{"x", "A"}, {"y", "B"}}, "A"},
        {-5, {{"x", "A"}}, "A"},
        {3, {{"x", "A"}, {"y", "B"}}, nullptr},                              // beyond the list
        {1, {{nullptr, "A"}, {"veyra_1", "B"}}, "B"},                        // nameless skipped
        {2, {{nullptr, "A"}, {"x", "B"}}, "B"},                              // ...but counted
        {1, {{"veyra_1", ""}}, nullptr},                                     // no token
        {1, {}, nullptr},
    };
    for (const auto& c : cases) {
        h.http.Clear();
        // The go-to alone only asks for the list. Answering it in each round also ends the wait,
        // so the next round's go-to starts from a clean state.
        dev->GotoPreset(c.number);
        DeliverReply(*dev, kOnvifPresetsReply, PresetsReply(c.presets));
        const std::vector<HttpCall> calls = h.http.Calls();
        // One request means just the list was fetched; the second one, where expected, is the
        // go-to with the chosen token.
        ASSERT_EQ(calls.size(), c.token != nullptr ? 2u : 1u) << c.number;
        if (c.token == nullptr)
            continue;
        EXPECT_EQ(Described({calls[1]}), (Lines{"GotoPreset /onvif/ptz /8 #0"}));
        EXPECT_NE(calls[1].body.find(std::string("<PresetToken>") + c.token + "</PresetToken>"), std::string::npos)
            << c.number;
    }
}

// A go-to is two exchanges: stores and later go-tos wait in the driver until its preset
// list has been answered, so "go to 4, store 5, go to 6" reaches the camera in that order.
TEST_F(OnvifTest, AStoreWaitsBehindAGoToThatWaitsForItsList)
{
    MakeReady(*dev);
    h.http.Clear();
    // Kept as one text and delivered several times: the driver fetches the list anew for each
    // go-to, so the same answer serves them in turn.
    const auto list = PresetsReply({{"veyra_4", "T4"}, {"veyra_6", "T6"}, {"veyra_7", "T7"}});
    // Returns what was sent since the last call and clears the recorder, so consecutive checks
    // each see one step. To the usual description it adds the preset's token or name, which tells
    // two go-tos or two stores apart.
    const auto sent = [&] {
        Lines out;
        for (const HttpCall& call : h.http.Calls()) {
            std::string line = Described({call}).at(0);
            for (const char* element : {"<PresetToken>", "<PresetName>"}) {
                const std::size_t at = call.body.find(element);
                // The search for the next '<' starts one character after the tag's own, so it
                // finds the end tag; what lies between is the element's text.
                if (at != std::string::npos)
                    line += " " + call.body.substr(at + std::strlen(element),
                                                   call.body.find('<', at + 1) - at - std::strlen(element));
            }
            out.push_back(line);
        }
        h.http.Clear();
        return out;
    };

    // Only the first go-to is under way; store 5 and go-to 6 are the two held commands counted
    // below.
    dev->GotoPreset(4);
    dev->SetPreset(5);
    dev->GotoPreset(6);
    EXPECT_EQ(sent(), (Lines{"GetPresets /onvif/ptz /p4 #24"}));
    EXPECT_TRUE(dev->IsPresetListPending());
    EXPECT_EQ(dev->GetHeldPresetCommands(), 2u);

    DeliverReply(*dev, kOnvifPresetsReply, list);
    // One answer moves the line forward as far as it can go: the go-to it was for, the store
    // behind it, and then a new list request for go-to 6, where everything has to wait again.
    EXPECT_EQ(sent(), (Lines{"GotoPreset /onvif/ptz /8 #0 T4", "SetPreset /onvif/ptz /0 #0 veyra_5",
                             "GetPresets /onvif/ptz /p4 #24"}));
    DeliverReply(*dev, kOnvifPresetsReply, list);
    EXPECT_EQ(sent(), (Lines{"GotoPreset /onvif/ptz /8 #0 T6"}));
    EXPECT_FALSE(dev->IsPresetListPending());
    // A second answer to a list asked for twice sends nothing more.
    DeliverReply(*dev, kOnvifPresetsReply, list);
    EXPECT_TRUE(sent().empty());

    // A newer go-to replaces one held after the last store, never the store.
    dev->GotoPreset(4);
    dev->SetPreset(5);
    dev->GotoPreset(6);
    dev->GotoPreset(7);
    dev->SetPreset(8);
    // Store 5, go-to 7 and store 8: go-to 6 was replaced by 7 because no store had come between
    // them.
    EXPECT_EQ(dev->GetHeldPresetCommands(), 3u);
    h.http.Clear();
    DeliverReply(*dev, kOnvifPresetsReply, list);
    EXPECT_EQ(sent(), (Lines{"GotoPreset /onvif/ptz /8 #0 T4", "SetPreset /onvif/ptz /0 #0 veyra_5",
                             "GetPresets /onvif/ptz /p4 #24"}));
    DeliverReply(*dev, kOnvifPresetsReply, list);
    // After the second list nothing is left that has to wait, so the go-to and the store behind it
    // leave together.
    EXPECT_EQ(sent(), (Lines{"GotoPreset /onvif/ptz /8 #0 T7", "SetPreset /onvif/ptz /0 #0 veyra_8"}));

    // Without a go-to waiting, a store goes out at once.
    dev->SetPreset(9);
    EXPECT_EQ(sent(), (Lines{"SetPreset /onvif/ptz /0 #0 veyra_9"}));
}

// A held key's flood of stores behind a go-to that waits for its list: identical stores
// leave one held, distinct ones at most kTargetQueueCap (the oldest dropped and counted),
// and the last store is sent when the list comes.
TEST_F(OnvifTest, StoresHeldBehindAGoToAreReplacedAndBounded)
{
    MakeReady(*dev);
    // This go-to stays unanswered until the end of the test; it is what makes the stores below
    // pile up in the driver instead of reaching the connection.
    dev->GotoPreset(4);
    for (int i = 0; i < 200; ++i)
        dev->SetPreset(5);
    EXPECT_EQ(dev->GetHeldPresetCommands(), 1u);
    EXPECT_EQ(dev->GetHeldStoresDropped(), 0);

    // Ten more than fit, on top of the store of preset 5 already held. So cap + 11 stores compete
    // for cap places, and 11 are dropped: 5 and 10 to 19.
    constexpr int kDistinct = static_cast<int>(kTargetQueueCap) + 10;
    for (int n = 10; n < 10 + kDistinct; ++n)
        dev->SetPreset(n);
    EXPECT_EQ(dev->GetHeldPresetCommands(), kTargetQueueCap);
    EXPECT_EQ(dev->GetHeldStoresDropped(), 11);   // preset 5 and the ten oldest of the run

    // go to 4, store 5, go to 6, store 5: the go-tos side by side keep the later.
    auto other = Make(OnvifRecord());
    // Other go-tos and stores on a fresh driver, so the counts above are not touched. Both drivers
    // write to the same recorder, which is why it is cleared before the first one gets its list.
    MakeReady(*other);
    other->GotoPreset(9);
    other->GotoPreset(4);
    other->SetPreset(5);
    other->GotoPreset(6);
    other->SetPreset(5);
    EXPECT_EQ(other->GetHeldPresetCommands(), 2u);

    h.http.Clear();
    DeliverReply(*dev, kOnvifPresetsReply, PresetsReply({{"veyra_4", "T4"}}));
    const Lines out = Described(h.http.Calls());
    // The go-to plus a full set of held stores. The last number of the loop was 10 + kDistinct -
    // 1, so the final request must carry the name made from 9 + kDistinct.
    ASSERT_EQ(out.size(), kTargetQueueCap + 1);
    EXPECT_EQ(out.front(), "GotoPreset /onvif/ptz /8 #0");
    EXPECT_NE(h.http.Calls().back().body.find("veyra_" + std::to_string(9 + kDistinct)), std::string::npos);
}

TEST_F(OnvifTest, AGoToWhoseListNeverComesIsGivenUpAndTheStoreGoes)
{
    MakeReady(*dev);
    dev->GotoPreset(4);
    dev->SetPreset(5);
    h.http.Clear();
    // One millisecond short of the limit the driver still waits; at the limit exactly it gives up.
    // The clock is the harness's, so no real time passes, and OnTick is what makes the driver look
    // at it.
    h.clock.Advance(kOnvifPresetListWaitMs - 1);
    dev->OnTick();
    EXPECT_EQ(h.http.Count(), 0u);
    h.clock.Advance(1);
    dev->OnTick();
    // The store goes out without the go-to: the token for preset 4 was never learned, and a go-to
    // sent later would undo the order the user asked for.
    EXPECT_EQ(Described(h.http.Calls()), (Lines{"SetPreset /onvif/ptz /0 #0"}));
    // The list that comes late sends no go-to after the store.
    h.http.Clear();
    DeliverReply(*dev, kOnvifPresetsReply, PresetsReply({{"veyra_4", "T4"}}));
    EXPECT_EQ(h.http.Count(), 0u);

    // An unreadable list ends the wait as well: nothing else will answer it.
    dev->GotoPreset(4);
    dev->SetPreset(5);
    h.http.Clear();
    DeliverReply(*dev, kOnvifPresetsReply, "not xml at all");
    EXPECT_EQ(Described(h.http.Calls()), (Lines{"SetPreset /onvif/ptz /0 #0"}));

    // A go-to sent before discovery went nowhere: it holds nothing back.
    auto fresh = Make(OnvifRecord());
    // There is no profile to ask with yet, so no list was requested and none can be answered; a
    // pending mark would hold later stores back for nothing.
    fresh->GotoPreset(4);
    EXPECT_FALSE(fresh->IsPresetListPending());
}

TEST_F(OnvifTest, StatusReportsInTheGenericSpacesOnly)
{
    MakeReady(*dev);
    // Both requests are made before the first reply. The reports carry tag "B" for all three good
    // replies, so one request is remembered and it is not used up by the first report.
    dev->RequestPosition(CPositionRequest{"A", "127.0.0.1", 1});
    dev->RequestPosition(CPositionRequest{"B", "127.0.0.1", 2});   // the later client wins
    // Pan is (x + 1) * 180 and tilt (y + 1) * 45: 0 and 0 give 180 and 45, while 0.5 and -0.5 give
    // 270 and 22.5. The zoom follows a curve, 0.25 giving 4.875, and the status is 1000 plus the
    // raw zoom in thousandths, here 1250.
    DeliverReply(*dev, kOnvifStatusReply, StatusReply("0", "0", "0.25"));
    DeliverReply(*dev, kOnvifStatusReply, StatusReply("-1", "1", "0"));
    DeliverReply(*dev, kOnvifStatusReply, StatusReply("0.5", "-0.5", "0.5"));
    // Other spaces, malformed numbers and missing attributes report nothing.
    DeliverReply(*dev, kOnvifStatusReply,
                 StatusReply("0", "0", "0", "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionSphericalSpace"));
    DeliverReply(*dev, kOnvifStatusReply, StatusReply("0", "0", "0", onvif::kGenericPanTiltSpace, ""));
    // A comma is not a decimal point, whatever the locale. In the next lines "nan" is not a finite
    // number, "1e39" is beyond the range of a float, and an empty attribute is no number at all.
    DeliverReply(*dev, kOnvifStatusReply, StatusReply("0,5", "0", "0"));
    DeliverReply(*dev, kOnvifStatusReply, StatusReply("nan", "0", "0"));
    DeliverReply(*dev, kOnvifStatusReply, StatusReply("1e39", "0", "0"));
    DeliverReply(*dev, kOnvifStatusReply, StatusReply("", "0", "0"));
    DeliverReply(*dev, kOnvifStatusReply + 100, StatusReply("0", "0", "0"));   // another kind
    // Nine replies of the status kind and one of another kind went in; the three readable ones in
    // the generic spaces come out.
    EXPECT_EQ(Reports(), (Lines{"B 180 45 4.875 1250", "B 0 90 1.000 1000", "B 270 22.5 12.000 1500"}));
}

TEST_F(OnvifTest, StatusIsReadWithADecimalPointUnderADecimalCommaLocale)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    MakeReady(*dev);
    dev->RequestPosition(CPositionRequest{"T", "127.0.0.1", 1});
    DeliverReply(*dev, kOnvifStatusReply, StatusReply("0.25", "-0.5", "0.1"));
    // A reader that followed the locale would stop at the point in "0.25" and take it for 0. Read
    // in full it is 1.25 * 180 = 225, and "-0.5" gives 0.5 * 45 = 22.5.
    EXPECT_EQ(Reports(), (Lines{"T 225 22.5 2.000 1100"}));
}

// Short, cut, malformed and hostile replies change nothing; the buffers are exactly as
// long as the reply, so a read past the end is caught.
TEST_F(OnvifTest, UnreadableRepliesChangeNothing)
{
    // A reply the driver does accept, as the last step shows. Cut in half it becomes one of the
    // unreadable ones.
    const std::string good = ServicesReply({{onvif::kNsPtz, "http://h/onvif/ptz"},
                                            {onvif::kNsMedia, "http://h/onvif/media"}});
    // Besides cut and plain wrong text: an envelope with an element left open, entities that would
    // multiply one long text by eight, a DOCTYPE that points to an outside file, and a well-formed
    // SOAP fault that holds none of the nodes looked for.
    const std::string replies[] = {
        "",
        "<",
        good.substr(0, good.size() / 2),
        "not xml at all",
        Envelope("<d:GetServicesResponse>"),
        "<!DOCTYPE r [<!ENTITY a \"" + std::string(1000, 'x') + "\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
            Envelope("<d:GetServicesResponse><d:Service><d:Namespace>" + std::string(onvif::kNsPtz) +
                     "</d:Namespace><d:XAddr>http://h/&b;</d:XAddr></d:Service></d:GetServicesResponse>"),
        "<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/x.dtd\">" + good,
        Envelope("<env:Fault><env:Code><env:Value>env:Sender</env:Value></env:Code></env:Fault>"),
    };
    // The numbers are the driver's reply kinds, as they also appear after the # in described
    // requests: 24 presets, 25 profiles, 26 services, 27 status, 28 capabilities. Each text is
    // tried as each of them.
    for (const std::string& reply : replies)
        for (const int kind : {24, 25, 26, 27, 28})
            DeliverReply(*dev, kind, reply);
    EXPECT_EQ(dev->GetPtzPath(), "");
    EXPECT_EQ(dev->GetMediaPath(), "");
    EXPECT_EQ(dev->GetProfileToken(), "");
    // The zero count matters as much as the empty paths: a partly read reply could otherwise set
    // off a profile request.
    EXPECT_EQ(h.http.Count(), 0u);
    EXPECT_TRUE(h.reports.Reports().empty());
    // The same reply whole, with a lot of white space after it, is read.
    DeliverReply(*dev, kOnvifServicesReply, good + std::string(5000, '\n'));
    // White space after the root element is allowed in XML, so the extra length alone must not
    // lead to a refusal.
    EXPECT_EQ(dev->GetPtzPath(), "/onvif/ptz");
}

TEST_F(OnvifTest, ARecordWithoutAnHttpConnectionSendsNothing)
{
    // Built by the harness itself, without the fixture's Make, and so on the other kind of
    // connection. The driver stays busy and both the discovery and the pan end without anything
    // being written.
    dev = h.Make<COnvifDevice>(OnvifRecord());   // a serial connection
    EXPECT_TRUE(dev->IsBusy());
    dev->PanRight(10);
    EXPECT_EQ(h.connection.Count(), 0u);
    EXPECT_EQ(dev->GetStatusText(), "Not connected");
}

// Every hundredth of pan, tilt and zoom a client can type, onto the camera's -1..1 (the
// zoom on its curve) in thousandths: what the decimal gives, halves up, never what the
// float below it gives.
TEST_F(OnvifTest, EveryHundredthOfPanAndTiltIsTheDecimalsThousandths)
{
    MakeReady(*dev);
    // Sends one absolute move and reads back the number that follows key, in thousandths. The
    // Position element precedes Speed, so the first match is the position. The value returned when
    // key is missing lies far outside -1000 to 1000 and cannot pass as a result.
    const auto sentAt = [&](float pan, float tilt, const char* key) {
        h.http.Clear();
        dev->SetAbsolutePosition(pan, tilt, 1.0f);
        const std::string body = h.http.Calls().at(0).body;
        const std::size_t at = body.find(key);
        return at == std::string::npos ? -1000000L : std::lround(std::strtod(body.c_str() + at + std::strlen(key), nullptr) * 1000.0);
    };
    // n / d in thousandths, halves up.
    const auto thousandths = [](long n, long d) {
        // Computes floor(1000 * n / d + 1/2) in whole numbers, so no rounding of its own can hide
        // an error. Division in C++ cuts towards zero, hence the 1 taken off a negative result
        // with a remainder. Pan 0.09 is n = -35982, d = 36000: a / b is exactly -999, the half
        // -999.5 rounded up. Pan 0.01 gives -999.4 before the cut, so -1000.
        const long a = 2000 * n + d;
        const long b = 2 * d;
        return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
    };
    // span is the full range in hundredths, 360 degrees or 90, so that 2 * hundredths / span - 1
    // maps it onto -1 to 1. Pan stops at 359.99.
    const struct {
        const char* name;
        int to;
        bool pan;
        long span;
    } axes[] = {{"pan", 35999, true, 36000}, {"tilt", 9000, false, 9000}};
    for (const auto& axis : axes) {
        int wrong = 0;
        for (int hundredths = 1; hundredths <= axis.to; ++hundredths) {
            char text[32];
            // Goes through text and strtof, as a typed number does. The float may lie slightly
            // below the decimal, and at an exact half that would tip the result to the lower
            // thousandth.
            std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
            const float f = std::strtof(text, nullptr);
            const long got = axis.pan ? sentAt(f, 0.0f, "<PanTilt x=\"") : sentAt(0.0f, f, "\" y=\"");
            const long want = thousandths(2 * hundredths - axis.span, axis.span);
            // The counter rises for each mismatch, but only the first five are printed; the check
            // after the loop still sees the full number.
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << axis.name << " " << text << " gives " << got << " thousandths, meant " << want;
        }
        EXPECT_EQ(wrong, 0) << axis.name;
    }
    int wrong = 0;
    // Zoom 1.00 to 16.00. This curve is not a straight line, so the expected value comes from the
    // curve function in double and not from whole numbers as above.
    for (int hundredths = 100; hundredths <= 1600; ++hundredths) {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
        h.http.Clear();
        dev->SetAbsolutePosition(0.0f, 0.0f, std::strtof(text, nullptr));
        const std::string body = h.http.Calls().at(0).body;
        const std::size_t at = body.find("<Zoom x=\"");
        // The 9 is the length of the searched text, so strtod starts at the first digit and stops
        // at the closing quote. A missing element gives -1, below the positions this range leads
        // to.
        const long got = at == std::string::npos ? -1 : std::lround(std::strtod(body.c_str() + at + 9, nullptr) * 1000.0);
        // Adding a half and rounding down gives the same halves-up rule as for pan and tilt, here
        // on the zoom position in thousandths.
        const long want = static_cast<long>(
            std::floor(SnapWhole(FactorToUnits(ZoomCurve::Onvif, hundredths / 100.0) * 1000.0 + 0.5)));
        if (got != want && ++wrong <= 5)
            ADD_FAILURE() << "zoom " << text << " gives " << got << " thousandths, meant " << want;
    }
    EXPECT_EQ(wrong, 0) << "zoom";
}
