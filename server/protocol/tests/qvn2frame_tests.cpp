// The qvn2 frame format: reading frames, the position text, and the replies.

#include <clocale>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "server/protocol/qvn2frame.h"
#include "server/protocol/serveridentity.h"

namespace {

using namespace std::string_literals;

// Turns a rejected frame into nullopt, so that one table can hold accepted and ignored frames side
// by side.
std::optional<Qvn2Verb> VerbOf(const std::string& frame)
{
    const auto request = ReadQvn2Frame(frame);
    return request ? std::optional<Qvn2Verb>(request->verb) : std::nullopt;
}

TEST(Qvn2Frame, VerbsAndTheirCase)
{
    const struct {
        const char* frame;
        std::optional<Qvn2Verb> verb;
    } cases[] = {
        {"qvn2\ng", Qvn2Verb::Poll},
        {"qvn2\nG", Qvn2Verb::Poll},          // g matches in either case
        {"QVN2\ng", std::nullopt},            // the tag does not
        {"Qvn2\ng", std::nullopt},
        {"qvn2\nd", Qvn2Verb::Hello},
        {"qvn2\nD", Qvn2Verb::Hello},
        {"qvn2\nn\nCam\n2\n50\n0", Qvn2Verb::Move},
        {"qvn2\nn17\nCam\n2\n50\n0", Qvn2Verb::Move},
        {"qvn2\nN17\nCam\n2\n50\n0", std::nullopt},   // movement letters are lower case only
        {"qvn2\nf3\nCam\n2", Qvn2Verb::Stop},
        {"qvn2\nF3\nCam\n2", std::nullopt},
        {"qvn2\nj\nCam\n1\n-1", Qvn2Verb::Vector},
        {"qvn2\nC\nCam\n38", Qvn2Verb::Command},
        {"qvn2\nPoInT\nCam\n1\n2", Qvn2Verb::Point},
        {"qvn2\nO\nCam\n1\n2", Qvn2Verb::Point},
        {"qvn2\nPVESK\nCam\n1:2:3", Qvn2Verb::SetPosition},
        {"qvn2\nRcVesk\nCam\nt1", Qvn2Verb::RequestPosition},
        {"qvn2\ngg", std::nullopt},
        {"qvn2\ncc\nCam\n1", std::nullopt},
        {"qvn2\nx", std::nullopt},
        {"qvn2", std::nullopt},               // no verb
        {"", std::nullopt},
        {"\n\n\n", std::nullopt},
        {"qvn2x\ng", std::nullopt},
        {"\n\nqvn2\n\n\ng\n\n", Qvn2Verb::Poll},   // runs of line ends are one separator
    };
    for (const auto& c : cases)
        EXPECT_EQ(VerbOf(c.frame), c.verb) << "frame \"" << c.frame << "\"";
}

TEST(Qvn2Frame, FieldsAndOptionalPassword)
{
    // The digits after the verb letter are not part of any field: 99999 shows up neither in the
    // name nor in the numbers.
    auto move = ReadQvn2Frame("qvn2\nn99999\nGate 2\n2\n50\n0");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->name, "Gate 2");
    EXPECT_EQ(move->x, 2);
    EXPECT_EQ(move->y, 50);
    EXPECT_EQ(move->z, 0);
    EXPECT_FALSE(move->password);

    // The field after the last number is the password; "extra" behind it is ignored and does not
    // spoil the frame.
    move = ReadQvn2Frame("qvn2\nn\nGate\n2\n50\n0\n$1$$abc\nextra");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->password, std::optional<std::string_view>("$1$$abc"));

    // An empty password field is no field at all.
    move = ReadQvn2Frame("qvn2\nn\nGate\n2\n50\n0\n\n");
    ASSERT_TRUE(move);
    EXPECT_FALSE(move->password);

    const auto tag = ReadQvn2Frame("qvn2\nrcvesk\nGate\nT-17\npw");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->tag, "T-17");
    EXPECT_EQ(tag->password, std::optional<std::string_view>("pw"));
}

// Runs of line ends collapse before fields are counted, so blank lines cannot stand in for a
// value. The last frame reads as n, Cam, 2, 50 and lacks its third number. In the same way "1::2"
// holds two position values, not three with an empty one in the middle.
TEST(Qvn2Frame, FramesMissingAFieldAreIgnored)
{
    for (const char* frame : {"qvn2\nn\nCam\n2\n50", "qvn2\nn\nCam", "qvn2\nf", "qvn2\nj\nCam\n1", "qvn2\nc\nCam",
                              "qvn2\npoint\nCam\n5", "qvn2\npvesk\nCam", "qvn2\nrcvesk\nCam", "qvn2\npvesk\nCam\n1:2",
                              "qvn2\npvesk\nCam\n1::2", "qvn2\nn\n\n\nCam\n\n2\n\n50"})
        EXPECT_FALSE(ReadQvn2Frame(frame)) << "frame \"" << frame << "\"";
}

// Uses the stop frame because its single number lands in x. Leading blanks and a sign are read,
// and reading ends at the first character that is not a digit. 4294967298 is 2^32 + 2: cut to 32
// bits it would become 2, a valid stop code, so it has to saturate instead.
TEST(Qvn2Frame, IntegersReadAsAtolWithSaturation)
{
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"50", 50},         {"  -7", -7},       {"+12abc", 12},
        {"abc", 0},         {"0x10", 0},        {"2147483647", 2147483647},
        {"2147483648", 2147483647},             {"-99999999999999999999", INT32_MIN},
        {"4294967298", 2147483647},             // no wrap into small values
    };
    for (const auto& c : cases) {
        const auto stop = ReadQvn2Frame("qvn2\nf\nCam\n"s + c.text);
        ASSERT_TRUE(stop) << c.text;
        EXPECT_EQ(stop->x, c.value) << "text \"" << c.text << "\"";
    }
}

// Unlike the movement numbers, the command value is saturated to 64 bits and then cut to 32.
// 4294967334 is 2^32 + 38 and leaves 38. INT64_MAX has all its low 32 bits set and gives
// 0xFFFFFFFF, while INT64_MIN has none set and gives 0.
TEST(Qvn2Frame, CommandValueIsTheLow32BitsOfTheSaturatedNumber)
{
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"1318", 38 + 256 * 5},
        {"-1", 0xFFFFFFFFu},
        {"4294967296", 0},                   // 2^32: low 32 bits
        {"4294967334", 38},
        {"99999999999999999999", 0xFFFFFFFFu},   // saturated at INT64_MAX first
        {"-99999999999999999999", 0},            // INT64_MIN
        {"", 0},
    };
    for (const auto& c : cases) {
        // An empty text would leave the frame without its value field and so get it rejected. "x"
        // takes its place: the field exists, has no digits and reads as 0.
        const auto command = ReadQvn2Frame("qvn2\nc\nCam\n"s + (*c.text ? c.text : "x"));
        ASSERT_TRUE(command) << c.text;
        EXPECT_EQ(command->value, c.value) << "text \"" << c.text << "\"";
    }
}

TEST(Qvn2Frame, TextEndsAtAnEmbeddedNul)
{
    // The s suffix keeps the NUL and what follows in the string. The reader stops at the NUL, so
    // the first frame has a tag but no verb.
    EXPECT_FALSE(ReadQvn2Frame("qvn2\0\ng"s));
    // Here the NUL comes after the number: the frame is complete, but "pw" lies beyond the end of
    // the text and is not taken as a password.
    const auto move = ReadQvn2Frame("qvn2\nf\nCam\n2\0\npw"s);
    ASSERT_TRUE(move);
    EXPECT_FALSE(move->password);
}

// Pan is brought into 0 to 360 by whole turns: -30 + 360 = 330 and 725 - 720 = 5. Both ends are
// kept, so 720 stops at 360 while -360 stops at 0. Tilt is limited to 0 to 90, which turns 120
// into 90 and -5 into 0. Zoom is not bounded, as the -3 shows.
TEST(Qvn2Position, PanWrapsTiltClampsZoomPasses)
{
    const struct {
        const char* text;
        float pan, tilt, zoom;
    } cases[] = {
        {"-30:120:2", 330, 90, 2},
        {"725:-5:1", 5, 0, 1},
        {"360:45:1", 360, 45, 1},        // exactly 360 stays
        {"720:0:1", 360, 0, 1},
        {"-360:0:1", 0, 0, 1},
        {"0:90:0.5", 0, 90, 0.5f},
        {"::10.5:::20::30", 10.5f, 20, 30},   // runs of ':' are one separator
        {"1e300:1:-3", 360, 1, -3},      // a whole number of turns, found without a loop
        {"abc:1:1", 0, 1, 1},            // atof: no digits gives 0
    };
    for (const auto& c : cases) {
        const auto p = ReadQvn2Position(c.text);
        ASSERT_TRUE(p) << c.text;
        // Exact comparison works because each expected value, such as 10.5 or 330, has an exact
        // float form.
        EXPECT_EQ(p->pan, c.pan) << c.text;
        EXPECT_EQ(p->tilt, c.tilt) << c.text;
        EXPECT_EQ(p->zoom, c.zoom) << c.text;
    }
}

// 1e999 is already infinite as a double. 1e39 is finite as a double but above the largest float,
// about 3.4e38, so the check has to hold for the narrowed value too.
TEST(Qvn2Position, NonFiniteOrMissingValuesAreDropped)
{
    for (const char* text : {"1e999:0:1", "0:-1e999:1", "0:0:1e999", "0:0:1e39", "1:2", "", ":::", "inf:0:1x"}) {
        const auto p = ReadQvn2Position(text);
        if (std::string(text) == "inf:0:1x") {
            // atof does not read "inf": the pan is 0.
            ASSERT_TRUE(p);
            EXPECT_EQ(p->pan, 0.0f);
            continue;
        }
        EXPECT_FALSE(p) << "text \"" << text << "\"";
    }
    // A bad position rejects the whole frame, so no half-read position can reach a driver.
    EXPECT_FALSE(ReadQvn2Frame("qvn2\npvesk\nCam\n1e999:0:1"));
}

// The wrap must work on the fraction as well: 725.25 - 720 = 5.25 and -0.5 + 360 = 359.5. For huge
// values only the range is checked, since a double that large no longer resolves single degrees.
TEST(Qvn2Position, WrapKeepsSmallFractions)
{
    EXPECT_DOUBLE_EQ(WrapQvn2Pan(725.25), 5.25);
    EXPECT_DOUBLE_EQ(WrapQvn2Pan(-0.5), 359.5);
    EXPECT_EQ(WrapQvn2Pan(-1e300), WrapQvn2Pan(-1e300));   // finishes at all
    EXPECT_GE(WrapQvn2Pan(-1e300), 0.0);
    EXPECT_LE(WrapQvn2Pan(-1e300), 360.0);
}

TEST(Qvn2Replies, Texts)
{
    EXPECT_EQ(WriteQvn2Frame("n17", {"Cam", "2", "50", "0"}), "qvn2\nn17\nCam\n2\n50\n0\r");
    // The camera list brings its own leading line end, so an empty list leaves no blank line after
    // the host name.
    EXPECT_EQ(Qvn2PollReply("{ID}", "HOST", "\nA\n1539\nB\n259"), "qvn2\ni2\n{ID}\nHOST\nA\n1539\nB\n259\r");
    EXPECT_EQ(Qvn2PollReply("{ID}", "HOST", ""), "qvn2\ni2\n{ID}\nHOST\r");
    EXPECT_EQ(Qvn2DeniedReply("HOST", "Gate 2"), "qvn2\na\nHOST\nGate 2\r");
    EXPECT_EQ(Qvn2HelloReply(), "qvn2\nh\r");
    // Pan, tilt and zoom are written with three decimals, the last number as a plain integer.
    EXPECT_EQ(Qvn2PositionReport("t1", 12.5f, -3.25f, 1.0f, 0), "qvn2\nrc\nt1\n12.500\n-3.250\n1.000\n0\r");
}

// German uses a comma as its decimal sign. Formatting that followed the locale would write
// "0,500", and parsing that followed it would stop at the point and read 10.5 as 10.
TEST(Qvn2Replies, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the string the pointer refers to.
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "tools/setup.sh generates de_DE.UTF-8";
    EXPECT_EQ(Qvn2PositionReport("t", 0.5f, 1.5f, 2.0f, -1), "qvn2\nrc\nt\n0.500\n1.500\n2.000\n-1\r");
    const auto p = ReadQvn2Position("10.5:20.25:1.5");
    // Restored before the next ASSERT, which leaves the test when it fails and would otherwise
    // pass the German locale on to later tests.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pan, 10.5f);
    EXPECT_EQ(p->tilt, 20.25f);
    EXPECT_EQ(p->zoom, 1.5f);
}

// The name ends at the first dot, is put in upper case, loses its line breaks and is cut to 15
// characters. When nothing is left, as for ".lan", LOCALHOST is used.
TEST(ServerIdentity, ComputerNameIsTheNetBiosForm)
{
    const struct {
        const char* host;
        const char* name;
    } cases[] = {
        {"camserver", "CAMSERVER"},
        {"camserver.example.lan", "CAMSERVER"},
        {"a-very-long-host-name-01", "A-VERY-LONG-HOS"},   // 15 characters
        {"ptz\r\nhost", "PTZHOST"},                         // nothing that breaks a frame
        {"", "LOCALHOST"},
        {".lan", "LOCALHOST"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputerNameFromHostName(c.host), c.name) << "host \"" << c.host << "\"";

    // Two identities made in one process must differ in their instance id, so it cannot depend on
    // the host name alone.
    const ServerIdentity a = MakeServerIdentity();
    const ServerIdentity b = MakeServerIdentity();
    EXPECT_NE(a.instanceId, b.instanceId);
    // 38 characters are 32 digits, 4 hyphens and 2 braces, the form of the id in the session
    // tests.
    ASSERT_EQ(a.instanceId.size(), 38u);
    EXPECT_EQ(a.instanceId.front(), '{');
    for (char ch : a.instanceId)
        EXPECT_FALSE(ch >= 'a' && ch <= 'z') << a.instanceId;
    EXPECT_EQ(a.computerName, LocalComputerName());
    EXPECT_LE(a.computerName.size(), 15u);
}

}   // namespace
