// Proxy replies from the network through every parser of the handshakes: SOCKS4, the SOCKS5
// method, authentication and connect replies, and the HTTP CONNECT header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "transport/protocol/proxyreplies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const BYTE> bytes(data, size);
    (void)ParseSocks4Reply(bytes.first(std::min(size, kSocks4ReplyLength)));
    BYTE method = 0;
    (void)ParseSocks5MethodReply(bytes.first(std::min<std::size_t>(size, 2)), size > 2 && (data[2] & 1), method);
    (void)ParseSocks5AuthReply(bytes.first(std::min<std::size_t>(size, 2)));

    DWORD error = 0;
    const std::size_t length = Socks5ConnectReplyLength(bytes, error);
    if (error == 0 && length < 7)
        std::abort();   // the shortest reply carries an empty host name
    if (error == 0 && length <= size)
        (void)ParseSocks5ConnectReply(bytes.first(length));

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t end = HttpConnectReplyEnd(text);
    if (end != std::string_view::npos) {
        if (end > size)
            std::abort();
        (void)ParseHttpConnectReply(text.substr(0, end));
    }
    (void)ParseHttpConnectReply(text);
    return 0;
}
