// The Evidence, Beward (BD) and Beward (B) drivers inside the real server: a qvn2 client
// on loopback TCP, the listener, the device list with the real connection registry, the
// HTTP worker talking to the loopback camera, and the reply thread carrying the position
// answer back to the driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"

namespace bewarde2e {

// Characters with a meaning in a query, and a space, in both credentials.
constexpr const char* kUser = "op&x=1";
constexpr const char* kPassword = "p&w#d%25+ z";

// The qvn2 client of the driver test kit (servertestbed.h).
using Client = Qvn2TestClient;

// One query parameter's value, percent-decoded ("+" stays itself); false when absent.
bool QueryValue(std::string_view query, std::string_view name, std::string& value)
{
    std::size_t pos = 0;
    while (pos <= query.size()) {
        const std::size_t end = std::min(query.find('&', pos), query.size());
        const std::string_view pair = query.substr(pos, end - pos);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
            value.clear();
            const std::string_view raw = pair.substr(eq + 1);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '%' && i + 2 < raw.size()) {
                    value.push_back(static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16)));
                    i += 2;
                } else {
                    value.push_back(raw[i]);
                }
            }
            return true;
        }
        pos = end + 1;
    }
    return false;
}

class BewardServer : public HttpServerTest {
protected:
    void SetUp() override
    {
        camera.SetDefaultReply(HttpCamReply::Text(""));
        camera.Answer("/cgi-bin/com/ptz.cgi?query=position",
                      HttpCamReply::Text("pan = 12.5\r\ntilt = 30\r\nzoom = 700\r\n"));
        ASSERT_TRUE(Start({HttpCameraRecord(kCamEvidence, "Ev", camera.HostPort(), "", ""),
                           HttpCameraRecord(kCamBewardB, "Bb", camera.HostPort(), kUser, kPassword)}));
    }
};

}   // namespace bewarde2e

using namespace bewarde2e;

TEST_F(BewardServer, EvidencePositionRequestComesBackAsOneReport)
{
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nEv\nT7\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n12.500\n30.000\n700.000\n700\r");
    ASSERT_TRUE(client.Send("qvn2\nd\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");
}

TEST_F(BewardServer, BewardBCredentialsReachTheCameraDecoded)
{
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nBb\n2\n50\n0\r"));   // right at 50
    ASSERT_TRUE(camera.WaitForRequests(2));
    ASSERT_TRUE(client.Send("qvn2\nf2\nBb\n0\r"));
    ASSERT_TRUE(camera.WaitForRequests(3));
    const std::vector<HttpCamRequest> requests = camera.Requests();
    ASSERT_GE(requests.size(), 3u);
    const char* const expected[][2] = {
        {"/cgi-bin/ptzsetting_cgi", "HSpeed"},
        {"/cgi-bin/ptz_cgi", "Right"},
        {"/cgi-bin/ptz_cgi", "AutoOff"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].path, expected[i][0]) << i;
        std::string user;
        std::string password;
        std::string action;
        ASSERT_TRUE(QueryValue(requests[i].query, "user", user)) << requests[i].query;
        ASSERT_TRUE(QueryValue(requests[i].query, "pwd", password)) << requests[i].query;
        EXPECT_EQ(user, kUser);
        EXPECT_EQ(password, kPassword);
        if (i == 0) {
            std::string speed;
            EXPECT_TRUE(QueryValue(requests[i].query, "HSpeed", speed));
            EXPECT_EQ(speed, "10");
        } else {
            ASSERT_TRUE(QueryValue(requests[i].query, "action", action));
            EXPECT_EQ(action, expected[i][1]);
        }
    }
}
