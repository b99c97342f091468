#pragma once
// The two enciphered wire types of the proxy/stub library qvrps.
//
// CipheredString (memory: a wide string pointer): aligned to 4, a 4-byte length L (twice the
// characters plus terminator, rounded up to 16, at least 16), then L bytes: the UTF-16LE
// text, its terminator and zero bytes, RC4-enciphered from the start of the keystream.
// CipheredId (memory: an 8-byte value): aligned to 4, the length 16, then the 8 value bytes
// and 8 zero bytes, enciphered the same way. A reader takes the stored length, so the next
// value starts 4 + length bytes after the length field.
//
// Every value runs a fresh key schedule, so equal values give equal bytes: the cipher hides
// nothing from anyone who knows one plaintext or the key. It is kept because both ends of
// every call speak it; it is not a protection.
//
// The key is the machine-wide setting HKEY_LOCAL_MACHINE\SOFTWARE\Quorvel\Marnholt,
// REG_BINARY value ProxyStubWireKey of 16 bytes, read once per process; without it the
// built-in default is used. A value of another type or length fails every ciphered value
// with kWireKeyInvalid (and one trace line naming the setting; the key is never traced).

#include <array>

#include "platform/com/wirecodec.h"

inline constexpr char16_t kWireKeyValueName[] = u"ProxyStubWireKey";
inline constexpr HRESULT kWireKeyInvalid = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Reads the setting afresh (S_OK with the value or the default).
[[nodiscard]] HRESULT ReadWireKey(std::array<BYTE, 16>& key) noexcept;

ULONG CipheredString_UserSize(ULONG start, LPCOLESTR text);
// RPC_X_NULL_REF_POINTER for a null string.
HRESULT CipheredString_UserMarshal(WireWriter& w, LPCOLESTR text);
// RPC_X_BAD_STUB_DATA for an odd or zero length, a length past the end, or no terminator;
// E_OUTOFMEMORY when the string cannot be allocated. *text is null on failure.
HRESULT CipheredString_UserUnmarshal(WireReader& r, LPOLESTR* text);
void CipheredString_UserFree(LPOLESTR* text);

ULONG CipheredId_UserSize(ULONG start);
HRESULT CipheredId_UserMarshal(WireWriter& w, ULONGLONG value);
// RPC_X_BAD_STUB_DATA for a length below 8 or past the end.
HRESULT CipheredId_UserUnmarshal(WireReader& r, ULONGLONG* value);
inline void CipheredId_UserFree(ULONGLONG*) {}
