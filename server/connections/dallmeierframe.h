#pragma once
// The packets of a Dallmeier camera's TCP link, both ways: an 18-byte header and a
// payload.
//
//   offset  size  content
//   0       1     type: 4 login, 1 transfer
//   2       1     parameter: 1 for the login, 7 for a transfer
//   6       1     in an answer: 1 = accepted
//   12      4     payload length, little-endian
//   16      2     16-bit sum of bytes 0..15, little-endian
//   18      n     payload
//
// A request's payload is a list of items (16-bit length, 16-bit tag, data), closed by an
// item of length 0 and tag 0xFFFF. A transfer's answer payload is 26 bytes: byte 0 the
// number of camera bytes, bytes 4.. the camera's answer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

inline constexpr std::uint16_t kDallmeierPort = 30000;
inline constexpr std::size_t kDallmeierHeaderSize = 18;
inline constexpr std::size_t kDallmeierAnswerPayload = 26;
// Camera bytes a transfer's answer can carry: the payload less its 4-byte head.
inline constexpr int kDallmeierMaxAnswer = 22;

inline constexpr BYTE kDallmeierTypeLogin = 4;
inline constexpr BYTE kDallmeierTypeTransfer = 1;
inline constexpr BYTE kDallmeierParamLogin = 1;
inline constexpr BYTE kDallmeierParamTransfer = 7;

inline constexpr WORD kDallmeierTagCredential = 0x087D;   // 16-bit id, text, zero
inline constexpr WORD kDallmeierTagFrame = 0x07FD;
inline constexpr WORD kDallmeierTagPort = 0x07EF;         // 1 byte: COM port - 1
inline constexpr WORD kDallmeierTagUnit = 0x07E6;         // 16 bits: 1
inline constexpr WORD kDallmeierTagReplyLength = 0x07F0;  // 16 bits
inline constexpr WORD kDallmeierTagExtra = 0x0806;        // 32 bits: 0
inline constexpr WORD kDallmeierTagEnd = 0xFFFF;

// Builds an item list. An item whose data does not fit the 16-bit length is refused
// and fails the whole list.
class DallmeierItems {
public:
    void Add(WORD tag, std::span<const BYTE> data);
    void AddByte(WORD tag, BYTE value);
    void AddWord(WORD tag, WORD value);
    void AddDword(WORD tag, DWORD value);
    // The credential item: the id, the text and its terminating zero.
    void AddCredential(WORD id, std::string_view text);
    // The list with its end item; none when an item was refused.
    std::optional<std::vector<BYTE>> Finish() const;

private:
    std::vector<BYTE> m_bytes;
    bool m_failed = false;
};

// Header and payload.
std::vector<BYTE> BuildDallmeierPacket(BYTE type, BYTE parameter, std::span<const BYTE> payload);

// The login: the user name item only when the name is not empty, then the password. The
// camera takes the password in the clear; its protocol has no other form.
std::optional<std::vector<BYTE>> BuildDallmeierLogin(std::string_view user, std::string_view password);

// A transfer of one camera frame on the record's COM port, asking for replyLength answer
// bytes. None for a frame or length the items cannot carry.
std::optional<std::vector<BYTE>> BuildDallmeierTransfer(std::span<const BYTE> frame, int comPort, int replyLength);

struct DallmeierAnswerHeader {
    bool accepted = false;          // byte 6 is 1
    std::uint32_t payloadLength = 0;
};
DallmeierAnswerHeader ParseDallmeierHeader(std::span<const BYTE, kDallmeierHeaderSize> header);
