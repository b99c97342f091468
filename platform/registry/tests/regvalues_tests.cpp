/*
 * Checks what happens to value data on its way into the registry and back: types and bytes
 * survive, strings and lists are brought into terminated form, queries report the size they need,
 * and bad arguments get distinct codes. EveryType supplies the table for the round trip, with
 * Bytes and Scalar building the raw data. Names are covered last, with the same folding rules that
 * keys follow.
 */
#include <cstring>

#include "platform/registry/regdata.h"
#include "platform/registry/tests/regfixture.h"

namespace {

// Takes ints so that the lists can be written with plain literals such as 0xFF.
std::vector<BYTE> Bytes(std::initializer_list<int> list)
{
    std::vector<BYTE> out;
    for (int b : list)
        out.push_back(BYTE(b));
    return out;
}

// Copies the object as it lies in memory, so the bytes come in the machine's own order, just as
// SetDword passes them.
template <class T>
std::vector<BYTE> Scalar(T v)
{
    std::vector<BYTE> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

struct ValueCase {
    const char16_t* name;
    DWORD type;
    // Compared byte for byte after reading, so strings and lists have to be given in their stored,
    // terminated form.
    std::vector<BYTE> data;
};

// Leans on awkward input: an empty name for the default value, quotes, newlines and control
// characters, an emoji that takes two UTF-16 units, empty data, and a type given as the bare
// number 5 that has to come back unchanged.
std::vector<ValueCase> EveryType()
{
    // 0xD800 is a high surrogate with no low one after it. That is not valid UTF-16, so a strict
    // conversion to UTF-8 could lose it, and the test demands the same unit back.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b', 0};
    return {
        {u"", REG_SZ, StringData(u"default")},
        {u"Text", REG_SZ, StringData(u"Gate 2")},
        {u"Empty", REG_SZ, StringData(u"")},
        {u"Escapes", REG_SZ, StringData(u"quote\" back\\slash\nline\ttab\x01 end")},
        {u"Unicode", REG_SZ, StringData(u"Ärger Привет ქართ 😀")},
        {u"Lone surrogate", REG_SZ, StringData(lone)},
        {u"Path", REG_EXPAND_SZ, StringData(u"%HOME%\\bin")},
        {u"List", REG_MULTI_SZ, MultiStringData({u"cam 1", u"cam \"2\"", u"Ω"})},
        {u"EmptyList", REG_MULTI_SZ, MultiStringData({})},
        {u"Number", REG_DWORD, Scalar<DWORD>(0x409)},
        {u"Max", REG_DWORD, Scalar<DWORD>(0xFFFFFFFFu)},
        {u"Big", REG_QWORD, Scalar<ULONGLONG>(0x0123456789ABCDEFull)},
        {u"Blob", REG_BINARY, Bytes({0x00, 0xFF, 0x7F, 0x0A, 0x00})},
        {u"EmptyBlob", REG_BINARY, {}},
        {u"None", REG_NONE, Bytes({1, 2})},
        {u"BigEndian", 5, Bytes({0, 0, 4, 9})},
    };
}

}   // namespace

TEST_F(RegistryTest, EveryValueTypeRoundTrips)
{
    const auto cases = EveryType();
    HKEY key = Create(u"Software\\Quorvel\\Values");
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueEx(key, c.name, 0, c.type, c.data.data(), DWORD(c.data.size())), LONG(ERROR_SUCCESS))
            << N(c.name);

    // A new handle reads the file again.
    HKEY reader = Open(u"Software\\Quorvel\\Values");
    for (const auto& c : cases) {
        DWORD type = 0;
        DWORD size = 0;
        // A null buffer asks for type and size; the second query then fills a buffer of just that
        // size.
        ASSERT_EQ(RegQueryValueEx(reader, c.name, nullptr, &type, nullptr, &size), LONG(ERROR_SUCCESS)) << N(c.name);
        EXPECT_EQ(type, c.type) << N(c.name);
        // For EmptyBlob the size is 0 and data() may be null, which turns the next call into a
        // size query that must succeed as well.
        std::vector<BYTE> data(size);
        ASSERT_EQ(RegQueryValueEx(reader, c.name, nullptr, &type, data.data(), &size), LONG(ERROR_SUCCESS));
        EXPECT_EQ(data, c.data) << N(c.name);
    }
    // A null name is the default value too.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(reader, nullptr, nullptr, nullptr, nullptr, &size), LONG(ERROR_SUCCESS));
    EXPECT_EQ(size, StringData(u"default").size());
}

TEST_F(RegistryTest, StringsAreStoredTerminated)
{
    HKEY key = Create(u"Software\\Strings");
    const std::u16string text = u"abc";
    // Without terminator, with an odd trailing byte, and with text after an embedded NUL.
    ASSERT_EQ(RegSetValueEx(key, u"a", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), 6), LONG(ERROR_SUCCESS));
    // 7 bytes take in half of the terminator. The odd byte is dropped and a whole terminator
    // stored.
    ASSERT_EQ(RegSetValueEx(key, u"b", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"abc"), 7), LONG(ERROR_SUCCESS));
    // 16 bytes are 8 units: abc, NUL, def, NUL. The text ends at the first NUL, so def is not
    // kept.
    ASSERT_EQ(RegSetValueEx(key, u"c", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(u"abc\0def"), 16),
              LONG(ERROR_SUCCESS));
    // A list without its end marker, and with a string after the end marker.
    ASSERT_EQ(RegSetValueEx(key, u"d", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(u"x\0yz"), 8),
              LONG(ERROR_SUCCESS));
    // 12 bytes are x, NUL, NUL, y, z, NUL. The empty string after x ends the list, so yz is
    // dropped.
    ASSERT_EQ(RegSetValueEx(key, u"e", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(u"x\0\0yz"), 12),
              LONG(ERROR_SUCCESS));
    // Null data is accepted together with size 0 and stored as an empty string.
    ASSERT_EQ(RegSetValueEx(key, u"f", 0, REG_SZ, nullptr, 0), LONG(ERROR_SUCCESS));
    const struct { const char16_t* name; std::vector<BYTE> data; } cases[] = {
        {u"a", StringData(u"abc")},
        {u"b", StringData(u"abc")},
        {u"c", StringData(u"abc")},
        {u"d", MultiStringData({u"x", u"yz"})},
        {u"e", MultiStringData({u"x"})},
        {u"f", StringData(u"")},
    };
    for (const auto& c : cases) {
        BYTE buffer[64];
        DWORD size = sizeof buffer;
        ASSERT_EQ(RegQueryValueEx(key, c.name, nullptr, nullptr, buffer, &size), LONG(ERROR_SUCCESS)) << N(c.name);
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), c.data) << N(c.name);
    }
}

TEST_F(RegistryTest, QuerySizesAndMoreData)
{
    HKEY key = Create(u"Software\\Sizes");
    const std::vector<BYTE> data = StringData(u"twelve chars");
    ASSERT_EQ(RegSetValueEx(key, u"v", 0, REG_SZ, data.data(), DWORD(data.size())), LONG(ERROR_SUCCESS));
    const DWORD needed = DWORD(data.size());

    DWORD size = 0;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, &type, nullptr, &size), LONG(ERROR_SUCCESS));
    EXPECT_EQ(size, needed);

    // The filler 0xEE differs from 0x74, the low byte of "t", so buffer[0] tells whether the short
    // call wrote something.
    std::vector<BYTE> buffer(needed + 4, 0xEE);
    // One byte short: the call fails but still reports type and full size, so a caller can
    // allocate and ask again.
    size = needed - 1;
    type = 0;
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, &type, buffer.data(), &size), LONG(ERROR_MORE_DATA));
    EXPECT_EQ(size, needed);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(buffer[0], 0xEE);   // nothing written on a short buffer

    // With 4 bytes to spare, size comes back as the length of the data and not of the buffer.
    size = needed + 4;
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, nullptr, buffer.data(), &size), LONG(ERROR_SUCCESS));
    EXPECT_EQ(size, needed);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + needed), data);

    // Only the presence is asked.
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, nullptr, nullptr, nullptr), LONG(ERROR_SUCCESS));
}

TEST_F(RegistryTest, BadValueCallsAreRefused)
{
    HKEY key = Create(u"Software\\Bad");
    const BYTE three[3] = {1, 2, 3};
    const BYTE nine[9] = {};
    BYTE out[4];
    const std::u16string longName(16384, u'n');
    // The calls run in order while the table is built. The sets are all refused, so the key stays
    // empty for the lookups after them. There is no value x, yet data without size gives
    // ERROR_INVALID_PARAMETER and not ERROR_FILE_NOT_FOUND: the arguments count before the name
    // does.
    const struct { const char* what; LONG rc; LONG expected; } cases[] = {
        {"dword of 3 bytes", RegSetValueEx(key, u"d", 0, REG_DWORD, three, 3), LONG(ERROR_INVALID_PARAMETER)},
        {"qword of 9 bytes", RegSetValueEx(key, u"q", 0, REG_QWORD, nine, 9), LONG(ERROR_INVALID_PARAMETER)},
        {"size without data", RegSetValueEx(key, u"b", 0, REG_BINARY, nullptr, 4), LONG(ERROR_INVALID_PARAMETER)},
        {"value name too long", RegSetValueEx(key, longName.c_str(), 0, REG_BINARY, three, 3),
         LONG(ERROR_INVALID_PARAMETER)},
        {"data without size", RegQueryValueEx(key, u"x", nullptr, nullptr, out, nullptr),
         LONG(ERROR_INVALID_PARAMETER)},
        {"missing value", RegQueryValueEx(key, u"missing", nullptr, nullptr, nullptr, nullptr),
         LONG(ERROR_FILE_NOT_FOUND)},
        {"missing default value", RegQueryValueEx(key, nullptr, nullptr, nullptr, nullptr, nullptr),
         LONG(ERROR_FILE_NOT_FOUND)},
        {"delete missing value", RegDeleteValue(key, u"missing"), LONG(ERROR_FILE_NOT_FOUND)},
        {"null handle", RegQueryValueEx(nullptr, u"x", nullptr, nullptr, nullptr, nullptr),
         LONG(ERROR_INVALID_HANDLE)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rc, c.expected) << c.what;
}

TEST_F(RegistryTest, ValueNamesAreCaseInsensitiveAndKeepFirstSpelling)
{
    HKEY key = Create(u"Software\\Names");
    ASSERT_EQ(SetDword(key, u"Lang", 1), LONG(ERROR_SUCCESS));
    // The same name under folding, so the data becomes 2 while the entry keeps the spelling Lang,
    // as the enumeration below shows.
    ASSERT_EQ(SetDword(key, u"LANG", 2), LONG(ERROR_SUCCESS));
    ASSERT_EQ(SetDword(key, u"Ärger", 3), LONG(ERROR_SUCCESS));
    DWORD v = 0;
    EXPECT_EQ(GetDword(key, u"lang", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(GetDword(key, u"äRGER", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 3u);

    char16_t name[16];
    DWORD nameLen = 16;
    ASSERT_EQ(RegEnumValue(key, 0, name, &nameLen, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_SUCCESS));
    EXPECT_EQ(std::u16string(name, nameLen), u"Lang");

    // A third spelling removes the one entry, and no second one is left to answer the query that
    // follows.
    EXPECT_EQ(RegDeleteValue(key, u"LaNg"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(GetDword(key, u"Lang", v), LONG(ERROR_FILE_NOT_FOUND));
}
