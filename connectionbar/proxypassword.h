#pragma once
// The stored form of the SOCKS5 proxy password in the search settings.
//
// Two forms are read:
// - the legacy form: the password's UTF-16LE code units and a zero terminator, RC4-enciphered
//   and written in Base64 (the component's own lenient codec). Its key is the proxy-password key
//   setting (default "TarpQun"), of which only the first character enters the key schedule:
//   passwords stored by older installations depend on that, and it hides practically
//   nothing, so this form is only read, never written;
// - the protected form: "QVP2:" and the Base64 of a 12-byte nonce, the AES-256-GCM cipher
//   text of the same plaintext and its 16-byte tag (strict, padded Base64), under a per-user key kept in a file of
//   mode 0600 in the user's data folder ($QV_APPDATA/Quorvel/Marnholt/ProxyPassword.key),
//   created with fresh random bytes at the first save. Base64 text never holds ":", so the
//   prefix cannot be mistaken for a legacy value.
//
// Threads: any; creating the key file is safe between processes (the first writer wins).

#include <string>
#include <string_view>

#include "platform/base/hresult.h"

namespace NSServerSearch {

inline constexpr char16_t kDefaultProxyPasswordKey[] = u"TarpQun";
inline constexpr char16_t kProtectedPasswordPrefix[] = u"QVP2:";

// The key setting: HKEY_CURRENT_USER "Software\Quorvel\Marnholt\NetworkSearch" value
// "ProxyPasswordKey" (REG_SZ); the default when it is missing or empty.
std::u16string ProxyPasswordKeySetting();

// The legacy form of a password under a key (tests and tools; the settings never write it).
std::u16string EncipherLegacyProxyPassword(std::u16string_view password, std::u16string_view key);
// A stored value of either form. A legacy value decodes to whatever its bytes give (up to the
// first zero code unit, an odd last byte dropped); a protected value that does not
// authenticate or a missing key file gives an empty password and false.
bool DecipherProxyPassword(std::u16string_view stored, std::u16string& password);

// The protected form; fails (key file not writable, no randomness) with the reason.
HRESULT EncipherProxyPassword(std::u16string_view password, std::u16string& stored);

// The key file's path.
std::string ProxyPasswordKeyFile();

}   // namespace NSServerSearch
