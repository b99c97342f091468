// CRegistryKey over the file-backed registry in a temporary folder.
#include <gtest/gtest.h>

#include "client/registrykey.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

// Writes values through CRegistryKey and reads them back, both through the wrapper and through a
// plain CRegKey, to pin down how value names, closed keys and sizes are treated. Each case gets
// its own temporary folder, named to the registry by an environment variable, so a key written by
// one case is missing in the next.
class RegistryKeyTest : public ::testing::Test {
protected:
    RegistryKeyTest() : m_registry("QV_REGISTRY_DIR", m_temp.Path()) {}

    // Must stay declared before m_registry, whose initializer needs the folder's path; members are
    // also destroyed in reverse, so the folder outlasts the variable that names it.
    TempDir m_temp;
    ScopedEnv m_registry;
};

const std::u16string kClient = u"Software\\Quorvel\\Veyra\\Client";

TEST_F(RegistryKeyTest, SubKeyValueNamesReadAndWriteThatSubKey)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kClient, true));
    const DWORD speed = 40;
    // The part before the last backslash names a sub-key, created on the way, and the rest names
    // the value: here Speed in Joystick.
    ASSERT_TRUE(key.SetValue(u"Joystick\\Speed", &speed, sizeof speed, REG_DWORD));
    const std::u16string name = u"Gate";
    // Sizes are in bytes and include the terminator: "Gate" takes (4 + 1) * 2 = 10.
    ASSERT_TRUE(key.SetValue(u"Devices\\Cam 1\\Name", name.c_str(), DWORD((name.size() + 1) * 2), REG_SZ));

    DWORD read = 0;
    EXPECT_TRUE(key.QueryDWORD(u"Joystick\\Speed", read));
    EXPECT_EQ(read, 40U);
    EXPECT_FALSE(key.QueryDWORD(u"Speed", read)) << "the open key itself has no such value";
    std::u16string text;
    EXPECT_TRUE(key.QueryString(u"Devices\\Cam 1\\Name", text));
    EXPECT_EQ(text, u"Gate");
    EXPECT_FALSE(key.QueryString(u"Nowhere\\Name", text));

    // The sub-key is a real key of the registry.
    CRegKey direct;
    ASSERT_EQ(direct.Open(HKEY_LOCAL_MACHINE, kClient + u"\\Joystick", KEY_READ), ERROR_SUCCESS);
    DWORD viaWrapper = 0;
    EXPECT_EQ(direct.QueryDWORDValue(u"Speed", viaWrapper), ERROR_SUCCESS);
    EXPECT_EQ(viaWrapper, 40U);
}

TEST_F(RegistryKeyTest, ClosedKeyFailsEveryCall)
{
    CRegistryKey key;
    EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, kClient, false)) << "missing and not created";
    DWORD value = 1;
    std::u16string text;
    BYTE buffer[8];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    EXPECT_FALSE(key.QueryDWORD(u"x", value));
    EXPECT_FALSE(key.QueryString(u"x", text));
    EXPECT_FALSE(key.QueryValue(u"x", buffer, sizeof buffer));
    EXPECT_FALSE(key.Query(u"x", buffer, size, type));
    EXPECT_FALSE(key.SetValue(u"x", &value, sizeof value, REG_DWORD));
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kClient, true));
    // After Close even a name with a sub-key fails, as there is no open key to start from.
    key.Close();
    EXPECT_FALSE(key.SetValue(u"Sub\\x", &value, sizeof value, REG_DWORD));
}

TEST_F(RegistryKeyTest, StringsAreBoundedAndDwordsNeedFourBytes)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kClient, true));
    const std::u16string big(999, u'a');   // 2,000 bytes with its terminator
    ASSERT_TRUE(key.SetValue(u"Big", big.c_str(), DWORD((big.size() + 1) * 2), REG_SZ));
    // (511 + 1) * 2 = 1,024 bytes is still read, while the longer string is refused and leaves the
    // caller's text as it was.
    const std::u16string fits(511, u'b');   // 1,024 bytes
    ASSERT_TRUE(key.SetValue(u"Fits", fits.c_str(), DWORD((fits.size() + 1) * 2), REG_SZ));
    std::u16string text = u"kept";
    EXPECT_FALSE(key.QueryString(u"Big", text));
    EXPECT_EQ(text, u"kept");
    EXPECT_TRUE(key.QueryString(u"Fits", text));
    EXPECT_EQ(text, fits);

    // Two bytes are too few for a DWORD, so QueryDWORD must fail and leave the 7 alone.
    const BYTE two[2] = {1, 2};
    ASSERT_TRUE(key.SetValue(u"Short", two, sizeof two, REG_BINARY));
    DWORD value = 7;
    EXPECT_FALSE(key.QueryDWORD(u"Short", value));
    EXPECT_EQ(value, 7U);

    DWORD size = 0;
    DWORD type = 0;
    BYTE buffer[4];
    // The size goes in as the buffer's capacity, 4, and comes back as the bytes stored, 2.
    size = sizeof buffer;
    EXPECT_TRUE(key.Query(u"Short", buffer, size, type));
    EXPECT_EQ(size, 2U);
    EXPECT_EQ(type, REG_BINARY);
}

}   // namespace
