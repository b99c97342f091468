#pragma once
// DallmeierResponder: a loopback Dallmeier camera link for the tests of the TCP worker.
// It listens on 127.0.0.1 with a port of the system's choosing and serves one connection
// at a time, in the order they arrive.
//
// Packets both ways: an 18-byte header (byte 0 type: 4 login, 1 transfer; byte 2 the
// parameter; bytes 12..15 the payload length, little-endian; bytes 16..17 the 16-bit sum
// of bytes 0..15, little-endian) and a payload of items (16-bit length, 16-bit tag, data),
// closed by an item of length 0 and tag 0xFFFF. Answers carry the acceptance in byte 6.
//
// A login records its user name (tag 0x087D, id 1) and password (id 2). A transfer
// records its frame (0x07FD), port byte (0x07EF), unit (0x07E6), answer length (0x07F0)
// and the 32-bit item 0x0806. A transfer that wants answer bytes gets a 26-byte payload:
// byte 0 the number of camera bytes, bytes 4.. the bytes of cameraAnswer (at most 22).
// A packet whose header sum is wrong, or whose payload is longer than 64 KiB, ends the
// connection.
//
// Knobs (SetKnobs, any time, from any thread):
//   refuseLogins     the next this many logins are refused (byte 6 = 0)
//   loginPayload     bytes sent as the payload of every login answer
//   refuseTransfers  transfers are answered with byte 6 = 0 and no payload
//   cameraAnswer     the camera's answer bytes, see above
//   oddPayload       when not empty, every transfer answer carries exactly these bytes
//                    as its payload instead (a length the worker does not expect)
//   hold             transfers are recorded but not answered while hold is set
//   dropTransfers    the next this many transfers are not answered: the connection is
//                    closed instead
//
// Threads: one owned thread serves; Stop() or the destructor ends and joins it. Every
// accessor may be called from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/net/socket.h"
#include "platform/sync/event.h"

class DallmeierResponder {
public:
    struct Knobs {
        int refuseLogins = 0;
        std::vector<BYTE> loginPayload;
        bool refuseTransfers = false;
        std::vector<BYTE> cameraAnswer;
        std::vector<BYTE> oddPayload;
        bool hold = false;
        int dropTransfers = 0;
    };

    struct Login {
        int connection = 0;           // 1 for the first connection accepted
        bool hasUser = false;
        std::string user;
        std::string password;
        bool accepted = false;
    };

    struct Transfer {
        int connection = 0;
        std::vector<BYTE> frame;
        int port = -1;                // the 0x07EF byte
        int unit = -1;                // the 0x07E6 value
        int replyLength = -1;         // the 0x07F0 value
        long long extra = -1;         // the 0x0806 value
        int parameter = -1;           // header byte 2
    };

    // Listens at once. Throws std::system_error when no loopback socket can be had.
    DallmeierResponder();
    ~DallmeierResponder();
    DallmeierResponder(const DallmeierResponder&) = delete;
    DallmeierResponder& operator=(const DallmeierResponder&) = delete;

    std::uint16_t Port() const { return m_port; }

    void SetKnobs(const Knobs& knobs);
    Knobs GetKnobs() const;

    int Connections() const;
    std::vector<Login> Logins() const;
    std::vector<Transfer> Transfers() const;
    // Packets that ended a connection: a wrong header sum, an unknown item list.
    int BadPackets() const;

    void Stop();

private:
    void Serve();
    // False when the connection ended (peer gone, bad packet, drop knob, stop).
    bool ServePacket(int fd, int connection);
    bool ReadExact(int fd, BYTE* buffer, std::size_t n);
    bool SendPacket(int fd, BYTE type, BYTE parameter, bool accepted, const std::vector<BYTE>& payload);

    Event m_stop{true, false};
    UniqueSocket m_listen;
    std::uint16_t m_port = 0;

    mutable std::mutex m_lock;
    Knobs m_knobs;                     // guarded by m_lock
    int m_connections = 0;             // guarded by m_lock
    int m_badPackets = 0;              // guarded by m_lock
    std::vector<Login> m_logins;       // guarded by m_lock
    std::vector<Transfer> m_transfers; // guarded by m_lock
    std::jthread m_thread;
};
