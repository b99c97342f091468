/*
 * Turns qvn2 frame text into requests and builds the text of the replies. Reading runs in one
 * direction: ReadQvn2Frame cuts the frame into tokens with Split, finds the verb with VerbOf,
 * checks the token count against NeededFields and only then converts the fields. A frame that
 * fails a step gives none, not a half-filled request. The writers join their parts with the same
 * separator and frame end that the readers look for.
 */
#include "server/protocol/qvn2frame.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "platform/base/numbers.h"

namespace {

// Splits `text` at `separator`; runs of separators count as one and leading ones are
// skipped, as strtok does. Stops after `tokens.size()` tokens.
template <std::size_t N>
std::size_t Split(std::string_view text, char separator, std::array<std::string_view, N>& tokens)
{
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < N) {
        // Skipping separators before each token means no token is ever empty, which VerbOf relies
        // on when it calls front().
        while (pos < text.size() && text[pos] == separator)
            ++pos;
        if (pos >= text.size())
            break;
        // For the last token find gives npos, and min turns that into the end of the text: in
        // "a:b" the second token is "b", pos becomes 3 and the loop ends.
        const std::size_t end = std::min(text.find(separator, pos), text.size());
        tokens[count++] = text.substr(pos, end - pos);
        pos = end;
    }
    return count;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::optional<Qvn2Verb> VerbOf(std::string_view verb)
{
    if (EqualsNoCase(verb, "g"))
        return Qvn2Verb::Poll;
    // Only the first letter decides here, so "n" and "n12" are both Move, while "N12" goes on to
    // the table, matches no word there and is refused.
    switch (verb.front()) {
    case 'n': return Qvn2Verb::Move;
    case 'f': return Qvn2Verb::Stop;
    case 'j': return Qvn2Verb::Vector;
    default: break;
    }
    static constexpr struct {
        std::string_view word;
        Qvn2Verb verb;
    } kWords[] = {
        {"c", Qvn2Verb::Command},           {"d", Qvn2Verb::Hello},
        {"point", Qvn2Verb::Point},         {"o", Qvn2Verb::Point},
        {"pvesk", Qvn2Verb::SetPosition},   {"rcvesk", Qvn2Verb::RequestPosition},
    };
    for (const auto& w : kWords)
        if (EqualsNoCase(verb, w.word))
            return w.verb;
    return std::nullopt;
}

// Fields each verb needs after the camera name (the password follows them).
std::size_t NeededFields(Qvn2Verb verb)
{
    // No verb may need more than 3 fields: with tag, verb, name and password that fills the 7
    // tokens ReadQvn2Frame has room for. A position counts as one field, since its three numbers
    // are joined by ":".
    switch (verb) {
    case Qvn2Verb::Move: return 3;
    case Qvn2Verb::Stop: return 1;
    case Qvn2Verb::Vector: return 2;
    case Qvn2Verb::Command: return 1;
    case Qvn2Verb::Point: return 2;
    case Qvn2Verb::SetPosition: return 1;
    case Qvn2Verb::RequestPosition: return 1;
    case Qvn2Verb::Poll:
    case Qvn2Verb::Hello: return 0;
    }
    return 0;
}

std::int32_t ReadInt(std::string_view text)
{
    // Text without digits reads as 0, so a malformed integer does not get the frame refused; only
    // a missing field does.
    return static_cast<std::int32_t>(AtoL(text));
}

}   // namespace

double WrapQvn2Pan(double pan)
{
    // Whole turns by fmod, which is exact: a loop of 360-steps would spin for ever on 1e300.
    if (pan > 360.0) {
        // 725 gives 5. 720 leaves no rest and gives 360, not 0, so whole turns above the range end
        // at its upper limit.
        const double rest = std::fmod(pan, 360.0);
        return rest == 0.0 ? 360.0 : rest;
    }
    if (pan < 0.0) {
        const double rest = std::fmod(pan, 360.0);   // in (-360, 0]
        // -90 gives 270. For -720 fmod returns negative zero, which is not below 0.0, so the
        // result is a plain 0.
        return rest < 0.0 ? rest + 360.0 : 0.0;
    }
    return pan;
}

std::optional<Qvn2Position> ReadQvn2Position(std::string_view text)
{
    std::array<std::string_view, 3> parts;
    // Split stops at three parts, so text after a third number and its ":" is ignored rather than
    // refused.
    if (Split(text, ':', parts) < parts.size())
        return std::nullopt;
    const double pan = AtoF(parts[0]);
    const double tilt = AtoF(parts[1]);
    const double zoom = AtoF(parts[2]);
    // Must come before the wrap and the clamp, neither of which removes a NaN. Only zoom needs the
    // float limit: pan and tilt are cut to small ranges before their casts, but a zoom beyond
    // FLT_MAX would make its cast undefined.
    if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(zoom) || std::fabs(zoom) > FLT_MAX)
        return std::nullopt;
    Qvn2Position position;
    position.pan = static_cast<float>(WrapQvn2Pan(pan));
    position.tilt = static_cast<float>(std::clamp(tilt, 0.0, 90.0));
    position.zoom = static_cast<float>(zoom);
    return position;
}

std::optional<Qvn2Request> ReadQvn2Frame(std::string_view frame)
{
    frame = frame.substr(0, frame.find('\0'));

    // Tag, verb, name, up to three fields and the password.
    std::array<std::string_view, 7> tokens;
    const std::size_t count = Split(frame, kQvn2Separator, tokens);
    if (count < 2 || tokens[0] != kQvn2Tag)
        return std::nullopt;
    const std::optional<Qvn2Verb> verb = VerbOf(tokens[1]);
    if (!verb)
        return std::nullopt;

    Qvn2Request request;
    request.verb = *verb;
    // These two verbs name no camera, so they return before the count check; further tokens are
    // ignored.
    if (*verb == Qvn2Verb::Poll || *verb == Qvn2Verb::Hello)
        return request;

    const std::size_t needed = NeededFields(*verb);
    // An empty field vanishes in Split and the later tokens move up, so a frame with a blank value
    // may fail here or have its password read as the value.
    if (count < 3 + needed)
        return std::nullopt;
    request.name = tokens[2];
    const std::string_view* field = &tokens[3];
    // "qvn2\nf7\nCam\n3\npw" has 5 tokens and Stop needs 1 field, so the password is tokens[4].
    // Without that token it stays unset.
    if (count > 3 + needed)
        request.password = tokens[3 + needed];

    switch (*verb) {
    case Qvn2Verb::Move:
        request.x = ReadInt(field[0]);
        request.y = ReadInt(field[1]);
        request.z = ReadInt(field[2]);
        break;
    case Qvn2Verb::Stop:
        request.x = ReadInt(field[0]);
        break;
    case Qvn2Verb::Vector:
    case Qvn2Verb::Point:
        request.x = ReadInt(field[0]);
        request.y = ReadInt(field[1]);
        break;
    case Qvn2Verb::Command:
        // The low 32 bits of the saturated value: "-1" is 0xFFFFFFFF, as the unsigned
        // reading of a 32-bit long gives it.
        request.value = static_cast<std::uint32_t>(static_cast<std::uint64_t>(AtoI64(field[0])));
        break;
    case Qvn2Verb::SetPosition: {
        const std::optional<Qvn2Position> position = ReadQvn2Position(field[0]);
        if (!position)
            return std::nullopt;
        request.position = *position;
        break;
    }
    case Qvn2Verb::RequestPosition:
        request.tag = field[0];
        break;
    case Qvn2Verb::Poll:
    case Qvn2Verb::Hello:
        break;
    }
    return request;
}

std::string WriteQvn2Frame(std::string_view verb, std::initializer_list<std::string_view> fields)
{
    std::string frame(kQvn2Tag);
    frame += kQvn2Separator;
    frame += verb;
    // Verb "c" with fields "Cam" and "5" gives "qvn2\nc\nCam\n5\r". An empty field would write two
    // separators in a row, which the reader counts as one.
    for (std::string_view field : fields) {
        frame += kQvn2Separator;
        frame += field;
    }
    frame += kQvn2FrameEnd;
    return frame;
}

std::string Qvn2PollReply(std::string_view instanceId, std::string_view computerName, std::string_view cameraList)
{
    std::string reply = "qvn2\ni2\n";
    // The 2 covers the newline after the identifier and the frame end.
    reply.reserve(reply.size() + instanceId.size() + computerName.size() + cameraList.size() + 2);
    reply += instanceId;
    reply += '\n';
    reply += computerName;
    // No separator is added here, because each camera entry in the list begins with its own
    // newline.
    reply += cameraList;
    reply += kQvn2FrameEnd;
    return reply;
}

std::string Qvn2DeniedReply(std::string_view computerName, std::string_view cameraName)
{
    std::string reply = "qvn2\na\n";
    reply += computerName;
    reply += '\n';
    reply += cameraName;
    reply += kQvn2FrameEnd;
    return reply;
}

std::string Qvn2HelloReply()
{
    return "qvn2\nh\r";
}

std::string Qvn2PositionReport(std::string_view tag, float pan, float tilt, float zoom, int status)
{
    std::string reply = "qvn2\nrc\n";
    reply += tag;
    // Tag "7" with 10, 20.5, 1 and status 0 gives "qvn2\nrc\n7\n10.000\n20.500\n1.000\n0\r".
    for (const float v : {pan, tilt, zoom}) {
        reply += '\n';
        reply += FormatFixed(v, 3);
    }
    reply += '\n';
    reply += FormatInt(status);
    reply += kQvn2FrameEnd;
    return reply;
}
