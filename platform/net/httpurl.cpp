/*
 * Splits camera URLs into parts and derives two safe-to-use texts from them: one for traces and
 * one for sending. SplitHttpUrl does the parsing, cutting the text from left to right into scheme,
 * authority and tail, and gives up at the first part it can't accept. RedactUrl rebuilds a URL
 * from those parts, while EscapeUrlForWire works on the raw bytes without parsing. No state is
 * kept between calls.
 */
#include "platform/net/httpurl.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// byte above 127 would be as a signed char.
std::string Lower(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

}   // namespace

std::optional<HttpUrlParts> SplitHttpUrl(std::string_view url)
{
    HttpUrlParts parts;
    std::string_view rest = url;
    if (const auto at = rest.find("://"); at != std::string_view::npos) {
        parts.scheme = Lower(rest.substr(0, at));
        rest.remove_prefix(at + 3);
    } else {
        parts.scheme = "http";
    }
    if (parts.scheme != "http" && parts.scheme != "https")
        return std::nullopt;
    parts.port = parts.scheme == "https" ? 443 : 80;

    // Without a delimiter find_first_of gives npos, and min turns that into the full length, so
    // the tail is empty.
    const auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = rest.substr(authorityEnd);
    // The last '@' counts, so a password that itself contains '@' stays out of the host.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        parts.hasUserInfo = true;
        authority.remove_prefix(at + 1);
    }

    std::string_view portText;
    // An IPv6 literal has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8080" gives "::1" and "8080".
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        parts.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        parts.host = std::string(authority.substr(0, colon));
        portText = authority.substr(colon + 1);
    } else {
        parts.host = std::string(authority);
    }
    if (parts.host.empty())
        return std::nullopt;
    // A bare colon, as in "cam:", keeps the scheme's default port.
    if (!portText.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        // The end check refuses trailing characters such as "80a"; from_chars itself reports a
        // number too big for unsigned.
        if (ec != std::errc() || end != portText.data() + portText.size() || value == 0 || value > 65535)
            return std::nullopt;
        parts.port = static_cast<std::uint16_t>(value);
    }

    if (const auto hash = tail.find('#'); hash != std::string_view::npos)
        tail = tail.substr(0, hash);
    // A query directly after the host gets its slash here: "?x=1" becomes "/?x=1".
    parts.pathAndQuery = tail.empty() || tail.front() != '/' ? "/" + std::string(tail) : std::string(tail);
    return parts;
}

std::string RedactUrl(std::string_view url)
{
    const auto parts = SplitHttpUrl(url);
    if (!parts)
        return "(URL not valid)";
    // A colon in the host can only come from an IPv6 literal, so its brackets are put back to keep
    // the port distinct.
    std::string host = parts->host.find(':') != std::string::npos ? "[" + parts->host + "]" : parts->host;
    std::string path = parts->pathAndQuery.substr(0, parts->pathAndQuery.find('?'));
    return parts->scheme + "://" + host + ":" + std::to_string(parts->port) + path;
}

std::string EscapeUrlForWire(std::string_view url)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(url.size());
    for (const char ch : url) {
        const auto byte = static_cast<unsigned char>(ch);
        // A space (0x20) becomes "%20" and byte 0xE9 becomes "%E9", high half first. '%' passes
        // through, so escaping twice changes nothing.
        if (byte <= 0x20 || byte >= 0x7F) {
            result += '%';
            result += kHex[byte >> 4];
            result += kHex[byte & 0x0F];
        } else {
            result += ch;
        }
    }
    return result;
}
