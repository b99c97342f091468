#include "server/shared/serverlines.h"

#include <cstdio>

#include "trace/trace.h"

namespace {

// The length of the UTF-8 sequence at the start of `text`; 0 when it is none (a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF, or a
// sequence cut short).
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

void AppendEscaped(std::string& line, unsigned char c)
{
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
    line += escaped;
}

// Copies at most maxBytes of text (cut at a character's start), escaping control
// characters, bytes that are no UTF-8 and, with `quoted`, quotes and backslashes.
std::string Escaped(std::string_view text, std::size_t maxBytes, bool quoted)
{
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (i + (length == 0 ? 1 : length) > maxBytes)
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (length == 0 || c < 0x20 || c == 0x7F || (quoted && (c == '"' || c == '\\'))) {
            AppendEscaped(line, c);
            ++i;
        } else {
            line.append(text.substr(i, length));
            i += length;
        }
    }
    if (i < text.size())
        line += "...";
    return line;
}

}   // namespace

std::string ServerLineText(std::string_view text)
{
    return Escaped(text, kServerLineBytes, false);
}

void ServerLine(const char* category, std::string_view text)
{
    const std::string line = ServerLineText(text);
    std::fprintf(stderr, "QVVeyraSrv: %s\n", line.c_str());
    std::fflush(stderr);
    TRACE_MESSAGE(category, "%s\n", line.c_str());
}

std::string LineText(std::string_view text, std::size_t maxBytes)
{
    return Escaped(text, maxBytes, true);
}
