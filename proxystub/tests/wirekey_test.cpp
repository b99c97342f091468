/*
 * Checks that ReadWireKey falls back to a default, accepts a 16-byte binary registry value, and
 * refuses a wrong length or type. The fixture's environment override must be in place before the
 * first read, which relies on finding no setting; later steps overwrite one value through Set.
 */
#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "proxystub/cipherwire.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace qvrps_wirekey {

class WireKeySetting : public ::testing::Test {
protected:
    // An ASSERT failing here leaves only Set, not the calling test.
    void Set(DWORD type, std::vector<BYTE> value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Marnholt", 0, nullptr, 0, KEY_WRITE, nullptr,
                                 &key, nullptr),
                  LONG(ERROR_SUCCESS));
        ASSERT_EQ(RegSetValueEx(key, kWireKeyValueName, 0, type, value.data(), DWORD(value.size())),
                  LONG(ERROR_SUCCESS));
        RegCloseKey(key);
    }
    TempDir m_dir;
    // Declared after m_dir because its initialiser uses that path; it is also destroyed first.
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
};

TEST_F(WireKeySetting, DefaultSettingAndRefusedValues)
{
    std::array<BYTE, 16> fallback{}, key{};
    ASSERT_EQ(ReadWireKey(fallback), S_OK);   // no setting: the built-in default
    // key still holds its initial zeros, so this shows that fallback was filled.
    EXPECT_NE(fallback, key);

    std::vector<BYTE> own(16);
    // Gives 1, 8, 15 up to 106, all distinct, so misplaced bytes would show.
    for (int i = 0; i < 16; ++i)
        own[i] = BYTE(i * 7 + 1);
    Set(REG_BINARY, own);
    ASSERT_EQ(ReadWireKey(key), S_OK);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), own.begin()));

    // The text case has the right length, so only its type can cause refusal.
    const struct { const char* what; DWORD type; std::vector<BYTE> value; } bad[] = {
        {"15 bytes", REG_BINARY, std::vector<BYTE>(15, 1)},
        {"17 bytes", REG_BINARY, std::vector<BYTE>(17, 1)},
        {"text", REG_SZ, std::vector<BYTE>(16, 'a')},
    };
    // On the first pass key still holds the accepted bytes, so the zero check proves they were
    // cleared.
    for (const auto& c : bad) {
        Set(c.type, c.value);
        EXPECT_EQ(ReadWireKey(key), kWireKeyInvalid) << c.what;
        EXPECT_EQ(key, (std::array<BYTE, 16>{})) << c.what;   // nothing of a refused value is kept
    }
}

}   // namespace qvrps_wirekey
