/*
 * Checks what the HTTP connections put into their queues, and the wording of the status texts. The
 * queue tests call the sending methods on a connection that is never started, then compare the
 * PeekQueue copy field by field, so no server is needed. The serial adapters are built through
 * Make and handled through their common base.
 */
#include <gtest/gtest.h>

#include <memory>

#include "server/connections/httpconnection.h"
#include "server/connections/serialadapters.h"
#include "server/connections/statustext.h"

namespace {

enum class Kind { Axis, QVIP, QVHIP };

// All three get the same host with its own TCP port, serial port 2 and address 7, so differences
// between the queued requests come from the class alone.
std::unique_ptr<SerialHttpAdapter> Make(Kind kind)
{
    switch (kind) {
    case Kind::Axis:
        return std::make_unique<CRS485AxisHTTPConnection>("10.1.2.3:8080", "u", "p", 2, 7);
    case Kind::QVIP:
        return std::make_unique<CRS485QVIPHTTPConnection>("10.1.2.3:8080", "u", "p", 2, 7);
    case Kind::QVHIP:
        return std::make_unique<CRS485QVHIPHTTPConnection>("10.1.2.3:8080", "u", "p", 2, 7);
    }
    // Reached only by a value outside the enumerators; the cases above cover all three.
    return nullptr;
}

}   // namespace

TEST(SerialHttpAdapter, UrlFormsWithAndWithoutAnAnswer)
{
    // The bytes 0x01, 0x00 and 0x0a show that a leading zero is kept and that letters come out
    // upper-case: FF01000ABC.
    const BYTE frame[] = {0xFF, 0x01, 0x00, 0x0a, 0xBC};
    // The Axis rows with 0, 7 and 3, 0 set just one of reply kind and length, and must give the
    // same URL as 0, 0. For QVHIP the Timeout part stays even without an answer, and only "read"
    // comes and goes.
    const struct {
        Kind kind;
        int replyKind, replyLength;
        const char* url;
        int delay;
    } cases[] = {
        {Kind::Axis, 0, 0, "http://10.1.2.3:8080/axis-cgi/com/serial.cgi?port=2&write=FF01000ABC", 0},
        {Kind::Axis, 3, 7,
         "http://10.1.2.3:8080/axis-cgi/com/serial.cgi?port=2&write=FF01000ABC&timeout=100&read=7", 0},
        {Kind::Axis, 0, 7, "http://10.1.2.3:8080/axis-cgi/com/serial.cgi?port=2&write=FF01000ABC", 0},
        {Kind::Axis, 3, 0, "http://10.1.2.3:8080/axis-cgi/com/serial.cgi?port=2&write=FF01000ABC", 0},
        {Kind::QVIP, 0, 0, "http://10.1.2.3:8080/com/serial?port=2&write=FF01000ABC", 0},
        {Kind::QVIP, 1, 4, "http://10.1.2.3:8080/com/serial?port=2&write=FF01000ABC&timeout=200&read=4", 0},
        {Kind::QVHIP, 0, 0, "http://10.1.2.3:8080/SetPTZ.cgi?Write=FF01000ABC&Timeout=100", 100},
        {Kind::QVHIP, 2, 5, "http://10.1.2.3:8080/SetPTZ.cgi?Write=FF01000ABC&read=5&Timeout=100", 100},
    };
    for (const auto& c : cases) {
        // A new connection for each row keeps earlier requests out of the queue, so exactly one is
        // expected.
        auto conn = Make(c.kind);
        conn->Send(frame, sizeof frame, kKindPan, 7, c.replyKind, c.replyLength, "Gate");
        const auto q = conn->PeekQueue();
        ASSERT_EQ(q.size(), 1u) << c.url;
        EXPECT_EQ(q[0].url, c.url);
        EXPECT_EQ(q[0].delayMs, c.delay) << c.url;
        // Reply kind and length are queued as given even when the URL asks for no answer: the Axis
        // row with 3, 0 still carries kind 3.
        EXPECT_EQ(q[0].kindMask, kKindPan);
        EXPECT_EQ(q[0].replyKind, c.replyKind);
        EXPECT_EQ(q[0].replyLength, c.replyLength);
        EXPECT_EQ(q[0].deviceName, "Gate");
        EXPECT_TRUE(q[0].body.empty());
    }
}

TEST(HttpConnection, RequestFormsAndSendIgnored)
{
    CHTTPConnection conn("cam", "admin", "secret");
    EXPECT_EQ(conn.GetUser(), "admin");
    EXPECT_EQ(conn.GetPassword(), "secret");
    // Raw bytes have no meaning for this connection, so Send must leave the queue empty.
    const BYTE b = 1;
    conn.Send(&b, 1, 0, 1, 0, 0, {});
    EXPECT_TRUE(conn.PeekQueue().empty());

    conn.Get("http://cam/get", 0, 1, kHttpTextReply, "A");
    // A single space counts as a body, so this request keeps its extra headers, unlike the next
    // one with an empty body.
    conn.Request("http://cam/hdr-get", "X-A: 1\r\n", " ", 0, 0, 0, "B");
    conn.Request("http://cam/plain", "X-A: 1\r\n", "", 0, 0, 0, "C");
    conn.Request("http://cam/post", "X-A: 1\r\n", "<x/>", 0, 0, 0, "D");
    conn.Post("http://cam/post2", "a=1", 0, 0, 0, "E");
    const auto q = conn.PeekQueue();
    // All five must still wait in call order, since the checks below go by index.
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0].replyLength, kHttpTextReply);
    EXPECT_EQ(q[1].body, " ");
    EXPECT_EQ(q[1].headers, "X-A: 1\r\n");
    EXPECT_TRUE(q[2].body.empty());
    EXPECT_TRUE(q[2].headers.empty()) << "an empty body is a plain GET without the extra headers";
    EXPECT_EQ(q[3].body, "<x/>");
    EXPECT_EQ(q[3].headers, "X-A: 1\r\n");
    EXPECT_EQ(q[4].body, "a=1");
    EXPECT_TRUE(q[4].headers.empty());
    for (const auto& r : q)
        EXPECT_EQ(r.delayMs, 0);
}

TEST(StatusTexts, AreTheSystemsEnglishTexts)
{
    EXPECT_EQ(StatusNotConnected(), "Not connected");
    EXPECT_EQ(StatusConnected(), "Connected");
    EXPECT_EQ(StatusConnectionError(401), "Connection error: 401");
    EXPECT_EQ(StatusUnableToOpen("COM3"), "Unable to open COM3");
    // The argument holds placeholders itself; they must come out unchanged because inserted text
    // is not scanned again.
    EXPECT_EQ(StatusUnableToOpen("%s%d"), "Unable to open %s%d") << "an argument is never a format";
    // The limits are written out here, so a change to kMinBaudRate or kMaxBaudRate has to be
    // repeated in this line.
    EXPECT_EQ(StatusBadBaudRate("COM2", -5), "COM2: baud rate -5 is outside 1..4000000");
}
