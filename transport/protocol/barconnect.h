#pragma once
// Opens a TCP connection to a connection bar's "host", through its "proxy" when one is
// given (socks:// without userinfo: SOCKS4; socks:// with userinfo: SOCKS5 with the decoded
// user name and password; https://: HTTP CONNECT). Used by the stream side's connector and
// by the message side's OpenConnection.
//
// Every wait watches `abort` (may be null) and has a deadline: name lookup and connect
// kConnectTimeoutMs each, every proxy exchange kHandshakeTimeoutMs. The socket comes back
// non-blocking. Failures:
//   E_INVALIDARG                               no usable "host", or a proxy URL we cannot use
//   HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED) `abort` was set
//   HRESULT_FROM_WIN32(<Winsock code>)         the network's or the proxy's answer
//                                              (proxyreplies.h lists the proxy codes)
//   HRESULT_FROM_WIN32(ERROR_INVALID_DATA)     the proxy does not speak its protocol
//   HRESULT_FROM_WIN32(WSAECONNRESET)          the proxy dropped the handshake
// No credential ever reaches a trace or an error text.

#include <string_view>

#include "platform/base/hresult.h"
#include "platform/net/socket.h"

class Event;

inline constexpr int kConnectTimeoutMs = 30000;
inline constexpr int kHandshakeTimeoutMs = 30000;

HRESULT OpenBarConnection(std::u16string_view connectionBar, const Event* abort, UniqueSocket& out);

// The same for a socket already connected to the proxy (the handshake alone), so tests and
// the fuzz target can drive it. proxyUrl is the "proxy" value.
HRESULT RunProxyHandshake(int fd, std::u16string_view proxyUrl, std::string_view targetHost,
                          std::uint16_t targetPort, const Event* abort);
