/*
 * Turns a connection bar into a connected TCP socket, dialled directly or through a SOCKS4, SOCKS5
 * or HTTP CONNECT proxy. OpenBarConnection reads the two URLs, connects to the proxy if there is
 * one and to the host otherwise, and lets RunProxyHandshake pick the handshake from the proxy
 * URL's scheme and userinfo. The handshakes do their timed I/O through HandshakeChannel and return
 * Win32 codes, 0 for success, which FromCode turns into HRESULTs. They read no further than the
 * proxy's reply, because later bytes on the socket belong to the tunnel.
 */
#include "transport/protocol/barconnect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/rc4.h"
#include "platform/base/textconv.h"
#include "platform/net/resolve.h"
#include "connectionbar/barurl.h"
#include "connectionbar/connectionbar.h"
#include "connectionbar/socksstore.h"
#include "transport/protocol/proxyreplies.h"

namespace {

HRESULT FromCode(DWORD code)
{
    return code == 0 ? S_OK : HRESULT_FROM_WIN32(code);
}

// Exchanges with a proxy: every call waits at most kHandshakeTimeoutMs and watches abort.
class HandshakeChannel {
public:
    // Borrows both arguments: the channel neither closes the socket nor frees the event, so they
    // must outlive it.
    HandshakeChannel(int fd, const Event* abort) : m_fd(fd), m_abort(abort) {}

    DWORD Send(std::string_view bytes) { return SendAll(m_fd, bytes, kHandshakeTimeoutMs, m_abort); }

    // Exactly out.size() bytes; a proxy that closes first gives WSAECONNRESET.
    DWORD ReceiveExact(std::span<BYTE> out)
    {
        // One receive may bring only part of a reply, so each read continues behind the bytes
        // already held. An 8-byte reply arriving as 3 and 5 bytes moves `have` from 0 to 3 to 8.
        std::size_t have = 0;
        while (have < out.size()) {
            std::size_t got = 0;
            const DWORD err = ReceiveSome(m_fd, out.data() + have, out.size() - have, kHandshakeTimeoutMs, m_abort, got);
            if (err)
                return err;
            if (got == 0)
                return WSAECONNRESET;
            have += got;
        }
        return 0;
    }

    // An HTTP reply header, read one byte at a time so no byte of the tunnel is taken.
    DWORD ReceiveHttpHeader(std::string& header)
    {
        header.clear();
        while (HttpConnectReplyEnd(header) == std::string::npos) {
            // Tested before each read, so a proxy that never ends its header cannot grow the
            // string past the limit. A header that ends exactly at the limit still passes, since
            // the loop condition is checked first.
            if (header.size() >= kHttpConnectReplyLimit)
                return ERROR_INVALID_DATA;
            BYTE c = 0;
            const DWORD err = ReceiveExact({&c, 1});
            if (err)
                return err;
            header.push_back(char(c));
        }
        return 0;
    }

private:
    int m_fd;
    const Event* m_abort;
};

DWORD Socks4Handshake(HandshakeChannel& ch, std::string_view host, std::uint16_t port, const Event* abort)
{
    // SOCKS4 carries an IPv4 address: a name is looked up here.
    std::vector<ResolvedAddress> addresses;
    const DWORD err = ResolveHost(std::string(host), port, AF_INET, kConnectTimeoutMs, abort, addresses);
    if (err)
        return err;
    // The lookup asked for AF_INET only, which is what makes this cast valid. sin_addr is already
    // in network order, so its four bytes are copied as they stand.
    const auto* sin = reinterpret_cast<const sockaddr_in*>(addresses.front().Address());
    BYTE ip[4];
    std::memcpy(ip, &sin->sin_addr, 4);
    if (const DWORD e = ch.Send(BuildSocks4Connect(ip, port)))
        return e;
    BYTE reply[kSocks4ReplyLength];
    if (const DWORD e = ch.ReceiveExact(reply))
        return e;
    return ParseSocks4Reply(reply);
}

// Works in lockstep: method choice, authentication if the proxy wants it, then the connect
// request. Each reply has to be read whole before the next step, or its remaining bytes would be
// taken for the start of the following reply.
DWORD Socks5Handshake(HandshakeChannel& ch, const std::string& user, const std::string& password,
                      std::string_view host, std::uint16_t port)
{
    if (const DWORD e = ch.Send(BuildSocks5Greeting(true)))
        return e;
    BYTE methodReply[2];
    if (const DWORD e = ch.ReceiveExact(methodReply))
        return e;
    BYTE method = 0;
    if (const DWORD e = ParseSocks5MethodReply(methodReply, true, method))
        return e;
    // Method 2 is user name and password. With another accepted method the credentials are not
    // sent and the connect request follows at once.
    if (method == 2) {
        std::string auth;
        if (const DWORD e = BuildSocks5Auth(user, password, auth))
            return e;
        if (const DWORD e = ch.Send(auth))
            return e;
        BYTE authReply[2];
        if (const DWORD e = ch.ReceiveExact(authReply))
            return e;
        if (const DWORD e = ParseSocks5AuthReply(authReply))
            return e;
    }
    std::string request;
    if (const DWORD e = BuildSocks5Connect(host, port, request))
        return e;
    if (const DWORD e = ch.Send(request))
        return e;
    // The reply's length depends on its address type, and for a host name on the length byte after
    // it, so five bytes are read first. An IPv4 reply has 4 + 4 + 2 = 10 bytes, leaving 5 to read;
    // an empty host name gives 7, leaving 2.
    std::vector<BYTE> reply(5);
    if (const DWORD e = ch.ReceiveExact(reply))
        return e;
    DWORD error = 0;
    const std::size_t length = Socks5ConnectReplyLength(reply, error);
    if (error)
        return error;
    reply.resize(length);
    if (const DWORD e = ch.ReceiveExact(std::span<BYTE>(reply).subspan(5)))
        return e;
    return ParseSocks5ConnectReply(reply);
}

DWORD HttpConnectHandshake(HandshakeChannel& ch, std::string_view host, std::uint16_t port)
{
    if (const DWORD e = ch.Send(BuildHttpConnect(host, port)))
        return e;
    std::string header;
    if (const DWORD e = ch.ReceiveHttpHeader(header))
        return e;
    return ParseHttpConnectReply(header);
}

// Tries the resolved addresses in order and keeps the first that connects. `out` is set only on
// success; when all attempts fail, the caller gets the last one's error. Each attempt has its own
// timeout, so a host with several addresses can take several times kConnectTimeoutMs.
DWORD ConnectTo(const std::string& host, std::uint16_t port, const Event* abort, UniqueSocket& out)
{
    std::vector<ResolvedAddress> addresses;
    DWORD err = ResolveHost(host, port, AF_UNSPEC, kConnectTimeoutMs, abort, addresses);
    if (err)
        return err;
    for (const ResolvedAddress& address : addresses) {
        UniqueSocket s;
        err = OpenTcpSocket(address.family, s);
        if (err)
            continue;
        err = ConnectWithStop(s.Get(), address.Address(), address.length, kConnectTimeoutMs, abort);
        if (err == 0) {
            out = std::move(s);
            return 0;
        }
        // An abort ends the whole search; other errors only move on to the next address.
        if (err == ERROR_OPERATION_ABORTED)
            return err;
    }
    return err;
}

}   // namespace

HRESULT RunProxyHandshake(int fd, std::u16string_view proxyUrl, std::string_view targetHost,
                          std::uint16_t targetPort, const Event* abort)
{
    BarUrl proxy;
    if (!ReadBarUrl<char16_t>(proxyUrl, proxy))
        return E_INVALIDARG;
    HandshakeChannel ch(fd, abort);
    const std::u16string scheme = ToLowerAscii(proxy.scheme);
    if (scheme == u"socks") {
        if (!proxy.hasUserInfo)
            return FromCode(Socks4Handshake(ch, targetHost, targetPort, abort));
        std::string user, password;
        SplitUserInfo<char16_t>(proxy.userInfo, user, password);
        // "socks://user@host:port" is the display form found monikers carry: the password
        // comes from the user's protected store.
        if (proxy.userInfo.find(u':') == std::u16string::npos)
            (void)NSServerSearch::LookUpSocksPassword(user, Utf16ToUtf8(proxy.host), proxy.port, password);
        // The result is held in `hr` so that the password buffer can be wiped before returning,
        // whether the handshake worked or not.
        const HRESULT hr = FromCode(Socks5Handshake(ch, user, password, targetHost, targetPort));
        SecureZeroMemory(password.data(), password.size());
        return hr;
    }
    if (scheme == u"https")
        return FromCode(HttpConnectHandshake(ch, targetHost, targetPort));
    return E_INVALIDARG;
}

// The socket stays in the local `s` until everything has succeeded, so a failure leaves `out`
// untouched.
HRESULT OpenBarConnection(std::u16string_view connectionBar, const Event* abort, UniqueSocket& out)
{
    // "host" is read whatever the parse result, as the search component's client does.
    CConnectionBar bar;
    (void)bar.Parse(connectionBar);
    BarUrl host;
    if (!ReadBarUrl<char16_t>(bar.Child(u"host").Value(), host) || host.port == 0)
        return E_INVALIDARG;
    const std::string hostName = Utf16ToUtf8(host.host);

    const std::u16string& proxyText = bar.Child(u"proxy").Value();
    UniqueSocket s;
    if (proxyText.empty()) {
        if (const DWORD e = ConnectTo(hostName, host.port, abort, s))
            return HRESULT_FROM_WIN32(e);
    } else {
        BarUrl proxy;
        if (!ReadBarUrl<char16_t>(proxyText, proxy) || proxy.port == 0)
            return E_INVALIDARG;
        const std::u16string scheme = ToLowerAscii(proxy.scheme);
        if (scheme != u"socks" && scheme != u"https")
            return E_INVALIDARG;   // refused before anything goes out
        if (const DWORD e = ConnectTo(Utf16ToUtf8(proxy.host), proxy.port, abort, s))
            return HRESULT_FROM_WIN32(e);
        // The proxy gets the target's name rather than an address; only the SOCKS4 path resolves
        // it on this side.
        const HRESULT hr = RunProxyHandshake(s.Get(), proxyText, hostName, host.port, abort);
        if (FAILED(hr))
            return hr;
    }
    (void)SetNoDelay(s.Get());   // without it only small messages' latency suffers
    out = std::move(s);
    return S_OK;
}
