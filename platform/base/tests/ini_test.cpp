/*
 * Runs the INI reader and writer against real files in a temporary folder. A fixture writes one
 * deliberately awkward file before each test, and the tests load and query it. Where saved
 * contents matter, they change the copy in memory, save it and load the file with a second object,
 * so that the check covers what reached the disk. The profile functions take the path with each
 * call and are held to the same rules as the class.
 */
#include "platform/base/ini.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/tempdir.h"

namespace {

void WriteIniText(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the path is opened again.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadIniText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir.File("SerialPorts.ini");
        // The text opens with a UTF-8 byte order mark and ends its lines with CRLF, neither of
        // which may leak into a name or value. The literal is split before the d of the Name value
        // because a hex escape takes in every hex digit that follows, and \xBCd would be a
        // different, oversized character.
        WriteIniText(m_path,
                  "\xEF\xBB\xBF; serial ports of this host\r\n"
                  "[Ports]\r\n"
                  "COM1 = /dev/ttyUSB0\r\n"
                  "com1=/dev/other\r\n"
                  "  Name  =  Gate 2 S\xC3\xBC" "d  \r\n"
                  "# ignored = yes\r\n"
                  "; Count=1\r\n"
                  "Count=42\r\n"
                  "Big=99999999999\r\n"
                  "Neg= -7 dB\r\n"
                  "Empty=\r\n"
                  "Equation=a=b\r\n"
                  "no equals sign here\r\n"
                  "\r\n"
                  "[ Other ]\r\n"
                  "Key=Value\r\n");
    }

    TempDir m_dir;
    std::string m_path;
};

TEST_F(IniFileTest, LookupsIgnoreCaseAndTrimBlanks)
{
    const IniFile ini(m_path);
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Ports", "COM1", "/dev/ttyUSB0"},
        {"PORTS", "com1", "/dev/ttyUSB0"},   // the first of two keys wins
        {"ports", "name", "Gate 2 S\xC3\xBC" "d"},
        {"Ports", "Count", "42"},
        {"Ports", "Empty", ""},
        {"Ports", "Equation", "a=b"},
        {"other", "KEY", "Value"},
        {"Ports", "# ignored", "<default>"},
        {"Ports", "; Count", "<default>"},
        {"Ports", "no equals sign here", "<default>"},
        {"Ports", "COM2", "<default>"},
        {"Missing", "COM1", "<default>"},
        {"Other", "COM1", "<default>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.GetString(c.section, c.key, "<default>"), c.expected) << c.section << '/' << c.key;
    // An absent key has no value at all, while the existing key Empty gave an empty string above
    // instead of the default.
    EXPECT_FALSE(ini.Get("Ports", "COM2").has_value());
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Ports", "Other"}));
    // Keys come in file order with the spelling of their first occurrence. The second com1, the
    // comments and the line without an equals sign are left out.
    EXPECT_EQ(ini.Keys("ports"), (std::vector<std::string>{"COM1", "Name", "Count", "Big", "Neg", "Empty", "Equation"}));
}

TEST_F(IniFileTest, IntegersReadAsTheProfileApiReadsThem)
{
    const IniFile ini(m_path);
    EXPECT_EQ(ini.GetInt("Ports", "Count", -1), 42);
    // 99999999999 does not fit into 32 bits and is clamped to the maximum instead of wrapping.
    EXPECT_EQ(ini.GetInt("Ports", "Big", -1), 2147483647);
    EXPECT_EQ(ini.GetInt("Ports", "Neg", -1), -7);
    // Text that does not start with a number reads as 0, but an empty value counts as missing and
    // gives the default.
    EXPECT_EQ(ini.GetInt("Ports", "Name", -1), 0);
    EXPECT_EQ(ini.GetInt("Ports", "Empty", -1), -1);
    EXPECT_EQ(ini.GetInt("Ports", "Missing", 9600), 9600);
    EXPECT_EQ(GetPrivateProfileInt("PORTS", "count", 0, m_path), 42);
}

TEST_F(IniFileTest, AMissingFileGivesDefaults)
{
    IniFile ini;
    EXPECT_FALSE(ini.Load(m_dir.File("absent.ini")));
    EXPECT_EQ(ini.GetString("Ports", "COM1", "/dev/ttyS0"), "/dev/ttyS0");
    EXPECT_EQ(GetPrivateProfileString("Ports", "COM1", "dflt", m_dir.File("absent.ini")), "dflt");
    EXPECT_EQ(GetPrivateProfileInt("Ports", "COM1", 7, m_dir.File("absent.ini")), 7);
    EXPECT_TRUE(ini.Sections().empty());
}

TEST_F(IniFileTest, SaveRoundTripsAndKeepsComments)
{
    IniFile ini(m_path);
    // The file holds COM1 twice and lookups return the first, so the change has to reach that
    // entry whatever the case of the name given.
    ASSERT_TRUE(ini.Set("ports", "com1", "/dev/ttyUSB1"));
    ASSERT_TRUE(ini.Set("Ports", "COM3", "/dev/ttyACM0"));
    ASSERT_TRUE(ini.Set("New", "Speed", "9600"));
    // The line break has to be saved as a blank. Written as it is, it would make the second half a
    // line of its own.
    ASSERT_TRUE(ini.Set("Other", "Key", "line one\nline two"));
    ini.RemoveKey("Ports", "Big");
    ASSERT_TRUE(ini.Save());

    const IniFile again(m_path);
    EXPECT_EQ(again.GetString("Ports", "COM1", ""), "/dev/ttyUSB1");
    EXPECT_EQ(again.GetString("Ports", "COM3", ""), "/dev/ttyACM0");
    EXPECT_EQ(again.GetString("Ports", "Name", ""), "Gate 2 S\xC3\xBC" "d");
    EXPECT_EQ(again.GetInt("New", "Speed", 0), 9600);
    EXPECT_EQ(again.GetString("Other", "Key", ""), "line one line two");
    EXPECT_FALSE(again.Get("Ports", "Big").has_value());
    EXPECT_FALSE(again.Get("Other", "line two").has_value());

    const std::string text = ReadIniText(m_path);
    EXPECT_NE(text.find("; serial ports of this host"), std::string::npos);
    EXPECT_NE(text.find("# ignored = yes"), std::string::npos);
    EXPECT_LT(text.find("COM3="), text.find("[Other]"));
    // Only the target remains: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()), {}), 1);
}

TEST_F(IniFileTest, SaveKeepsTheFileMode)
{
    // Saving renames a new file over the old one, so the old mode is lost unless it is carried
    // over explicitly.
    ASSERT_EQ(chmod(m_path.c_str(), 0640), 0);
    IniFile ini(m_path);
    ini.Set("Ports", "COM1", "/dev/ttyS3");
    ASSERT_TRUE(ini.Save());
    struct stat st{};
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniFileTest, NamesThatCannotBeWrittenBackAreRefused)
{
    IniFile ini(m_path);
    // Each of these keys would read back as something else: a=b would split into key a with value
    // b=x, [Other] could pass for a section header and ;COM1 would become a comment.
    EXPECT_FALSE(ini.Set("Ports", "", "x"));
    EXPECT_FALSE(ini.Set("Ports", "a=b", "x"));
    EXPECT_FALSE(ini.Set("Ports", "a\nb", "x"));
    EXPECT_FALSE(ini.Set("Ports", "[Other]", "x"));
    EXPECT_FALSE(ini.Set("Ports", ";COM1", "x"));
    // Section names need the same care, since a bracket or line break inside one would end the
    // header early.
    EXPECT_FALSE(ini.Set("Ports]\n[Other", "Key", "x"));
    EXPECT_FALSE(ini.Set("Po]rts", "Key", "x"));
    EXPECT_FALSE(WritePrivateProfileString("Ports", "a=b", "x", m_path));
    // A value cannot open a new section or key.
    ASSERT_TRUE(ini.Set("Ports", "COM1", "x\n[Other]\nKey=Injected"));
    ASSERT_TRUE(ini.Save());
    const IniFile again(m_path);
    EXPECT_EQ(again.GetString("Other", "Key", ""), "Value");
}

TEST_F(IniFileTest, SectionsAndKeysCanBeRemoved)
{
    IniFile ini(m_path);
    // Nothing is saved in this test: the removals are judged on the copy in memory.
    ini.RemoveSection("OTHER");
    ini.RemoveKey("Ports", "COM1");   // both occurrences go
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"Ports"});
    EXPECT_FALSE(ini.Get("Ports", "COM1").has_value());
}

TEST_F(IniFileTest, WriteProfileStringCreatesAndUpdates)
{
    const std::string path = m_dir.File("new.ini");
    ASSERT_TRUE(WritePrivateProfileString("Crash", "Enabled", "1", path));
    // The match ignores case and the first spelling stays, so the file keeps [Crash] and Enabled
    // and gains no second entry.
    ASSERT_TRUE(WritePrivateProfileString("crash", "enabled", "0", path));
    ASSERT_TRUE(WritePrivateProfileString("Crash", "Folder", "/var/tmp", path));
    EXPECT_EQ(ReadIniText(path), "[Crash]\nEnabled=0\nFolder=/var/tmp\n");
    // Missing parent folders are not created, so the write reports failure.
    EXPECT_FALSE(WritePrivateProfileString("Crash", "Enabled", "1", m_dir.File("no/such/folder.ini")));
}

}   // namespace
