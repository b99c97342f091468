/*
 * Builds the requests and judges the replies of the SOCKS4, SOCKS5 and HTTP CONNECT handshakes,
 * keeping no state between calls. A SOCKS5 caller goes through greeting, method reply, the
 * user/password round if method 2 was chosen, and then the connect request and its reply. Two
 * kinds of reply vary in length, so Socks5ConnectReplyLength and HttpConnectReplyEnd tell the
 * caller where they end before the matching parser sees them.
 */
#include "transport/protocol/proxyreplies.h"

#include <arpa/inet.h>

#include <charconv>

#include "platform/base/hresult.h"
#include "platform/net/socket.h"

namespace {

// High byte first whatever the host's byte order: port 1080 is 0x0438 and goes out as 04 38.
void AppendPort(std::string& out, std::uint16_t port)
{
    out.push_back(char(port >> 8));
    out.push_back(char(port & 0xFF));
}

}   // namespace

// The request is 9 bytes long: version, command, two for the port, four for the address and the
// zero that ends the user id.
std::string BuildSocks4Connect(const BYTE ipv4[4], std::uint16_t port)
{
    std::string out{char(4), char(1)};
    AppendPort(out, port);
    out.append(reinterpret_cast<const char*>(ipv4), 4);
    out.push_back('\0');   // empty user id
    return out;
}

DWORD ParseSocks4Reply(std::span<const BYTE> reply)
{
    // The version byte is 0; some proxies echo 4.
    if (reply.size() != kSocks4ReplyLength || (reply[0] != 0 && reply[0] != 4))
        return ERROR_INVALID_DATA;
    switch (reply[1]) {
    case 0x5A:
        return 0;
    case 0x5B:
        return WSAECONNREFUSED;
    case 0x5C:
    case 0x5D:
        return WSAEACCES;   // identd checks
    default:
        return ERROR_INVALID_DATA;
    }
}

std::string BuildSocks5Greeting(bool withCredentials)
{
    if (withCredentials)
        return std::string{char(5), char(2), char(0), char(2)};
    return std::string{char(5), char(1), char(0)};
}

DWORD ParseSocks5MethodReply(std::span<const BYTE> reply, bool withCredentials, BYTE& method)
{
    if (reply.size() != 2 || reply[0] != 5)
        return ERROR_INVALID_DATA;
    // Set as soon as the reply has the right size and version, so it holds the proxy's byte even
    // when the call then fails. Method 2 without credentials is an error, because the greeting did
    // not offer it.
    method = reply[1];
    if (method == 0 || (method == 2 && withCredentials))
        return 0;
    if (method == 0xFF)
        return WSAEACCES;   // no offered method is acceptable
    return ERROR_INVALID_DATA;
}

// Each length travels in a single byte, hence the limit of 255, checked before `out` is touched.
// User "ab" with password "c" gives 01 02 61 62 01 63.
DWORD BuildSocks5Auth(std::string_view user, std::string_view password, std::string& out)
{
    if (user.size() > 255 || password.size() > 255)
        return WSAEINVAL;
    out.assign(1, char(1));
    out.push_back(char(user.size()));
    out.append(user);
    out.push_back(char(password.size()));
    out.append(password);
    return 0;
}

DWORD ParseSocks5AuthReply(std::span<const BYTE> reply)
{
    // The sub-negotiation version is 1; some proxies answer 5.
    if (reply.size() != 2 || (reply[0] != 1 && reply[0] != 5))
        return ERROR_INVALID_DATA;
    return reply[1] == 0 ? 0 : WSAEACCES;
}

DWORD BuildSocks5Connect(std::string_view host, std::uint16_t port, std::string& out)
{
    out = {char(5), char(1), char(0)};
    in_addr v4{};
    in6_addr v6{};
    const std::string hostText(host);
    // Literals are tried before names, so "::1" travels as 16 raw bytes. Anything else is sent as
    // text for the proxy to resolve; no lookup happens here.
    if (ParseIPv4(hostText)) {
        v4 = *ParseIPv4(hostText);
        out.push_back(char(1));
        out.append(reinterpret_cast<const char*>(&v4), 4);
    } else if (inet_pton(AF_INET6, hostText.c_str(), &v6) == 1) {
        out.push_back(char(4));
        out.append(reinterpret_cast<const char*>(&v6), 16);
    } else {
        // `out` already holds the three header bytes at this point, so its content counts only
        // when the result is 0.
        if (host.empty() || host.size() > 255)
            return WSAEINVAL;
        out.push_back(char(3));
        out.push_back(char(host.size()));
        out.append(host);
    }
    AppendPort(out, port);
    return 0;
}

// Five bytes are enough because a name's length is in the fifth. An 11-byte name gives 4 + 1 + 11
// + 2 = 18; an IPv4 reply is 10 bytes and an IPv6 reply 22.
std::size_t Socks5ConnectReplyLength(std::span<const BYTE> head, DWORD& error)
{
    error = 0;
    if (head.size() < 5 || head[0] != 5 || head[2] != 0) {
        error = ERROR_INVALID_DATA;
        return 0;
    }
    switch (head[3]) {
    case 1:
        return 4 + 4 + 2;
    case 3:
        return 4 + 1 + std::size_t(head[4]) + 2;
    case 4:
        return 4 + 16 + 2;
    default:
        error = ERROR_INVALID_DATA;
        return 0;
    }
}

DWORD ParseSocks5ConnectReply(std::span<const BYTE> reply)
{
    DWORD error = 0;
    const std::size_t length = Socks5ConnectReplyLength(reply, error);
    if (error)
        return error;
    // The size is checked before the reply code, so even a refusal must carry its complete address
    // and port.
    if (reply.size() != length)
        return ERROR_INVALID_DATA;
    switch (reply[1]) {
    case 0:
        return 0;
    case 2:
        return WSAEACCES;   // not allowed by the proxy's rules
    case 3:
        return WSAENETUNREACH;
    case 4:
        return WSAEHOSTUNREACH;
    case 6:
        return WSAETIMEDOUT;
    case 1:
    case 5:
    case 7:
    case 8:
        return WSAECONNREFUSED;
    default:
        return ERROR_INVALID_DATA;
    }
}

std::string BuildHttpConnect(std::string_view host, std::uint16_t port)
{
    // A colon in the host marks an IPv6 literal, whose brackets keep the port apart: "::1" with
    // 443 becomes "[::1]:443".
    std::string target = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
    char digits[8];
    const auto res = std::to_chars(digits, digits + sizeof(digits), unsigned(port));
    target += ':';
    target.append(digits, res.ptr);
    return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
}

// For "HTTP/1.1 200 OK" and its blank line the result is 15 + 4 = 19, even if more has arrived;
// bytes from there on are not part of the header.
std::size_t HttpConnectReplyEnd(std::string_view received)
{
    const std::size_t pos = received.find("\r\n\r\n");
    return pos == std::string_view::npos ? std::string_view::npos : pos + 4;
}

DWORD ParseHttpConnectReply(std::string_view header)
{
    // "HTTP/1.x NNN reason"
    if (header.substr(0, 7) != "HTTP/1." || header.size() < 12 || header[8] != ' ')
        return ERROR_INVALID_DATA;
    unsigned status = 0;
    // The status is at offsets 9 to 11 and all three characters must be digits. The test of offset
    // 12 turns down a longer number such as "2000".
    const auto res = std::from_chars(header.data() + 9, header.data() + 12, status);
    if (res.ec != std::errc() || res.ptr != header.data() + 12 || (header.size() > 12 && header[12] != ' ' && header[12] != '\r'))
        return ERROR_INVALID_DATA;
    if (status >= 200 && status < 300)
        return 0;
    if (status == 403 || status == 407)
        return WSAEACCES;
    // What passes this test, including 1xx and 3xx, is a genuine HTTP answer that opened no tunnel
    // and counts as a refusal.
    if (status < 100 || status > 599)
        return ERROR_INVALID_DATA;
    return WSAECONNREFUSED;
}
