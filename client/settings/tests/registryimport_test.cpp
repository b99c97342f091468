// The legacy registry import against the file-backed registry of this test program.
#include "client/settings/registryimport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "client/registrykey.h"
#include "client/settings/tests/mhcfgregistration.h"
#include "platform/base/paths.h"

namespace registryimporttest {

constexpr char16_t kKey[] = u"Software\\Quorvel\\Veyra\\Client";

class RegistryImportTest : public ::testing::Test {
protected:
    // Deleted before and after each test because the tests of this program share one registry
    // folder. The result is dropped since the key may not exist, as in the test that never creates
    // it.
    void SetUp() override { (void)RegDeleteTree(HKEY_LOCAL_MACHINE, kKey); }
    void TearDown() override { (void)RegDeleteTree(HKEY_LOCAL_MACHINE, kKey); }

    // Sets a value below the client key; name may carry a sub-key path ("Programs\Count").
    static void SetNumber(const std::u16string& name, DWORD value) { Set(name, &value, sizeof value, REG_DWORD); }
    static void SetText(const std::u16string& name, const std::u16string& text)
    {
        // The size is in bytes and counts the terminating null: a text of 3 characters is stored
        // as (3 + 1) * 2 = 8 bytes.
        Set(name, text.c_str(), DWORD((text.size() + 1) * sizeof(char16_t)), REG_SZ);
    }

private:
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    static void Set(const std::u16string& name, const void* data, DWORD size, DWORD type)
    {
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kKey, true));
        ASSERT_TRUE(key.SetValue(name, data, size, type));
    }
};

TEST_F(RegistryImportTest, WithoutTheKeyOnlyTheResetsApply)
{
    // The starting values differ from the expected ones, so a reset that did not happen would
    // show. deviceList is set to 0, not its default 1, to tell a member left alone from one set
    // back to its default.
    CClientSettings s;
    s.caption = 0;
    s.topmost = 1;
    s.net.servers = {"old:2221"};
    s.net.proxyAddr = "proxy";
    s.deviceList = 0;
    SImportedWindowState window;
    ImportRegistrySettings(s, window);
    EXPECT_EQ(s.net.bindings, std::vector<std::string>{"0.0.0.0"});
    EXPECT_TRUE(s.net.servers.empty());
    EXPECT_EQ(s.caption, 1);
    EXPECT_EQ(s.topmost, 0);
    EXPECT_EQ(s.net.proxyAddr, "");
    EXPECT_EQ(s.deviceList, 0) << "other members stay";
    EXPECT_FALSE(window.x);
    EXPECT_EQ(window.mainWindowContextMenu, 1);
}

TEST_F(RegistryImportTest, ValuesOfTheKeyReachTheirMembers)
{
    // Split at each line feed, this text has four pieces, two of them empty: one between the
    // doubled feeds and one after the last. Only the two addresses may arrive.
    SetText(u"Binding", u"127.0.0.1:2222\n\n127.0.0.2:2223\n");
    SetText(u"Servers", u"127.0.0.1:2221");
    SetNumber(u"bCaption", 0);
    SetNumber(u"bAlpha", 180);
    // Stored as the unsigned 4294967276, which has to come back as -20. No y is written, so
    // window.y must stay without a value.
    SetNumber(u"x", DWORD(-20));
    SetNumber(u"bTopmost", 1);
    SetText(u"strSocks4Addr", u"127.0.0.1:1080");
    SetNumber(u"nHSpeedS", 11);
    SetNumber(u"nVSpeedCS", 99);
    SetNumber(u"bMainWindowContextMenu", 0);
    SetNumber(u"PowerButtonMode", 1);
    CClientSettings s;
    SImportedWindowState window;
    ImportRegistrySettings(s, window);
    EXPECT_EQ(s.net.bindings, (std::vector<std::string>{"127.0.0.1:2222", "127.0.0.2:2223"}))
        << "consecutive line feeds give no empty entry";
    EXPECT_EQ(s.net.servers, std::vector<std::string>{"127.0.0.1:2221"});
    EXPECT_EQ(s.caption, 0);
    EXPECT_EQ(s.alpha, 180u);
    EXPECT_EQ(window.x, -20);
    EXPECT_FALSE(window.y);
    EXPECT_EQ(s.topmost, 1);
    EXPECT_EQ(s.net.proxyAddr, "127.0.0.1:1080");
    EXPECT_EQ(s.speed.speed[SSpeedSettings::HS], 11);
    EXPECT_EQ(s.speed.speed[SSpeedSettings::VCS], 99);
    // No value was written for H, so it keeps the default 50, while HS moves from 25 to 11 and VCS
    // from 100 to 99.
    EXPECT_EQ(s.speed.speed[SSpeedSettings::H], 50);
    EXPECT_EQ(window.mainWindowContextMenu, 0);
    EXPECT_EQ(s.powerButtonMode, 1);
}

TEST_F(RegistryImportTest, ProgramsAreAppendedAndEndAtTheirFirstGap)
{
    SetNumber(u"Programs\\Count", 3);
    SetText(u"Programs\\Program0\\Name", u"Tour");
    SetNumber(u"Programs\\Program0\\Cycle", 0);
    // The count promises three steps but only Command0 and Command1 exist, so the import has to
    // stop at the gap and keep the two it read.
    SetNumber(u"Programs\\Program0\\Count", 3);
    for (const char16_t* step : {u"Programs\\Program0\\Command0", u"Programs\\Program0\\Command1"}) {
        SetText(std::u16string(step) + u"\\Device", u"Gate");
        SetNumber(std::u16string(step) + u"\\Preset", 4);
        SetNumber(std::u16string(step) + u"\\Duration", 6);
    }
    // Only the second step gets a speed, which lands in nParam3; the first must keep the default
    // 50.
    SetNumber(u"Programs\\Program0\\Command1\\Speed", 80);
    // Program1 has no Cycle: the import of programs ends there.
    SetText(u"Programs\\Program1\\Name", u"Broken");
    SetNumber(u"Programs\\Program1\\Count", 0);
    // Program2 is complete, so its absence from the result proves that the import stops at the
    // broken Program1 and does not just skip it.
    SetText(u"Programs\\Program2\\Name", u"Never");
    SetNumber(u"Programs\\Program2\\Cycle", 1);
    SetNumber(u"Programs\\Program2\\Count", 0);

    CClientSettings s;
    // A program already held shows that the import appends: the expected size of 2 is "Held" plus
    // "Tour". Servers and bindings, by contrast, are replaced.
    s.programs.programs = {SProgram{1, "Held", {}}};
    SImportedWindowState window;
    ImportRegistrySettings(s, window);
    ASSERT_EQ(s.programs.programs.size(), 2u);
    EXPECT_EQ(s.programs.programs[0].name, "Held");
    const SProgram& tour = s.programs.programs[1];
    EXPECT_EQ(tour.name, "Tour");
    EXPECT_EQ(tour.cycle, 0);
    ASSERT_EQ(tour.commands.size(), 2u) << "the missing third step ends the steps";
    EXPECT_EQ(tour.commands[1].device, "Gate");
    EXPECT_EQ(tour.commands[1].nParam1, 4);
    EXPECT_EQ(tour.commands[1].duration, 6);
    EXPECT_EQ(tour.commands[1].nParam3, 80);
    EXPECT_EQ(tour.commands[0].nParam3, 50);
}

TEST_F(RegistryImportTest, HostCamerasEndAtTheFirstIncompleteOne)
{
    SetNumber(u"Marnholt\\Alpha", 90);
    SetNumber(u"Marnholt\\Hide", 0);
    // The count covers both cameras, so it is the missing CamMoniker of Dev1 that ends the list
    // after one.
    SetNumber(u"Marnholt\\Count", 2);
    SetText(u"Marnholt\\Dev0\\DeviceName", u"Gate");
    SetText(u"Marnholt\\Dev0\\CamName", u"Cam 1");
    SetText(u"Marnholt\\Dev0\\CamMoniker", u"mk:1");
    SetText(u"Marnholt\\Dev1\\DeviceName", u"Yard");
    SetText(u"Marnholt\\Dev1\\CamName", u"Cam 2");
    CClientSettings s;
    SImportedWindowState window;
    ImportRegistrySettings(s, window);
    EXPECT_EQ(s.hostLink.alpha, 90);
    EXPECT_EQ(s.hostLink.hide, 0);
    ASSERT_EQ(s.hostLink.cams.size(), 1u);
    EXPECT_EQ(s.hostLink.cams[0].device, "Gate");
    EXPECT_EQ(s.hostLink.cams[0].name, "Cam 1");
    EXPECT_EQ(s.hostLink.cams[0].mk, "mk:1");
}

TEST_F(RegistryImportTest, AReadOnlyRegistryFileStillImports)
{
    // Written first because the registry file has to exist for the stat and chmod calls below.
    SetText(u"Servers", u"127.0.0.1:2221");
    const std::string machine = JoinPath(SettingsTestRegistryFolder(), "machine.qvreg");
    struct stat st {};
    ASSERT_EQ(::stat(machine.c_str(), &st), 0) << machine;
    ASSERT_EQ(::chmod(machine.c_str(), 0444), 0);
    CClientSettings s;
    SImportedWindowState window;
    ImportRegistrySettings(s, window);
    // The mode is restored before the result is checked, so TearDown can delete the key again. The
    // mask keeps the permission bits only: 0100644 & 0777 is 0644.
    ASSERT_EQ(::chmod(machine.c_str(), st.st_mode & 0777), 0);
    EXPECT_EQ(s.net.servers, std::vector<std::string>{"127.0.0.1:2221"});
}

}   // namespace registryimporttest
