/*
 * Builds the dome's text messages and decodes the digits of its position answers. Messages are a
 * selection frame followed by one command frame, so both builders start from the same selection
 * helper. Out-of-range positions and speeds are bounded, while an unusable answer yields nothing.
 */
#include "server/drivers/panasonic/panasonicmessages.h"

#include <algorithm>

#include "server/devices/ptzbits.h"

namespace {

// Two decimal digits of 0..99.
std::string PanasonicTwoDigits(int value)
{
    const int v = std::clamp(value, 0, 99);
    return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

std::string PanasonicSelection(int address, bool answer)
{
    std::string s(1, static_cast<char>(kPanasonicStx));
    // The low byte is taken before the modulo: address 300 becomes 44, and 200 becomes 00.
    s += "AD" + PanasonicTwoDigits((address & 0xFF) % 100) + ";RON:";
    s += answer ? '5' : '7';
    s += static_cast<char>(kPanasonicEtx);
    return s;
}

}   // namespace

std::string PanasonicMessage(int address, PanasonicBlock block, std::string_view command)
{
    std::string m = PanasonicSelection(address, block == PanasonicBlock::FAnswer);
    m += static_cast<char>(kPanasonicStx);
    switch (block) {
    case PanasonicBlock::Seven: m += "GC7:"; break;
    case PanasonicBlock::F:
    case PanasonicBlock::FAnswer: m += "GCF:"; break;
    case PanasonicBlock::N: m += "GCN:"; break;
    }
    m += command;
    if (block == PanasonicBlock::FAnswer)
        m += ";RON:7";
    m += static_cast<char>(kPanasonicEtx);
    return m;
}

std::string PanasonicAbsoluteMessage(int address, int panTenths, int tiltTenths)
{
    // The bound keeps both halves at two digits; 1234 tenths is sent as 12 and 34.
    const int p = std::clamp(panTenths, 0, 9999);
    const int t = std::clamp(tiltTenths, 0, 9999);
    std::string m = PanasonicSelection(address, false);
    m += static_cast<char>(kPanasonicStx);
    m += "GC^:20214C2:2022" + PanasonicTwoDigits(p / 100) + "8:2022" + PanasonicTwoDigits(p % 100) + "9:2022" +
         PanasonicTwoDigits(t / 100) + "A:2022" + PanasonicTwoDigits(t % 100) + "3";
    m += static_cast<char>(kPanasonicEtx);
    return m;
}

std::optional<float> PanasonicReading(const BYTE* data, int length)
{
    if (data == nullptr || length < kPanasonicMinAnswer)
        return std::nullopt;
    int value = 0;
    // Index 34 is the highest read, hence the 35-byte minimum above. Digits 1, 2, 3, 4 give 1234,
    // returned as 123.4.
    for (const int at : {20, 21, 33, 34}) {
        const BYTE b = data[at];
        if (b < '0' || b > '9')
            return std::nullopt;
        value = value * 10 + (b - '0');
    }
    return static_cast<float>(value) / 10.0f;
}

int PanasonicSpeed(int speed)
{
    // Multiplying first keeps the integer division useful: 100 gives 7, 50 gives 3, and anything
    // below 15 gives 0.
    return BoundSpeed(speed) * 7 / 100;
}
