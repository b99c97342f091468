#pragma once
// PelcoDecoder: turns the bytes a server sends to Pelco-D and Pelco-P domes back into
// what they ask for: movements with their speeds, stops, presets, auxiliaries and
// position commands.
//
//   Pelco-D, 7 bytes:  FF addr cmd1 cmd2 data1 data2 sum      sum = bytes 1..5 mod 256
//   Pelco-P, 8 bytes:  A0 addr-1 data1 data2 data3 data4 AF xor   xor = bytes 0..6
//
// Both kinds may be mixed on one line. A frame is taken only with a good checksum (and,
// for Pelco-P, its end byte); bytes that start no such frame are skipped one at a time,
// so the decoder finds its way back after noise or a lost byte. An incomplete frame waits
// for the bytes that complete it.
//
// Threads: one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class PelcoProtocol { D, P };

struct CamEvent {
    enum class Kind {
        Move,              // pan/tilt/zoom/focus/iris bits, speeds
        Stop,              // no bit set
        SetPreset,         // value = preset
        ClearPreset,
        GotoPreset,
        AuxOn,             // value = auxiliary
        AuxOff,
        SetPanPosition,    // value = hundredths of a degree
        SetTiltPosition,
        Other,             // any other command; see frame
    };

    PelcoProtocol protocol = PelcoProtocol::D;
    int port = 0;        // the simulator's port the frame came on
    int address = 0;     // RS-485 address as configured (a Pelco-P wire address + 1)
    Kind kind = Kind::Other;
    int pan = 0;         // +1 right, -1 left
    int tilt = 0;        // +1 down, -1 up
    int panSpeed = 0;    // wire value, 0..63 (Pelco-D 0xFF: turbo)
    int tiltSpeed = 0;
    int zoom = 0;        // +1 tele (in), -1 wide (out)
    int focus = 0;       // +1 far, -1 near
    int iris = 0;        // +1 open, -1 close
    int value = 0;
    std::vector<std::uint8_t> frame;
    std::chrono::steady_clock::time_point at{};   // when the frame's last byte was read
};

// "Pelco D address 1: pan right 31", "Pelco P address 2: stop", "Pelco D address 1: go to
// preset 6", "... pan right 31, tilt up 20, zoom in".
std::string DescribeCamEvent(const CamEvent& event);

// "ff 01 00 02 1f 00 22"
std::string PelcoHex(const std::vector<std::uint8_t>& bytes);

class PelcoDecoder {
public:
    // Decodes every complete frame among the bytes so far; events get `at` as their time.
    void Feed(const std::uint8_t* bytes, std::size_t length, std::vector<CamEvent>& events,
              std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());
    // Bytes skipped because they started no valid frame.
    std::size_t Skipped() const { return m_skipped; }
    // Bytes waiting for the rest of their frame.
    std::size_t Pending() const { return m_pending.size(); }

private:
    std::vector<std::uint8_t> m_pending;
    std::size_t m_skipped = 0;
};
