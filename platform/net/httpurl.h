#pragma once
// HTTP URLs as the camera drivers format them: "http://host[:port]/path?query", with the
// host taken from the camera record (a name or an address, optionally with a port).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct HttpUrlParts {
    std::string scheme;         // "http" or "https", lower case
    std::string host;           // without brackets for an IPv6 literal
    std::uint16_t port = 0;     // the scheme's default (80, 443) when the URL names none
    std::string pathAndQuery;   // "/" at least; the fragment is dropped
    bool hasUserInfo = false;   // "user:password@" came before the host
};

// Splits an absolute http or https URL; a URL without "scheme://" counts as http.
// std::nullopt for another scheme, an empty host, or a port that is not 1..65535.
std::optional<HttpUrlParts> SplitHttpUrl(std::string_view url);

// The URL as traces and error texts may show it: scheme, host, port and path. User info,
// query and fragment are left out, since some cameras take credentials in the query.
std::string RedactUrl(std::string_view url);

// Percent-encodes the bytes a URL may not carry as they are (controls, space, DEL and
// bytes above 127), as a browser does before it sends a typed address. Everything else,
// "%" escapes included, stays as it is.
std::string EscapeUrlForWire(std::string_view url);
