// The camera address rule: host or host:port, nothing that could change a URL.
#include "server/config/cameraaddress.h"

#include <gtest/gtest.h>

namespace {

// Runs each text of the table through CameraAddressProblem, which gives no value for an accepted
// address and a message for a refused one. The ports 65535, 0 and 70000 probe the range 1..65535,
// and the eleven-digit port has to be quoted in full, not wrapped to some smaller number.
TEST(CameraAddress, AcceptsHostsAndPortsOnly)
{
    const struct {
        const char* text;
        const char* problem;   // nullptr: accepted
    } cases[] = {
        {"10.1.2.3", nullptr},
        {"10.1.2.3:80", nullptr},
        {"cam-7.site.example", nullptr},
        {"cam_7", nullptr},
        {"gate.", nullptr},
        {"[::1]", nullptr},
        {"[fe80::1]:8080", nullptr},
        {"host:65535", nullptr},
        {"host/x?", "\"host/x?\" is not host or host:port"},
        {"host:80/cgi", "\"host:80/cgi\" is not host or host:port"},
        {"user@host", "\"user@host\" is not host or host:port"},
        {"host name", "\"host name\" is not host or host:port"},
        {"", "\"\" is not host or host:port"},
        {"fe80::1", "\"fe80::1\" is not host or host:port"},   // IPv6 needs its brackets
        {"[10.1.2.3]", "\"[10.1.2.3]\" is not host or host:port"},
        {"[::1]x", "\"[::1]x\" is not host or host:port"},
        {"300.1.2.3", "\"300.1.2.3\" is not host or host:port"},
        {"-cam", "\"-cam\" is not host or host:port"},
        {"a..b", "\"a..b\" is not host or host:port"},
        {"host:", "\"host:\" is not host or host:port"},
        {"host:8o", "\"host:8o\" is not host or host:port"},
        {"host:0", "\"host:0\": port 0 is outside 1..65535"},
        {"host:70000", "\"host:70000\": port 70000 is outside 1..65535"},
        {"[::1]:99999999999", "\"[::1]:99999999999\": port 99999999999 is outside 1..65535"},
        // The text is shown escaped and cut: a line feed cannot start a line of its own.
        {"cam\nQVVeyraSrv: forged", "\"cam\\x0AQVVeyraSrv: forged\" is not host or host:port"},
        {"a\"b", "\"a\\x22b\" is not host or host:port"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> problem = CameraAddressProblem(c.text);
        if (!c.problem) {
            // The streamed text is evaluated only when the expectation fails, so *problem is read
            // only when it holds a message.
            EXPECT_FALSE(problem) << c.text << ": " << *problem;
            continue;
        }
        ASSERT_TRUE(problem) << c.text;
        // Matches the start of the message only, so the table need not repeat what may follow the
        // reason.
        EXPECT_EQ(problem->rfind(c.problem, 0), 0u) << *problem;
    }
}

TEST(CameraAddress, OnlyConnectionsThroughTheNetworkAreChecked)
{
    CCamConfig record;
    record.name = "Gate 2";
    record.addrINet = "host/x?";
    // The address stays "host/x?" throughout, which the IP camera connection below refuses; no
    // fault here shows that these four connections leave it unchecked.
    for (int connection : {kConnQV485Comm, kConnQV485QVDA, kConnRS485Comm, kConnRS485QVDA}) {
        record.connection = connection;
        EXPECT_FALSE(CameraRecordFault(record)) << connection;
    }
    record.connection = kConnIPCamera;
    const std::optional<std::string> fault = CameraRecordFault(record);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->rfind("Camera \"Gate 2\": address \"host/x?\" is not host or host:port", 0), 0u) << *fault;
    // 3001 characters, yet the whole fault has to stay under 300 bytes, with the "..." of the cut
    // inside the quotes and the reason still behind it.
    record.addrINet = std::string(3000, 'h') + "/";
    const std::optional<std::string> cut = CameraRecordFault(record);
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->size(), 300u) << *cut;
    EXPECT_NE(cut->find("...\" is not host"), std::string::npos) << *cut;
    // The same record passes once its address is good, so the fault came from the address alone.
    record.addrINet = "10.0.0.9:81";
    EXPECT_FALSE(CameraRecordFault(record));
}

}   // namespace
