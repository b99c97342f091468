#include "server/shared/serverlines.h"

#include <cstdio>

#include "trace/trace.h"

void ServerLine(const char* category, std::string_view text)
{
    std::fprintf(stderr, "QVVeyraSrv: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    TRACE_MESSAGE(category, "%.*s\n", static_cast<int>(text.size()), text.data());
}

std::string LineText(std::string_view text, std::size_t maxBytes)
{
    std::string line;
    const bool cut = text.size() > maxBytes;
    for (unsigned char c : text.substr(0, maxBytes)) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            line += escaped;
        } else {
            line += static_cast<char>(c);
        }
    }
    if (cut)
        line += "...";
    return line;
}
