#pragma once
// The qvn2 frame format, shared by the server and the operator client.
//
// A frame is ASCII text: the tag "qvn2", then "\n" and the verb, then "\n" and each field
// of the verb in turn, then "\r". Runs of "\n" count as one separator and leading ones are
// skipped, so an empty field cannot be sent: a missing trailing field (the password of a
// camera that needs none) simply ends the list.
//
// Verbs read by the server (fields after the verb):
//   g                        poll                     -> i2
//   n<seq> name bits pan tilt [password]              move
//   f<seq> name bits [password]                       stop
//   j<seq> name x y [password]                        joystick vector
//   c      name value [password]                      command: code = value & 0xFF,
//                                                     argument = value >> 8 (unsigned)
//   d                        hello                    -> h
//   point, o  name x y [password]                     centre on a point
//   pvesk  name pan:tilt:zoom [password]              absolute position
//   rcvesk name tag [password]                        position request -> later rc
//
// Case: the tag is case-sensitive; "g" and the word verbs match in either case; the
// movement verbs are told by their first letter, lower case only, and the digits after
// it are a sequence number that is read and not used.
//
// Numbers: integers as atol reads them (leading blanks, optional sign, digits; none gives
// 0), saturated to 32 bits instead of overflowing; the `c` value saturates to 64 bits and
// keeps its low 32 bits as an unsigned value. Position numbers as atof reads them with a
// '.' decimal point, whatever the process locale.
//
// Everything here is pure text work, safe on any thread.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kQvn2Tag = "qvn2";
inline constexpr char kQvn2FrameEnd = '\r';
inline constexpr char kQvn2Separator = '\n';

enum class Qvn2Verb {
    Poll,              // g
    Move,              // n<seq>
    Stop,              // f<seq>
    Vector,            // j<seq>
    Command,           // c
    Hello,             // d
    Point,             // point, o
    SetPosition,       // pvesk
    RequestPosition,   // rcvesk
};

// A camera position as `pvesk` carries it, already brought into the ranges every driver
// accepts: pan 0..360 degrees, tilt 0..90 degrees, zoom as sent.
struct Qvn2Position {
    float pan = 0;
    float tilt = 0;
    float zoom = 0;
};

// One frame the server acts on. The views point into the frame text it was read from.
struct Qvn2Request {
    Qvn2Verb verb = Qvn2Verb::Poll;
    std::string_view name;                    // camera name; empty for g and d
    std::int32_t x = 0;                       // n, f: bits; j, point: x
    std::int32_t y = 0;                       // n: pan speed; j, point: y
    std::int32_t z = 0;                       // n: tilt speed
    std::uint32_t value = 0;                  // c
    Qvn2Position position;                    // pvesk
    std::string_view tag;                     // rcvesk
    std::optional<std::string_view> password; // none when the frame has no such field
};

// Reads one frame: the text before its "\r" (the "\r" itself excluded). None for a frame
// the server ignores: wrong tag, no verb, a verb outside the table, a missing camera name,
// numeric field, position number or tag, or a position that is not finite. The text ends
// at an embedded NUL byte, as the C string it is on the wire.
std::optional<Qvn2Request> ReadQvn2Frame(std::string_view frame);

// Splits the `pvesk` position text at ":" (runs count as one) into pan, tilt and zoom and
// adjusts them: pan by whole turns into 0..360 (exactly 360 stays 360), tilt clamped to
// 0..90, zoom unchanged. None when a number is missing or a value is not finite (zoom
// included: beyond the float range it cannot reach a driver).
std::optional<Qvn2Position> ReadQvn2Position(std::string_view text);

// Pan brought into 0..360 by whole turns; a result of exactly 360 stays 360. The value
// must be finite.
double WrapQvn2Pan(double pan);

// --- Writing frames ---------------------------------------------------------------------
// A frame of `verb` and `fields` (which must hold no "\n" or "\r").
std::string WriteQvn2Frame(std::string_view verb, std::initializer_list<std::string_view> fields);

// The server's replies.
// i2: instance identifier, computer name and the camera list text of the device list
// ("\n<name>\n<type x 256 + 259>" per camera).
std::string Qvn2PollReply(std::string_view instanceId, std::string_view computerName, std::string_view cameraList);
// a: access to `cameraName` refused.
std::string Qvn2DeniedReply(std::string_view computerName, std::string_view cameraName);
// h: the answer to d.
std::string Qvn2HelloReply();
// rc: a position report, numbers with three decimals and a '.' point.
std::string Qvn2PositionReport(std::string_view tag, float pan, float tilt, float zoom, int status);
