/*
 * Builds each outgoing frame as one string and sends nothing itself. The writers of ticked frames
 * open with Start, append their numeric fields and close with End, while the command, position and
 * text writers compose their own heading. Field order is the format, since nothing labels a field.
 * Only Qvn2Tick reads a clock; callers pass its result in.
 */
#include "client/devices/qvn2frames.h"

#include <charconv>
#include <cmath>

#include "platform/base/clock.h"

namespace {

void AppendInt(std::string& out, long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot fail
    // and its error code is not checked.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void AppendFixed2(std::string& out, float value)
{
    // The largest float has 39 digits before the point; with sign, point and two decimals that is
    // 43 characters, so it fits.
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                                      std::chars_format::fixed, 2);
    if (result.ec == std::errc())
        out.append(digits, result.ptr);
    else
        out += "0.00";
}

std::string Start(char verb, std::uint32_t tick, std::string_view name)
{
    std::string frame = "qvn2\n";
    frame += verb;
    AppendInt(frame, tick);
    frame += '\n';
    frame += name;
    frame += '\n';
    return frame;
}

// An empty password still leaves its field in place: the newline before it is followed directly by
// the "\r".
void End(std::string& frame, std::string_view password)
{
    frame += password;
    frame += '\r';
}

}  // namespace

std::uint32_t Qvn2Tick(const IClock& clock)
{
    // The cast keeps the low 32 bits, so the tick wraps to 0 after 2^32 steps of 10 ms, about 497
    // days; 1,000,000 ms gives 100000.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock.NowMs() / 10));
}

std::string WriteMoveFrame(std::uint32_t tick, std::string_view name, int bits, int panSpeed, int tiltSpeed,
                           std::string_view password)
{
    std::string frame = Start('n', tick, name);
    for (int value : {bits, panSpeed, tiltSpeed}) {
        AppendInt(frame, value);
        frame += '\n';
    }
    End(frame, password);
    return frame;
}

std::string WriteVectorFrame(std::uint32_t tick, std::string_view name, int pan, int tilt, std::string_view password)
{
    std::string frame = Start('j', tick, name);
    for (int value : {pan, tilt}) {
        AppendInt(frame, value);
        frame += '\n';
    }
    End(frame, password);
    return frame;
}

std::string WriteStopFrame(std::uint32_t tick, std::string_view name, int bits, std::string_view password)
{
    std::string frame = Start('f', tick, name);
    AppendInt(frame, bits);
    frame += '\n';
    End(frame, password);
    return frame;
}

std::string WriteKeyMoveFrame(bool start, std::uint32_t tick, std::string_view name, int bits, int panSpeed,
                              int tiltSpeed)
{
    // Unlike WriteStopFrame, the 'f' frame built here carries both speeds as well.
    std::string frame = Start(start ? 'n' : 'f', tick, name);
    for (int value : {bits, panSpeed, tiltSpeed}) {
        AppendInt(frame, value);
        frame += '\n';
    }
    End(frame, {});
    return frame;
}

std::string WriteCommandFrame(std::string_view name, int code, std::string_view password)
{
    std::string frame = "qvn2\nc\n";
    frame += name;
    frame += '\n';
    AppendInt(frame, code);
    frame += '\n';
    End(frame, password);
    return frame;
}

std::string WritePositionFrame(std::string_view name, float pan, float tilt, float zoom, std::string_view hash)
{
    std::string frame = "qvn2\npvesk\n";
    frame += name;
    frame += '\n';
    AppendFixed2(frame, pan);
    frame += ':';
    AppendFixed2(frame, tilt);
    frame += ':';
    AppendFixed2(frame, zoom);
    frame += '\n';
    End(frame, hash);
    return frame;
}

std::string WriteTextFrame(std::string_view text, std::string_view hash)
{
    std::string frame = "qvn2\n";
    frame += text;
    // A "\r" anywhere in the text means it is already a complete frame: it goes out unchanged and
    // the hash is not added.
    if (text.find('\r') == std::string_view::npos) {
        frame += '\n';
        End(frame, hash);
    }
    return frame;
}
