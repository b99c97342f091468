// Both Samsung network-camera drivers against the real HTTP queue (made, never started,
// so it keeps what it is given): repeated queries, centrings, absolute moves and stops
// keep one copy each however often a client asks, and no move replaces a stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/connections/httpconnection.h"
#include "server/drivers/samsungip/samsungip2device.h"
#include "server/drivers/samsungip/samsungipdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace samsungipqueue {

// "<path and query> /<mask>[S]" of each waiting request.
std::vector<std::string> SamsungIPWaiting(CHTTPConnection& queue)
{
    std::vector<std::string> out;
    for (const CHTTPRequest& r : queue.PeekQueue()) {
        const std::size_t path = r.url.find('/', 7);
        out.push_back(r.url.substr(path + 1) + " /" + std::to_string(ReplacementMask(r.kindMask)) +
                      (IsStopKind(r.kindMask) ? "S" : ""));
    }
    return out;
}

CCamConfig SamsungIPQueueRecord(int type)
{
    CCamConfig r = DriverHarness::Record(type, kConnIPCamera);
    r.addrINet = "cam.example";
    return r;
}

}   // namespace samsungipqueue

using samsungipqueue::SamsungIPQueueRecord;
using samsungipqueue::SamsungIPWaiting;

TEST(SamsungIPQueue, FirstGenerationKeepsOneCopyOfEachRepeatedRequest)
{
    DriverHarness h;
    CHTTPConnection queue("cam.example", "", "");
    auto camera = h.MakeWith<CSamsungIPDevice>(SamsungIPQueueRecord(kCamSamsungIP), &queue);
    for (int n = 0; n < 100; ++n) {
        camera->RequestPosition({"T" + std::to_string(n), "127.0.0.1", 9});
        camera->CenterOnPoint(n % 100, 50);
        camera->SetAbsolutePosition(static_cast<float>(n), 10.0f, 2.0f);
        camera->StopPanTilt();
        camera->StopZoom();
        camera->FocusFar(0);
        camera->StopFocus();
    }
    // The report's and the centring's queries, the capability query (the newest copy, put
    // in front of an absolute move), the newest absolute position, one of each stop and
    // the focus move.
    EXPECT_EQ(SamsungIPWaiting(queue),
              (std::vector<std::string>{"cgi-bin/ptz.cgi?query=ptz /8192", "cgi-bin/ptz.cgi?query=ptz /32768",
                                        "cgi-bin/about.cgi?msubmenu=capability&action=view /16384",
                                        "cgi-bin/ptz.cgi?move=absmove&pan=99.00&tilt=10.00&zoom=2.00 /4096",
                                        "cgi-bin/ptz.cgi?mode=ptz&move=stop /256S", "cgi-bin/ptz.cgi?zoom=stop /512S",
                                        "cgi-bin/ptz.cgi?focus=far /1024", "cgi-bin/ptz.cgi?focus=stop /2048S"}));
}

TEST(SamsungIPQueue, SecondGenerationStopsOutliveLaterMoves)
{
    DriverHarness h;
    CHTTPConnection queue("cam.example", "", "");
    auto camera = h.MakeWith<CSamsungIP2Device>(SamsungIPQueueRecord(kCamSamsungIP2), &queue);
    camera->MoveDiagonal(50, 50);
    camera->StopPanTilt();
    camera->PanRight(50);   // replaces the waiting diagonal, not the stop
    camera->PanLeft(50);    // replaces the waiting pan
    for (int n = 0; n < 20; ++n) {
        camera->StopPanTilt();
        camera->RequestPosition({"T", "127.0.0.1", 9});
        camera->SetAbsolutePosition(1.0f, 2.0f, 3.0f);
    }
    const std::string cont = "stw-cgi/ptzcontrol.cgi?msubmenu=continuous&action=control";
    EXPECT_EQ(SamsungIPWaiting(queue),
              (std::vector<std::string>{
                  cont + "&Pan=-3 /1", cont + "&Pan=0&Tilt=0 /1024S",
                  "stw-cgi/ptzcontrol.cgi?msubmenu=query&action=view&Query=Pan,Tilt,Zoom /131072",
                  "stw-cgi/ptzcontrol.cgi?msubmenu=absolute&action=control&Pan=1.00&Tilt=2.00&Zoom=3.00 /65536"}));
}
