/*
 * Builds the login and transfer packets of the Dallmeier link and reads the header of an answer.
 * The two request builders collect items in a DallmeierItems, close the list with Finish and pass
 * it to BuildDallmeierPacket, which puts the header in front. A refused item surfaces at Finish,
 * and the builders then return nothing instead of a partial packet.
 */
#include "server/connections/dallmeierframe.h"

namespace {

// Low byte first: 0x087D in 2 bytes becomes 7D 08. Bits above the requested width are dropped, so
// the caller must make sure the value fits.
void PutLe(std::vector<BYTE>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<BYTE>((value >> (8 * i)) & 0xFF));
}

}   // namespace

void DallmeierItems::Add(WORD tag, std::span<const BYTE> data)
{
    if (data.size() > 0xFFFF) {
        // The flag is never cleared: later items may still be added, but Finish refuses the list.
        m_failed = true;
        return;
    }
    PutLe(m_bytes, static_cast<std::uint32_t>(data.size()), 2);
    PutLe(m_bytes, tag, 2);
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
}

void DallmeierItems::AddByte(WORD tag, BYTE value)
{
    Add(tag, std::span<const BYTE>(&value, 1));
}

void DallmeierItems::AddWord(WORD tag, WORD value)
{
    const BYTE data[2] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>(value >> 8)};
    Add(tag, data);
}

void DallmeierItems::AddDword(WORD tag, DWORD value)
{
    std::vector<BYTE> data;
    PutLe(data, value, 4);
    Add(tag, data);
}

// The length covers id, text and zero: id 1 with "ab" is 5 data bytes, 01 00 61 62 00. Text longer
// than 65532 bytes therefore makes Add refuse the item.
void DallmeierItems::AddCredential(WORD id, std::string_view text)
{
    std::vector<BYTE> data;
    PutLe(data, id, 2);
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
    Add(kDallmeierTagCredential, data);
}

std::optional<std::vector<BYTE>> DallmeierItems::Finish() const
{
    if (m_failed)
        return std::nullopt;
    // Works on a copy, so the end item never enters m_bytes.
    std::vector<BYTE> out = m_bytes;
    PutLe(out, 0, 2);
    PutLe(out, kDallmeierTagEnd, 2);
    return out;
}

std::vector<BYTE> BuildDallmeierPacket(BYTE type, BYTE parameter, std::span<const BYTE> payload)
{
    std::vector<BYTE> packet(kDallmeierHeaderSize, 0);
    packet[0] = type;
    packet[2] = parameter;
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        packet[12 + i] = static_cast<BYTE>((length >> (8 * i)) & 0xFF);
    // Summed after type, parameter and length are in place, since all of them count; the payload
    // does not. A 7-byte frame gives a 40-byte transfer payload, so the sum is 1 + 7 + 40 = 48,
    // sent as 30 00. Sixteen bytes add up to 4080 at most, which fits the two bytes.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 16; ++i)
        sum += packet[i];
    packet[16] = static_cast<BYTE>(sum & 0xFF);
    packet[17] = static_cast<BYTE>((sum >> 8) & 0xFF);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

std::optional<std::vector<BYTE>> BuildDallmeierLogin(std::string_view user, std::string_view password)
{
    DallmeierItems items;
    if (!user.empty())
        items.AddCredential(1, user);
    // Added even when the password is empty; the item then holds just its id and the zero.
    items.AddCredential(2, password);
    const auto payload = items.Finish();
    if (!payload)
        return std::nullopt;
    return BuildDallmeierPacket(kDallmeierTypeLogin, kDallmeierParamLogin, *payload);
}

std::optional<std::vector<BYTE>> BuildDallmeierTransfer(std::span<const BYTE> frame, int comPort, int replyLength)
{
    // The port goes out as its low byte less one (COM1 as 0); the answer length as 16 bits.
    if (replyLength < 0 || replyLength > 0xFFFF)
        return std::nullopt;
    DallmeierItems items;
    items.Add(kDallmeierTagFrame, frame);
    items.AddByte(kDallmeierTagPort, static_cast<BYTE>((comPort - 1) & 0xFF));
    items.AddWord(kDallmeierTagUnit, 1);
    // The range check above keeps this cast lossless; 65536 would otherwise go out as 0.
    items.AddWord(kDallmeierTagReplyLength, static_cast<WORD>(replyLength));
    items.AddDword(kDallmeierTagExtra, 0);
    const auto payload = items.Finish();
    if (!payload)
        return std::nullopt;
    return BuildDallmeierPacket(kDallmeierTypeTransfer, kDallmeierParamTransfer, *payload);
}

DallmeierAnswerHeader ParseDallmeierHeader(std::span<const BYTE, kDallmeierHeaderSize> header)
{
    DallmeierAnswerHeader parsed;
    parsed.accepted = header[6] == 1;
    // The bytes are widened to unsigned before shifting, as a top byte of 0x80 or more would not
    // fit a signed int. 1A 00 00 00 reads as 26.
    parsed.payloadLength = header[12] | (std::uint32_t(header[13]) << 8) | (std::uint32_t(header[14]) << 16) |
                           (std::uint32_t(header[15]) << 24);
    return parsed;
}
