// The HTTP worker against the loopback HTTP camera: authentication, status texts, the
// request forms, answers, stopping and going on after failures.

#include "server/connections/httpthread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "server/connections/httpconnection.h"
#include "server/connections/serialadapters.h"
#include "server/connections/tests/commfixture.h"
#include "testsupport/waitfor.h"
#include "tools/httpcam/httpcam.h"

namespace {

// Runs the HTTP connection's worker, and the serial adapter built on HTTP, against a camera on the
// loopback address. A test sets the camera's answers and login scheme first, then queues requests;
// the worker sends them in turn, and the test checks the camera's request log, the recorded
// replies and the status text. Sending happens on the worker's thread, so a test waits for a
// reply, a request or a status before it reads the rest. The camera and the recorder outlive the
// connections that use them.
std::string Text(const std::vector<BYTE>& data)
{
    return std::string(data.begin(), data.end());
}

class HttpWorkerTest : public ::testing::Test {
protected:
    // Starts a worker with nothing queued. A second call replaces the connection of the first, so
    // a reference returned earlier must not be used after it.
    CHTTPConnection& Connect(std::string user = {}, std::string password = {})
    {
        m_conn = std::make_unique<CHTTPConnection>(m_cam.HostPort(), std::move(user), std::move(password));
        m_conn->Start();
        return *m_conn;
    }

    HttpCamResponder m_cam;
    // Replies pile up here across the rounds of a loop and from connections local to a test, so
    // the loops compare with the count taken before a request.
    ReplyRecorder m_replies;
    std::unique_ptr<CHTTPConnection> m_conn;   // stopped before the camera goes
};

}   // namespace

TEST_F(HttpWorkerTest, UnauthorizedAnswerIsRetriedWithTheCamerasCredentials)
{
    const struct {
        HttpCamAuth auth;
        const char* scheme;   // what the retry must carry
    } cases[] = {
        {HttpCamAuth::Basic, "basic"},
        {HttpCamAuth::Digest, "digest"},
        {HttpCamAuth::BasicOrDigest, "digest"},   // the stronger scheme wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        // Empties the log so that entries 0 and 1 below are this round's challenge and retry.
        m_cam.ClearRequests();
        m_cam.SetAuth(c.auth, "admin", "s3cret");
        m_cam.Answer("/ptz.cgi", HttpCamReply::Text("pos=1"));
        auto& conn = Connect("admin", "s3cret");
        const auto before = m_replies.Replies().size();
        conn.Get(m_cam.Url("/ptz.cgi?move=left"), 0, 7, kHttpTextReply, "Gate");
        ASSERT_TRUE(WaitFor([&] { return m_replies.Replies().size() == before + 1; }));
        const auto reply = m_replies.Replies().back();
        EXPECT_EQ(reply.deviceName, "Gate");
        EXPECT_EQ(reply.replyKind, 7);
        EXPECT_EQ(Text(reply.data), "pos=1");
        // Read without waiting, so the worker must have set the status by the time it hands the
        // reply over.
        EXPECT_EQ(conn.GetStatus(), "Connected");

        const auto requests = m_cam.Requests();
        ASSERT_EQ(requests.size(), 2u) << "one challenge, one retry";
        EXPECT_FALSE(requests[0].authorized);
        EXPECT_TRUE(requests[1].authorized);
        EXPECT_EQ(requests[1].authScheme, c.scheme);
        // The retry has to repeat the full target with its query, or the camera would carry out a
        // different command.
        EXPECT_EQ(requests[1].target, "/ptz.cgi?move=left");
        // Ends this round's worker before the next round clears the log and changes the login
        // scheme.
        m_conn.reset();
    }
}

TEST_F(HttpWorkerTest, RefusedCredentialsAndOtherStatusesShowTheCode)
{
    m_cam.SetAuth(HttpCamAuth::Digest, "admin", "right");
    auto& conn = Connect("admin", "wrong-pass");
    conn.Get(m_cam.Url("/a"), 0, 1, kHttpTextReply, "Gate");
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connection error: 401"; }));
    // One request is challenged and one carries the credentials. A second 401 is final, so a wrong
    // password does not lead to an endless exchange.
    EXPECT_EQ(m_cam.RequestCount(), 2u) << "the retry is sent once";
    // The status text is meant for display and must not carry the password along.
    EXPECT_EQ(conn.GetStatus().find("wrong-pass"), std::string::npos);

    // With authentication off, the same connection goes on working in spite of its wrong password,
    // so the codes below come from the routes alone.
    m_cam.SetAuth(HttpCamAuth::None, "", "");
    const struct {
        int status;
        // A 302 counts as a failure like the other two: its code is shown and its body is not
        // delivered.
        const char* text;
    } cases[] = {{503, "Connection error: 503"}, {404, "Connection error: 404"}, {302, "Connection error: 302"}};
    m_cam.Answer("/ok", HttpCamReply::Text("ok"));
    for (const auto& c : cases) {
        const std::string path = "/status" + std::to_string(c.status);
        m_cam.Answer(path, HttpCamReply::Text("busy", c.status));
        conn.Get(m_cam.Url(path), 0, 1, kHttpTextReply, "Gate");
        ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == c.text; })) << conn.GetStatus();
        // Asks for no reply, so its "ok" is not handed over and the check for an empty recorder
        // after the loop still holds. It also shows that one good answer clears the error text.
        conn.Get(m_cam.Url("/ok"), 0, 0, 0, {});
        ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));
    }
    EXPECT_TRUE(m_replies.Replies().empty()) << "a failed request hands nothing over";
}

TEST_F(HttpWorkerTest, RequestFormsOnTheWire)
{
    m_cam.SetDefaultReply(HttpCamReply::Text("ok"));
    auto& conn = Connect();
    conn.Get(m_cam.Url("/plain"), 0, 0, 0, {});
    // A body of a single space stands for no body: the request goes out as a GET with the extra
    // header and nothing after it. The next call has a real body and becomes a POST.
    conn.Request(m_cam.Url("/hdr-get"), "X-Cam: 1\r\n", " ", 0, 0, 0, {});
    conn.Request(m_cam.Url("/soap"), "Content-Type: application/soap+xml\r\nX-Cam: 2\r\n", "<Envelope/>", 0, 0, 0,
                 {});
    conn.Post(m_cam.Url("/form"), "a=1&b=2", 0, 0, 0, {});
    // One worker sends the queue in order, so the log entries 0 to 3 match the four calls above.
    ASSERT_TRUE(m_cam.WaitForRequests(4));
    const auto r = m_cam.Requests();
    ASSERT_EQ(r.size(), 4u);

    EXPECT_EQ(r[0].method, "GET");
    EXPECT_FALSE(r[0].HasHeader("X-Cam"));
    EXPECT_EQ(r[1].method, "GET");
    EXPECT_EQ(r[1].Header("X-Cam"), "1");
    EXPECT_TRUE(r[1].body.empty());
    EXPECT_EQ(r[2].method, "POST");
    EXPECT_EQ(r[2].Header("X-Cam"), "2");
    EXPECT_EQ(r[2].Header("Content-Type"), "application/soap+xml");
    EXPECT_EQ(r[2].body, "<Envelope/>");
    EXPECT_EQ(r[3].method, "POST");
    EXPECT_EQ(r[3].body, "a=1&b=2");
    for (const auto& request : r) {
        EXPECT_EQ(request.Header("User-Agent"), "QVVeyraSrv") << request.target;
        EXPECT_EQ(request.Header("Pragma"), "no-cache") << request.target;
    }
}

TEST_F(HttpWorkerTest, TextAnswersAreReadWholeUpToTheCap)
{
    const std::string slow(3000, 'x');
    const std::string huge(kHttpMaxTextReply + 5000, 'y');
    m_cam.Answer("/slow", HttpCamReply::Text(slow));
    m_cam.Answer("/huge", HttpCamReply::Text(huge));
    HttpCamResponder::Knobs knobs;
    // 3000 bytes at 700 a time arrive as four full pieces and one of 200, so a worker that stopped
    // after its first read would hand over too little.
    knobs.trickleBytes = 700;   // the answer comes in pieces, as over a slow line
    knobs.trickleGapMs = 20;
    m_cam.SetKnobs(knobs);
    auto& conn = Connect();
    conn.Get(m_cam.Url("/slow"), 0, 1, kHttpTextReply, "Gate");
    ASSERT_TRUE(WaitFor([&] { return m_replies.Replies().size() == 1; }));
    EXPECT_EQ(Text(m_replies.Replies()[0].data), slow);

    // Back to the default knobs, so the large answer does not trickle in.
    m_cam.SetKnobs({});
    conn.Get(m_cam.Url("/huge"), 0, 1, kHttpTextReply, "Gate");
    ASSERT_TRUE(WaitFor([&] { return m_replies.Replies().size() == 2; }));
    // An answer over the cap is cut, not refused: the first kHttpMaxTextReply bytes are delivered
    // and the other 5000 are left out.
    EXPECT_EQ(Text(m_replies.Replies()[1].data), huge.substr(0, kHttpMaxTextReply));
}

TEST_F(HttpWorkerTest, AdapterAnswersAreCheckedBeforeTheyAreDecoded)
{
    const BYTE frame[] = {0xFF, 0x01, 0x00, 0x53};
    // Two bytes are asked for, so a full answer is "#", four hex digits and "#", six characters.
    // The short answer "#0A#" is accepted only because its line end brings it to the same six.
    const struct {
        const char* answer;
        const char* bytes;   // nullptr: refused
    } cases[] = {
        {"#0A1B#", "0a 1b"},
        {"#0a1b#", "0a 1b"},
        {"#0A#\r\n", "0a"},        // the camera gave one byte, the server filled the line
        {"#0A1B2C#", nullptr},     // longer than asked for
        {"#0A1#", nullptr},        // shorter
        {"#0G1B#", nullptr},       // not a hex digit
        {"00A1B#", nullptr},       // no opening sign
        {"#0A1B0", nullptr},       // no closing sign
        {"##0A1B", nullptr},       // closing sign in the wrong place
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        m_cam.ClearRequests();
        m_cam.ClearRoutes();
        m_cam.AnswerPrefix("/axis-cgi/com/serial.cgi", HttpCamReply::Text(c.answer));
        // Local to the round, so its worker is gone before the next round replaces the route.
        CRS485AxisHTTPConnection conn(m_cam.HostPort(), "", "", 1, 1);
        conn.Start();
        const auto before = m_replies.Replies().size();
        conn.Send(frame, sizeof frame, 0, 1, 4, 2, "Dome");
        ASSERT_TRUE(m_cam.WaitForRequests(1));
        // The four frame bytes go out as eight upper-case hex digits, and read=2 is the answer
        // length given to Send.
        EXPECT_EQ(m_cam.Requests()[0].query, "port=1&write=FF010053&timeout=100&read=2");
        if (c.bytes) {
            ASSERT_TRUE(WaitFor([&] { return m_replies.Replies().size() == before + 1; }));
            EXPECT_EQ(ToHex(m_replies.Replies().back().data), c.bytes);
            EXPECT_EQ(m_replies.Replies().back().replyKind, 4);
            EXPECT_EQ(conn.GetStatus(), "Connected");
        } else {
            // The HTTP exchange itself succeeded, so the status names the bad content instead of a
            // code, and no reply is handed over.
            ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "HTTP: Wrong camera response"; }))
                << conn.GetStatus();
            EXPECT_EQ(m_replies.Replies().size(), before);
        }
    }
}

TEST_F(HttpWorkerTest, StopEndsAHangingRequestWithinASecond)
{
    HttpCamResponder::Knobs knobs;
    knobs.behaviour = HttpCamBehaviour::Silent;
    m_cam.SetKnobs(knobs);
    auto& conn = Connect();
    conn.Get(m_cam.Url("/hang"), 0, 1, kHttpTextReply, "Gate");
    // Once the camera has the request, the worker has taken it off the queue and is waiting.
    // Without this wait the queue size below could still include "/hang".
    ASSERT_TRUE(m_cam.WaitForRequests(1));

    // The queue lock is not held across the exchange: queuing and the status text do
    // not wait for the silent camera.
    const auto start = std::chrono::steady_clock::now();
    conn.Get(m_cam.Url("/next"), 0, 0, 0, {});
    // No exchange has been completed yet, so the status is still the one from before the first
    // answer.
    EXPECT_EQ(conn.GetStatus(), "Not connected");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(conn.PeekQueue().size(), 1u);

    // The camera never answers, so Stop can succeed within its limit only by breaking off the
    // request that is under way.
    EXPECT_TRUE(conn.Stop(1000)) << "the worker still waits for the camera";
}

TEST_F(HttpWorkerTest, QueuedRequestsAfterAFailedOneAreStillSent)
{
    // The drop is set on the reply of this route alone, so the other two paths are answered
    // normally.
    m_cam.Answer("/drop", [] {
        HttpCamReply r = HttpCamReply::Text("");
        r.behaviour = HttpCamBehaviour::Drop;
        return r;
    }());
    m_cam.Answer("/error", HttpCamReply::Text("no", 500));
    m_cam.Answer("/last", HttpCamReply::Text("done"));
    // Queued before the worker runs: one wake-up signal stands for all three.
    m_conn = std::make_unique<CHTTPConnection>(m_cam.HostPort(), "", "");
    m_conn->Get(m_cam.Url("/drop"), 0, 1, kHttpTextReply, "Gate");
    m_conn->Get(m_cam.Url("/error"), 0, 1, kHttpTextReply, "Gate");
    m_conn->Get(m_cam.Url("/last"), 0, 1, kHttpTextReply, "Gate");
    m_conn->Start();

    // Neither the dropped request nor the 500 hands anything over, so the first reply to arrive
    // belongs to "/last".
    ASSERT_TRUE(WaitFor([&] { return m_replies.Replies().size() == 1; }));
    EXPECT_EQ(Text(m_replies.Replies()[0].data), "done");
    const auto r = m_cam.Requests();
    // The count is a lower limit, so further log entries would be accepted; the first and last
    // entries are what pin the order.
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r.front().path, "/drop");
    EXPECT_EQ(r.back().path, "/last");
    EXPECT_EQ(m_conn->GetStatus(), "Connected");

    // A camera that cannot be reached is no longer shown as connected.
    m_conn->Get(m_cam.Url("/drop"), 0, 0, 0, {});
    EXPECT_TRUE(WaitFor([&] { return m_conn->GetStatus() == "Not connected"; }));
}
