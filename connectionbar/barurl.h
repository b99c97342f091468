#pragma once
// Readers and writers of the URLs inside a connection bar: the "host" URL, the "proxy" URL
// in its three forms, and the display form of a bar.
//
// Proxy values (the search-location page writes them; the protocol component reads them):
//   SOCKS4   socks://<address>:<port>
//   SOCKS5   socks://<user>:<password>@<address>:<port>
//   HTTPS    https://<address>:<port>
// The SOCKS5 writer percent-encodes the user name and the password (every byte of their
// UTF-8 form except letters, digits and "-._~"), so "@", ":", "{" and "}" in them cannot
// break the bar; readers decode them with PercentDecode.
//
// The display form is the bar with every URL password removed (socks://user@address:port);
// every text meant to be shown or traced uses it, never the bar itself.

#include <cstdint>
#include <string>
#include <string_view>

template <class Char>
struct BarUrlT {
    std::basic_string<Char> scheme;     // as written
    std::basic_string<Char> userInfo;   // before the "@", still percent-encoded; empty without
    bool hasUserInfo = false;
    std::basic_string<Char> host;       // without brackets for an IPv6 literal
    std::uint16_t port = 0;             // the written port, else the scheme's default
    bool hasPort = false;               // written in the URL
    std::basic_string<Char> path;       // from the first "/" after the host; may be empty
};
using BarUrl = BarUrlT<char16_t>;
using BarUrlA = BarUrlT<char>;

// The default port of a scheme (case-insensitive): http 80, https 443, socks 1080; 0 for
// any other.
template <class Char>
std::uint16_t DefaultPortOfScheme(std::basic_string_view<Char> scheme);

// Reads an absolute URL: scheme "://" [userinfo "@"] host [":" port] [path]. A missing port
// takes the scheme's default. False for a text without "://", an empty scheme or host, or a
// port that is not a number in 1..65535.
template <class Char>
bool ReadBarUrl(std::basic_string_view<Char> text, BarUrlT<Char>& out);

// Splits a URL's userinfo at its first ":" into the decoded user name and password (UTF-8).
template <class Char>
void SplitUserInfo(std::basic_string_view<Char> userInfo, std::string& user, std::string& password);

// Percent-encodes the UTF-8 form of text for a URL's userinfo.
template <class Char>
std::basic_string<Char> PercentEncodeUserInfo(std::basic_string_view<Char> text);
// Decodes %XX sequences into bytes (UTF-8); a "%" not followed by two hex digits stays as it
// is, so older bars that carry a raw "%" still read.
template <class Char>
std::string PercentDecode(std::basic_string_view<Char> text);

// The proxy values of the table above; the SOCKS5 form encodes user name and password.
template <class Char>
std::basic_string<Char> FormatSocks4Proxy(std::basic_string_view<Char> address, int port);
template <class Char>
std::basic_string<Char> FormatSocks5Proxy(std::basic_string_view<Char> user, std::basic_string_view<Char> password,
                                          std::basic_string_view<Char> address, int port);
template <class Char>
std::basic_string<Char> FormatHttpsProxy(std::basic_string_view<Char> address, int port);

// The bar with the password of every URL in it removed. A URL's userinfo is taken to run to
// the last "@" before the next "://", so a raw password holding "@", "}", "/" or blanks goes
// whole, also from a bar that does not parse.
template <class Char>
std::basic_string<Char> ConnectionBarDisplayForm(std::basic_string_view<Char> bar);
