#pragma once
// HTTP authentication as a camera checks it: Basic, and Digest with MD5 and qop "auth"
// (the form without qop is accepted too). Used by the loopback camera responder and by
// tests that look at what a driver put into its own Authorization header.

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Standard Base64 with "=" padding, no line breaks.
std::string Base64Encode(std::string_view data);
// std::nullopt for text that is not Base64 of that alphabet.
std::optional<std::string> Base64Decode(std::string_view text);
// MD5 as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view data);

// The parameters of a challenge or credentials: `name=value` or `name="value"` pairs
// separated by commas, names in lower case. Quoted values may hold commas and \-escapes.
std::map<std::string, std::string> ParseAuthParams(std::string_view text);

// Splits "Scheme rest" of an Authorization header; the scheme in lower case.
std::pair<std::string, std::string> SplitAuthorization(std::string_view header);

// The user and password of a Basic Authorization header, or std::nullopt.
std::optional<std::pair<std::string, std::string>> DecodeBasic(std::string_view header);

struct DigestCheck {
    std::string_view method;
    std::string_view uri;        // the request target as received
    std::string_view user;
    std::string_view password;
    std::string_view realm;
    std::string_view nonce;      // the nonce the server handed out
};
// True when a Digest Authorization header answers the server's challenge for this
// request with the right password.
bool CheckDigest(std::string_view header, const DigestCheck& expected);
