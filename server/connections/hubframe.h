#pragma once
// Framing of the own RS-485 hub's protocol.
//
// Frame (both directions): 2-byte start (AA 55 from the server, 55 AA from the hub),
// payload length n (2 bytes, low byte first), n payload bytes, CRC-16/MODBUS of the
// payload transmitted HIGH byte first (unlike Modbus itself).
//
// Example: hub packet for camera 3, command 50 02 28 28, protocol 4:
//   AA 55 06 00 03 50 02 28 28 05 97 9F

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/base/wintypes.h"

inline constexpr BYTE kHubServerStart[2] = {0xAA, 0x55};
inline constexpr BYTE kHubReplyStart[2] = {0x55, 0xAA};
// Hub packets are at most 16 bytes: address, command, protocol byte.
inline constexpr std::size_t kMaxHubPacket = 16;
inline constexpr std::size_t kWrappedHeaderLength = 11;

// CRC-16/MODBUS: initial 0xFFFF, reflected polynomial 0xA001, no final XOR.
WORD HubCrc16(std::span<const BYTE> data);

// A frame from the server: AA 55, length, payload, CRC high byte, CRC low byte.
std::vector<BYTE> FrameHubPayload(std::span<const BYTE> payload);

// The packet SendHubCommand queues: low byte of the address, the command, low byte of
// protocol + 1. None for a negative length or one that would exceed kMaxHubPacket.
[[nodiscard]] std::optional<std::vector<BYTE>> BuildHubPacket(int address, int protocol, const BYTE* command,
                                                             int length);

// The payload that announces camera bytes passed through the hub: FF 0D, the number of
// camera bytes, 00 00 00, the number of answer bytes the hub reads back, 00 00 00, 03.
std::array<BYTE, kWrappedHeaderLength> BuildWrappedHeader(int cameraBytes, int replyLength);
