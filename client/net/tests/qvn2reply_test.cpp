/*
 * Checks the parsing and encoding under the client's sockets on plain bytes, without a connection
 * or an event loop. Qvn2FrameCutter splits a stream into frames at \r, and ReadQvn2Reply turns one
 * such frame, passed without its \r, into at most one recorded owner call or a request to answer
 * with a poll. The remaining tests cover the SOCKS4 request and reply and the splitting of host
 * and port. Most cases sit in tables, so a new input usually needs just a new row.
 */
#include "client/net/qvn2reply.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace qvn2replytest {

// Writes down every call as a line of text.
class RecordingOwner final : public IClientSocketOwner {
public:
    // Counted apart from the calls, so a frame that leads to nothing else still leaves the list of
    // calls empty.
    void TouchServerDevices(const sockaddr_in&) override { ++touches; }
    void MergeDeviceList(CClientSocket*, const sockaddr_in&, std::string_view identity, std::string_view computer,
                         const std::vector<Qvn2Device>& devices) override {
        // Two cameras give a line such as "merge id1 PC cam1=259 cam2=515", which lets a table row
        // state the whole expected call as one string.
        std::string line = "merge " + std::string(identity) + " " + std::string(computer);
        for (const Qvn2Device& device : devices)
            line += " " + std::string(device.name) + "=" + std::to_string(device.capability);
        calls.push_back(line);
    }
    void OnServerQuit(CClientSocket*, const sockaddr_in&) override { calls.push_back("quit"); }
    void OnPasswordRequest(CClientSocket*, const sockaddr_in&, std::string_view computer,
                           std::string_view device) override {
        calls.push_back("password " + std::string(computer) + " " + std::string(device));
    }
    void OnDeviceBusy(CClientSocket*, const sockaddr_in&, std::string_view computer,
                           std::string_view device) override {
        calls.push_back("busy " + std::string(computer) + " " + std::string(device));
    }
    void OnDomePosition(std::string_view tag, float pan, float tilt, float zoom, int status) override {
        char text[128];
        // The tag is a view and need not end in a zero, so its length is passed along. Two
        // decimals turn 12.500 into 12.50.
        std::snprintf(text, sizeof text, "rc %.*s %.2f %.2f %.2f %d", static_cast<int>(tag.size()), tag.data(),
                      static_cast<double>(pan), static_cast<double>(tilt), static_cast<double>(zoom), status);
        calls.push_back(text);
    }
    void OnSocketClosed(CClientSocket*) override { calls.push_back("closed"); }
    std::vector<std::string> calls;
    int touches = 0;
};

struct ReplyCase {
    const char* frame;
    // The expected return value. It depends on the prefix, not on whether the frame was used: an
    // unknown verb still gives true.
    bool isQvn2;
    bool answerPoll;
    const char* call;   // "" when nothing is called
};

TEST(Qvn2Reply, ReadsEveryReplyAndIgnoresIncompleteOnes) {
    // The i verb lists bare names, which get capability -1, while i2 lists pairs of name and
    // capability. In rc an empty field drops the frame, but text that is no number reads as 0, and
    // so does a status that is left out.
    const ReplyCase cases[] = {
        {"qvn2\nh", true, true, ""},
        {"qvn2\ni2\nid1\nPC\ncam1\n259\ncam2\n515", true, false, "merge id1 PC cam1=259 cam2=515"},
        {"qvn2\ni\nid1\nPC\ncam1\ncam2", true, false, "merge id1 PC cam1=-1 cam2=-1"},
        // The list ends at the first empty line; a name without capability is left out.
        {"qvn2\ni2\nid1\nPC\ncam1\n259\n\ncam2\n515", true, false, "merge id1 PC cam1=259"},
        {"qvn2\ni2\nid1\nPC\ncam1", true, false, "merge id1 PC"},
        {"qvn2\ni2\n\nPC\ncam1\n259", true, false, ""},
        {"qvn2\ni2\nid1\n\ncam1\n259", true, false, ""},
        {"qvn2\nq", true, false, "quit"},
        {"qvn2\na\nPC\ncam1", true, false, "password PC cam1"},
        {"qvn2\na\nPC", true, false, ""},
        {"qvn2\nb\nPC\ncam1", true, false, "busy PC cam1"},
        {"qvn2\nb\n\ncam1", true, false, ""},
        {"qvn2\nrc\ncam1\n12.500\n-3.250\n1.000\n2", true, false, "rc cam1 12.50 -3.25 1.00 2"},
        {"qvn2\nrc\ncam1\n12.5\n\n1\n2", true, false, ""},
        {"qvn2\nrc\ncam1\nabc\n1\n1", true, false, "rc cam1 0.00 1.00 1.00 0"},
        // Verbs are compared exactly; unknown ones are skipped.
        {"qvn2\nI2\nid1\nPC\ncam1\n259", true, false, ""},
        {"qvn2\nzz\nx", true, false, ""},
        {"QVN2\nh", false, false, ""},
        {"qvn3\nh", false, false, ""},
        {"", false, false, ""},
    };
    // A zero address and a null socket are enough here, because RecordingOwner looks at neither.
    const sockaddr_in from{};
    for (const ReplyCase& c : cases) {
        const std::string frame(c.frame);
        RecordingOwner owner;
        // Starts false for each row, so true can only come from the frame just read.
        bool answerPoll = false;
        EXPECT_EQ(ReadQvn2Reply(frame, nullptr, from, owner, answerPoll), c.isQvn2) << c.frame;
        EXPECT_EQ(answerPoll, c.answerPoll) << c.frame;
        if (*c.call == 0) {
            EXPECT_TRUE(owner.calls.empty()) << c.frame;
        } else {
            EXPECT_EQ(owner.calls, std::vector<std::string>{c.call}) << c.frame;
        }
    }
}

TEST(Qvn2Reply, EmbeddedNulEndsTheFrame) {
    RecordingOwner owner;
    bool answerPoll = false;
    // The length of 15 keeps the bytes behind the zero in the string. Read up to the zero, the
    // frame is "qvn2\na\nPC" and lacks a device, so no password call is made; read whole, it would
    // have had "cam" as the device.
    const std::string frame("qvn2\na\nPC\0x\ncam", 15);
    EXPECT_TRUE(ReadQvn2Reply(frame, nullptr, sockaddr_in{}, owner, answerPoll));
    EXPECT_TRUE(owner.calls.empty());
}

// Feeds the reads in order to a cutter that keeps its leftover between calls, so a test can carry
// on where the last call stopped. Frames are copied out of the views the handler gets.
std::vector<std::string> CutAll(Qvn2FrameCutter& cutter, const std::vector<std::string>& reads, bool* ok = nullptr) {
    std::vector<std::string> frames;
    bool allOk = true;
    // Feed stands on the left of &&, so the later reads are still fed after one has been refused.
    for (const std::string& read : reads)
        allOk = cutter.Feed(read, [&](std::string_view frame) {
            frames.emplace_back(frame);
            return true;
        }) && allOk;
    if (ok)
        *ok = allOk;
    return frames;
}

TEST(Qvn2FrameCutterTest, CutsFramesAcrossReads) {
    Qvn2FrameCutter cutter;
    EXPECT_EQ(CutAll(cutter, {"qvn2\ni2\nid", "\nPC\rqvn2", "\nh\rqvn2\nq\rqv"}),
              (std::vector<std::string>{"qvn2\ni2\nid\nPC", "qvn2\nh", "qvn2\nq"}));
    // The third read ended in "qv", which waits here as two bytes until the next call completes it
    // to "qvn2\nh".
    EXPECT_EQ(cutter.Pending(), 2u);
    // The second \r directly follows the first and yields an empty frame rather than being
    // swallowed.
    EXPECT_EQ(CutAll(cutter, {"n2", "\nh", "\r\r"}), (std::vector<std::string>{"qvn2\nh", ""}));
    EXPECT_EQ(cutter.Pending(), 0u);
}

TEST(Qvn2FrameCutterTest, StopsWhenTheHandlerAsks) {
    Qvn2FrameCutter cutter;
    int seen = 0;
    // The handler returns true for "a" and false for "b", so "c" is never handed over.
    cutter.Feed("a\rb\rc\r", [&](std::string_view) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
}

TEST(Qvn2FrameCutterTest, UnframedInputOverTheCapIsRefused) {
    Qvn2FrameCutter cutter;
    const std::string chunk(16 * 1024, 'x');
    bool ok = true;
    // Four chunks of 16384 bytes make 65536, which is still accepted.
    CutAll(cutter, {chunk, chunk, chunk, chunk}, &ok);
    EXPECT_TRUE(ok);   // exactly the cap
    EXPECT_EQ(cutter.Pending(), kMaxUnframedInput);
    CutAll(cutter, {"y"}, &ok);
    EXPECT_FALSE(ok);
    // The refused input is thrown away, not kept for a later read.
    EXPECT_EQ(cutter.Pending(), 0u);
    // A single read over the cap without a frame end.
    Qvn2FrameCutter other;
    // The complete frame in front does not help: the 65537 bytes behind it have no end and exceed
    // the cap by one.
    CutAll(other, {"qvn2\nh\r" + std::string(kMaxUnframedInput + 1, 'x')}, &ok);
    EXPECT_FALSE(ok);
}

TEST(Socks4, ConnectRequestBytes) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // The socket address already holds the port in network order, so 2221 appears in the request
    // as 08 AD.
    target.sin_port = htons(2221);
    inet_pton(AF_INET, "10.0.0.7", &target.sin_addr);
    const auto request = EncodeSocks4Connect(target);
    const std::array<std::uint8_t, 10> expected{0x04, 0x01, 0x08, 0xAD, 0x0A, 0x00, 0x00, 0x07, 0x49, 0x00};
    EXPECT_EQ(request, expected);
}

TEST(Socks4, ReplyStageTakesExactlyEightBytes) {
    const std::string grant("\x00\x5A\x08\xAD\x7F\x00\x00\x01", 8);
    {
        Socks4ReplyStage stage;
        std::string_view rest;
        // Three of the eight bytes decide nothing yet; the stage keeps them and needs just the
        // other five.
        EXPECT_EQ(stage.Feed(grant.substr(0, 3), rest), Socks4ReplyStage::Result::Pending);
        EXPECT_EQ(stage.Feed(grant.substr(3), rest), Socks4ReplyStage::Result::Granted);
        EXPECT_TRUE(rest.empty());
    }
    {
        Socks4ReplyStage stage;
        std::string_view rest;
        // The reply ends at its eighth byte, and the seven behind it come back through rest. That
        // is a view and does not own its bytes, so the input is kept in a named string.
        const std::string glued = grant + "qvn2\nh\r";
        EXPECT_EQ(stage.Feed(glued, rest), Socks4ReplyStage::Result::Granted);
        EXPECT_EQ(rest, "qvn2\nh\r");
    }
    {
        Socks4ReplyStage stage;
        std::string_view rest;
        EXPECT_EQ(stage.Feed(std::string("\x00\x5B\0\0\0\0\0\0", 8), rest), Socks4ReplyStage::Result::Refused);
    }
}

struct PortCase {
    const char* text;
    std::uint16_t defaultPort;
    // When set, an explicit port 0 is replaced by the default, so "proxy:0" gives 1080.
    bool zeroIsDefault;
    bool valid;
    const char* host;
    std::uint16_t port;
};

TEST(SplitHostPortTest, PortsAndDefaults) {
    // Ports above 65535 are refused, not wrapped: 65536 does not become 0 and then the default.
    // Parsing is lenient otherwise: " 12x" reads as 12, and in "a:1:2" the host ends at the first
    // colon and the port is 1.
    const PortCase cases[] = {
        {"127.0.0.1", kDefaultBindingPort, false, true, "127.0.0.1", 2222},
        {"0.0.0.0:3000", kDefaultBindingPort, false, true, "0.0.0.0", 3000},
        {"server", kDefaultServerPort, false, true, "server", 2221},
        {"server:2300", kDefaultServerPort, false, true, "server", 2300},
        {"proxy", kDefaultProxyPort, true, true, "proxy", 1080},
        {"proxy:0", kDefaultProxyPort, true, true, "proxy", 1080},
        {"proxy:8080", kDefaultProxyPort, true, true, "proxy", 8080},
        {"host:70000", kDefaultServerPort, false, false, "", 0},
        {"host:65536", kDefaultProxyPort, true, false, "", 0},
        {"host:-1", kDefaultServerPort, false, false, "", 0},
        {"host:65535", kDefaultServerPort, false, true, "host", 65535},
        {"host: 12x", kDefaultServerPort, false, true, "host", 12},
        {"host:99999999999999999999999", kDefaultServerPort, false, false, "", 0},
        {"a:1:2", kDefaultServerPort, false, true, "a", 1},
    };
    for (const PortCase& c : cases) {
        const auto split = SplitHostPort(c.text, c.defaultPort, c.zeroIsDefault);
        // ASSERT because the rows that pass go on to read the result. For invalid rows, host and
        // port are placeholders and are not compared.
        ASSERT_EQ(split.has_value(), c.valid) << c.text;
        if (!split)
            continue;
        EXPECT_EQ(split->host, c.host) << c.text;
        EXPECT_EQ(split->port, c.port) << c.text;
    }
}

}  // namespace qvn2replytest
