// The Dallmeier link: its packets, and the worker against the loopback responder.

#include "server/connections/dallmeierthread.h"

#include <gtest/gtest.h>

#include <memory>

#include "server/connections/adapterconnections.h"
#include "server/connections/dallmeierframe.h"
#include "server/connections/tests/commfixture.h"
#include "testsupport/waitfor.h"
#include "tools/dallmeiersim/dallmeiersim.h"

// Checks the bytes of the login and transfer packets, then runs the connection's worker against a
// responder on the loopback address. Requests go in through Send; the worker logs in and passes
// its queue on as transfers, and the tests read the outcome from the responder's logs, the reply
// recorder and the status text. The worker runs on its own thread, so most results are polled with
// WaitFor. Responder knobs have to be set before the traffic they are meant for, and the pause
// after a refused login runs on a clock that the test moves.
TEST(DallmeierFrame, LoginAndTransferLayout)
{
    const auto login = BuildDallmeierLogin("ab", "c");
    ASSERT_TRUE(login);
    // The length field counts what follows the 18 header bytes: 9 for the user, 8 for the password
    // and 4 for the trailer make 21 (0x15). The sum is 4 + 1 + 21 = 26 (0x1a). A text field's own
    // length covers its two-byte number, the text and a closing zero, so "ab" gives 2 + 2 + 1 = 5.
    EXPECT_EQ(ToHex(*login),
              "04 00 01 00 00 00 00 00 00 00 00 00 15 00 00 00 1a 00 "   // header, 21 bytes, sum
              "05 00 7d 08 01 00 61 62 00 "                               // user "ab"
              "04 00 7d 08 02 00 63 00 "                                  // password "c"
              "00 00 ff ff");

    const auto noUser = BuildDallmeierLogin("", "c");
    ASSERT_TRUE(noUser);
    // An empty user is left out as a whole field, not sent as an empty text: the length drops by 9
    // to 12 (0x0c) and the sum to 4 + 1 + 12 = 17 (0x11). The password keeps its number 2.
    EXPECT_EQ(ToHex(*noUser), "04 00 01 00 00 00 00 00 00 00 00 00 0c 00 00 00 11 00 "
                              "04 00 7d 08 02 00 63 00 00 00 ff ff");

    const BYTE frame[] = {0xAA, 0xBB};
    const auto transfer = BuildDallmeierTransfer(frame, 3, 4);
    ASSERT_TRUE(transfer);
    // The five fields take 6 + 5 + 6 + 6 + 8 bytes and the trailer 4, together 35 (0x23); the sum
    // is 1 + 7 + 35 = 43 (0x2b).
    EXPECT_EQ(ToHex(*transfer),
              "01 00 07 00 00 00 00 00 00 00 00 00 23 00 00 00 2b 00 "
              "02 00 fd 07 aa bb "        // the frame
              "01 00 ef 07 02 "           // COM3 as 2
              "02 00 e6 07 01 00 "
              "02 00 f0 07 04 00 "        // four answer bytes
              "04 00 06 08 00 00 00 00 "
              "00 00 ff ff");
    // The answer length travels in two bytes, so 65536 does not fit and the builder returns no
    // packet rather than a truncated number.
    EXPECT_FALSE(BuildDallmeierTransfer(frame, 3, 0x10000));
    // The two-byte field length sets the limit here: 65536 characters exceed it even before the
    // field number and closing zero are added.
    EXPECT_FALSE(BuildDallmeierLogin("", std::string(0x10000, 'p')));
}

namespace {

class DallmeierWorkerTest : public ::testing::Test {
protected:
    CCamConfig Record(std::string user = "admin")
    {
        CCamConfig r;
        r.name = "Dome";
        r.connection = kConnDallmeier;
        r.addrINet = "127.0.0.1";
        r.comm = 3;
        r.iNetUser = std::move(user);
        r.iNetPass = "pw";
        return r;
    }

    CDallmeierConnection& Connect(const CCamConfig& record)
    {
        // The record holds no port, so the responder's own port is passed in beside it.
        m_conn = std::make_unique<CDallmeierConnection>(record, m_clock, m_sim.Port());
        m_conn->Start();
        return *m_conn;
    }

    std::size_t ReplyCount() { return m_replies.Replies().size(); }

    ManualClock m_clock;
    DallmeierResponder m_sim;
    // No connection is handed this recorder, yet it also collects the replies of connections a
    // test creates locally. Tests that use several connections therefore compare with an earlier
    // count.
    ReplyRecorder m_replies;
    std::unique_ptr<CDallmeierConnection> m_conn;   // stopped before the responder goes
    const BYTE m_frame[3] = {0x81, 0x01, 0x06};
};

}   // namespace

TEST_F(DallmeierWorkerTest, LogsInThenTransfersAndHandsTheAnswerOver)
{
    DallmeierResponder::Knobs knobs;
    knobs.cameraAnswer = {0x90, 0x50, 0x01, 0xFF};
    m_sim.SetKnobs(knobs);
    auto& conn = Connect(Record());
    // The 6 comes back as the reply kind, the 4 is the number of answer bytes wanted and "Dome" is
    // the device name the reply is filed under.
    conn.Send(m_frame, sizeof m_frame, kKindPan, 0, 6, 4, "Dome");
    ASSERT_TRUE(WaitFor([&] { return ReplyCount() == 1; }));
    const auto reply = m_replies.Replies()[0];
    EXPECT_EQ(reply.deviceName, "Dome");
    EXPECT_EQ(reply.replyKind, 6);
    EXPECT_EQ(ToHex(reply.data), "90 50 01 ff");

    const auto logins = m_sim.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].hasUser);
    EXPECT_EQ(logins[0].user, "admin");
    EXPECT_EQ(logins[0].password, "pw");
    const auto transfers = m_sim.Transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(ToHex(transfers[0].frame), "81 01 06");
    EXPECT_EQ(transfers[0].parameter, 7);
    // The record's comm 3 goes out as 2, because ports are numbered from zero on the wire.
    EXPECT_EQ(transfers[0].port, 2);
    EXPECT_EQ(transfers[0].unit, 1);
    EXPECT_EQ(transfers[0].replyLength, 4);
    EXPECT_EQ(transfers[0].extra, 0);
    EXPECT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));
    EXPECT_EQ(m_sim.BadPackets(), 0);

    // A frame without an answer wanted is sent on the same link.
    conn.Send(m_frame, sizeof m_frame, 0, 0, 0, 0, {});
    ASSERT_TRUE(WaitFor([&] { return m_sim.Transfers().size() == 2; }));
    EXPECT_EQ(m_sim.Transfers()[1].replyLength, 0);
    EXPECT_EQ(m_sim.Connections(), 1);
}

TEST_F(DallmeierWorkerTest, LoginWithoutUserNameSendsOnlyThePassword)
{
    // Nothing is queued in this test, so the login has to come from starting the worker alone.
    Connect(Record(""));
    ASSERT_TRUE(WaitFor([&] { return m_sim.Logins().size() == 1; }));
    EXPECT_FALSE(m_sim.Logins()[0].hasUser);
    EXPECT_EQ(m_sim.Logins()[0].password, "pw");
}

TEST_F(DallmeierWorkerTest, UnexpectedPayloadsAreSkippedAndTheStreamStaysInStep)
{
    const struct {
        const char* what;
        std::vector<BYTE> loginPayload;
        std::vector<BYTE> oddPayload;
        int replyLength;
    } cases[] = {
        {"payload with the login answer", {9, 9, 9}, {}, 4},
        {"payload of another length than 26", {}, {4, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4},
        {"payload when no answer was wanted", {}, std::vector<BYTE>(26, 0x55), 0},
        {"26 bytes whose count does not match", {}, [] {
             std::vector<BYTE> p(26, 0);
             // The length is right, but the count in the first byte says 3 while the request asked
             // for 4.
             p[0] = 3;
             return p;
         }(), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own responder, so the connection and bad packet counts checked at the
        // end start from zero.
        DallmeierResponder sim;
        DallmeierResponder::Knobs knobs;
        knobs.loginPayload = c.loginPayload;
        knobs.oddPayload = c.oddPayload;
        knobs.cameraAnswer = {1, 2, 3, 4};
        sim.SetKnobs(knobs);
        const auto before = ReplyCount();
        CDallmeierConnection conn(Record(), m_clock, sim.Port());
        conn.Start();
        conn.Send(m_frame, sizeof m_frame, 0, 0, 1, c.replyLength, "Dome");
        ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; })) << conn.GetStatus();
        if (!c.oddPayload.empty()) {
            EXPECT_EQ(ReplyCount(), before);
        }

        knobs.oddPayload.clear();
        sim.SetKnobs(knobs);
        conn.Send(m_frame, sizeof m_frame, 0, 0, 2, 4, "Dome");
        // Waiting for kind 2 and not just for one more reply matters in the first case, where the
        // first request can bring a reply of kind 1.
        ASSERT_TRUE(WaitFor([&] { return ReplyCount() > before && m_replies.Replies().back().replyKind == 2; }));
        EXPECT_EQ(ToHex(m_replies.Replies().back().data), "01 02 03 04");
        // A payload that is not wanted must still be read to its end: leftover bytes would be
        // taken for the next packet's header, and the second answer could not be matched.
        EXPECT_EQ(sim.Connections(), 1) << "no reconnection was needed";
        EXPECT_EQ(sim.BadPackets(), 0);
        conn.Stop(kWaitForever);
    }
}

TEST_F(DallmeierWorkerTest, RefusedLoginIsRetriedAfterASecondOnTheClock)
{
    DallmeierResponder::Knobs knobs;
    // Only the first login is refused, so the second attempt gets through without the knobs being
    // changed.
    knobs.refuseLogins = 1;
    m_sim.SetKnobs(knobs);
    auto& conn = Connect(Record());
    conn.Send(m_frame, sizeof m_frame, 0, 0, 0, 0, {});
    ASSERT_TRUE(WaitFor([&] { return m_sim.Logins().size() == 1; }));
    EXPECT_FALSE(m_sim.Logins()[0].accepted);
    EXPECT_EQ(conn.GetStatus(), "Not connected");

    // The worker may not have begun its pause yet, so the clock is moved on until the
    // second attempt shows, and no further: the new link and its transfer run on their own.
    ASSERT_TRUE(WaitFor([&] {
        if (m_sim.Logins().size() < 2)
            m_clock.Advance(100);
        return m_sim.Transfers().size() == 1;
    }));
    EXPECT_EQ(m_sim.Logins().size(), 2u);
    EXPECT_TRUE(m_sim.Logins()[1].accepted);
    EXPECT_EQ(m_sim.Transfers()[0].connection, 2) << "the request waited for the new link";
    EXPECT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));
}

TEST_F(DallmeierWorkerTest, ReconnectionKeepsTheQueue)
{
    DallmeierResponder::Knobs knobs;
    // The responder keeps the first transfer unanswered, which holds the worker on it while two
    // more requests are queued.
    knobs.hold = true;
    m_sim.SetKnobs(knobs);
    auto& conn = Connect(Record());
    const BYTE first[] = {1}, second[] = {2}, third[] = {3};
    conn.Send(first, 1, 0, 0, 0, 0, {});
    ASSERT_TRUE(WaitFor([&] { return m_sim.Transfers().size() == 1; }));
    // Queued while the first waits for its answer; then the camera drops the link.
    conn.Send(second, 1, 0, 0, 0, 0, {});
    conn.Send(third, 1, 0, 0, 0, 0, {});
    knobs.hold = false;
    knobs.dropTransfers = 1;
    m_sim.SetKnobs(knobs);

    // Three transfers and not four: the request that was under way when the link dropped is not
    // sent again, while the two behind it go out in order on connection 2. The clock is never
    // advanced here, so this reconnection cannot depend on it as the one after a refused login
    // does.
    ASSERT_TRUE(WaitFor([&] { return m_sim.Transfers().size() == 3; }));
    const auto t = m_sim.Transfers();
    EXPECT_EQ(ToHex(t[1].frame), "02");
    EXPECT_EQ(ToHex(t[2].frame), "03");
    EXPECT_EQ(t[0].connection, 1);
    EXPECT_EQ(t[1].connection, 2);
    EXPECT_EQ(t[2].connection, 2);
    EXPECT_EQ(m_sim.Logins().size(), 2u);
    EXPECT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));
}

TEST_F(DallmeierWorkerTest, AddressThatIsNotDottedIPv4NeverConnects)
{
    CCamConfig record = Record();
    record.addrINet = "dome.invalid";
    auto& conn = Connect(record);
    conn.Send(m_frame, sizeof m_frame, 0, 0, 0, 0, {});
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Not connected"; }));
    // Moves the clock well past the retry pause, so a request wrongly dropped on a later attempt
    // would show in the queue size.
    m_clock.Advance(5000);
    EXPECT_EQ(conn.PeekQueue().size(), 1u) << "requests wait for a link";
    // Stop has to end the worker within its limit although no link was ever made and a request is
    // still queued.
    EXPECT_TRUE(conn.Stop(1000));
    EXPECT_EQ(m_sim.Connections(), 0);
}
