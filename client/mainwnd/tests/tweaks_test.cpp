// tweaks.ini and demo.ini: values read without the locale, defaults, and the demo merge.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "client/mainwnd/demosettings.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/mainwnd/tweaks.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace tweakstest {

TEST(TrackingTweaks, ReadsFlagsAndJumpLimitWithoutTheLocale)
{
    // German writes the decimal point as a comma. A reader that followed the locale would stop at
    // the point and take 30.5 as 30, and would take 12,5 as 12.5 where 12 is expected.
    ScopedLocale comma("de_DE.UTF-8");
    // Flags default to 0 and the jump limit to 22, and an unusable value falls back to its
    // default. Flags follow the C prefixes: 0x1F is 16 + 15 = 31 and 010 is 8. Overflow differs
    // between the two: flags stop at the largest 32-bit int, 2147483647, while 1e60 gives 22
    // again.
    const struct {
        const char* text;   // the section's lines; null: no file
        int flags;
        float bigJump;
    } cases[] = {
        {nullptr, 0, 22.0f},
        {"", 0, 22.0f},
        {"flags=5\nbigJump=30.5\n", 5, 30.5f},
        {"flags=0x1F\nbigJump= 7.25\n", 31, 7.25f},
        {"flags=010\n", 8, 22.0f},               // C prefixes: octal
        {"flags=-3\nbigJump=-1.5\n", -3, -1.5f},
        {"flags=junk\nbigJump=junk\n", 0, 22.0f},
        {"bigJump=\n", 0, 22.0f},
        {"bigJump=12,5\n", 0, 12.0f},             // a decimal comma ends the number
        {"bigJump=nan\n", 0, 22.0f},             // a non-finite limit would lift it
        {"bigJump=inf\n", 0, 22.0f},
        {"bigJump=-INF\n", 0, 22.0f},
        {"bigJump=1e60\n", 0, 22.0f},            // beyond a float
        {"flags=99999999999\n", 2147483647, 22.0f},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so the case with null text really finds no file instead of
        // the one written before it.
        TempDir temp;
        const std::string path = temp.File("tweaks.ini");
        if (c.text)
            std::ofstream(path) << "[veyra.client.vesk]\n" << c.text;
        const STrackingTweaks tweaks = ReadTrackingTweaks(path);
        EXPECT_EQ(tweaks.flags, c.flags) << (c.text ? c.text : "(none)");
        EXPECT_FLOAT_EQ(tweaks.bigJump, c.bigJump) << (c.text ? c.text : "(none)");
    }
}

TEST(TrackingTweaks, SectionAndKeysIgnoreCase)
{
    TempDir temp;
    // The section and both keys are spelled in other case than in the test above; 0x10 must still
    // arrive as 16 and not as the default 0.
    std::ofstream(temp.File("tweaks.ini")) << "[Veyra.Client.Vesk]\nFlags=0x10\nBIGJUMP=40\n";
    const STrackingTweaks tweaks = ReadTrackingTweaks(temp.File("tweaks.ini"));
    EXPECT_EQ(tweaks.flags, 16);
    EXPECT_FLOAT_EQ(tweaks.bigJump, 40.0f);
}

class DemoSettings : public ::testing::Test {
protected:
    std::string Ini(const std::string& text)
    {
        // Each call overwrites the same demo.ini, so a path returned earlier then leads to the new
        // text.
        const std::string path = m_temp.File("demo.ini");
        std::ofstream(path) << text;
        return path;
    }
    TempDir m_temp;
};

TEST_F(DemoSettings, DefaultsWithoutAFile)
{
    CClientSettings settings;
    // Set away from the expected 140 and 1, so the checks below prove that loading assigns the
    // defaults even when there is no file.
    settings.hostLink.alpha = 7;
    settings.hostLink.flash = 0;
    LoadDemoSettings(settings, m_temp.File("missing.ini"));
    EXPECT_EQ(settings.net.servers, (std::vector<std::string>{"127.0.0.1:2221"}));
    EXPECT_TRUE(settings.hostLink.cams.empty());
    EXPECT_EQ(settings.hostLink.alpha, 140);
    EXPECT_EQ(settings.hostLink.flash, 1);
    // A second load does not list the server again.
    LoadDemoSettings(settings, m_temp.File("missing.ini"));
    EXPECT_EQ(settings.net.servers.size(), 1u);
}

TEST_F(DemoSettings, ServerAndCameraBindingAreAddedOnce)
{
    CClientSettings settings;
    settings.net.servers = {"127.0.0.1:2300"};
    // One binding is already there, so the test also shows that the new one is appended behind it
    // and does not replace it.
    settings.hostLink.cams = {SMhCam{"Old", "mk:old", "Dome0"}};
    const std::string path = Ini("[demo]\nVeyraServer=127.0.0.1:2300\nVeyraName=Dome1\nCamName=Gate\n"
                                 "CamMoniker=mk:gate\nSetAlpha=0\nAlpha=99\nFlash=0\nHide=0\n"
                                 "ProportionalSpeed=0\nSnapToWindow=0\n");
    LoadDemoSettings(settings, path);
    // The second load finds the server text and the moniker mk:gate already listed, so the counts
    // stay at one server and two cameras.
    LoadDemoSettings(settings, path);
    EXPECT_EQ(settings.net.servers, (std::vector<std::string>{"127.0.0.1:2300"}));
    ASSERT_EQ(settings.hostLink.cams.size(), 2u);
    EXPECT_EQ(settings.hostLink.cams[1].name, "Gate");
    EXPECT_EQ(settings.hostLink.cams[1].mk, "mk:gate");
    EXPECT_EQ(settings.hostLink.cams[1].device, "Dome1");
    // A zero in the file counts as a value and is not taken for a missing key, which would bring
    // back a default such as 1 for flash.
    EXPECT_EQ(settings.hostLink.setAlpha, 0);
    EXPECT_EQ(settings.hostLink.alpha, 99);
    EXPECT_EQ(settings.hostLink.flash, 0);
    EXPECT_EQ(settings.hostLink.hide, 0);
    EXPECT_EQ(settings.hostLink.proportionalSpeed, 0);
    EXPECT_EQ(settings.hostLink.snapToWindow, 0);
}

TEST_F(DemoSettings, CameraBindingNeedsAllThreeValuesAndANewMoniker)
{
    // Every case starts with one bound camera, so 1 means nothing was added and 2 means the
    // binding was appended. The first three lines each leave out one of the three values.
    const struct {
        const char* lines;
        std::size_t cams;
    } cases[] = {
        {"VeyraName=D\nCamName=C\n", 1},
        {"VeyraName=D\nCamMoniker=mk:new\n", 1},
        {"CamName=C\nCamMoniker=mk:new\n", 1},
        {"VeyraName=D\nCamName=C\nCamMoniker=mk:old\n", 1},   // that moniker is bound already
        {"VeyraName=D\nCamName=C\nCamMoniker=mk:new\n", 2},
    };
    for (const auto& c : cases) {
        CClientSettings settings;
        settings.hostLink.cams = {SMhCam{"Old", "mk:old", "Dome0"}};
        // None of the cases names a server, so the default one is expected at the end of the list
        // whether or not the camera binding was accepted.
        LoadDemoSettings(settings, Ini(std::string("[demo]\n") + c.lines));
        EXPECT_EQ(settings.hostLink.cams.size(), c.cams) << c.lines;
        // A server already listed with another text is still appended: the texts differ.
        EXPECT_EQ(settings.net.servers.back(), "127.0.0.1:2221");
    }
}

// Equal means the same length and the same bytes. A prefix must fail in both directions, as ab
// against abc and abc against ab do.
TEST(AdminPassword, ComparedWhole)
{
    EXPECT_TRUE(ConstantTimeEquals("", ""));
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
    EXPECT_FALSE(ConstantTimeEquals("ab", "abc"));
    // The length is passed because a string built from the bare literal would end at the zero byte
    // and become "a", and the two sides would then be equal.
    EXPECT_FALSE(ConstantTimeEquals(std::string("a\0b", 3), "a"));
    EXPECT_FALSE(ConstantTimeEquals("", "x"));
}

}  // namespace tweakstest
