/*
 * Reads the tracking tweaks from an ini file into a struct that starts out holding its defaults.
 * Both number readers write their output only after a successful conversion, so unreadable text
 * leaves the default in place and no error is reported.
 */
#include "client/mainwnd/tweaks.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/base/ini.h"

namespace {

std::string_view SkipBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r' || text.front() == '\v' || text.front() == '\f'))
        text.remove_prefix(1);
    return text;
}

}  // namespace

void ReadTweakInt(const std::string& text, int& value)
{
    // strtol reads integers the same in every locale; base 0 takes the C prefixes.
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    const long read = std::strtol(begin, &end, 0);
    if (end == begin)
        return;
    // Where long has 64 bits, 3000000000 is read without ERANGE, so the int bounds are checked
    // too; it becomes 2147483647.
    if (errno == ERANGE || read > INT_MAX || read < INT_MIN)
        value = read < 0 ? INT_MIN : INT_MAX;
    else
        value = static_cast<int>(read);
}

void ReadTweakFloat(const std::string& text, float& value)
{
    // Unlike strtol, from_chars skips no blanks and takes no plus sign.
    std::string_view rest = SkipBlanks(text);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    float read = 0.0f;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), read, std::chars_format::general);
    // from_chars accepts "inf" and "nan" as successes, hence the finite check.
    if (ec != std::errc() || ptr == rest.data() || !std::isfinite(read))
        return;
    value = negative ? -read : read;
}

STrackingTweaks ReadTrackingTweaks(const std::string& iniPath)
{
    STrackingTweaks tweaks;
    const IniFile ini(iniPath);
    ReadTweakInt(ini.GetString(kTweaksSection, "flags", "0"), tweaks.flags);
    if (const auto bigJump = ini.Get(kTweaksSection, "bigJump"); bigJump && !bigJump->empty())
        ReadTweakFloat(*bigJump, tweaks.bigJump);
    return tweaks;
}
