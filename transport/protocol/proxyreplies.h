#pragma once
// Requests to and replies from the proxies a connection bar may name: SOCKS4, SOCKS5 with
// user name and password (RFC 1929) and HTTPS CONNECT. Pure functions over bytes, so the
// handshake code and the fuzz target share them. Results are 0 or a Win32/Winsock code:
//   WSAEACCES         the proxy refused our credentials or the request by rule
//   WSAECONNREFUSED   the proxy could not or would not reach the target
//   WSAENETUNREACH, WSAEHOSTUNREACH, WSAETIMEDOUT   as the SOCKS5 proxy reports them
//   ERROR_INVALID_DATA   the reply is not the protocol (garbage, a wrong version)

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

inline constexpr std::size_t kSocks4ReplyLength = 8;
inline constexpr std::size_t kHttpConnectReplyLimit = 16 * 1024;

// SOCKS4 CONNECT to an IPv4 address (network order bytes) with an empty user id.
std::string BuildSocks4Connect(const BYTE ipv4[4], std::uint16_t port);
DWORD ParseSocks4Reply(std::span<const BYTE> reply);   // exactly kSocks4ReplyLength bytes

// SOCKS5: the greeting offers "no authentication" and, with credentials, user/password.
std::string BuildSocks5Greeting(bool withCredentials);
// The method the proxy chose: 0 (none) or 2 (user/password); any other is an error.
DWORD ParseSocks5MethodReply(std::span<const BYTE> reply, bool withCredentials, BYTE& method);
// RFC 1929 request; user name and password are at most 255 bytes each (WSAEINVAL beyond).
DWORD BuildSocks5Auth(std::string_view user, std::string_view password, std::string& out);
DWORD ParseSocks5AuthReply(std::span<const BYTE> reply);
// CONNECT to a dotted IPv4, a bracket-free IPv6 literal or a host name (at most 255 bytes).
DWORD BuildSocks5Connect(std::string_view host, std::uint16_t port, std::string& out);
// The whole reply's length from its first 5 bytes (0 with `error` set when they are bad).
std::size_t Socks5ConnectReplyLength(std::span<const BYTE> head, DWORD& error);
DWORD ParseSocks5ConnectReply(std::span<const BYTE> reply);

// HTTPS CONNECT request for host:port (an IPv6 literal gets brackets).
std::string BuildHttpConnect(std::string_view host, std::uint16_t port);
// The index just past the header's blank line in `received`, or npos while incomplete.
std::size_t HttpConnectReplyEnd(std::string_view received);
// Status 2xx succeeds; 403 and 407 are WSAEACCES; other statuses WSAECONNREFUSED.
DWORD ParseHttpConnectReply(std::string_view header);
