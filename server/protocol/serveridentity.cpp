/*
 * Builds the identity from a fresh GUID and the machine's host name. The host name is reduced to
 * its first label, filtered, upper-cased and cut to length, with a fixed fallback when nothing is
 * left.
 */
#include "server/protocol/serveridentity.h"

#include <unistd.h>

#include <climits>
#include <cstddef>

#include "platform/base/guid.h"

namespace {

constexpr std::size_t kNetBiosNameLength = 15;

// Takes an unsigned byte so that UTF-8 bytes from 0x80 up pass instead of comparing as negative
// controls.
bool KeptInName(unsigned char c)
{
    if (c <= 0x20 || c == 0x7F)
        return false;
    constexpr std::string_view kReserved = "\\/:*?\"<>|";
    return kReserved.find(static_cast<char>(c)) == std::string_view::npos;
}

}   // namespace

std::string ComputerNameFromHostName(std::string_view hostName)
{
    const std::string_view label = hostName.substr(0, hostName.find('.'));
    std::string name;
    for (const char ch : label) {
        const auto c = static_cast<unsigned char>(ch);
        if (!KeptInName(c))
            continue;
        name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : ch;
        // Counts kept bytes, so dropped characters use up none of the 15.
        if (name.size() == kNetBiosNameLength)
            break;
    }
    // A cut may split a UTF-8 sequence; drop its lead and continuation bytes so the name
    // stays valid text.
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80) != 0) {
        // Fourteen letters followed by C3 A9 stop at C3: one byte is present where the lead needs
        // two, so the name shrinks to 14.
        std::size_t end = name.size();
        while (end > 0 && (static_cast<unsigned char>(name[end - 1]) & 0xC0) == 0x80)
            --end;
        if (end > 0 && (static_cast<unsigned char>(name[end - 1]) & 0xC0) == 0xC0) {
            const auto lead = static_cast<unsigned char>(name[end - 1]);
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (name.size() - (end - 1) < length)
                name.resize(end - 1);
        }
    }
    return name.empty() ? std::string("LOCALHOST") : name;
}

std::string LocalComputerName()
{
    char buffer[HOST_NAME_MAX + 1] = {};
    // The spare zero byte keeps the text terminated; a failure yields "LOCALHOST" through the
    // empty name.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return ComputerNameFromHostName({});
    return ComputerNameFromHostName(buffer);
}

ServerIdentity MakeServerIdentity()
{
    return ServerIdentity{GuidToString(NewGuid()), LocalComputerName()};
}
