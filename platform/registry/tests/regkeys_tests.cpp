/*
 * Exercises the key side of the registry calls: creating, opening, enumerating, deleting and
 * closing. The tests compare exact return codes, which tell a missing key, a refused access, a
 * deleted key and a closed handle apart. The two enumeration helpers turn the content of a key
 * into a vector, so that one comparison checks names, order and count together.
 */
#include "platform/registry/tests/regfixture.h"

namespace {

// Asks for index 0, 1, 2 and so on until the key runs out. Another error is reported and ends the
// loop as well, since an index that keeps failing might never reach the end.
std::vector<std::u16string> EnumKeys(HKEY key)
{
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        // In and out: the capacity in char16_t units goes in, the name length without its
        // terminator comes out. It is set afresh for each index, or a short name would shrink the
        // room for the next one.
        DWORD len = 256;
        const LONG rc = RegEnumKeyEx(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == LONG(ERROR_NO_MORE_ITEMS))
            break;
        EXPECT_EQ(rc, LONG(ERROR_SUCCESS));
        if (rc != LONG(ERROR_SUCCESS))
            break;
        names.emplace_back(name, len);
    }
    return names;
}

// Same walk as EnumKeys, over value names; the null type, data and size pointers ask for the names
// alone.
std::vector<std::u16string> EnumValues(HKEY key)
{
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD len = 256;
        const LONG rc = RegEnumValue(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == LONG(ERROR_NO_MORE_ITEMS))
            break;
        EXPECT_EQ(rc, LONG(ERROR_SUCCESS));
        if (rc != LONG(ERROR_SUCCESS))
            break;
        names.emplace_back(name, len);
    }
    return names;
}

}   // namespace

TEST_F(RegistryTest, PathsAreCaseInsensitiveAndKeepFirstSpelling)
{
    DWORD disposition = 0;
    Create(u"Software\\Quorvel\\Ärger\\Привет", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // Case folding has to reach beyond ASCII here: Ä matches ä, and П matches п.
    Create(u"SOFTWARE\\quorvel\\äRGER\\пРИВЕТ", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Software and Quorvel exist and New does not, yet the result is "created": the disposition
    // speaks for the last part of the path.
    HKEY key = Create(u"software\\QUORVEL\\New", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(SetDword(key, u"v", 7), LONG(ERROR_SUCCESS));

    // Leading, doubled and trailing backslashes are tolerated.
    HKEY same = Open(u"\\sOfTwArE\\\\Quorvel\\NEW\\");
    DWORD v = 0;
    EXPECT_EQ(GetDword(same, u"v", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 7u);

    // Several spellings of Software were used by now, and one key with the first spelling is what
    // remains.
    EXPECT_EQ(EnumKeys(HKEY_CURRENT_USER), std::vector<std::u16string>{u"Software"});
    HKEY quorvel = Open(u"software\\quorvel");
    // Sorted by folded code units, so "New" comes before "Ärger".
    EXPECT_EQ(EnumKeys(quorvel), (std::vector<std::u16string>{u"New", u"Ärger"}));
    EXPECT_EQ(EnumKeys(Open(u"Software\\Quorvel\\ÄRGER")), std::vector<std::u16string>{u"Привет"});

    // Starts non-null so that the check below proves that a failed open writes null to the handle.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Nothing", 0, KEY_READ, &missing), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(missing, nullptr);
}

TEST_F(RegistryTest, RootsAreSeparate)
{
    HKEY classes = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, u"CLSID\\{x}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes,
                             nullptr),
              LONG(ERROR_SUCCESS));
    m_keys.push_back(classes);
    HKEY probe = nullptr;
    // The key just made must be missing under the two other roots; a root that shared its file
    // with HKEY_CLASSES_ROOT would find it.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"CLSID", 0, KEY_READ, &probe), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"CLSID", 0, KEY_READ, &probe), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"clsid\\{X}", 0, KEY_READ, &probe), LONG(ERROR_SUCCESS));
    m_keys.push_back(probe);
    EXPECT_NE(RegRootFilePath(RegRootId::Classes), RegRootFilePath(RegRootId::LocalMachine));
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), LONG(ERROR_SUCCESS));   // closing a root does nothing
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &probe), LONG(ERROR_SUCCESS));
    m_keys.push_back(probe);
}

TEST_F(RegistryTest, DefaultFoldersWithoutOverride)
{
    // Takes away the override set by the fixture, so that the folders follow the two variables
    // below.
    ScopedEnv noOverride("QV_REGISTRY_DIR", std::nullopt);
    ScopedEnv common("QV_COMMON_APPDATA", m_dir.File("common"));
    ScopedEnv user("QV_APPDATA", m_dir.File("user"));
    HKEY machineKey = nullptr;
    HKEY userKey = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machineKey,
                             nullptr),
              LONG(ERROR_SUCCESS));
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &userKey,
                             nullptr),
              LONG(ERROR_SUCCESS));
    m_keys.push_back(machineKey);
    m_keys.push_back(userKey);
    // With a start position of 0, rfind can match at the very beginning and nowhere else, so 0
    // means that the path starts with this folder.
    EXPECT_EQ(RegRootFilePath(RegRootId::LocalMachine).rfind(m_dir.File("common/Quorvel/registry/"), 0), 0u);
    EXPECT_EQ(RegRootFilePath(RegRootId::CurrentUser).rfind(m_dir.File("user/Quorvel/registry/"), 0), 0u);
    // Both keys are still open, so their creation must have reached the files without waiting for
    // a close.
    EXPECT_FALSE(ReadText(RegRootFilePath(RegRootId::LocalMachine)).empty());
    EXPECT_FALSE(ReadText(RegRootFilePath(RegRootId::CurrentUser)).empty());
}

TEST_F(RegistryTest, EnumerationByIndex)
{
    HKEY key = Create(u"Software\\Enum");
    for (const char16_t* sub : {u"beta", u"Alpha", u"gamma", u"ALPHA2"})
        Create((std::u16string(u"Software\\Enum\\") + sub).c_str());
    for (const char16_t* name : {u"z", u"a", u"m"})
        ASSERT_EQ(SetDword(key, name, 1), LONG(ERROR_SUCCESS));

    // Keys come sorted by folded name, where "alpha" is a prefix of "alpha2" and so goes first;
    // values keep the order in which they were set.
    EXPECT_EQ(EnumKeys(key), (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma"}));
    EXPECT_EQ(EnumValues(key), (std::vector<std::u16string>{u"z", u"a", u"m"}));

    // A name buffer too small for the name and its terminator.
    char16_t name[5];
    // "Alpha" has 5 units and needs 6 with its terminator, so a capacity of 5 fails and len is
    // left as it was.
    DWORD len = 5;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_MORE_DATA));
    EXPECT_EQ(len, 5u);
    len = 6;
    char16_t name6[6];
    FILETIME written{};
    // Filled in advance so that the checks can see an empty class string being written: length 0
    // and a terminator at the front.
    char16_t cls[4] = u"xyz";
    DWORD clsLen = 4;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name6, &len, nullptr, cls, &clsLen, &written), LONG(ERROR_SUCCESS));
    EXPECT_EQ(std::u16string(name6), u"Alpha");
    EXPECT_EQ(clsLen, 0u);
    EXPECT_EQ(cls[0], u'\0');
    EXPECT_NE(written.dwHighDateTime, 0u);

    // Value data through enumeration, with the short-buffer sizing.
    BYTE data[4];
    // Index 1 is the value "a", a DWORD. Two bytes are too few for it, and size comes back as the
    // 4 that are needed.
    DWORD size = 2;
    DWORD type = 0;
    len = 5;
    EXPECT_EQ(RegEnumValue(key, 1, name, &len, nullptr, &type, data, &size), LONG(ERROR_MORE_DATA));
    EXPECT_EQ(size, 4u);
    size = 4;
    // The name length is in and out, so it gets its full capacity back before the next call.
    len = 5;
    EXPECT_EQ(RegEnumValue(key, 1, name, &len, nullptr, &type, data, &size), LONG(ERROR_SUCCESS));
    EXPECT_EQ(std::u16string(name), u"a");
    EXPECT_EQ(type, REG_DWORD);
    // Three values have the indices 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(RegEnumValue(key, 3, name, &len, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_NO_MORE_ITEMS));
}

TEST_F(RegistryTest, DeleteKeyOnlyWithoutSubkeysDeleteTreeRecursively)
{
    HKEY top = Create(u"Software\\Tree");
    Create(u"Software\\Tree\\A\\A1\\A2");
    Create(u"Software\\Tree\\B");
    ASSERT_EQ(SetDword(Create(u"Software\\Tree\\A\\A1"), u"v", 1), LONG(ERROR_SUCCESS));

    // A still holds A1, so the plain delete refuses it. B has nothing below it and goes at the
    // first call, whatever the case of the name.
    EXPECT_EQ(RegDeleteKey(top, u"A"), LONG(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteKey(top, u"b"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteKey(top, u"B"), LONG(ERROR_FILE_NOT_FOUND));
    // A path of several levels deletes its last key alone; A and A1 stay behind for the tree
    // delete.
    EXPECT_EQ(RegDeleteKey(top, u"a\\a1\\a2"), LONG(ERROR_SUCCESS));

    EXPECT_EQ(RegDeleteTree(top, u"A"), LONG(ERROR_SUCCESS));
    EXPECT_TRUE(EnumKeys(top).empty());
    EXPECT_EQ(RegDeleteTree(top, u"A"), LONG(ERROR_FILE_NOT_FOUND));

    // Without a subkey, everything below the key goes and the key stays.
    Create(u"Software\\Tree\\C\\C1");
    // Gives the key a value besides its subkey, because the null form has to clear both.
    ASSERT_EQ(SetDword(top, u"w", 2), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteTree(top, nullptr), LONG(ERROR_SUCCESS));
    EXPECT_TRUE(EnumKeys(top).empty());
    EXPECT_TRUE(EnumValues(top).empty());
    // The write shows that the handle still refers to a live key after its content is gone.
    EXPECT_EQ(SetDword(top, u"x", 3), LONG(ERROR_SUCCESS));

    // A handle may delete its own key; a root may not be deleted.
    HKEY self = Create(u"Software\\Tree\\Self");
    // The handle stays in m_keys and is closed by TearDown, which works for a deleted key too.
    EXPECT_EQ(RegDeleteKey(self, nullptr), LONG(ERROR_SUCCESS));
    EXPECT_EQ(EnumKeys(top).size(), 0u);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, nullptr), LONG(ERROR_ACCESS_DENIED));
}

TEST_F(RegistryTest, ReadOnlyHandleRefusesWrites)
{
    Create(u"Software\\RO\\Child");
    ASSERT_EQ(SetDword(Create(u"Software\\RO"), u"v", 1), LONG(ERROR_SUCCESS));
    HKEY ro = Open(u"Software\\RO", KEY_READ);
    DWORD one = 1;
    HKEY created = nullptr;
    // The calls run while the array is being filled, in the order written; the loop afterwards
    // just compares the codes.
    const struct { const char* what; LONG rc; } cases[] = {
        {"set value", RegSetValueEx(ro, u"w", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4)},
        {"delete value", RegDeleteValue(ro, u"v")},
        {"create subkey", RegCreateKeyEx(ro, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr)},
        {"delete key", RegDeleteKey(ro, u"Child")},
        {"delete tree", RegDeleteTree(ro, nullptr)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rc, LONG(ERROR_ACCESS_DENIED)) << c.what;
    EXPECT_EQ(created, nullptr);

    // Reading works, and an existing subkey opens through create.
    DWORD v = 0;
    EXPECT_EQ(GetDword(ro, u"v", v), LONG(ERROR_SUCCESS));
    // Create on an existing subkey amounts to an open, so a read-only parent does not block it.
    EXPECT_EQ(RegCreateKeyEx(ro, u"child", 0, nullptr, 0, KEY_READ, nullptr, &created, nullptr), LONG(ERROR_SUCCESS));
    m_keys.push_back(created);
    // Child is still there and New did not appear, so the refused calls left the subkeys as they
    // were.
    EXPECT_EQ(EnumKeys(Open(u"Software\\RO")), std::vector<std::u16string>{u"Child"});
}

TEST_F(RegistryTest, HandleOfDeletedKeyReportsKeyDeleted)
{
    HKEY key = Create(u"Software\\Gone\\Key");
    ASSERT_EQ(SetDword(key, u"v", 1), LONG(ERROR_SUCCESS));
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"Software\\Gone"), LONG(ERROR_SUCCESS));

    DWORD v = 0;
    // This check runs while the path is absent, the table below after it exists again; the old
    // handle must fail in both states.
    EXPECT_EQ(GetDword(key, u"v", v), LONG(ERROR_KEY_DELETED));
    // A new key of the same path is not the one the handle opened.
    HKEY again = Create(u"Software\\Gone\\Key");
    ASSERT_EQ(SetDword(again, u"v", 2), LONG(ERROR_SUCCESS));
    HKEY sub = nullptr;
    char16_t name[8];
    DWORD len = 8;
    const struct { const char* what; LONG rc; } cases[] = {
        {"query", GetDword(key, u"v", v)},
        {"set", SetDword(key, u"v", 3)},
        {"delete value", RegDeleteValue(key, u"v")},
        {"open below", RegOpenKeyEx(key, u"", 0, KEY_READ, &sub)},
        {"create below", RegCreateKeyEx(key, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr)},
        {"enumerate", RegEnumValue(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr)},
        {"delete tree", RegDeleteTree(key, nullptr)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rc, LONG(ERROR_KEY_DELETED)) << c.what;
    // The refused write of 3 through the old handle must not have landed in the new key, which
    // still holds 2.
    EXPECT_EQ(GetDword(again, u"v", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 2u);
    // A handle to a deleted key still closes with success. It is then taken out of m_keys so that
    // TearDown does not close it a second time.
    EXPECT_EQ(RegCloseKey(key), LONG(ERROR_SUCCESS));
    m_keys.erase(std::find(m_keys.begin(), m_keys.end(), key));
}

TEST_F(RegistryTest, ClosedHandleIsInvalid)
{
    // Opened by a direct call and not through Create, which would list the handle for TearDown
    // although the test closes it itself.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegCloseKey(key), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegCloseKey(key), LONG(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetDword(key, u"v", 1), LONG(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(nullptr), LONG(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, nullptr), LONG(ERROR_INVALID_PARAMETER));
}
