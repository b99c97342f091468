/*
 * Checks the proxy handshake helpers on plain bytes, without a network. Hex strings become reply
 * bytes for the SOCKS4 and SOCKS5 parsers, HTTP replies are given as text, and each result is
 * compared with an error code, 0 meaning success. The builders are checked the other way round, by
 * comparing the request they produce with the expected bytes. Truncated replies and those of
 * another protocol are expected as ERROR_INVALID_DATA, which keeps them apart from a proxy's
 * refusal.
 */
#include "transport/protocol/proxyreplies.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/base/hresult.h"
#include "testsupport/waitfor.h"

namespace {

DWORD Socks4(const char* hex) { return ParseSocks4Reply(FromHex(hex)); }
DWORD Socks5Connect(const char* hex) { return ParseSocks5ConnectReply(FromHex(hex)); }

TEST(ProxyReplies, Socks4CodesMapToClearErrors)
{
    EXPECT_EQ(Socks4("00 5a 00 50 7f 00 00 01"), 0u);
    // The leading byte may be 0 or 4; the second byte, 5a, grants the request.
    EXPECT_EQ(Socks4("04 5a 00 00 00 00 00 00"), 0u);
    EXPECT_EQ(Socks4("00 5b 00 00 00 00 00 00"), DWORD(WSAECONNREFUSED));
    EXPECT_EQ(Socks4("00 5c 00 00 00 00 00 00"), DWORD(WSAEACCES));
    EXPECT_EQ(Socks4("05 00 00 00 00 00 00 00"), DWORD(ERROR_INVALID_DATA));   // a SOCKS5 proxy
    EXPECT_EQ(Socks4("00 5a 00"), DWORD(ERROR_INVALID_DATA));
    // Port 3107 is 0x0c23, high byte first; the last 00 ends an empty user name.
    EXPECT_EQ(ToHex(BuildSocks4Connect(std::array<BYTE, 4>{127, 0, 0, 1}.data(), 3107)),
              "04 01 0c 23 7f 00 00 01 00");
}

TEST(ProxyReplies, Socks5NegotiationAndConnect)
{
    BYTE method = 0xAA;
    EXPECT_EQ(ParseSocks5MethodReply(FromHex("05 02"), true, method), 0u);
    EXPECT_EQ(method, 2);
    // The same reply fails once the flag is false: method 2, user name and password, is then no
    // acceptable choice.
    EXPECT_EQ(ParseSocks5MethodReply(FromHex("05 02"), false, method), DWORD(ERROR_INVALID_DATA));
    EXPECT_EQ(ParseSocks5MethodReply(FromHex("05 ff"), true, method), DWORD(WSAEACCES));
    EXPECT_EQ(ParseSocks5MethodReply(FromHex("04 00"), true, method), DWORD(ERROR_INVALID_DATA));
    EXPECT_EQ(ParseSocks5AuthReply(FromHex("01 00")), 0u);
    EXPECT_EQ(ParseSocks5AuthReply(FromHex("01 01")), DWORD(WSAEACCES));

    std::string auth;
    EXPECT_EQ(BuildSocks5Auth("u@", "p:{}", auth), 0u);
    // 01 is the version, then each string follows its length: 02 for "u@", 04 for "p:{}".
    EXPECT_EQ(ToHex(auth), "01 02 75 40 04 70 3a 7b 7d");
    // Lengths are one byte, so 255 is the limit and 256 is refused.
    EXPECT_EQ(BuildSocks5Auth(std::string(256, 'u'), "p", auth), DWORD(WSAEINVAL));

    std::string request;
    ASSERT_EQ(BuildSocks5Connect("127.0.0.1", 80, request), 0u);
    EXPECT_EQ(ToHex(request), "05 01 00 01 7f 00 00 01 00 50");
    ASSERT_EQ(BuildSocks5Connect("srv", 80, request), 0u);
    // A name that is no IPv4 address goes out as type 03 with its length, leaving the lookup to
    // the proxy.
    EXPECT_EQ(ToHex(request), "05 01 00 03 03 73 72 76 00 50");

    EXPECT_EQ(Socks5Connect("05 00 00 01 7f 00 00 01 00 50"), 0u);
    EXPECT_EQ(Socks5Connect("05 00 00 03 03 73 72 76 00 50"), 0u);
    EXPECT_EQ(Socks5Connect("05 05 00 01 00 00 00 00 00 00"), DWORD(WSAECONNREFUSED));
    EXPECT_EQ(Socks5Connect("05 02 00 01 00 00 00 00 00 00"), DWORD(WSAEACCES));
    EXPECT_EQ(Socks5Connect("05 04 00 01 00 00 00 00 00 00"), DWORD(WSAEHOSTUNREACH));
    // Nine bytes, where an IPv4 reply takes 4 + 4 + 2 = 10.
    EXPECT_EQ(Socks5Connect("05 00 00 01 7f 00 00 01 00"), DWORD(ERROR_INVALID_DATA));   // short
    EXPECT_EQ(Socks5Connect("05 00 00 09 00 00 00 00 00 00"), DWORD(ERROR_INVALID_DATA));
    DWORD error = 0;
    // Type 04 is IPv6: 4 + 16 + 2 = 22 bytes, known from the first five.
    EXPECT_EQ(Socks5ConnectReplyLength(FromHex("05 00 00 04 00"), error), 22u);
}

TEST(ProxyReplies, HttpConnectStatus)
{
    EXPECT_EQ(BuildHttpConnect("127.0.0.1", 3107), "CONNECT 127.0.0.1:3107 HTTP/1.1\r\nHost: 127.0.0.1:3107\r\n\r\n");
    // Brackets keep the colons of an IPv6 address apart from the one before the port.
    EXPECT_EQ(BuildHttpConnect("::1", 80), "CONNECT [::1]:80 HTTP/1.1\r\nHost: [::1]:80\r\n\r\n");
    const struct {
        const char* header;
        DWORD result;
    } cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", 0},
        {"HTTP/1.0 200\r\n\r\n", 0},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", WSAEACCES},
        {"HTTP/1.1 403 Filtered\r\n\r\n", WSAEACCES},
        {"HTTP/1.1 502 Bad Gateway\r\n\r\n", WSAECONNREFUSED},
        {"HTTP/1.1 2000 x\r\n\r\n", ERROR_INVALID_DATA},
        {"SSH-2.0-OpenSSH\r\n\r\n", ERROR_INVALID_DATA},
        {"HTTP/1.1 20", ERROR_INVALID_DATA},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseHttpConnectReply(c.header), c.result) << c.header;
    // 15 characters of status line plus the 4 of the blank line; "rest" already belongs to the
    // tunnelled stream.
    EXPECT_EQ(HttpConnectReplyEnd("HTTP/1.1 200 OK\r\n\r\nrest"), 19u);
    EXPECT_EQ(HttpConnectReplyEnd("HTTP/1.1 200 OK\r\n\r"), std::string_view::npos);
}

}   // namespace
