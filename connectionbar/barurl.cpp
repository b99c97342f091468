/*
 * Reads, writes and masks the URLs of a connection bar, for 8-bit and UTF-16 text alike.
 * ReadBarUrl cuts a URL into its parts but leaves the user information encoded; SplitUserInfo then
 * separates and decodes it through PercentDecode. The Format functions go the other way, with
 * PercentEncodeUserInfo protecting the separators that the reader looks for.
 * ConnectionBarDisplayForm bypasses the parser and cuts passwords straight out of the text.
 * Nothing is shared between calls, and the templates exist only for the character types
 * instantiated at the end.
 */
#include "connectionbar/barurl.h"

#include <algorithm>
#include <charconv>

#include "platform/base/textconv.h"

namespace {

// Copies byte by byte, which is right for ASCII only, where a byte and its UTF-16 unit have the
// same value.
template <class Char>
std::basic_string<Char> WidenAscii(std::string_view ascii)
{
    return std::basic_string<Char>(ascii.begin(), ascii.end());
}

// UTF-8 bytes of the text; 8-bit text already is UTF-8.
std::string ToUtf8Bytes(std::string_view text) { return std::string(text); }
// Overload resolution on the view type picks the conversion, so the templates below need no case
// for the character width.
std::string ToUtf8Bytes(std::u16string_view text) { return Utf16ToUtf8(text); }

template <class Char>
std::basic_string<Char> FromAscii(const std::string& ascii)
{
    return std::basic_string<Char>(ascii.begin(), ascii.end());
}

// Only a is folded, so b must be given in lower case: "HTTP" matches "http", but nothing with a
// capital in b can match.
template <class Char>
bool EqualsAsciiNoCase(std::basic_string_view<Char> a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char32_t c = a[i];
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != char32_t(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The value of one hexadecimal digit in either case, or -1 for any other character, which
// PercentDecode uses as its test for a valid escape.
template <class Char>
int HexValue(Char c)
{
    if (c >= Char('0') && c <= Char('9'))
        return int(c - Char('0'));
    if (c >= Char('a') && c <= Char('f'))
        return int(c - Char('a')) + 10;
    if (c >= Char('A') && c <= Char('F'))
        return int(c - Char('A')) + 10;
    return -1;
}

template <class Char>
bool ParsePort(std::basic_string_view<Char> text, std::uint16_t& port)
{
    // The length limit also rules out overflow, as five digits reach 99999 at most. Leading zeros
    // count towards it: "00080" is port 80, "000080" is refused.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (Char c : text) {
        if (c < Char('0') || c > Char('9'))
            return false;
        value = value * 10 + unsigned(c - Char('0'));
    }
    // port is written only after this check, so a refused text leaves the caller's value alone.
    if (value == 0 || value > 65535)
        return false;
    port = std::uint16_t(value);
    return true;
}

template <class Char>
std::basic_string<Char> Decimal(int value)
{
    // Ample for a 32-bit int, whose longest form, "-2147483648", has 11 characters. to_chars adds
    // no terminator, hence the end pointer below.
    char digits[16];
    const auto res = std::to_chars(digits, digits + sizeof(digits), value);
    return std::basic_string<Char>(digits, res.ptr);
}

// Removes the password of every "scheme://user:password@" in text. A URL's authority is
// taken to run to the next "://" (or the end), and its userinfo to the last "@" in that
// stretch, so a raw password holding "}", "/", "@" or blanks is still removed whole. Text
// between two URLs that holds an "@" may be cut too; the form is for showing only.
template <class Char>
std::basic_string<Char> StripPasswords(std::basic_string_view<Char> text)
{
    const std::basic_string<Char> marker = WidenAscii<Char>("://");
    std::basic_string<Char> out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t sep = text.find(marker, pos);
        if (sep == std::basic_string_view<Char>::npos) {
            out.append(text.substr(pos));
            return out;
        }
        const std::size_t start = sep + 3;
        // Without a further marker find gives npos, the largest value, and min turns it into the
        // end of the text.
        const std::size_t end = std::min(text.find(marker, start), text.size());
        const std::basic_string_view<Char> region = text.substr(start, end - start);
        out.append(text.substr(pos, start - pos));
        const std::size_t at = region.rfind(Char('@'));
        if (at == std::basic_string_view<Char>::npos) {
            out.append(region);
        } else {
            const std::basic_string_view<Char> userInfo = region.substr(0, at);
            // The user name ends at the first colon, so a password with colons of its own goes
            // entirely. Without a colon find gives npos and the whole user name is kept.
            out.append(userInfo.substr(0, userInfo.find(Char(':'))));
            out.append(region.substr(at));
        }
        // Continues at the next marker, not behind it, so that the next round finds it and copies
        // it out. The scheme before it was already written as part of this region.
        pos = end;
    }
}

}   // namespace

// Zero stands for an unknown scheme; ReadBarUrl passes it on as the port and still succeeds.
template <class Char>
std::uint16_t DefaultPortOfScheme(std::basic_string_view<Char> scheme)
{
    if (EqualsAsciiNoCase(scheme, "http"))
        return 80;
    if (EqualsAsciiNoCase(scheme, "https"))
        return 443;
    if (EqualsAsciiNoCase(scheme, "socks"))
        return 1080;
    return 0;
}

template <class Char>
bool ReadBarUrl(std::basic_string_view<Char> text, BarUrlT<Char>& out)
{
    // Cleared before text is read, so text must not be a view into out's own strings. After a
    // false return out may hold the parts found so far and should not be used.
    out = BarUrlT<Char>();
    const std::size_t sep = text.find(WidenAscii<Char>("://"));
    if (sep == std::basic_string_view<Char>::npos || sep == 0)
        return false;
    out.scheme = std::basic_string<Char>(text.substr(0, sep));
    std::basic_string_view<Char> rest = text.substr(sep + 3);
    const std::size_t slash = rest.find(Char('/'));
    std::basic_string_view<Char> authority = rest.substr(0, slash);
    if (slash != std::basic_string_view<Char>::npos)
        out.path = std::basic_string<Char>(rest.substr(slash));

    // The last "@" separates, so a raw one in the password survives: "u:p@q@h" gives the user
    // information "u:p@q" and the host "h".
    const std::size_t at = authority.rfind(Char('@'));
    if (at != std::basic_string_view<Char>::npos) {
        out.userInfo = std::basic_string<Char>(authority.substr(0, at));
        out.hasUserInfo = true;
        authority = authority.substr(at + 1);
    }

    std::basic_string_view<Char> portText;
    bool portSeparator = false;
    // Brackets keep the colons of an IPv6 address apart from the port's. For "[::1]:8080", close
    // is 4, the host is the three characters "::1" and portText is "8080".
    if (!authority.empty() && authority.front() == Char('[')) {
        const std::size_t close = authority.find(Char(']'));
        if (close == std::basic_string_view<Char>::npos)
            return false;
        out.host = std::basic_string<Char>(authority.substr(1, close - 1));
        const std::basic_string_view<Char> after = authority.substr(close + 1);
        if (!after.empty()) {
            // Only a port may follow the bracket; "[::1]x" is refused.
            if (after.front() != Char(':'))
                return false;
            portSeparator = true;
            portText = after.substr(1);
        }
    } else {
        // The last colon separates the port. With no colon at all, substr receives npos and the
        // whole authority is the host.
        const std::size_t colon = authority.rfind(Char(':'));
        out.host = std::basic_string<Char>(authority.substr(0, colon));
        if (colon != std::basic_string_view<Char>::npos) {
            portSeparator = true;
            portText = authority.substr(colon + 1);
        }
    }
    if (out.host.empty())
        return false;
    if (portSeparator && !portText.empty()) {
        if (!ParsePort(portText, out.port))
            return false;
        out.hasPort = true;
    } else {
        out.port = DefaultPortOfScheme(std::basic_string_view<Char>(out.scheme));
    }
    return true;
}

template <class Char>
void SplitUserInfo(std::basic_string_view<Char> userInfo, std::string& user, std::string& password)
{
    // Split before decoding, so that an encoded colon is not taken for the separator: "a%3Ab:c"
    // gives the user "a:b" and the password "c". A missing password and an empty one both come
    // back as an empty string.
    const std::size_t colon = userInfo.find(Char(':'));
    user = PercentDecode(userInfo.substr(0, colon));
    password = colon == std::basic_string_view<Char>::npos ? std::string() : PercentDecode(userInfo.substr(colon + 1));
}

template <class Char>
std::basic_string<Char> PercentEncodeUserInfo(std::basic_string_view<Char> text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works on UTF-8 bytes, so a character outside ASCII becomes several escapes. "p@s" becomes
    // "p%40s", as "@" is 0x40. The unsigned type matters: a negative char would give a negative
    // index into kHex.
    for (unsigned char c : ToUtf8Bytes(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return FromAscii<Char>(out);
}

template <class Char>
std::string PercentDecode(std::basic_string_view<Char> text)
{
    // Characters are gathered in the text's own width first, so UTF-16 text outside ASCII
    // passes through as UTF-8.
    std::basic_string<Char> plain;
    // The result is UTF-8 for either input width, but the escaped bytes go in unchecked. "%00"
    // yields a zero byte, so callers must go by the string's length.
    std::string bytes;
    auto flushPlain = [&] {
        bytes += ToUtf8Bytes(std::basic_string_view<Char>(plain));
        plain.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two hexadecimal digits after the sign; otherwise the "%" is kept as an ordinary
        // character, as in "50%" or "%zz".
        if (text[i] == Char('%') && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // The pending characters must be written before the decoded byte to keep the order:
            // "a%20b" flushes "a", adds 0x20, and leaves "b" for the final flush.
            flushPlain();
            bytes.push_back(char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            plain.push_back(text[i]);
        }
    }
    flushPlain();
    return bytes;
}

// Uses the same scheme as the SOCKS5 form, so the absence of user information is what tells the
// two apart in the text.
template <class Char>
std::basic_string<Char> FormatSocks4Proxy(std::basic_string_view<Char> address, int port)
{
    return WidenAscii<Char>("socks://") + std::basic_string<Char>(address) + Char(':') + Decimal<Char>(port);
}

template <class Char>
std::basic_string<Char> FormatSocks5Proxy(std::basic_string_view<Char> user, std::basic_string_view<Char> password,
                                          std::basic_string_view<Char> address, int port)
{
    return WidenAscii<Char>("socks://") + PercentEncodeUserInfo(user) + Char(':') + PercentEncodeUserInfo(password) +
           Char('@') + std::basic_string<Char>(address) + Char(':') + Decimal<Char>(port);
}

template <class Char>
std::basic_string<Char> FormatHttpsProxy(std::basic_string_view<Char> address, int port)
{
    return WidenAscii<Char>("https://") + std::basic_string<Char>(address) + Char(':') + Decimal<Char>(port);
}

template <class Char>
std::basic_string<Char> ConnectionBarDisplayForm(std::basic_string_view<Char> bar)
{
    // Works on the text rather than the parsed tree, so a bar that does not parse (a raw
    // password with braces in it) loses its passwords too.
    return StripPasswords(bar);
}

// The template bodies are visible only in this source file, so callers elsewhere link against
// these instantiations. A new public template has to be listed here too, or its users fail to
// link.
#define PTZ_BARURL_INSTANTIATE(Char)                                                                              \
    template std::uint16_t DefaultPortOfScheme<Char>(std::basic_string_view<Char>);                               \
    template bool ReadBarUrl<Char>(std::basic_string_view<Char>, BarUrlT<Char>&);                                 \
    template void SplitUserInfo<Char>(std::basic_string_view<Char>, std::string&, std::string&);                 \
    template std::basic_string<Char> PercentEncodeUserInfo<Char>(std::basic_string_view<Char>);                   \
    template std::string PercentDecode<Char>(std::basic_string_view<Char>);                                       \
    template std::basic_string<Char> FormatSocks4Proxy<Char>(std::basic_string_view<Char>, int);                  \
    template std::basic_string<Char> FormatSocks5Proxy<Char>(std::basic_string_view<Char>,                        \
                                                             std::basic_string_view<Char>,                        \
                                                             std::basic_string_view<Char>, int);                  \
    template std::basic_string<Char> FormatHttpsProxy<Char>(std::basic_string_view<Char>, int);                   \
    template std::basic_string<Char> ConnectionBarDisplayForm<Char>(std::basic_string_view<Char>);

PTZ_BARURL_INSTANTIATE(char)
PTZ_BARURL_INSTANTIATE(char16_t)
