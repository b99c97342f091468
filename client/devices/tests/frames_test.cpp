// The client's frames, byte for byte, and as the server's own reader reads them back.
#include <gtest/gtest.h>

#include "client/devices/qvn2frames.h"
#include "platform/base/clock.h"
#include "server/protocol/qvn2frame.h"
#include "testsupport/scopedenv.h"

namespace framestest {

// The server reads the text before "\r".
Qvn2Request ReadBack(const std::string& frame)
{
    EXPECT_FALSE(frame.empty());
    EXPECT_EQ(frame.back(), '\r');
    // The reader gets the frame without its closing "\r", the same text the server hands it.
    const auto request = ReadQvn2Frame(std::string_view(frame).substr(0, frame.size() - 1));
    EXPECT_TRUE(request.has_value()) << frame;
    // The checks above record a failure without returning, so a refused frame yields a default
    // request here and the caller's own checks still run.
    return request.value_or(Qvn2Request{});
}

constexpr char kHash[] = "$1$$I2o9Z7NcvQAKp7wyCTlia0";

TEST(ClientFrames, MoveStopAndVector)
{
    // 4294967295 is 2^32 - 1, the largest 32-bit tick: it must come out as an unsigned number and
    // not as -1. The empty password still has its place, so the frame ends "25\n" and then "\r",
    // and the reader reports no password at all.
    std::string frame = WriteMoveFrame(4294967295u, "Gate", 3, 50, 25, "");
    EXPECT_EQ(frame, "qvn2\nn4294967295\nGate\n3\n50\n25\n\r");
    Qvn2Request request = ReadBack(frame);
    EXPECT_EQ(request.verb, Qvn2Verb::Move);
    EXPECT_EQ(request.name, "Gate");
    EXPECT_EQ(request.x, 3);
    EXPECT_EQ(request.y, 50);
    EXPECT_EQ(request.z, 25);
    EXPECT_FALSE(request.password.has_value());

    frame = WriteMoveFrame(7, "Gate", 1, 100, 100, kHash);
    // A given password stands directly before "\r", with no "\n" between them.
    EXPECT_EQ(frame, std::string("qvn2\nn7\nGate\n1\n100\n100\n") + kHash + "\r");
    request = ReadBack(frame);
    ASSERT_TRUE(request.password.has_value());
    EXPECT_EQ(*request.password, kHash);

    // This stop carries one number, the x of the request, where a move carries three.
    frame = WriteStopFrame(12, "Gate", 2, "");
    EXPECT_EQ(frame, "qvn2\nf12\nGate\n2\n\r");
    request = ReadBack(frame);
    EXPECT_EQ(request.verb, Qvn2Verb::Stop);
    EXPECT_EQ(request.x, 2);
    frame = WriteStopFrame(12, "Gate", 2, kHash);
    request = ReadBack(frame);
    EXPECT_EQ(request.password.value_or(""), kHash);

    // The vector's first value may be negative; the sign must survive both the writing and the
    // reading.
    frame = WriteVectorFrame(5, "Gate", -40, 75, kHash);
    EXPECT_EQ(frame, std::string("qvn2\nj5\nGate\n-40\n75\n") + kHash + "\r");
    request = ReadBack(frame);
    EXPECT_EQ(request.verb, Qvn2Verb::Vector);
    EXPECT_EQ(request.x, -40);
    EXPECT_EQ(request.y, 75);
}

TEST(ClientFrames, KeyHeldMovesCarryAnEmptyPasswordLine)
{
    std::string frame = WriteKeyMoveFrame(true, 9, "Gate", 12, 50, 50);
    EXPECT_EQ(frame, "qvn2\nn9\nGate\n12\n50\n50\n\r");
    Qvn2Request request = ReadBack(frame);
    EXPECT_EQ(request.verb, Qvn2Verb::Move);
    EXPECT_FALSE(request.password.has_value());
    // The flag alone turns "n" into "f". This stop keeps all three numbers, unlike that of
    // WriteStopFrame, and the reader must accept both forms and take x from the first number.
    frame = WriteKeyMoveFrame(false, 9, "Gate", 12, 50, 50);
    EXPECT_EQ(frame, "qvn2\nf9\nGate\n12\n50\n50\n\r");
    request = ReadBack(frame);
    EXPECT_EQ(request.verb, Qvn2Verb::Stop);
    EXPECT_EQ(request.x, 12);
}

TEST(ClientFrames, CommandWithCurrentAndExplicitHash)
{
    // 2 * 256 + 42 is 554, sent as one decimal number.
    std::string frame = WriteCommandFrame("Gate", 2 * 256 + 42, "");
    EXPECT_EQ(frame, "qvn2\nc\nGate\n554\n\r");
    Qvn2Request request = ReadBack(frame);
    EXPECT_EQ(request.verb, Qvn2Verb::Command);
    EXPECT_EQ(request.value, 554u);
    frame = WriteCommandFrame("Gate", 368, kHash);
    EXPECT_EQ(frame, std::string("qvn2\nc\nGate\n368\n") + kHash + "\r");
    EXPECT_EQ(ReadBack(frame).password.value_or(""), kHash);
}

TEST(ClientFrames, PositionIsWrittenWithAPointUnderADecimalCommaLocale)
{
    ScopedLocale comma("de_DE.UTF-8");
    // Without the locale the test would pass even if the writer followed the decimal comma, so it
    // stops here when the locale can't be set.
    ASSERT_TRUE(comma.Active());
    const std::string frame = WritePositionFrame("Gate", 123.456f, 45.5f, 2.0f, kHash);
    EXPECT_EQ(frame, std::string("qvn2\npvesk\nGate\n123.46:45.50:2.00\n") + kHash + "\r");
    const Qvn2Request request = ReadBack(frame);
    EXPECT_EQ(request.verb, Qvn2Verb::SetPosition);
    // The frame holds two decimals, so 123.456 comes back as 123.46; the tolerance covers only the
    // float conversion.
    EXPECT_NEAR(request.position.pan, 123.46f, 1e-3);
    EXPECT_NEAR(request.position.tilt, 45.5f, 1e-3);
    EXPECT_NEAR(request.position.zoom, 2.0f, 1e-3);
    EXPECT_EQ(WritePositionFrame("Gate", -1.0f, 0.0f, 1.0f, ""), "qvn2\npvesk\nGate\n-1.00:0.00:1.00\n\r");
}

TEST(ClientFrames, TextFrames)
{
    // The writer puts "qvn2\n" before the text and "\n", the password and "\r" after it.
    EXPECT_EQ(WriteTextFrame("rcvesk\nGate\nT1", ""), "qvn2\nrcvesk\nGate\nT1\n\r");
    EXPECT_EQ(WriteTextFrame("rcvesk\nGate\nT1", kHash), std::string("qvn2\nrcvesk\nGate\nT1\n") + kHash + "\r");
    // A text with its own end is sent as it is.
    EXPECT_EQ(WriteTextFrame("c\nGate\n38\n\r", kHash), "qvn2\nc\nGate\n38\n\r");
    const std::string frame = WriteTextFrame("rcvesk\nGate\nT1", kHash);
    const Qvn2Request request = ReadBack(frame);
    EXPECT_EQ(request.verb, Qvn2Verb::RequestPosition);
    EXPECT_EQ(request.tag, "T1");
    EXPECT_EQ(request.password.value_or(""), kHash);
}

TEST(ClientFrames, TickIsMonotonicHundredthsIn32Bits)
{
    ManualClock clock(123456789);
    // The clock counts milliseconds and the tick drops the remainder: 123456789 / 10 gives
    // 12345678.
    EXPECT_EQ(Qvn2Tick(clock), 12345678u);
    clock.Set(42949672960 + 250);   // 2^32 hundredths and 25 more
    // 42949673210 / 10 is 4294967321; less 2^32 (4294967296) that leaves 25, so the tick wraps
    // instead of sticking at its maximum.
    EXPECT_EQ(Qvn2Tick(clock), 25u);
}

}  // namespace framestest
