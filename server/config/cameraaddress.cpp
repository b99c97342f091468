/*
 * Decides from the text alone whether a camera address can be used, and words the reason when it
 * cannot. CameraAddressProblem splits the text into host and port, judges the host as a bracketed
 * IPv6 address or as a name or IPv4 address, then checks the port. CameraRecordFault applies this
 * to a whole record, but only when its connection uses the address. No name is looked up here.
 */
#include "server/config/cameraaddress.h"

#include <arpa/inet.h>

#include <cstdint>

#include "server/shared/serverlines.h"

namespace {

constexpr char kRule[] =
    " is not host or host:port (an IPv4 address, an IPv6 address in brackets or a DNS name; port 1..65535)";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLabelChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '_';
}

// A DNS name: dot-separated labels of 1..63 letters, digits, '-' or '_' (no '-' at either
// end), 253 characters at most, one trailing dot allowed. A name of digits and dots alone
// must be a valid IPv4 address instead, so "300.1.1.1" is refused rather than resolved.
bool IsHostName(std::string_view host)
{
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    if (host.empty() || host.size() > 253)
        return false;
    bool numeric = true;
    std::size_t start = 0;
    // Running while start equals the size gives a name that still ends in a dot one last, empty
    // label, so "cam.." is refused although one trailing dot was removed.
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string_view::npos)
            end = host.size();
        const std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            if (!IsLabelChar(c))
                return false;
            numeric = numeric && IsDigit(c);
        }
        start = end + 1;
    }
    if (numeric) {
        in_addr v4 {};
        return inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1;
    }
    return true;
}

bool IsBracketedIPv6(std::string_view host)
{
    if (host.size() < 3 || host.front() != '[' || host.back() != ']')
        return false;
    in6_addr v6 {};
    return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &v6) == 1;
}

}   // namespace

std::optional<std::string> CameraAddressProblem(std::string_view text)
{
    // The text goes into the operator's lines and dialogs: quoted, escaped and cut.
    const std::string quoted = "\"" + LineText(text) + "\"";
    if (text.empty())
        return quoted + kRule;
    std::string_view host = text;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // A lone "[::1]" or a missing bracket leaves the whole text as host for the IPv6 test to
        // judge.
        if (close != std::string_view::npos && close + 1 < text.size()) {
            if (text[close + 1] != ':')
                return quoted + kRule;
            host = text.substr(0, close + 1);
            port = text.substr(close + 2);
            if (port.empty())
                return quoted + kRule;
        }
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        // The split is at the first colon, so a bare "fe80::1" yields port ":1", which fails the
        // digit test.
        port = text.substr(colon + 1);
        if (port.empty())
            return quoted + kRule;
    }
    if (!(IsBracketedIPv6(host) || (host.front() != '[' && IsHostName(host))))
        return quoted + kRule;
    if (!port.empty()) {
        std::int64_t value = 0;
        for (char c : port) {
            if (!IsDigit(c))
                return quoted + kRule;
            // Growth stops once the value passes 65535, so a long run of digits cannot overflow,
            // while the loop still looks for characters that are not digits.
            if (value <= 65535)
                value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535)
            return quoted + ": port " + LineText(port) + " is outside 1..65535";
    }
    return std::nullopt;
}

bool UsesCameraAddress(int connection)
{
    // Written as exclusions: a connection number outside the known types counts as using the
    // address.
    return connection != kConnQV485Comm && connection != kConnQV485QVDA && connection != kConnRS485Comm &&
           connection != kConnRS485QVDA;
}

std::optional<std::string> CameraRecordFault(const CCamConfig& record)
{
    if (!UsesCameraAddress(record.connection))
        return std::nullopt;
    if (std::optional<std::string> problem = CameraAddressProblem(record.addrINet))
        return "Camera \"" + LineText(record.name) + "\": address " + *problem;
    return std::nullopt;
}
