#include "server/drivers/bosch/boschurl.h"

std::string PercentEncodeUserInfo(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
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
    return out;
}

std::string MakeBoschCameraUrl(std::string_view address, std::string_view user, std::string_view password)
{
    std::string url = "http://";
    if (!user.empty() || !password.empty()) {
        url += PercentEncodeUserInfo(user);
        url += ':';
        url += PercentEncodeUserInfo(password);
        url += '@';
    }
    url += address;
    return url;
}
