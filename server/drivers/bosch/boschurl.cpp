#include "server/drivers/bosch/boschurl.h"

#include "platform/base/rc4.h"
#include "platform/com/bstr.h"

namespace {

void AppendPercentEncoded(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
}

}   // namespace

std::string PercentEncodeUserInfo(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendPercentEncoded(out, text);
    return out;
}

std::string MakeBoschCameraUrl(std::string_view address, std::string_view user, std::string_view password)
{
    std::string url;
    url.reserve(7 + 3 * (user.size() + password.size()) + 2 + address.size());
    url += "http://";
    if (!user.empty() || !password.empty()) {
        AppendPercentEncoded(url, user);
        url += ':';
        AppendPercentEncoded(url, password);
        url += '@';
    }
    url += address;
    return url;
}

void WipeBoschUrl(std::string& url) noexcept
{
    SecureZeroMemory(url.data(), url.size());
}

void WipeBoschUrl(BSTR url) noexcept
{
    if (url != nullptr)
        SecureZeroMemory(url, SysStringLen(url) * sizeof(OLECHAR));
}
