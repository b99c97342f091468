// The window-free parts of the wizard: anchoring, the demo-server setting, the version
// order, the proxy text, the speed table and the installed version.
#include <gtest/gtest.h>

#include "platform/base/textconv.h"
#include "platform/registry/registry.h"
#include "testsupport/offscreen.h"
#include "serversearch/wizard/wizardlogic.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace wizardlogic_test {

using namespace NSServerSearch;

// Every flag value the wizard uses: measured in a 400 × 300 client, placed in 500 × 360.
TEST(SearchWizardTacker, AnchorTableFollowsTheFlags)
{
    // The client grows by 100 in width and 60 in height, so an expected rectangle differs from the
    // window by exactly these amounts: a side that moves adds 100 to x or 60 to y, and a stretch
    // adds them to the width or the height.
    const QRect client(0, 0, 400, 300), grown(0, 0, 500, 360);
    const QRect window(40, 50, 100, 20);   // right edge 140, bottom 70
    struct Case {
        int flags;
        QRect expected;
    } cases[] = {
        {15, QRect(40, 50, 200, 80)},    // stretches both ways
        {12, QRect(140, 110, 100, 20)},  // moves with the bottom-right corner
        {13, QRect(40, 110, 200, 20)},   // stretches horizontally, moves with the bottom
        {7, QRect(40, 50, 200, 20)},     // stretches horizontally
        {6, QRect(140, 50, 100, 20)},    // moves with the right side
        {9, QRect(40, 110, 100, 20)},    // moves with the bottom-left corner
    };
    for (const Case& c : cases) {
        // Flags 12 traced: the measured distances are dx 360, dy 250, dRight 260 and dBottom 230.
        // In the 500 × 360 client they give left 140, top 110, right 240 and bottom 130, which is
        // the 100 × 20 rectangle at (140, 110).
        const STackerEntry e = MeasureAnchor(window, client, c.flags);
        EXPECT_EQ(PlaceAnchor(e, client), window) << c.flags;   // no change, no move
        EXPECT_EQ(PlaceAnchor(e, grown), c.expected) << c.flags;
    }
}

TEST(SearchWizardTacker, RefusesANullWindowAndMovesOnlyWhenActive)
{
    // Qt needs an application object before the first QWidget is constructed, so this call has to
    // stay ahead of the parent.
    EnsureOffscreenApplication();
    QWidget parent;
    parent.resize(400, 300);
    // The parent owns the child and deletes it when the test ends.
    auto* child = new QWidget(&parent);
    child->setGeometry(10, 10, 50, 20);
    CWindowTacker tacker;
    // Clear has to come before Add, which refuses a window while the tacker has no parent and
    // measures against the parent's size at that moment.
    tacker.Clear(&parent);
    EXPECT_FALSE(tacker.Add(nullptr, 15));
    EXPECT_TRUE(tacker.Add(child, 12));
    // Resized after Add, so the entry still holds the distances of the 400-wide client: dx 390 and
    // dRight 340.
    parent.resize(500, 300);
    tacker.SetActive(false);
    tacker.Reposition();
    EXPECT_EQ(child->geometry(), QRect(10, 10, 50, 20));
    tacker.SetActive(true);
    // Nothing was lost while the tacker was inactive: the stored distances give left 500 - 390 =
    // 110 and right 500 - 340 = 160, so the width stays 50. The height did not change, so neither
    // does y.
    tacker.Reposition();
    EXPECT_EQ(child->geometry(), QRect(110, 10, 50, 20));
}

TEST(SearchWizardDemoUrl, ReaderTable)
{
    // The longest host that kMaxDemoHost allows; one row below appends another character to step
    // just over the limit.
    const std::u16string longHost(255, u'h');
    struct Case {
        std::u16string text;
        bool ok;
        std::u16string host;
        DWORD port;
    } cases[] = {
        {u"demo.example : 80", true, u"demo.example", 80},
        {u"127.0.0.1:8080", true, u"127.0.0.1", 8080},
        {u"  host\t:  65535 ", true, u"host", 65535},
        {longHost + u" : 1", true, longHost, 1},
        {u"[::1] : 81", true, u"[::1]", 81},            // split at the last colon
        {longHost + u"h : 1", false, {}, 0},             // 256 characters
        {u"host", false, {}, 0},                         // no colon
        {u"host : ", false, {}, 0},
        {u" : 80", false, {}, 0},
        {u"host : 0", false, {}, 0},
        {u"host : 65536", false, {}, 0},
        {u"host : 8x", false, {}, 0},
        {u"host : -1", false, {}, 0},
        {u"ho st : 80", false, {}, 0},
        {u"host\n : 80", false, {}, 0},
        {u"host : 0000080", false, {}, 0},               // more than five digits
        {u"", false, {}, 0},
    };
    for (const Case& c : cases) {
        // A new object for each row starts as the default localhost and 80, so a refused text that
        // had written even one field would show up in the comparison below, unless it wrote the
        // default itself.
        SDemoServer out;
        EXPECT_EQ(ParseDemoServerUrl(c.text, out), c.ok) << Utf16ToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(out.host, c.host);
            EXPECT_EQ(out.port, c.port);
        } else {
            EXPECT_EQ(out, SDemoServer{});   // untouched
        }
    }
    // Round trip: the writer puts blanks around the colon and the reader has to trim them again.
    SDemoServer written{u"a.b", 8081};
    SDemoServer back;
    ASSERT_TRUE(ParseDemoServerUrl(FormatDemoServerUrl(written), back));
    EXPECT_EQ(back, written);
    EXPECT_EQ(FormatDemoServerUrl({}), u"localhost : 80");
}

// Gives each test its own registry directory, named to the registry code through QV_REGISTRY_DIR.
// The order of the members matters: m_env takes its value from m_dir, so m_dir must be constructed
// first, and it is also destroyed last.
class RegistryFixture : public ::testing::Test {
protected:
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
};

using SearchWizardDemoSetting = RegistryFixture;

TEST_F(SearchWizardDemoSetting, MissingValueIsWrittenWithTheDefaultsAndAValueIsReadBack)
{
    // Starts from values that are not the defaults, so the check below proves that the reader sets
    // them itself when nothing is stored.
    SDemoServer demo{u"x", 1};
    ASSERT_TRUE(ReadDemoServerSetting(demo));
    EXPECT_EQ(demo, SDemoServer{});
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kDemoServerKey, KEY_READ), LONG(ERROR_SUCCESS));
    std::u16string text;
    ASSERT_EQ(key.QueryStringValue(kDemoServerValue, text), LONG(ERROR_SUCCESS));
    EXPECT_EQ(text, u"localhost : 80");
    key.Close();

    // The first handle was opened with KEY_READ alone, so the key is opened again before values
    // are written.
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kDemoServerKey), LONG(ERROR_SUCCESS));
    ASSERT_EQ(key.SetStringValue(kDemoServerValue, u"127.0.0.5 : 3107"), LONG(ERROR_SUCCESS));
    ASSERT_TRUE(ReadDemoServerSetting(demo));
    // The extra parentheses keep the comma inside the braces from being taken as a separator of
    // macro arguments.
    EXPECT_EQ(demo, (SDemoServer{u"127.0.0.5", 3107}));
    // A value that does not read keeps the defaults and is left as the user wrote it.
    ASSERT_EQ(key.SetStringValue(kDemoServerValue, u"garbage"), LONG(ERROR_SUCCESS));
    ASSERT_TRUE(ReadDemoServerSetting(demo));
    EXPECT_EQ(demo, SDemoServer{});
    ASSERT_EQ(key.QueryStringValue(kDemoServerValue, text), LONG(ERROR_SUCCESS));
    EXPECT_EQ(text, u"garbage");
}

TEST(SearchWizardVersions, NumbersCompareAsNumbersAndEqualityIgnoresCase)
{
    // The less obvious rows: "1.010" and "1.10" have numerically equal parts, so the fallback to
    // the text decides, where '0' sorts before '1'. The last row has first parts of 20 and 21
    // digits, too long for a 64-bit integer, and the longer one is larger.
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } cases[] = {
        {u"10.0", u"9.0", 1},     {u"9.0", u"10.0", -1},   {u"1.2.3", u"1.2.3", 0},
        {u"1.2", u"1.2.1", -1},   {u"2.0b", u"2.0B", 0},   {u"2.0a", u"2.0b", -1},
        {u"1.10", u"1.9", 1},     {u"1.010", u"1.10", -1}, {u"", u"1", -1},
        {u"99999999999999999999.1", u"100000000000000000000.0", -1},
    };
    for (const Case& c : cases) {
        const int r = CompareVersions(c.a, c.b);
        // Folds the result to -1, 0 or 1, since the contract promises just the sign.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << Utf16ToUtf8(c.a) << " vs " << Utf16ToUtf8(c.b);
        // Swapping the operands has to flip the sign; a sort that uses this order depends on it.
        const int back = CompareVersions(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

using SearchWizardInstalledVersion = RegistryFixture;

TEST_F(SearchWizardInstalledVersion, ReadOnceWhenPresentAndAgainWhileMissing)
{
    // The cache belongs to the whole process, so a test that ran earlier may have filled it.
    ResetInstalledVersionCache();
    EXPECT_EQ(GetInstalledVersion(), u"");
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel Marnholt"),
              LONG(ERROR_SUCCESS));
    ASSERT_EQ(key.SetStringValue(u"DisplayVersion", u"7.1.3"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(GetInstalledVersion(), u"7.1.3");   // missing before: tried again
    ASSERT_EQ(key.SetStringValue(u"DisplayVersion", u"8.0"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(GetInstalledVersion(), u"7.1.3");   // cached
    ResetInstalledVersionCache();
    // A number under the same name opens the key but fails the type check, so the result is empty.
    ASSERT_EQ(key.SetDWORDValue(u"DisplayVersion", 5), LONG(ERROR_SUCCESS));
    EXPECT_EQ(GetInstalledVersion(), u"");        // not a text
    // The empty result above is now cached as read; without this reset it would carry over into
    // later tests of the same process.
    ResetInstalledVersionCache();
}

TEST(SearchWizardProxyText, EachKindAndEncodedCredentials)
{
    SProxyFields f;
    // httpsPort is left alone so that its default, 8080, shows up in the HTTPS text below.
    f.httpsAddress = u"h";
    f.socks4Address = u"s4";
    f.socks4Port = 1081;
    f.socks5Address = u"s5";
    f.socks5Port = 1082;
    EXPECT_EQ(BuildProxyText(f, u"old"), u"");   // no proxy
    f.useProxy = true;
    f.kind = 210;
    EXPECT_EQ(BuildProxyText(f, u""), u"https://h:8080");
    f.kind = 208;
    EXPECT_EQ(BuildProxyText(f, u""), u"socks://s4:1081");
    f.kind = 209;
    EXPECT_EQ(BuildProxyText(f, u""), u"socks://:@s5:1082");   // no user: empty parts
    // The characters chosen would be mistaken for separators if written raw: '@' ends the
    // credentials and ':' divides user from password.
    f.socks5User = u"u@x";
    f.socks5Password = u"p:{w}";
    EXPECT_EQ(BuildProxyText(f, u""), u"socks://u%40x:p%3A%7Bw%7D@s5:1082");
    // No case handles kind 5, so the previous text has to come back unchanged.
    f.kind = 5;
    EXPECT_EQ(BuildProxyText(f, u"kept"), u"kept");
}

TEST(SearchWizardSpeed, TableAndDottedAddresses)
{
    // Pairs of timeout in milliseconds and number of parallel queries; level 1 is at index 0.
    const std::pair<DWORD, int> expected[] = {{20000, 1}, {15000, 2}, {12000, 4}, {10000, 8}};
    for (int level = 1; level <= 4; ++level) {
        EXPECT_EQ(GetSearchSpeedInfo(level).timeoutMs, expected[level - 1].first);
        EXPECT_EQ(GetSearchSpeedInfo(level).parallel, expected[level - 1].second);
    }
    // Level 0 is outside the table and falls to the same row as level 2.
    EXPECT_EQ(GetSearchSpeedInfo(0).parallel, 2);
    // The bytes are 0xC0 = 192, 0xA8 = 168, 1 and 1, read from the highest down.
    EXPECT_EQ(FormatIpv4(0xC0A80101), u"192.168.1.1");
    EXPECT_EQ(FormatIpv4(0xFFFFFFFF), u"255.255.255.255");
}

}   // namespace wizardlogic_test
