#pragma once
// The credential blob: the fixed 128-byte record in which a user of the host video system
// hands his user name and password to its servers. The client program and the component
// mhcsh build it with this one routine, so both give the same bytes.
//
// Layout (byte offsets):
//   0..1    signature 'A' 'I'
//   2       version 1
//   3..7    zero
//   8..67   user-name field, enciphered
//   68..127 password field, enciphered
// Each field holds the text in UTF-16LE with its 2-byte terminator, then filler to the end of
// the field. Filler byte k (k = 0, 1, ...) of either field is a copy of blob byte k at the
// moment it is written: the header first, then bytes of the user-name field as already
// enciphered, which for the user-name field's own filler includes its earlier filler bytes.
// Bytes 8..127 are enciphered with RC4 under the key of credentialkey.h: one key schedule
// per blob, one keystream over the bytes in ascending order.
//
// A text is counted in UTF-16 code units (a character outside the basic plane counts two),
// at most kCredentialMaxUnits; a null text is the empty text.
//
// The blob is a replayable password equivalent: the key is shared and there is no nonce.
// Callers never trace or show it and clear every copy after use (SecureZeroMemory).
// Any thread may call.

#include <cstddef>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

class CredentialBlobKey;

inline constexpr DWORD kCredentialBlobSize = 128;
inline constexpr std::size_t kCredentialHeaderSize = 8;
inline constexpr std::size_t kCredentialFieldSize = 60;
inline constexpr std::size_t kCredentialNameOffset = 8;
inline constexpr std::size_t kCredentialPasswordOffset = 68;
inline constexpr std::size_t kCredentialMaxUnits = 29;   // 2 × (29 + 1) = 60 bytes
inline constexpr BYTE kCredentialSignature0 = 0x41;      // 'A'
inline constexpr BYTE kCredentialSignature1 = 0x49;      // 'I'
inline constexpr BYTE kCredentialVersion = 1;

// Builds the blob of pszName and pszPassword (either may be null) into pbAuth, which holds
// kCredentialBlobSize bytes, and sets *pcbAuth to kCredentialBlobSize. The key comes from the
// machine's setting (ReadCredentialBlobKey).
//   S_OK
//   E_POINTER             pbAuth or pcbAuth is null
//   E_INVALIDARG          the name or the password is longer than kCredentialMaxUnits units
//   kCredentialKeyInvalid the key setting is not 16 bytes of REG_BINARY (or another registry
//                         failure reading it)
// On failure neither output is written.
[[nodiscard]] HRESULT BuildAuthenticationBlob(LPCOLESTR pszName, LPCOLESTR pszPassword, BYTE* pbAuth,
                                              DWORD* pcbAuth) noexcept;

// The same with a given key, for the tests and the host system's simulators.
[[nodiscard]] HRESULT BuildAuthenticationBlob(LPCOLESTR pszName, LPCOLESTR pszPassword, const CredentialBlobKey& key,
                                              BYTE* pbAuth, DWORD* pcbAuth) noexcept;
