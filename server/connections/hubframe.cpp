/*
 * Builds the byte sequences sent to the hub: a command packet or a wrapped header is the payload,
 * and framing adds start bytes, length and checksum around it.
 */
#include "server/connections/hubframe.h"

WORD HubCrc16(std::span<const BYTE> data)
{
    WORD crc = 0xFFFF;
    for (BYTE b : data) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<WORD>((crc >> 1) ^ 0xA001) : static_cast<WORD>(crc >> 1);
    }
    return crc;
}

std::vector<BYTE> FrameHubPayload(std::span<const BYTE> payload)
{
    std::vector<BYTE> frame;
    frame.reserve(payload.size() + 6);
    frame.push_back(kHubServerStart[0]);
    frame.push_back(kHubServerStart[1]);
    frame.push_back(static_cast<BYTE>(payload.size() & 0xFF));
    frame.push_back(static_cast<BYTE>((payload.size() >> 8) & 0xFF));
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The CRC covers the payload alone, so start and length bytes don't affect it.
    const WORD crc = HubCrc16(payload);
    frame.push_back(static_cast<BYTE>(crc >> 8));
    frame.push_back(static_cast<BYTE>(crc & 0xFF));
    return frame;
}

std::optional<std::vector<BYTE>> BuildHubPacket(int address, int protocol, const BYTE* command, int length)
{
    // The sign test comes first because a negative length would turn huge in the cast. 14 command
    // bytes just fit (14 + 2 = 16); 15 are refused.
    if (length < 0 || (length > 0 && command == nullptr) || static_cast<std::size_t>(length) + 2 > kMaxHubPacket)
        return std::nullopt;
    std::vector<BYTE> packet;
    packet.reserve(static_cast<std::size_t>(length) + 2);
    packet.push_back(static_cast<BYTE>(address & 0xFF));
    packet.insert(packet.end(), command, command + length);
    packet.push_back(static_cast<BYTE>((protocol + 1) & 0xFF));
    return packet;
}

std::array<BYTE, kWrappedHeaderLength> BuildWrappedHeader(int cameraBytes, int replyLength)
{
    // Each count keeps only its low byte: 300 would go out as 44.
    return {0xFF, 0x0D, static_cast<BYTE>(cameraBytes & 0xFF), 0x00, 0x00, 0x00,
            static_cast<BYTE>(replyLength & 0xFF), 0x00, 0x00, 0x00, 0x03};
}
