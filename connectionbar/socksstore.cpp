/*
 * Keeps SOCKS5 passwords in the registry, one enciphered value per login. RememberSocksPassword
 * takes a proxy URL apart and hands its login to StoreSocksPassword; LookUpSocksPassword reads it
 * back. Both sides get the value name from SocksValueName, so changing its form would leave stored
 * passwords unfound.
 */
#include "connectionbar/socksstore.h"

#include "platform/base/textconv.h"
#include "platform/base/rc4.h"
#include "platform/registry/registry.h"
#include "connectionbar/barurl.h"
#include "connectionbar/proxypassword.h"

namespace NSServerSearch {

namespace {

// Registry value names compare without case, SOCKS5 user names with it: the user goes into
// the name as hexadecimal UTF-8, so "Op" and "op" stay two logins.
std::u16string SocksValueName(std::string_view user, std::string_view host, std::uint16_t port)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name;
    for (unsigned char c : user) {
        name += kDigits[c >> 4];
        name += kDigits[c & 15];
    }
    return Utf8ToUtf16(name + "@" + ToLowerAscii(host) + ":" + std::to_string(port));
}

}   // namespace

HRESULT StoreSocksPassword(std::string_view user, std::string_view host, std::uint16_t port,
                           std::string_view password)
{
    if (user.empty() || host.empty())
        return E_INVALIDARG;
    std::u16string wide = Utf8ToUtf16(password);
    std::u16string stored;
    // Enciphering comes before the registry is touched, so a failure here leaves an earlier value
    // as it was. The wide copy is wiped before the result is examined, on success and failure
    // alike.
    const HRESULT hr = EncipherProxyPassword(wide, stored);
    SecureZeroMemory(wide.data(), wide.size() * sizeof(char16_t));
    if (FAILED(hr))
        return hr;
    CRegKey key;
    if (const LONG e = key.Create(HKEY_CURRENT_USER, kSocksPasswordsKey); e != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(e);
    const std::u16string name = SocksValueName(user, host, port);
    if (const LONG e = key.SetStringValue(name.c_str(), stored); e != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(e);
    return S_OK;
}

// False covers a missing entry as well as one that cannot be deciphered; password is then empty.
bool LookUpSocksPassword(std::string_view user, std::string_view host, std::uint16_t port, std::string& password)
{
    password.clear();
    CRegKey key;
    std::u16string stored;
    const std::u16string name = SocksValueName(user, host, port);
    if (user.empty() || key.Open(HKEY_CURRENT_USER, kSocksPasswordsKey, KEY_READ) != ERROR_SUCCESS ||
        key.QueryStringValue(name.c_str(), stored) != ERROR_SUCCESS)
        return false;
    // Only the protected form is taken: this store never held the legacy one.
    if (stored.rfind(kProtectedPasswordPrefix, 0) != 0)
        return false;
    std::u16string wide;
    if (!DecipherProxyPassword(stored, wide))
        return false;
    password = Utf16ToUtf8(wide);
    SecureZeroMemory(wide.data(), wide.size() * sizeof(char16_t));
    return true;
}

// S_OK does not mean that something was stored: a URL without a SOCKS5 login is passed over
// silently.
HRESULT RememberSocksPassword(std::u16string_view proxyUrl)
{
    BarUrlT<char16_t> proxy;
    // The ":" tells a login with an empty password from one without any: user:@host stores an
    // empty password, user@host leaves an earlier entry alone.
    if (proxyUrl.empty() || !ReadBarUrl<char16_t>(proxyUrl, proxy) || !proxy.hasUserInfo ||
        ToLowerAscii(proxy.scheme) != u"socks" || proxy.userInfo.find(u':') == std::u16string::npos)
        return S_OK;
    std::string user, password;
    SplitUserInfo<char16_t>(proxy.userInfo, user, password);
    if (user.empty())
        return S_OK;   // no login to key it by: the proxy is asked without one
    const HRESULT hr = StoreSocksPassword(user, Utf16ToUtf8(proxy.host), proxy.port, password);
    SecureZeroMemory(password.data(), password.size());
    return hr;
}

}   // namespace NSServerSearch
