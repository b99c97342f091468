// CXmlConfig::Save: which path it writes, the file's permissions and owner, the copy kept
// of a file that did not load, and the atomic replacement underneath.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/textconv.h"
#include "server/shared/securefile.h"
#include "testsupport/tempdir.h"

namespace {

using XmlConfig::CXmlConfig;

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    // The failure value lies outside the mask 07777, so it cannot equal a real mode.
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

class XmlConfigSave : public ::testing::Test {
protected:
    void SetUp() override { RegisterConfigRootClass(); }

    // The order of these members matters: path is built from dir and widePath from path, and
    // members are initialized in the order of declaration.
    TempDir dir;
    std::string path = dir.File("settings.xml");
    std::u16string widePath = Utf8ToUtf16(path);
    CComBSTR text{u"<?xml version='1.0' encoding='utf-8'?><config name='Ворота'/>"};
};

TEST_F(XmlConfigSave, WritesToTheGivenOrRememberedPath)
{
    CXmlConfig config(nullptr, text);
    // No path has been given or remembered yet. The next Save stores its path, and the one after
    // the unlink must recreate the file from it.
    EXPECT_EQ(config.Save(), E_INVALIDARG);
    EXPECT_EQ(config.Save(widePath.c_str()), S_OK);
    EXPECT_EQ(config.m_bstrPath.View(), widePath);
    ::unlink(path.c_str());
    EXPECT_EQ(config.Save(), S_OK);

    CXmlConfig back(widePath.c_str(), nullptr);
    std::string name;
    ASSERT_EQ(XmlConfig::GetAttributeText(back.m_spRootElement, u"name", name), S_OK);
    EXPECT_EQ(name, "Ворота");

    // The returned string belongs to the caller, who has to free it.
    BSTR xml = config.GetXml();
    ASSERT_NE(xml, nullptr);
    EXPECT_NE(BstrView(xml).find(u"Ворота"), std::u16string_view::npos);
    SysFreeString(xml);
}

TEST_F(XmlConfigSave, NewFilesAreOwnerOnlyAndExistingOnesKeepTheirMode)
{
    // With this mask a file created as 0666 would end up as 0644, so 0600 below must come from
    // Save. The mask holds for the whole process, so it is restored before an assertion can leave
    // the test.
    const mode_t oldMask = ::umask(022);
    CXmlConfig config(nullptr, text);
    const HRESULT saved = config.Save(widePath.c_str());
    ::umask(oldMask);
    ASSERT_EQ(saved, S_OK);
    EXPECT_EQ(ModeOf(path), 0600u);

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(config.Save(), S_OK);
    EXPECT_EQ(ModeOf(path), 0640u);
}

TEST_F(XmlConfigSave, AFileThatDidNotLoadIsKeptBeforeItIsReplaced)
{
    const std::string broken = "<config><cams><item name='Gate' userPass='x'";
    WriteFile(path, broken);
    CXmlConfig config(widePath.c_str(), text);   // the defaults, since the file does not load
    ASSERT_TRUE(config.m_spRootElement);
    ASSERT_EQ(config.Save(), S_OK);
    EXPECT_EQ(ReadFile(path + ".bad"), broken);
    EXPECT_NE(ReadFile(path).find("Ворота"), std::string::npos);

    // Later saves over a good file keep nothing more.
    ASSERT_EQ(config.Save(), S_OK);
    // ReadFile gives "" for a missing file, so this shows that no second copy was made.
    EXPECT_EQ(ReadFile(path + ".bad2"), "");
}

TEST_F(XmlConfigSave, NoDocumentNoSave)
{
    CXmlConfig config;
    config.m_spConfigRoot = nullptr;
    EXPECT_EQ(config.Save(widePath.c_str()), E_UNEXPECTED);
    EXPECT_EQ(config.GetXml(), nullptr);
}

TEST(SecureFile, ReplacesThroughLinksAndRefusesFolders)
{
    TempDir dir;
    const std::string target = dir.File("target.xml");
    const std::string link = dir.File("link.xml");
    WriteFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    EXPECT_EQ(ReplaceFileKeepingOwner(link, "new"), S_OK);
    struct stat st {};
    // lstat looks at the link itself, which must still be a link after its target was replaced.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(ModeOf(target), 0604u);

    EXPECT_EQ(ReplaceFileKeepingOwner(dir.Path(), "x"), E_ACCESSDENIED);
    EXPECT_TRUE(FAILED(ReplaceFileKeepingOwner(dir.File("no/such/folder.xml"), "x")));
    // The mode argument applies because note.txt does not exist yet; target.xml above kept its own
    // 0604.
    EXPECT_EQ(ReplaceFileKeepingOwner(dir.File("note.txt"), "x", 0644), S_OK);
    EXPECT_EQ(ModeOf(dir.File("note.txt")), 0644u);
}

}   // namespace
