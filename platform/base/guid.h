/*
 * Defines the 128-bit identifier and its IID and CLSID aliases, which are the same type, so the
 * compiler does not tell an interface id from a class id. Equality, ordering and GuidHash let it
 * serve as a key in ordered and hashed containers. Text known at build time goes through MakeGuid,
 * text met at run time through GuidFromString.
 */
#pragma once
// GUIDs: layout, comparison, braced upper-case text form and generation.

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

// The members take 4 + 2 + 2 + 8 = 16 bytes without padding, which the memcmp in operator< relies
// on.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr const GUID& IID_NULL = GUID_NULL;
inline constexpr const GUID& CLSID_NULL = GUID_NULL;

constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Orders by bytes in memory, not by text: on a little-endian machine Data1 = 0x100 sorts before
// Data1 = 1.
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
constexpr bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
constexpr bool IsEqualIID(const GUID& a, const GUID& b) { return a == b; }
constexpr bool IsEqualCLSID(const GUID& a, const GUID& b) { return a == b; }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::string GuidToString(const GUID& g);
std::u16string GuidToString16(const GUID& g);

// Accepts exactly the braced 38-character form, hex digits of either case.
std::optional<GUID> GuidFromString(std::string_view text);
std::optional<GUID> GuidFromString16(std::u16string_view text);

// A random (version 4) GUID from the system's CSPRNG.
GUID NewGuid();

// Parses "{...}" at compile time; a malformed literal fails the build.
consteval GUID MakeGuid(const char (&s)[39])
{
    auto hex = [](char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return unsigned(c - '0');
        if (c >= 'a' && c <= 'f')
            return unsigned(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return unsigned(c - 'A' + 10);
        // A throw cannot be part of a constant expression, so reaching it stops the compilation.
        throw "bad hex digit in GUID literal";
    };
    auto read = [&](int pos, int digits) -> std::uint32_t {
        std::uint32_t v = 0;
        for (int i = 0; i < digits; ++i)
            v = (v << 4) | hex(s[pos + i]);
        return v;
    };
    // The length needs no test: the array bound of 39 admits just 38 characters and the
    // terminating NUL.
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "malformed GUID literal";
    GUID g{read(1, 8), std::uint16_t(read(10, 4)), std::uint16_t(read(15, 4)), {}};
    g.Data4[0] = std::uint8_t(read(20, 2));
    g.Data4[1] = std::uint8_t(read(22, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = std::uint8_t(read(25 + 2 * i, 2));
    return g;
}

// Uses the same fields as operator==, so equal GUIDs hash alike.
struct GuidHash {
    std::size_t operator()(const GUID& g) const noexcept;
};
