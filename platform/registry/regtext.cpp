/*
 * Converts UTF-16 text to a quoted UTF-8 form and back. AppendQuoted joins surrogate pairs into
 * code points and escapes what cannot stand in the line as itself; ParseQuoted reverses this,
 * decoding UTF-8 strictly and splitting large code points into pairs again. The two must change
 * together, because an escape that only the writer knows makes its text unreadable. Calls share no
 * state: the caller owns the output string and the position.
 */
#include "platform/registry/regtext.h"

#include <cstdio>

namespace {

constexpr char kTextHexDigits[] = "0123456789abcdef";

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void AppendCodePoint(std::u16string& out, char32_t cp)
{
    if (cp >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D and lower ten bits 0x200 give the
        // pair D83D DE00.
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
        out += char16_t(cp);
    }
}

// Decodes one UTF-8 sequence at line[i]; strict: no overlong forms, no surrogates.
bool DecodeUtf8(std::string_view line, std::size_t& i, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(line[i]);
    int extra;
    char32_t min;
    // 80 to BF are continuation bytes, C0 and C1 could only start overlong forms, and F5 upwards
    // would exceed U+10FFFF, so none of them may lead a sequence.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // The index of the sequence's last byte must lie inside the line before the loop below reads
    // that far.
    if (i + extra >= line.size())
        return false;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(line[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte does not rule out everything: E0 80 80 gives 0, below the minimum 0x800, and
    // ED A0 80 gives the surrogate D800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    // i stays on the last byte of the sequence, because the loop in ParseQuoted steps past it.
    i += extra;
    return true;
}

}   // namespace

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AppendQuoted(std::string& out, std::u16string_view text)
{
    out += ' ';
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        // Only a high unit directly followed by a low one forms a pair; any other surrogate has no
        // UTF-8 form and is escaped as a number below.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (high || low) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        } else if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kTextHexDigits[c >> 4];
            out += kTextHexDigits[c & 0xF];
        } else {
            AppendUtf8(out, c);
        }
    }
    out += '"';
}

// Appends to out without clearing it, so after a failure out may hold the text read so far and i
// stands near the fault.
bool ParseQuoted(std::string_view line, std::size_t& i, std::u16string& out, std::string& error)
{
    ++i;   // opening quote
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            error = "control character in quoted text";
            return false;
        }
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x80) {
                out += char16_t(c);
                continue;
            }
            char32_t cp;
            if (!DecodeUtf8(line, i, cp)) {
                error = "invalid UTF-8";
                return false;
            }
            AppendCodePoint(out, cp);
            continue;
        }
        // A backslash at the end of the line leaves the loop and is reported as unterminated text.
        if (++i >= line.size())
            break;
        switch (line[i]) {
        case '"': out += u'"'; break;
        case '\\': out += u'\\'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'x':
        case 'u': {
            const int digits = line[i] == 'x' ? 2 : 4;
            // i is on the x or u here, so the last digit sits at i + digits.
            if (i + digits >= line.size()) {
                error = "short escape";
                return false;
            }
            unsigned v = 0;
            for (int k = 1; k <= digits; ++k) {
                const int h = HexDigitValue(line[i + k]);
                if (h < 0) {
                    error = "bad escape";
                    return false;
                }
                v = v * 16 + unsigned(h);
            }
            out += char16_t(v);
            i += digits;
            break;
        }
        default:
            error = "unknown escape";
            return false;
        }
    }
    error = "unterminated quoted text";
    return false;
}
