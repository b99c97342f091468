/*
 * Takes apart and checks the values of an HTTP Authorization header. A header is first split into
 * scheme and rest; a Basic rest is decoded from Base64 into user and password, while a Digest rest
 * is parsed into named parameters, and the response expected for them is computed with MD5 and
 * compared. The functions share no state. Credentials that cannot be used are reported by an empty
 * optional or by false.
 */
#include "tools/httpcam/httpauth.h"

#include <openssl/evp.h>

#include <cctype>

#include "platform/base/base64.h"

namespace {

// The cast matters: isspace is undefined for a negative char, which is what bytes from 0x80 up
// become where char is signed.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text)
{
    std::string result;
    for (const char c : text)
        result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Compares without stopping at the first difference, so the time taken says nothing
// about how much of a secret matched.
bool SameText(std::string_view a, std::string_view b)
{
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    return diff == 0;
}

}   // namespace

std::string Base64Encode(std::string_view data)
{
    return EncodeBase64(data, Base64Padding::Pad);
}

std::optional<std::string> Base64Decode(std::string_view text)
{
    // HTTP headers carry padded Base64 only.
    std::string out;
    // The length test refuses unpadded text: "YQ" has two characters and fails, while "YQ==" has
    // four and gives "a".
    if (text.size() % 4 != 0 || !DecodeBase64(text, out))
        return std::nullopt;
    return out;
}

std::string Md5Hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return std::string();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::map<std::string, std::string> ParseAuthParams(std::string_view text)
{
    std::map<std::string, std::string> params;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ',' || std::isspace(static_cast<unsigned char>(text[i]))))
            ++i;
        const std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ',')
            ++i;
        const std::string name = Lower(Trim(text.substr(nameStart, i - nameStart)));
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            if (i < text.size() && text[i] == '"') {
                ++i;
                while (i < text.size() && text[i] != '"') {
                    // A backslash is dropped and the character after it is taken as it is, so an
                    // escaped quote does not end the value.
                    if (text[i] == '\\' && i + 1 < text.size())
                        ++i;
                    value += text[i++];
                }
                ++i;   // the closing quote
            } else {
                const std::size_t valueStart = i;
                while (i < text.size() && text[i] != ',')
                    ++i;
                value = std::string(Trim(text.substr(valueStart, i - valueStart)));
            }
        }
        // emplace keeps the first of two equal names. A name without '=' is stored with an empty
        // value, and an empty name, as in "=x", is dropped.
        if (!name.empty())
            params.emplace(name, std::move(value));
    }
    return params;
}

std::pair<std::string, std::string> SplitAuthorization(std::string_view header)
{
    header = Trim(header);
    const auto space = header.find(' ');
    if (space == std::string_view::npos)
        return {Lower(header), std::string()};
    return {Lower(header.substr(0, space)), std::string(Trim(header.substr(space + 1)))};
}

std::optional<std::pair<std::string, std::string>> DecodeBasic(std::string_view header)
{
    const auto [scheme, rest] = SplitAuthorization(header);
    if (scheme != "basic")
        return std::nullopt;
    const auto decoded = Base64Decode(rest);
    if (!decoded)
        return std::nullopt;
    // The first colon divides, so a password may hold colons but a user name may not: "op:a:b"
    // gives "op" and "a:b".
    const auto colon = decoded->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return std::make_pair(decoded->substr(0, colon), decoded->substr(colon + 1));
}

bool CheckDigest(std::string_view header, const DigestCheck& expected)
{
    const auto [scheme, rest] = SplitAuthorization(header);
    if (scheme != "digest")
        return false;
    const auto params = ParseAuthParams(rest);
    // A missing parameter reads as empty, which lets an absent algorithm pass as MD5 and an absent
    // qop choose the form without it below.
    auto get = [&params](const char* name) {
        const auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    };
    const std::string algorithm = Lower(get("algorithm"));
    if (!algorithm.empty() && algorithm != "md5")
        return false;
    // The expected values come from the caller, so an answer to another nonce or for another
    // target is refused before anything is hashed.
    if (get("username") != expected.user || get("realm") != expected.realm || get("nonce") != expected.nonce ||
        get("uri") != expected.uri)
        return false;

    const std::string ha1 = Md5Hex(std::string(expected.user) + ":" + std::string(expected.realm) + ":" +
                                   std::string(expected.password));
    const std::string ha2 = Md5Hex(std::string(expected.method) + ":" + std::string(expected.uri));
    const std::string qop = get("qop");
    std::string wanted;
    // Without qop the response hashes three parts; with "auth" the client's nc and cnonce are
    // hashed too, so both must be present. Other values, such as auth-int, are refused.
    if (qop.empty()) {
        wanted = Md5Hex(ha1 + ":" + get("nonce") + ":" + ha2);
    } else if (qop == "auth") {
        if (get("nc").empty() || get("cnonce").empty())
            return false;
        wanted = Md5Hex(ha1 + ":" + get("nonce") + ":" + get("nc") + ":" + get("cnonce") + ":auth:" + ha2);
    } else {
        return false;
    }
    return SameText(Lower(get("response")), wanted);
}
