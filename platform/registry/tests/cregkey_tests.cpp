/*
 * Exercises CRegKey against the fixture's registry. The first test writes values of each type
 * through one object and reads them through a second, read-only one, so results have to travel
 * through the store and not through the object. The second follows a handle through reopening,
 * moving, deletion of its key and closing.
 */
#include "platform/registry/tests/regfixture.h"

TEST_F(RegistryTest, CRegKeyTypedValues)
{
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, u"Software\\Quorvel\\Veyra\\Server\\DlgPos\\Options"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(key.SetStringValue(u"Name", u"Gate 2"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(key.SetStringValue(u"Path", u"%HOME%", REG_EXPAND_SZ), LONG(ERROR_SUCCESS));
    EXPECT_EQ(key.SetStringValue(u"Empty", u""), LONG(ERROR_SUCCESS));
    // A string setter accepts string types only; the refused value must also be absent from the
    // names listed further down.
    EXPECT_EQ(key.SetStringValue(u"Bad", u"x", REG_BINARY), LONG(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(key.SetDWORDValue(u"x", 120), LONG(ERROR_SUCCESS));
    const BYTE blob[] = {1, 2, 0, 3};
    EXPECT_EQ(key.SetBinaryValue(u"Blob", blob, sizeof blob), LONG(ERROR_SUCCESS));
    // An empty string ends a multi-string list, so the one in the middle cannot survive: three
    // strings go in and two come back.
    EXPECT_EQ(key.SetMultiStringValue(u"List", {u"a", u"", u"b c"}), LONG(ERROR_SUCCESS));
    EXPECT_EQ(key.SetMultiStringValue(u"NoList", {}), LONG(ERROR_SUCCESS));

    CRegKey reader;
    // The path is spelled in lower case to show that opening ignores case.
    ASSERT_EQ(reader.Open(HKEY_CURRENT_USER, u"software\\quorvel\\veyra\\server\\dlgpos\\options", KEY_READ),
              LONG(ERROR_SUCCESS));
    std::u16string s;
    EXPECT_EQ(reader.QueryStringValue(u"name", s), LONG(ERROR_SUCCESS));
    EXPECT_EQ(s, u"Gate 2");
    EXPECT_EQ(reader.QueryStringValue(u"Path", s), LONG(ERROR_SUCCESS));
    EXPECT_EQ(s, u"%HOME%");
    EXPECT_EQ(reader.QueryStringValue(u"Empty", s), LONG(ERROR_SUCCESS));
    EXPECT_EQ(s, u"");
    DWORD d = 0;
    EXPECT_EQ(reader.QueryDWORDValue(u"X", d), LONG(ERROR_SUCCESS));
    EXPECT_EQ(d, 120u);
    std::vector<BYTE> b;
    EXPECT_EQ(reader.QueryBinaryValue(u"Blob", b), LONG(ERROR_SUCCESS));
    EXPECT_EQ(b, std::vector<BYTE>(blob, blob + sizeof blob));
    std::vector<std::u16string> list;
    EXPECT_EQ(reader.QueryMultiStringValue(u"List", list), LONG(ERROR_SUCCESS));
    EXPECT_EQ(list, (std::vector<std::u16string>{u"a", u"b c"}));
    EXPECT_EQ(reader.QueryMultiStringValue(u"NoList", list), LONG(ERROR_SUCCESS));
    EXPECT_TRUE(list.empty());

    // A value of another type is not read as this one.
    EXPECT_EQ(reader.QueryDWORDValue(u"Name", d), LONG(ERROR_INVALID_DATA));
    EXPECT_EQ(reader.QueryStringValue(u"x", s), LONG(ERROR_INVALID_DATA));
    EXPECT_EQ(reader.QueryBinaryValue(u"List", b), LONG(ERROR_INVALID_DATA));
    EXPECT_EQ(reader.QueryMultiStringValue(u"Name", list), LONG(ERROR_INVALID_DATA));
    EXPECT_EQ(reader.QueryStringValue(u"missing", s), LONG(ERROR_FILE_NOT_FOUND));
    // The key was opened with KEY_READ, so writing through it is refused even though the value
    // exists.
    EXPECT_EQ(reader.SetDWORDValue(u"x", 1), LONG(ERROR_ACCESS_DENIED));

    // Names come back in the order they were first set and with that spelling, although "x" was
    // also queried as "X".
    EXPECT_EQ(reader.ValueNames(),
              (std::vector<std::u16string>{u"Name", u"Path", u"Empty", u"x", u"Blob", u"List", u"NoList"}));
    EXPECT_EQ(key.DeleteValue(u"NAME"), LONG(ERROR_SUCCESS));
    // The deletion was made through the other handle and is visible here at once.
    EXPECT_EQ(reader.QueryStringValue(u"Name", s), LONG(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, CRegKeySubkeysAndOwnership)
{
    CRegKey top;
    ASSERT_EQ(top.Create(HKEY_CURRENT_USER, u"Software\\Own"), LONG(ERROR_SUCCESS));
    CRegKey child;
    ASSERT_EQ(child.Create(top, u"B\\Deep"), LONG(ERROR_SUCCESS));
    ASSERT_EQ(child.Create(top, u"A"), LONG(ERROR_SUCCESS));   // closes the first handle
    // Subkeys are listed by folded name, not in order of creation.
    EXPECT_EQ(top.SubKeyNames(), (std::vector<std::u16string>{u"A", u"B"}));

    // A failed open keeps the handle it had.
    const HKEY before = child.Handle();
    EXPECT_EQ(child.Open(top, u"Missing"), LONG(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(child.Handle(), before);

    CRegKey moved(std::move(child));
    // The moved-from object must give up its handle, or both objects would close it.
    EXPECT_EQ(child.Handle(), nullptr);
    EXPECT_EQ(moved.Handle(), before);
    CRegKey assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.SetDWORDValue(u"v", 1), LONG(ERROR_SUCCESS));

    // B still contains Deep, and DeleteSubKey refuses a key with subkeys; RecurseDeleteKey takes
    // the whole branch.
    EXPECT_EQ(top.DeleteSubKey(u"B"), LONG(ERROR_ACCESS_DENIED));
    EXPECT_EQ(top.RecurseDeleteKey(u"B"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(top.DeleteSubKey(u"a"), LONG(ERROR_SUCCESS));
    EXPECT_TRUE(top.SubKeyNames().empty());
    EXPECT_TRUE(assigned.ValueNames().empty());   // its key is gone
    // The handle itself is still open, so the error tells of a deleted key rather than of a bad
    // handle.
    EXPECT_EQ(assigned.SetDWORDValue(u"v", 1), LONG(ERROR_KEY_DELETED));
    EXPECT_EQ(assigned.Close(), LONG(ERROR_SUCCESS));
    // Closing an object that holds no handle succeeds, so Close may be repeated.
    EXPECT_EQ(assigned.Close(), LONG(ERROR_SUCCESS));
}
