// httpcam's Axis dome that keeps its position, through the real responder over loopback.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/hresult.h"
#include "platform/net/socket.h"
#include "tools/httpcam/axisposition.h"
#include "tools/httpcam/httpcam.h"

namespace {

// One GET on a connection of its own; the whole reply's body, or "" when none came.
std::string Get(const HttpCamResponder& camera, const std::string& target)
{
    UniqueSocket socket;
    if (OpenTcpSocket(AF_INET, socket) != ERROR_SUCCESS)
        return {};
    const sockaddr_in to = MakeIPv4Address(*ParseIPv4("127.0.0.1"), camera.Port());
    if (ConnectWithStop(socket.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to, 5000, nullptr) !=
        ERROR_SUCCESS)
        return {};
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: cam\r\nConnection: close\r\n\r\n";
    if (SendAll(socket.Get(), request, 5000, nullptr) != ERROR_SUCCESS)
        return {};
    std::string reply;
    char buffer[1024];
    for (;;) {
        std::size_t got = 0;
        if (ReceiveSome(socket.Get(), buffer, sizeof buffer, 5000, nullptr, got) != ERROR_SUCCESS || got == 0)
            break;
        reply.append(buffer, got);
    }
    const std::size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

constexpr char kPtz[] = "/axis-cgi/com/ptz.cgi?camera=1&";

TEST(AxisPosition, ReportsTheLastAbsolutePositionItWasSent)
{
    HttpCamResponder camera;
    camera.SetDefaultReply(HttpCamReply::Text("fixed"));
    AnswerAxisPosition(camera, AxisPtzPosition{60, -20, 1});
    const std::string query = std::string(kPtz) + "query=position";
    EXPECT_EQ(Get(camera, query), "pan=60.00\ntilt=-20.00\nzoom=1\n");

    const struct {
        const char* request;
        const char* reported;
    } steps[] = {
        {"pan=-30&tilt=-45&zoom=500", "pan=-30.00\ntilt=-45.00\nzoom=500\n"},
        {"pan=120.5", "pan=120.50\ntilt=-45.00\nzoom=500\n"},   // the others stay
        {"pan=nan&tilt=inf&zoom=1e999", "pan=120.50\ntilt=-45.00\nzoom=500\n"},   // no finite number
        {"pan=12abc&tilt=&zoom=-", "pan=120.50\ntilt=-45.00\nzoom=500\n"},       // no number at all
        {"continuouspantiltmove=10,10", "pan=120.50\ntilt=-45.00\nzoom=500\n"},  // not an absolute move
    };
    for (const auto& step : steps) {
        EXPECT_EQ(Get(camera, std::string(kPtz) + step.request), "OK\r\n") << step.request;
        EXPECT_EQ(Get(camera, query), step.reported) << step.request;
    }
    // Other paths keep the default reply.
    EXPECT_EQ(Get(camera, "/other.cgi?pan=1"), "fixed");
}

}   // namespace
