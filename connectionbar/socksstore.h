#pragma once
// The per-user store of SOCKS5 proxy passwords. Monikers the search finds carry their
// connection bar in its display form ("socks://user@host:port", no password), because the
// client keeps their display names as text; the password stays here, in the protected form
// of proxypassword.h, and the socket protocol component looks it up when it connects
// through such a proxy.
//
// Values live under HKEY_CURRENT_USER "Software\Quorvel\Marnholt\SocksPasswords", one REG_SZ
// value per proxy login, named "<user>@<host>:<port>" (user as hexadecimal UTF-8, host in
// lower case).
//
// Threads: any. Nothing here traces a password.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/hresult.h"

namespace NSServerSearch {

inline constexpr char16_t kSocksPasswordsKey[] = u"Software\\Quorvel\\Marnholt\\SocksPasswords";

// Stores (replaces) the password of user at the proxy host:port. An empty user is refused
// (E_INVALIDARG); a failure to protect or write the value is returned.
HRESULT StoreSocksPassword(std::string_view user, std::string_view host, std::uint16_t port,
                           std::string_view password);
// The stored password; false when there is none or it no longer deciphers.
bool LookUpSocksPassword(std::string_view user, std::string_view host, std::uint16_t port, std::string& password);

// For a proxy URL "socks://user:password@host:port" (user and password percent-encoded, as
// in a connection bar): stores the password. Any other proxy text, or one without a user
// name, is left alone (S_OK).
HRESULT RememberSocksPassword(std::u16string_view proxyUrl);

}   // namespace NSServerSearch
