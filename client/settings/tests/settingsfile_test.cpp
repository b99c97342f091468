// The settings file through the real store: fixture files, the golden file, where the file
// goes and what a failed load or save leaves behind.
#include "client/settings/settingsfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "platform/base/paths.h"
#include "server/shared/passwordscrambler.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace settingsfiletest {

// An unopenable file gives an empty string, the same as an empty file. Callers that need the file
// to exist must test for that, as the golden file test does. Binary mode keeps the comparison byte
// for byte.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is closed and flushed when the statement ends and a load
// on the next line sees the whole text. An existing file is replaced. The folder must already
// exist, and a failed write is not reported here.
void WriteWhole(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// True for a folder too, since only the success of stat counts; one test uses it on the common
// folder. A missing parent folder reads as false.
bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Gives each test its own temporary folder with the three places the store chooses between. Tests
// that pass `where` itself exercise that choice; tests that go through LoadText or SaveToGiven
// name the file and bypass it.
class SettingsFileTest : public ::testing::Test {
protected:
    // Only the program folder is made. The common and user folders stay absent, so a test can
    // check that loading creates the common one, or put a file in its way first.
    SettingsFileTest()
    {
        where.programFolder = dir.File("prog");
        where.commonFolder = dir.File("common/Quorvel/Veyra");
        where.userFolder = dir.File("user/Quorvel/Veyra");
        EXPECT_TRUE(EnsureFolder(where.programFolder));
    }

    // Loads text given as the settings file (the `config` option) into settings.
    SettingsFileResult LoadText(const std::string& body, CClientSettings& settings)
    {
        // The name is fixed, so a second LoadText in the same test overwrites the first file.
        const std::string path = dir.File("given.xml");
        // The body is pasted in unescaped between the root tags. A broken body therefore makes the
        // whole file unparsable, which the test of the kept copy relies on.
        WriteWhole(path, "<?xml version='1.0' encoding='utf-8'?><config>" + body + "</config>");
        // The path is set on a copy, so `where` keeps no configPath and later calls with it still
        // choose the folder themselves.
        SettingsLocation given = where;
        given.configPath = path;
        SettingsFileResult result;
        // Mode 0 loads and mode 1 saves. A load returns 1 even when the file cannot be parsed, so
        // this check does not prove the text was read; for that a caller looks at `unreadable` in
        // the returned result.
        EXPECT_EQ(SerializeConfig(settings, 0, given, &result), 1);
        return result;
    }

    // Takes the settings by non-const reference because a save changes them: it turns
    // net.autoSearch off. The name may hold a subfolder, which must exist already. The returned
    // text is read back from disk, not taken from memory.
    std::string SaveToGiven(CClientSettings& settings, const std::string& name = "saved.xml")
    {
        SettingsLocation given = where;
        given.configPath = dir.File(name);
        SettingsFileResult result;
        EXPECT_EQ(SerializeConfig(settings, 1, given, &result), 1) << result.message;
        return ReadWhole(given.configPath);
    }

    TempDir dir;
    SettingsLocation where;
};

TEST_F(SettingsFileTest, FixtureValuesReadAsTheClientReadsThem)
{
    CClientSettings s;
    // The numbers follow C prefixes: 0x1F is 16 + 15 = 31, and the leading zero of 010 makes it
    // octal, so 8 and not 10.
    LoadText("<caption type='bool'>TRUE</caption>"
             "<topmost type='bool'>true</topmost>"
             "<net type='net' autoSearch='1' autoSearchPort='0x1F' proxyType='010'/>"
             "<access type='access' adminPass='' control='0'/>"
             "<mhKeys type='mhKeys' pass='QUJDREVGR0h'/>"
             "<alpha type='ULONG' signed='false' real='false'>128</alpha>",
             s);
    // The default of caption is 1, so 0 shows that the text TRUE was read as false and not merely
    // skipped.
    EXPECT_EQ(s.caption, 0) << "only the exact text true is true";
    EXPECT_EQ(s.topmost, 1);
    EXPECT_EQ(s.net.autoSearch, 1) << "on until the next save";
    EXPECT_EQ(s.net.autoSearchPort, 31);
    EXPECT_EQ(s.net.proxyType, 8);
    EXPECT_EQ(s.access.adminPass, "");
    EXPECT_EQ(s.access.control, 0);
    EXPECT_EQ(s.mhKeys.pass, "") << "11 characters do not unscramble";
    EXPECT_EQ(s.alpha, 128u);
    EXPECT_EQ(s.net.bindings, std::vector<std::string>{}) << "a missing list inside a present element is empty";

    // Automatic search holds for one session: saving clears it in the settings object as well as
    // in the file, and both are checked.
    const std::string saved = SaveToGiven(s);
    EXPECT_EQ(s.net.autoSearch, 0);
    EXPECT_NE(saved.find("autoSearch=\"0\""), std::string::npos) << saved;
}

// The duration of a step stands in the file both as duration and as nParam2. The first step has 5
// and 9 and reads as 9; the second has no nParam2, so its duration of 7 counts.
TEST_F(SettingsFileTest, ProgramStepsCarryTheDurationTwiceAndNParam2Wins)
{
    CClientSettings s;
    LoadText("<programs type='programs'><programs>"
             "<item type='program' cycle='0' name='Tour'><commands>"
             "<item type='command' device='Gate' cmd='0' duration='5' PresetName='P' nParam1='3' nParam2='9' nParam3='40'/>"
             "<item type='command' duration='7'/>"
             "</commands></item></programs></programs>",
             s);
    ASSERT_EQ(s.programs.programs.size(), 1u);
    const SProgram& tour = s.programs.programs[0];
    EXPECT_EQ(tour.cycle, 0);
    ASSERT_EQ(tour.commands.size(), 2u);
    EXPECT_EQ(tour.commands[0].duration, 9);
    EXPECT_EQ(tour.commands[0].nParam1, 3);
    EXPECT_EQ(tour.commands[0].nParam3, 40);
    EXPECT_EQ(tour.commands[1].duration, 7);
    EXPECT_EQ(tour.commands[1].nParam3, 50) << "absent fields keep their defaults";

    const std::string saved = SaveToGiven(s);
    // One search string covers the rule for writing: both attributes get the value that won, 9,
    // and the order of the attributes is part of the format.
    EXPECT_NE(saved.find("duration=\"9\" PresetName=\"P\" nParam1=\"3\" nParam2=\"9\""), std::string::npos) << saved;
}

TEST_F(SettingsFileTest, ListsHeldInMemoryMergeWithTheFilesItems)
{
    // As after the registry import: entries equal to a file item stay in place, the others
    // go, and the file's remaining items follow in file order.
    CClientSettings s;
    // Kept agrees with the file's item in cycle, name and its empty command list, so it counts as
    // equal and holds its place. Gone has no counterpart and is dropped.
    s.programs.programs = {SProgram{1, "Kept", {}}, SProgram{1, "Gone", {}}};
    s.net.bindings = {"127.0.0.1:2222"};
    LoadText("<net type='net'><bindings><item type='BSTR'>127.0.0.9:2222</item><item type='BSTR'>127.0.0.1:2222</item>"
             "</bindings></net>"
             "<programs type='programs'><programs>"
             "<item type='program' cycle='1' name='New'><commands/></item>"
             "<item type='program' cycle='1' name='Kept'><commands/></item>"
             "<item type='Program' cycle='1' name='Skipped'/>"
             "<item type='program' cycle='0' name='Last'/>"
             "</programs></programs>",
             s);
    std::vector<std::string> names;
    for (const SProgram& program : s.programs.programs)
        names.push_back(program.name);
    // Kept comes from memory, then New and Last follow in file order. Skipped is missing because
    // its type is written Program with a capital letter.
    EXPECT_EQ(names, (std::vector<std::string>{"Kept", "New", "Last"}));
    EXPECT_EQ(s.net.bindings, (std::vector<std::string>{"127.0.0.1:2222", "127.0.0.9:2222"}));
}

// The toolbar comes out with exactly twelve buttons whatever the file holds: 15 items are cut to
// the first 12, and 3 items are followed by 9 default buttons.
TEST_F(SettingsFileTest, ToolbarHoldsTwelveButtons)
{
    // Image indexes start at 20 and the action type is 5, so a button read from the file cannot be
    // mistaken for a padding button, which has image 0 and action type 2.
    const auto buttons = [](int count) {
        std::string items;
        for (int i = 0; i < count; ++i)
            items += "<item type='button' imageIndex='" + std::to_string(20 + i) +
                     "'><action type='action' actionType='5' nParam='" + std::to_string(i) + "'/></item>";
        return "<toolbar type='toolbar' round='1'><buttons>" + items + "</buttons></toolbar>";
    };
    CClientSettings many;
    LoadText(buttons(15), many);
    ASSERT_EQ(many.toolbar.buttons.size(), 12u);
    // The last button kept is the twelfth item of the file: 20 + 11 = 31. Items 12 to 14 are left
    // out.
    EXPECT_EQ(many.toolbar.buttons[11].imageIndex, 31);
    EXPECT_EQ(many.toolbar.round, 1);

    CClientSettings few;
    LoadText(buttons(3), few);
    ASSERT_EQ(few.toolbar.buttons.size(), 12u);
    EXPECT_EQ(few.toolbar.buttons[2].imageIndex, 22);
    EXPECT_EQ(few.toolbar.buttons[2].action.actionType, 5);
    for (std::size_t i = 3; i < 12; ++i) {
        const SToolButton& pad = few.toolbar.buttons[i];
        EXPECT_EQ(pad.imageIndex, 0) << i;
        EXPECT_TRUE(pad.iconData.empty()) << i;
        EXPECT_EQ(pad.action.actionType, 2) << i;
        EXPECT_EQ(pad.action.nParam, 0) << i;
    }
}

TEST_F(SettingsFileTest, AWrongTypeSkipsOnlyItsElementOrItem)
{
    CClientSettings s;
    // Four cases in one file: a type in the wrong case, a good element whose type name differs
    // from its element name, a list with one foreign item in the middle, and an element without a
    // type. The good ones must still be read after the bad ones.
    LoadText("<mouse type='Mouse' wheelTime='900'/>"
             "<keyboard type='speed' h='11'/>"
             "<hotKeys><item type='hotKey' key='65'/><item type='nivoKey' key='66'/><item type='hotKey' key='67'/></hotKeys>"
             "<powerButton mode='1'/>",
             s);
    // 500 is the default, so the 900 in the file was not taken.
    EXPECT_EQ(s.mouse.wheelTime, 500) << "type names are case-sensitive";
    EXPECT_EQ(s.speed.speed[SSpeedSettings::H], 11);
    ASSERT_EQ(s.hotKeys.size(), 2u) << "the item of another type is skipped, the rest read";
    EXPECT_EQ(s.hotKeys[0].key, 65);
    EXPECT_EQ(s.hotKeys[1].key, 67);
    EXPECT_EQ(s.powerButtonMode, 0) << "an element without its type is skipped";
}

TEST_F(SettingsFileTest, MaskRunsAndIconDataFromTheFile)
{
    CClientSettings s;
    // The second icon has three hex digits and so cannot form whole bytes. It ends up empty, while
    // its button is still read.
    LoadText("<toolbar type='toolbar'><buttons>"
             "<item type='button' imageIndex='1'><iconData type='BSTR'>0A0B</iconData></item>"
             "<item type='button' imageIndex='2'><iconData type='BSTR'>0A0</iconData></item>"
             "</buttons></toolbar>"
             "<vesk type='vesk'><cams><item type='controlled' device='Dome' detectionMask=''>"
             "<detectionMask><item type='rect' left='1000' top='-500' right='1250' bottom='-300'/></detectionMask>"
             "<controlling><item type='controlling' name='Wide' controlType='1'>"
             "<ptzByWide type='ptzByWide'><dst><item type='fpoint' x='10.5' y='20'/>"
             "<item type='fpoint' x='999' y='999'/><item type='fpoint' x='30' y='40'/></dst></ptzByWide>"
             "<detectionMask type='BSTR'>00000A00000F01D4C0000001</detectionMask>"
             "<lowPriorityMask type='BSTR'>00000Z000001000001000002</lowPriorityMask>"
             "</item></controlling></item></cams></vesk>",
             s);
    EXPECT_EQ(s.toolbar.buttons[0].iconData, (std::vector<std::uint8_t>{0x0A, 0x0B}));
    EXPECT_TRUE(s.toolbar.buttons[1].iconData.empty()) << "odd length";
    ASSERT_EQ(s.vesk.cams.size(), 1u);
    // A rectangle is given in hundredths: 1000 / 100 is column 10 and -500 / 100 is row -5. The
    // map is one flat array of 360 columns per row with rows from -90, so tilt -5, column 10 is at
    // (-5 + 90) * 360 + 10 = 30610.
    const SControlledCamera& dome = s.vesk.cams[0];
    // Rows of tilt -5 and -4, columns 10 and 11.
    EXPECT_EQ(dome.maskMap[std::size_t(-5 + 90) * 360 + 10], 1);
    EXPECT_EQ(dome.maskMap[std::size_t(-4 + 90) * 360 + 11], 1);
    // The far edges are not part of the area: bottom -300 leaves row -3 clear, and right 1250
    // leaves column 12 clear.
    EXPECT_EQ(dome.maskMap[std::size_t(-3 + 90) * 360 + 10], 0);
    EXPECT_EQ(dome.maskMap[std::size_t(-5 + 90) * 360 + 12], 0);
    ASSERT_EQ(dome.controlling.size(), 1u);
    const SControllingCamera& wide = dome.controlling[0];
    // The text holds two groups of twelve digits. The first is start 10, length 15; the second
    // starts at 0x01D4C0 = 120000, one past the last cell, and is dropped, so one run remains.
    ASSERT_EQ(wide.detectionMask.size(), 1u);
    EXPECT_EQ(wide.detectionMask[0].start, 10);
    EXPECT_EQ(wide.detectionMask[0].length, 15);
    ASSERT_EQ(wide.lowPriorityMask.size(), 1u) << "the non-hex group is dropped, the next kept";
    EXPECT_EQ(wide.lowPriorityMask[0].start, 1);
    // Three points come from the file and 22 are added. An unset point is (999, 999), the same
    // value the file gives for its second point.
    ASSERT_EQ(wide.ptzByWide.panTilt.size(), 25u) << "a short table is padded with unset points";
    EXPECT_FLOAT_EQ(wide.ptzByWide.panTilt[0].x, 10.5f);
    // An unset point in the middle stays where it is. Closing the gap would move the third point
    // to index 1 and pair it with the wrong table position.
    EXPECT_FLOAT_EQ(wide.ptzByWide.panTilt[1].x, 999.0f) << "file order kept";
    EXPECT_FLOAT_EQ(wide.ptzByWide.panTilt[2].y, 40.0f);
    EXPECT_FLOAT_EQ(wide.ptzByWide.panTilt[3].x, 999.0f);
}

// Every element with values other than the defaults, and no password: passwords are
// scrambled with random filler, so their bytes differ between saves.
CClientSettings EveryElement()
{
    CClientSettings s;
    s.net.autoSearchPort = 2300;
    s.net.proxyType = 1;
    s.net.proxyAddr = "proxy.example:1080";
    s.net.bindings = {"127.0.0.1:2222", "0.0.0.0:2223"};
    s.net.servers = {"127.0.0.1:2221"};
    // The result is dereferenced without a check, so the text must stay a well-formed GUID.
    s.joystick.instance = *GuidFromString("{6F1D2B61-D5A0-11CF-BFC7-444553540000}");
    s.joystick.invertY = 1;
    s.joystick.threshold = 20;
    // The ampersand and the quotes have to be escaped in an attribute. The golden test reads this
    // text back to see that both directions agree.
    s.joystick.buttons = {{48, {7, 1, "Gate & \"Yard\""}}};
    s.mouse.local = 0;
    s.mouse.wheelFunc = 2;
    s.mouse.buttons = {{12, {3, 0, ""}}};
    s.programs.autoStart = 1;
    s.programs.timeout = 90;
    s.programs.autoProg = "Tour";
    s.programs.programs = {{0, "Tour", {{"Gate", "Entry", 0, 3, 8, 50}, {"", "", 1, 2, 4, 75}}}};
    // The eight values all differ, so two speeds swapped in the file would show up against the
    // golden file.
    s.speed.speed = {51, 52, 26, 27, 76, 77, 99, 98};
    s.nivoKeys.use = 1;
    s.nivoKeys.keys = {{17, 0, {4, 2, "x"}}};
    s.hostLink.alpha = 120;
    s.hostLink.cams = {{"Cam 1", "mk:cam1", "Gate"}};
    s.mhKeys.pollPeriod = 700;
    s.mhKeys.user = "operator";
    s.mhKeys.keys = {{"Key 1", "mk:key1", {6, 1, ""}}};
    s.hotKeys = {{112, 2, {8, 0, "F1"}}};
    s.access.menu = 0;
    s.powerButtonMode = 1;
    s.toolbar.round = 1;
    // Writes into a button that the default settings already contain; an empty default toolbar
    // would make this an access past the end. The leading zero byte checks that each byte is
    // written as two digits.
    s.toolbar.buttons[3].iconData = {0x00, 0x12, 0xFE};
    s.showToolbar = 1;
    s.minimizeToTray = 1;
    s.caption = 0;
    s.contextMenu = 1;
    s.alpha = 200;
    s.presetNames = {{"Gate", 4, "Door"}};
    s.virtualJoystick = {1, 20, 250};
    s.vesk.on = 1;
    s.vesk.expTimeoutSec = 700;
    SControlledCamera dome;
    dome.device = "Dome";
    dome.cam = "Dome cam";
    // Fractions, one of them negative, to catch a decimal comma when the test runs under the
    // German locale.
    dome.centerOffX = 0.125f;
    dome.centerOffY = -1.5f;
    dome.detectionMask = {{100, -200, 300, 400}};
    SControllingCamera grid;
    grid.name = "Wide";
    grid.hiresByLores.controlled[4] = {0.25f, 0.75f};
    grid.detectionMask = {{10, 15}};
    SControllingCamera calibrated;
    calibrated.name = "Wide 2";
    calibrated.controlType = 1;
    calibrated.ptzByWide.panTilt[0] = {359.5f, 12.25f};
    // The second run ends exactly at the edge of the grid, 119000 + 1000 = 120000, and is
    // therefore still valid. One more cell would drop it on saving.
    calibrated.lowPriorityMask = {{0, 400}, {119000, 1000}};
    // One camera keeps the default control type and its lores table, the other uses type 1 and its
    // point table, so both kinds of calibration pass through the file.
    dome.controlling = {grid, calibrated};
    s.vesk.cams = {dome};
    return s;
}

// Saves, loads and saves again, and compares both files with the golden one. The first comparison
// fixes the format; the second shows that loading loses nothing that saving writes. A deliberate
// change of the format needs a new golden file.
TEST_F(SettingsFileTest, SaveLoadSaveMatchesTheGoldenFileUnderACommaLocale)
{
    // German uses a decimal comma. Number routines that follow the locale would write 0,125 or
    // stop reading 0.125 at the point.
    ScopedLocale comma("de_DE.UTF-8");
    // Without the locale installed the test would run with a decimal point and prove nothing, so
    // it fails here.
    ASSERT_TRUE(comma.Active());
    const std::string golden = ReadWhole(std::string(PTZ_SETTINGS_TESTDATA) + "/golden.xml");
    // ReadWhole returns an empty text for a missing file; this tells a wrong test data path from a
    // wrong format.
    ASSERT_FALSE(golden.empty());

    CClientSettings original = EveryElement();
    EXPECT_EQ(SaveToGiven(original, "first.xml"), golden);

    CClientSettings loaded;
    // The default buttons are removed, so the buttons in the second save must have come from the
    // file.
    loaded.toolbar.buttons.clear();
    SettingsLocation given = where;
    given.configPath = dir.File("first.xml");
    // The result argument may be left out when only the return value matters.
    ASSERT_EQ(SerializeConfig(loaded, 0, given), 1);
    EXPECT_EQ(loaded.net.proxyAddr, "proxy.example:1080");
    EXPECT_EQ(loaded.joystick.buttons[0].action.strParam, "Gate & \"Yard\"");
    EXPECT_FLOAT_EQ(loaded.vesk.cams[0].centerOffX, 0.125f);
    EXPECT_EQ(loaded.vesk.cams[0].controlling[1].lowPriorityMask.size(), 2u);
    EXPECT_EQ(SaveToGiven(loaded, "second.xml"), golden);
}

// The announcement caps live on the net element only when they were set: a file that never
// set them saves as before (the golden file above), one that did keeps its values.
TEST_F(SettingsFileTest, AnnouncementCapsAreKeptOnlyWhereTheyWereSet)
{
    CClientSettings set;
    LoadText(R"(<net type="net" maxDevicesPerPeer="5" maxDevices="20"/>)", set);
    EXPECT_EQ(set.net.maxDevicesPerPeer, 5);
    EXPECT_EQ(set.net.maxDevices, 20);
    // Closes the circle for a file that sets the caps: the values read above must be written
    // again. The search strings include the equals sign, since maxDevices is also the start of the
    // longer name.
    const std::string saved = SaveToGiven(set);
    EXPECT_NE(saved.find("maxDevicesPerPeer=\"5\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("maxDevices=\"20\""), std::string::npos) << saved;

    CClientSettings unset;
    LoadText(R"(<net type="net" proxyType="1"/>)", unset);
    EXPECT_EQ(unset.net.maxDevicesPerPeer, 1000);
    EXPECT_EQ(unset.net.maxDevices, 10000);
    // Searching for the bare name covers both attributes, because maxDevicesPerPeer begins with
    // maxDevices. The defaults 1000 and 10000 apply in memory but do not reach the file.
    EXPECT_EQ(SaveToGiven(unset, "unset.xml").find("maxDevices"), std::string::npos);
}

// Covers the password fields of three elements. Saved bytes differ from run to run, so the test
// looks for the absence of the plain text and then loads the file again instead of comparing with
// a fixed text.
TEST_F(SettingsFileTest, PasswordsRoundTripScrambled)
{
    CClientSettings s;
    s.access.adminPass = "admin pass";
    s.mhKeys.pass = "mh";
    SControlledCamera dome;
    dome.devicePass = "dome";
    dome.passControlled = "seen";
    dome.passControlling = "wide";
    s.vesk.cams = {dome};
    const std::string saved = SaveToGiven(s);
    EXPECT_EQ(saved.find("admin pass"), std::string::npos);
    // Searched with its quotes, as a whole attribute value. The password mh gets no such search,
    // because those letters occur in the element name mhKeys; only the round trip checks it.
    EXPECT_EQ(saved.find("\"dome\""), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("saved.xml").c_str(), &st), 0);
    // The mask drops the file type bits that stat returns in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new file is the owner's alone";

    CClientSettings back;
    SettingsLocation given = where;
    given.configPath = dir.File("saved.xml");
    ASSERT_EQ(SerializeConfig(back, 0, given), 1);
    EXPECT_EQ(back.access.adminPass, "admin pass");
    EXPECT_EQ(back.mhKeys.pass, "mh");
    ASSERT_EQ(back.vesk.cams.size(), 1u);
    EXPECT_EQ(back.vesk.cams[0].devicePass, "dome");
    EXPECT_EQ(back.vesk.cams[0].passControlled, "seen");
    EXPECT_EQ(back.vesk.cams[0].passControlling, "wide");
}

TEST_F(SettingsFileTest, APasswordTooLongToStoreKeepsTheOldFile)
{
    CClientSettings s;
    const std::string before = SaveToGiven(s);
    // One byte over the limit: 255 characters can still be scrambled, 256 cannot. The save must
    // notice this before it touches the file written just above.
    s.access.adminPass = std::string(256, 'a');
    SettingsLocation given = where;
    given.configPath = dir.File("saved.xml");
    SettingsFileResult result;
    EXPECT_EQ(SerializeConfig(s, 1, given, &result), 0);
    EXPECT_EQ(result.hr, E_INVALIDARG);
    EXPECT_FALSE(result.message.empty());
    // Looks for a piece of 20 letters and not the whole password, so a shortened quotation would
    // be caught too.
    EXPECT_EQ(result.message.find(std::string(20, 'a')), std::string::npos) << "the password is never shown";
    EXPECT_EQ(ReadWhole(given.configPath), before);
}

TEST_F(SettingsFileTest, OnlyTheOldFileBesideTheProgramIsReadUntilTheFirstSave)
{
    // The only settings file at this point is the old one beside the program, with a value other
    // than the default 50, so reading 33 shows where it came from.
    WriteWhole(JoinPath(where.programFolder, "config.xml"),
               "<config><keyboard type='speed' h='33'/></config>");
    CClientSettings s;
    SettingsFileResult loaded;
    ASSERT_EQ(SerializeConfig(s, 0, where, &loaded), 1);
    EXPECT_EQ(loaded.path, JoinPath(where.programFolder, "config.xml"));
    EXPECT_EQ(s.speed.speed[SSpeedSettings::H], 33);
    EXPECT_TRUE(FileExists(where.commonFolder)) << "the common folder is made when loading";

    SettingsFileResult saved;
    // Loading from the old place does not bind the save to it: the save goes to the common folder
    // and leaves a note beside the old file.
    ASSERT_EQ(SerializeConfig(s, 1, where, &saved), 1);
    const std::string common = JoinPath(where.commonFolder, "QVVeyraCliCfg.xml");
    EXPECT_EQ(saved.path, common);
    const std::string note = JoinPath(where.programFolder, "config.xml.README");
    const std::string noteText = ReadWhole(note);
    // Searching backwards from position 0 can match only at the start, so this tests how the note
    // begins.
    EXPECT_EQ(noteText.rfind("The configuration is now stored in (", 0), 0u) << noteText;
    EXPECT_NE(noteText.find("):\n" + common + "\n"), std::string::npos) << noteText;

    // The note tells of the move once.
    ASSERT_EQ(::unlink(note.c_str()), 0);
    s.speed.speed[SSpeedSettings::H] = 44;
    ASSERT_EQ(SerializeConfig(s, 1, where), 1);
    EXPECT_FALSE(FileExists(note));

    CClientSettings again;
    ASSERT_EQ(SerializeConfig(again, 0, where, &loaded), 1);
    EXPECT_EQ(loaded.path, common);
    // 44 was saved only to the common file, so this value and the path together show that the
    // common file is now preferred to the one beside the program.
    EXPECT_EQ(again.speed.speed[SSpeedSettings::H], 44);
}

TEST_F(SettingsFileTest, AGivenPathIsUsedAsGivenWithoutNote)
{
    CClientSettings s;
    SaveToGiven(s, "mine.xml");
    EXPECT_TRUE(FileExists(dir.File("mine.xml")));
    EXPECT_FALSE(FileExists(JoinPath(where.programFolder, "config.xml.README")));
    EXPECT_FALSE(FileExists(JoinPath(where.commonFolder, "QVVeyraCliCfg.xml")));
}

TEST_F(SettingsFileTest, AnUnwritableCommonFolderSendsTheSettingsToTheUsersFolder)
{
    // A file where the folder would be: no account can create it.
    ASSERT_TRUE(EnsureFolder(dir.File("common")));
    WriteWhole(dir.File("common/Quorvel"), "");
    CClientSettings s;
    s.speed.speed[SSpeedSettings::V] = 61;
    SettingsFileResult saved;
    ASSERT_EQ(SerializeConfig(s, 1, where, &saved), 1) << saved.message;
    const std::string own = JoinPath(where.userFolder, "QVVeyraCliCfg.xml");
    EXPECT_EQ(saved.path, own);
    EXPECT_TRUE(saved.userFallback);
    // The save succeeds, yet the message is filled: the user has to learn that the settings went
    // to another place than usual.
    EXPECT_EQ(saved.message, UserFolderNotice(own));

    CClientSettings back;
    SettingsFileResult loaded;
    // The load must find the user's file by itself, with the same location and no hint from the
    // save.
    ASSERT_EQ(SerializeConfig(back, 0, where, &loaded), 1);
    EXPECT_EQ(loaded.path, own);
    EXPECT_EQ(back.speed.speed[SSpeedSettings::V], 61);
}

TEST_F(SettingsFileTest, AnInstallationsSharedFileIsReadUntilTheUserSavesTheirOwn)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_TRUE(EnsureFolder(where.commonFolder));
    const std::string shared = JoinPath(where.commonFolder, "QVVeyraCliCfg.xml");
    WriteWhole(shared, "<config><keyboard type='speed' h='70'/></config>");
    // Read and search are allowed, creating files is not: the shared file can be loaded but a save
    // has to go elsewhere.
    ASSERT_EQ(::chmod(where.commonFolder.c_str(), 0555), 0);

    CClientSettings s;
    SettingsFileResult loaded;
    ASSERT_EQ(SerializeConfig(s, 0, where, &loaded), 1);
    EXPECT_EQ(loaded.path, shared);
    EXPECT_EQ(s.speed.speed[SSpeedSettings::H], 70);
    s.speed.speed[SSpeedSettings::H] = 71;
    SettingsFileResult saved;
    ASSERT_EQ(SerializeConfig(s, 1, where, &saved), 1) << saved.message;
    EXPECT_EQ(saved.path, JoinPath(where.userFolder, "QVVeyraCliCfg.xml"));
    EXPECT_FALSE(saved.message.empty()) << "the Options window tells where the settings are";
    CClientSettings back;
    // Both files exist now, the shared one with 70 and the user's own with 71. The user's own must
    // win.
    ASSERT_EQ(SerializeConfig(back, 0, where, &loaded), 1);
    EXPECT_EQ(loaded.path, saved.path);
    EXPECT_EQ(back.speed.speed[SSpeedSettings::H], 71);
    // Write permission is needed again before the entries of this folder can be removed.
    ASSERT_EQ(::chmod(where.commonFolder.c_str(), 0755), 0);
}

TEST_F(SettingsFileTest, AnUnparsableFileLeavesTheDefaultsAndIsKeptAtOnce)
{
    const std::string path = dir.File("given.xml");
    CClientSettings s;
    s.caption = 0;   // as imported from the registry
    // The tag is never closed, so the root's end tag added by LoadText falls inside it and the
    // whole file fails to parse. The value 12 must not reach the settings.
    const SettingsFileResult loaded = LoadText("<keyboard type='speed' h='12'", s);
    EXPECT_TRUE(loaded.unreadable);
    EXPECT_TRUE(FAILED(loaded.hr));
    EXPECT_EQ(s.caption, 0);
    EXPECT_EQ(s.speed.speed[SSpeedSettings::H], 50);
    // Read after the load: the file at the original path is still there, and the copy is compared
    // with it.
    const std::string broken = ReadWhole(path);
    // The copy is there before any save, named in the message.
    EXPECT_EQ(loaded.keptCopy, path + ".bad");
    EXPECT_EQ(ReadWhole(path + ".bad"), broken);
    EXPECT_NE(loaded.message.find("a copy is kept as " + path + ".bad."), std::string::npos) << loaded.message;

    // Loaded again, and saved: no second copy of the same bytes.
    SettingsLocation given = where;
    given.configPath = path;
    SettingsFileResult again;
    // The broken bytes already have a copy, so the second load reports that same copy and makes no
    // new one.
    ASSERT_EQ(SerializeConfig(s, 0, given, &again), 1);
    EXPECT_EQ(again.keptCopy, path + ".bad");
    ASSERT_EQ(SerializeConfig(s, 1, given), 1);
    EXPECT_FALSE(FileExists(path + ".bad2"));
    EXPECT_EQ(ReadWhole(path + ".bad"), broken);
    CClientSettings back;
    // The lambda runs at once and fills `back` on the way. It uses EXPECT because ASSERT returns
    // without a value and cannot stand in a function that returns one.
    const SettingsFileResult reread = [&] {
        SettingsFileResult r;
        EXPECT_EQ(SerializeConfig(back, 0, given, &r), 1);
        return r;
    }();
    EXPECT_FALSE(reread.unreadable);
    // The 0 now comes from the file: a new settings object starts with caption 1, so the save
    // replaced the broken file with a readable one.
    EXPECT_EQ(back.caption, 0);
}

// What the operator reads about a file that does not load: its name, the parser's reason
// with line and column, that the defaults are used and where the copy is.
TEST_F(SettingsFileTest, AFileThatDoesNotLoadIsReportedWithTheParsersReasonAndPlace)
{
    // The column is where the parser gave up, not always where the mistake begins. For the stray
    // ampersand it is 21, the quote after a&b, where the entity name ends without a semicolon; for
    // the open tag it is 10, just after the nine characters of the end tag.
    const struct {
        const char* what;
        const char* text;
        const char* reason;   // a part of the parser's words
        int line, column;
    } cases[] = {
        {"not XML", "servers=127.0.0.1:2221\n", "Start tag expected", 1, 1},
        {"a tag left open", "<?xml version='1.0'?>\n<config>\n  <net type='net'>\n</config>\n", "mismatch", 4, 10},
        {"an attribute without quotes", "<config>\n<net type=net/>\n</config>", "AttValue", 2, 11},
        {"text after the root", "<config/>\n<config/>\n", "Extra content", 2, 1},
        {"a stray ampersand", "<config>\n <net proxyAddr='a&b'/>\n</config>\n", "EntityRef", 2, 21},
        {"cut short", "<config><net type='net' servers='", "AttValue", 1, 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The position in the array makes a separate file name for each case. It is a pointer
        // difference, so c must stay a reference into the array and not a copy.
        const std::string path = dir.File(std::string("broken-") + std::to_string(&c - cases) + ".xml");
        WriteWhole(path, c.text);
        SettingsLocation given = where;
        given.configPath = path;
        CClientSettings s;
        SettingsFileResult loaded;
        ASSERT_EQ(SerializeConfig(s, 0, given, &loaded), 1);
        ASSERT_TRUE(loaded.unreadable);
        const std::string name = path.substr(path.rfind('/') + 1);
        // The sentence begins with the bare file name, while the copy further on is named with its
        // full path.
        EXPECT_EQ(loaded.message.rfind("The settings file " + name + " could not be read: ", 0), 0u) << loaded.message;
        EXPECT_NE(loaded.message.find(c.reason), std::string::npos) << loaded.message;
        EXPECT_NE(loaded.message.find("(line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ")"),
                  std::string::npos)
            << loaded.message;
        EXPECT_NE(loaded.message.find("The defaults are used; a copy is kept as " + path + ".bad."), std::string::npos)
            << loaded.message;
        // A failed HRESULT printed in hexadecimal begins with 0x8.
        EXPECT_EQ(loaded.message.find("0x8"), std::string::npos) << "no bare error code: " << loaded.message;
        EXPECT_EQ(ReadWhole(path + ".bad"), c.text);
    }
}

// Something at the settings path that is no regular file is reported, never opened (a
// FIFO would hold the start), and the defaults stay.
TEST_F(SettingsFileTest, SomethingThatIsNoFileAtTheSettingsPathIsReportedAndNotOpened)
{
    const struct {
        const char* what;
        std::function<bool(const std::string&)> make;
        const char* kind;
    } cases[] = {
        {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }, "is a folder, not a file"},
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }, "is a pipe (FIFO), not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File(std::string("odd-") + std::to_string(&c - cases) + ".xml");
        ASSERT_TRUE(c.make(path));
        SettingsLocation given = where;
        given.configPath = path;
        CClientSettings s;
        s.caption = 0;
        SettingsFileResult loaded;
        // The load runs in a thread of its own because opening a FIFO for reading waits for a
        // writer. The time limit below turns such a wait into a test failure.
        auto load = std::async(std::launch::async, [&] { return SerializeConfig(s, 0, given, &loaded); });
        ASSERT_EQ(load.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the load waited";
        EXPECT_EQ(load.get(), 1);
        EXPECT_TRUE(loaded.unreadable);
        // The full path is named here, since the operator has to find and move the thing before a
        // save can work.
        EXPECT_EQ(loaded.message, "The settings file " + path + " " + c.kind +
                                      ". The defaults are used; the settings cannot be saved until it is moved away.");
        EXPECT_EQ(s.caption, 0);
        // There are no bytes to keep, so no copy is announced.
        EXPECT_TRUE(loaded.keptCopy.empty());
    }
}

TEST_F(SettingsFileTest, AFailedSaveReturnsItsFailureAndKeepsTheOldFile)
{
    // The temporary file's name is longer than the target's: past the name limit the save
    // fails for every account, root included.
    const std::string name = std::string(250, 'n');
    // The old file has caption true and the settings have 0, so even a partly completed save would
    // change the text.
    const std::string before = "<?xml version='1.0' encoding='utf-8'?><config><caption type='bool'>true</caption></config>";
    WriteWhole(dir.File(name), before);
    CClientSettings s;
    s.caption = 0;
    SettingsLocation given = where;
    given.configPath = dir.File(name);
    SettingsFileResult result;
    EXPECT_EQ(SerializeConfig(s, 1, given, &result), 0);
    EXPECT_TRUE(FAILED(result.hr));
    EXPECT_NE(result.message.find("unchanged"), std::string::npos) << result.message;
    EXPECT_EQ(ReadWhole(given.configPath), before);
}

TEST_F(SettingsFileTest, ASaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the name-limit test covers the failure path";
    const std::string folder = dir.File("locked");
    ASSERT_TRUE(EnsureFolder(folder));
    CClientSettings s;
    const std::string before = SaveToGiven(s, "locked/settings.xml");
    // The settings file keeps its own write permission; only the folder is locked. The save must
    // fail because it cannot create its temporary file there, and must not fall back to writing
    // the old file in place.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    s.caption = 0;
    SettingsLocation given = where;
    given.configPath = JoinPath(folder, "settings.xml");
    SettingsFileResult result;
    EXPECT_EQ(SerializeConfig(s, 1, given, &result), 0);
    EXPECT_TRUE(FAILED(result.hr));
    EXPECT_EQ(ReadWhole(given.configPath), before);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
}

TEST_F(SettingsFileTest, AnExistingFileKeepsItsMode)
{
    CClientSettings s;
    SaveToGiven(s);
    const std::string path = dir.File("saved.xml");
    // 0640 differs from the 0600 of a new file, so the check below can tell a kept mode from a
    // freshly set one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    SaveToGiven(s);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}   // namespace settingsfiletest
