#pragma once
// HubSimulator: the own RS-485 hub on a pseudo-terminal, for tests and demos.
//
// The server side opens DevicePath() like any serial port. The simulator reads the
// server's frames (AA 55, length, payload, CRC high/low), records every packet and
// answers with an acknowledgement (55 AA 01 00 status CRC). A wrapped header
// (FF 0D n 00 00 00 r 00 00 00 03) is acknowledged, then the n camera bytes that follow
// unframed are recorded with the packet, then r answer bytes (CameraReply) are sent and a
// second acknowledgement.
//
// In raw mode it stands for a plain RS-485 converter instead: it records every byte and,
// after each RawFrameLength bytes, answers with CameraReply.
//
// Knobs (SetKnobs, any time, from any thread):
//   ack          false: never acknowledge (the server's read times out)
//   ackStatus    the status byte of every acknowledgement (0 = done)
//   badAckCrc    acknowledgements carry a wrong CRC
//   garbage      this many junk bytes (never 0x55) go out before each acknowledgement
//   chatty       instead of acknowledging, send junk bytes without end until the next frame
//   ackDelayMs   wait this long before each acknowledgement (a slow hub)
//   cameraReply  the answer bytes of a wrapped request or of a raw frame
//   shortReply   a wrapped request's answer is cameraReply as it is, even when shorter
//                than the count asked for (otherwise it is padded with zeros)
//   rawMode, rawFrameLength   converter mode, see above
//
// Threads: one reader thread of its own, stopped and joined by the destructor. Every
// accessor may be called from any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

class HubSimulator {
public:
    struct Knobs {
        bool ack = true;
        BYTE ackStatus = 0;
        bool badAckCrc = false;
        int garbage = 0;
        bool chatty = false;
        int ackDelayMs = 0;
        std::vector<BYTE> cameraReply;
        bool shortReply = false;
        bool rawMode = false;
        int rawFrameLength = 0;
    };

    struct Packet {
        std::vector<BYTE> frame;         // the whole frame as it arrived
        std::vector<BYTE> payload;
        bool crcOk = false;
        std::vector<BYTE> cameraBytes;   // after a wrapped header
        std::chrono::steady_clock::time_point at;   // arrival of the frame's last byte
    };

    // Opens the pseudo-terminal and starts the reader. Throws std::system_error when no
    // pseudo-terminal can be made.
    HubSimulator();
    explicit HubSimulator(const Knobs& knobs);
    ~HubSimulator();
    HubSimulator(const HubSimulator&) = delete;
    HubSimulator& operator=(const HubSimulator&) = delete;

    // The path the server opens (/dev/pts/N).
    const std::string& DevicePath() const;

    void SetKnobs(const Knobs& knobs);
    Knobs GetKnobs() const;

    std::vector<Packet> Packets() const;
    std::size_t PacketCount() const;
    // Every byte the server sent, in order.
    std::vector<BYTE> Received() const;
    // Number of acknowledgements sent.
    int AcksSent() const;
    void Clear();

    // The hub's acknowledgement frame for a status byte.
    static std::vector<BYTE> AckFrame(BYTE status);
    // CRC-16/MODBUS, as the hub computes it.
    static WORD Crc16(const BYTE* data, std::size_t n);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Two lower-case hex digits per byte, separated by blanks: "aa 55 06 00".
std::string HubHex(const std::vector<BYTE>& bytes);
