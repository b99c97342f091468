/*
 * Registers and unregisters lists of RegEntry values under HKEY_CLASSES_ROOT and reads the outcome
 * back through CRegKey. The fixture points QV_REGISTRY_DIR at a temporary directory of its own for
 * each test, so keys left by one test are not seen by the next. The cases cover replacing and
 * keeping keys, shared root keys, and placeholder expansion with its error handling.
 */
#include "platform/com/comreg.h"

#include <gtest/gtest.h>

#include "platform/base/textconv.h"
#include "platform/com/module.h"
#include "platform/registry/registry.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

// Any failure to open counts as absent, not just a missing key.
bool RegKeyExists(const std::u16string& key)
{
    CRegKey k;
    return k.Open(HKEY_CLASSES_ROOT, key, KEY_READ) == ERROR_SUCCESS;
}

std::u16string Value(const std::u16string& key, const char16_t* name = nullptr)
{
    CRegKey k;
    std::u16string v;
    if (k.Open(HKEY_CLASSES_ROOT, key, KEY_READ) != ERROR_SUCCESS || k.QueryStringValue(name, v) != ERROR_SUCCESS)
        return u"<none>";
    return v;
}

class ComRegTest : public ::testing::Test {
protected:
    // Must stay ahead of m_env, which is initialised from its path. Destruction runs in reverse,
    // so the directory outlasts the setting that names it.
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
};

}   // namespace

TEST_F(ComRegTest, ForceRemoveReplacesTheWholeKey)
{
    CRegKey k;
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, u"Thing\\Stale"), ERROR_SUCCESS);
    k.Close();
    // The child is listed before its replaced parent and must survive the replacement.
    const std::vector<RegEntry> entries = {RegDefault(u"Thing\\Fresh", u"new"), RegDefault(u"Thing", u"T", kRegForceRemove)};
    // Both results hold only if Thing is removed before anything is written; working strictly in
    // list order would delete Thing\Fresh again.
    ASSERT_EQ(RegisterEntries(entries), S_OK);
    EXPECT_FALSE(RegKeyExists(u"Thing\\Stale"));
    EXPECT_EQ(Value(u"Thing\\Fresh"), u"new");
    EXPECT_EQ(Value(u"Thing"), u"T");
}

TEST_F(ComRegTest, NoRemoveKeepsTheKeyButDropsItsListedValue)
{
    const std::vector<RegEntry> entries = {
        RegValue(u"Shared", u"Mine", u"1", kRegNoRemove),
        RegKey(u"Shared\\Own"),
        RegValue(u"Counter", u"Count", u"42"),
    };
    std::vector<RegEntry> withDword = entries;
    // The text "42" is now parsed and stored as a number. The list is copied first because entries
    // is const.
    withDword[2].type = REG_DWORD;
    ASSERT_EQ(RegisterEntries(withDword), S_OK);
    CRegKey k;
    ASSERT_EQ(k.Open(HKEY_CLASSES_ROOT, u"Counter", KEY_READ), ERROR_SUCCESS);
    DWORD count = 0;
    ASSERT_EQ(k.QueryDWORDValue(u"Count", count), ERROR_SUCCESS);
    EXPECT_EQ(count, 42u);
    k.Close();
    // Shared already exists, so Create opens it. The value added next belongs to nobody's list and
    // has to survive unregistration.
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, u"Shared"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetStringValue(u"Theirs", u"x"), ERROR_SUCCESS);
    k.Close();

    // Shared is marked kRegNoRemove and loses only Mine. Shared\Own and Counter carry no such mark
    // and go as whole keys, even though Own lies below a kept one.
    ASSERT_EQ(UnregisterEntries(withDword), S_OK);
    EXPECT_TRUE(RegKeyExists(u"Shared"));
    EXPECT_EQ(Value(u"Shared", u"Mine"), u"<none>");
    EXPECT_EQ(Value(u"Shared", u"Theirs"), u"x");
    EXPECT_FALSE(RegKeyExists(u"Shared\\Own"));
    EXPECT_FALSE(RegKeyExists(u"Counter"));
    EXPECT_EQ(UnregisterEntries(withDword), S_OK) << "absent keys are no failure";
}

TEST_F(ComRegTest, SharedRootsAreNeverRemovedOrReplaced)
{
    CRegKey k;
    // Stands for another component's registration, which would vanish if CLSID were removed or
    // replaced.
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-00000000000A}"), ERROR_SUCCESS);
    k.Close();
    // Listed carelessly, without kRegNoRemove and even with kRegForceRemove.
    const std::vector<RegEntry> entries = {RegKey(u"CLSID", kRegForceRemove), RegKey(u"\\TypeLib\\"),
                                           RegKey(u"interface"), RegKey(u"AppID\\{00000000-0000-0000-0000-00000000000B}")};
    // The roots are also spelled with extra backslashes and in lower case, and must be recognised
    // all the same.
    ASSERT_EQ(RegisterEntries(entries), S_OK);
    EXPECT_TRUE(RegKeyExists(u"CLSID\\{00000000-0000-0000-0000-00000000000A}"));
    ASSERT_EQ(UnregisterEntries(entries), S_OK);
    for (const char16_t* root : {u"CLSID", u"TypeLib", u"Interface", u"AppID"})
        EXPECT_TRUE(RegKeyExists(root)) << N(root);
    EXPECT_TRUE(RegKeyExists(u"CLSID\\{00000000-0000-0000-0000-00000000000A}"));
    // Only the root itself is protected; a listed key below it is removed as usual.
    EXPECT_FALSE(RegKeyExists(u"AppID\\{00000000-0000-0000-0000-00000000000B}"));

    // Without its backslash this path names no key at all.
    EXPECT_EQ(RegisterEntries({RegKey(u"\\")}), E_INVALIDARG);
}

TEST_F(ComRegTest, PlaceholdersAreReplacedAndUnknownOnesRefused)
{
    const RegReplacements repl = {{u"APPID", u"{ABC}"}, {u"NAME", u"Gate"}};
    // Placeholders work in key paths as well as values: P\%NAME% becomes P\Gate, and "100%%"
    // becomes "100%". MODULE is not in repl and is filled in with the current module's path.
    ASSERT_EQ(RegisterEntries({RegValue(u"P\\%NAME%", u"AppID", u"%APPID%"), RegDefault(u"P", u"100%%"),
                               RegDefault(u"P\\Module", u"%MODULE%")},
                              repl),
              S_OK);
    EXPECT_EQ(Value(u"P\\Gate", u"AppID"), u"{ABC}");
    EXPECT_EQ(Value(u"P"), u"100%");
    EXPECT_EQ(Value(u"P\\Module"), Utf8ToUtf16(CurrentModulePath()));
    EXPECT_FALSE(CurrentModulePath().empty());

    // The first entry is good and the second bad. That Q is absent afterwards shows the whole list
    // is checked before the first write.
    EXPECT_EQ(RegisterEntries({RegDefault(u"Q", u"x"), RegDefault(u"Q\\Sub", u"%UNKNOWN%")}), E_INVALIDARG);
    EXPECT_EQ(RegisterEntries({RegDefault(u"Q", u"50%")}), E_INVALIDARG) << "an unclosed placeholder";
    EXPECT_FALSE(RegKeyExists(u"Q")) << "nothing is written when the list is bad";
    RegEntry badDword = RegValue(u"Q", u"n", u"twelve");
    badDword.type = REG_DWORD;
    EXPECT_EQ(RegisterEntries({badDword}), E_INVALIDARG);
}
