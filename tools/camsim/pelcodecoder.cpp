/*
 * Turns a byte stream into camera events and renders events as text. Feed buffers the bytes, looks
 * at each position for a start byte with a complete, valid frame, and hands that frame to DecodeD
 * or DecodeP. Those read directions from command bits through Direction and let ClassifyMove
 * settle the kind, while an odd second command byte goes to DecodeExtended instead. The two
 * decoders check nothing themselves, so ValidD or ValidP has to come first.
 */
#include "tools/camsim/pelcodecoder.h"

#include <cstdio>

namespace {

constexpr std::uint8_t kDSync = 0xFF;
constexpr std::uint8_t kPStart = 0xA0;
constexpr std::uint8_t kPEnd = 0xAF;
constexpr std::size_t kDLength = 7;
constexpr std::size_t kPLength = 8;

// Needs seven readable bytes. The sync byte is left out of the sum: for ff 01 00 02 1f 00 22 it is
// 01 + 02 + 1f = 22.
bool ValidD(const std::uint8_t* f)
{
    unsigned sum = 0;
    for (int i = 1; i <= 5; ++i)
        sum += f[i];
    return (sum & 0xFF) == f[6];
}

// Needs eight readable bytes. Start and end byte count here: for a0 00 00 02 1f 00 af 12, a0 ^ 02
// ^ 1f ^ af = 12.
bool ValidP(const std::uint8_t* f)
{
    if (f[6] != kPEnd)
        return false;
    std::uint8_t x = 0;
    for (int i = 0; i <= 6; ++i)
        x ^= f[i];
    return x == f[7];
}

// Extended commands share their codes in both protocols (odd second command byte).
void DecodeExtended(int code, int high, int low, CamEvent& e)
{
    switch (code) {
    case 0x03:
        e.kind = CamEvent::Kind::SetPreset;
        break;
    case 0x05:
        e.kind = CamEvent::Kind::ClearPreset;
        break;
    case 0x07:
        e.kind = CamEvent::Kind::GotoPreset;
        break;
    case 0x09:
        e.kind = CamEvent::Kind::AuxOn;
        break;
    case 0x0B:
        e.kind = CamEvent::Kind::AuxOff;
        break;
    case 0x4B:
        e.kind = CamEvent::Kind::SetPanPosition;
        // Positions use both data bytes: 23 5a is 9050, or 90.50 degrees. The return keeps the
        // low-byte assignment at the end from overwriting this.
        e.value = (high << 8) | low;
        return;
    case 0x4D:
        e.kind = CamEvent::Kind::SetTiltPosition;
        e.value = (high << 8) | low;
        return;
    default:
        e.kind = CamEvent::Kind::Other;
        return;
    }
    e.value = low;
}

// Opposite bits set together cancel to 0. With plus 0x02 and minus 0x04, bits 0x0c give -1.
int Direction(int bits, int plus, int minus)
{
    if (bits & plus)
        return (bits & minus) ? 0 : 1;
    return (bits & minus) ? -1 : 0;
}

// otherBits reports command bits that stand for no direction. It matters only when nothing moves,
// and keeps such a command from passing as a stop.
void ClassifyMove(CamEvent& e, bool otherBits)
{
    const bool moving = e.pan || e.tilt || e.zoom || e.focus || e.iris;
    if (moving)
        e.kind = CamEvent::Kind::Move;
    else
        e.kind = otherBits ? CamEvent::Kind::Other : CamEvent::Kind::Stop;
}

CamEvent DecodeD(const std::uint8_t* f)
{
    CamEvent e;
    e.protocol = PelcoProtocol::D;
    e.address = f[1];
    e.frame.assign(f, f + kDLength);
    const int cmd1 = f[2], cmd2 = f[3];
    // This test comes first because extended codes overlap the direction bits: 0x07 would
    // otherwise read as right and left at once.
    if (cmd2 & 0x01) {
        DecodeExtended(cmd2, f[4], f[5], e);
        return e;
    }
    e.pan = Direction(cmd2, 0x02, 0x04);
    e.tilt = Direction(cmd2, 0x10, 0x08);
    e.zoom = Direction(cmd2, 0x20, 0x40);
    // The two focus bits sit in different command bytes, so Direction cannot be used; far wins if
    // both are set.
    e.focus = (cmd2 & 0x80) ? 1 : ((cmd1 & 0x01) ? -1 : 0);
    e.iris = Direction(cmd1, 0x02, 0x04);
    // Speeds are copied even for an axis that stands still, so read them together with pan and
    // tilt.
    e.panSpeed = f[4];
    e.tiltSpeed = f[5];
    // The mask leaves out bits 0 to 2, which were read above as focus and iris.
    ClassifyMove(e, (cmd1 & 0xF8) != 0);
    return e;
}

CamEvent DecodeP(const std::uint8_t* f)
{
    CamEvent e;
    e.protocol = PelcoProtocol::P;
    // The wire address is one lower than the configured one: 00 becomes 1, and ff wraps to 0.
    e.address = (f[1] + 1) & 0xFF;
    e.frame.assign(f, f + kPLength);
    const int data1 = f[2], data2 = f[3];
    if (data2 & 0x01) {
        DecodeExtended(data2, f[4], f[5], e);
        return e;
    }
    e.pan = Direction(data2, 0x02, 0x04);
    e.tilt = Direction(data2, 0x10, 0x08);
    e.zoom = Direction(data2, 0x20, 0x40);
    e.focus = Direction(data1, 0x01, 0x02);
    e.iris = Direction(data1, 0x04, 0x08);
    e.panSpeed = f[4];
    e.tiltSpeed = f[5];
    // Bit 7 of data2 is no direction here, whereas the same bit in a Pelco-D cmd2 means focus far.
    ClassifyMove(e, (data1 & 0xF0) != 0 || (data2 & 0x80) != 0);
    return e;
}

}   // namespace

std::string PelcoHex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char item[4];
        std::snprintf(item, sizeof item, "%02x", bytes[i]);
        if (i != 0)
            text += ' ';
        text += item;
    }
    return text;
}

std::string DescribeCamEvent(const CamEvent& e)
{
    std::string text = e.protocol == PelcoProtocol::D ? "Pelco D address " : "Pelco P address ";
    text += std::to_string(e.address) + ": ";
    switch (e.kind) {
    case CamEvent::Kind::Stop:
        return text + "stop";
    case CamEvent::Kind::SetPreset:
        return text + "set preset " + std::to_string(e.value);
    case CamEvent::Kind::ClearPreset:
        return text + "clear preset " + std::to_string(e.value);
    case CamEvent::Kind::GotoPreset:
        return text + "go to preset " + std::to_string(e.value);
    case CamEvent::Kind::AuxOn:
        return text + "auxiliary " + std::to_string(e.value) + " on";
    case CamEvent::Kind::AuxOff:
        return text + "auxiliary " + std::to_string(e.value) + " off";
    case CamEvent::Kind::SetPanPosition:
        // Hundredths are padded to two digits, so 1005 prints as 10.05 and not 10.5.
        return text + "pan position " + std::to_string(e.value / 100) + "." +
               (e.value % 100 < 10 ? "0" : "") + std::to_string(e.value % 100);
    case CamEvent::Kind::SetTiltPosition:
        return text + "tilt position " + std::to_string(e.value / 100) + "." +
               (e.value % 100 < 10 ? "0" : "") + std::to_string(e.value % 100);
    case CamEvent::Kind::Other:
        return text + "command " + PelcoHex(e.frame);
    case CamEvent::Kind::Move:
        // A move can have several parts, which are joined below; the other kinds have returned by
        // now.
        break;
    }
    std::string parts;
    auto add = [&](const std::string& part) {
        if (!parts.empty())
            parts += ", ";
        parts += part;
    };
    if (e.pan)
        add(std::string("pan ") + (e.pan > 0 ? "right " : "left ") + std::to_string(e.panSpeed));
    if (e.tilt)
        add(std::string("tilt ") + (e.tilt > 0 ? "down " : "up ") + std::to_string(e.tiltSpeed));
    if (e.zoom)
        add(e.zoom > 0 ? "zoom in" : "zoom out");
    if (e.focus)
        add(e.focus > 0 ? "focus far" : "focus near");
    if (e.iris)
        add(e.iris > 0 ? "iris open" : "iris close");
    return text + parts;
}

// Appends to what an earlier call left over, so a frame may be split anywhere between calls.
// Events are added to the caller's vector, which is not cleared.
void PelcoDecoder::Feed(const std::uint8_t* bytes, std::size_t length, std::vector<CamEvent>& events,
                        std::chrono::steady_clock::time_point at)
{
    m_pending.insert(m_pending.end(), bytes, bytes + length);
    std::size_t pos = 0;
    while (pos < m_pending.size()) {
        const std::uint8_t* f = m_pending.data() + pos;
        const std::size_t left = m_pending.size() - pos;
        if (f[0] == kDSync) {
            // Too short to judge, so the start byte and all after it wait for the next call.
            if (left < kDLength)
                break;
            if (ValidD(f)) {
                events.push_back(DecodeD(f));
                events.back().at = at;
                pos += kDLength;
                continue;
            }
        } else if (f[0] == kPStart) {
            if (left < kPLength)
                break;
            if (ValidP(f)) {
                events.push_back(DecodeP(f));
                events.back().at = at;
                pos += kPLength;
                continue;
            }
        }
        // Only one byte is given up, even after a full-length candidate failed, because a real
        // frame may begin inside it.
        ++pos;
        ++m_skipped;
    }
    // What stays is empty or begins with a start byte, and is at most seven bytes long.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(pos));
}
