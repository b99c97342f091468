#pragma once
// Fakes for the address search's tests:
//
// ProbingTestDevice  a driver that can probe, asking the way the CBC pan/tilt dome is
//                    asked: a 6-byte frame (address, 0, 9, 0, 0, XOR of the five) with reply
//                    kind 16 and length 6, taking a well-formed 6-byte answer (its last byte
//                    the XOR of the others) as "a camera is there". Knobs (static, set
//                    before the search): ProbeWindowMs(), how long ProbeAddress waits for an
//                    answer (default 400 ms). ProbesInFlight() counts probes waiting now.
// ProbingDrivers()   a driver table with ProbingTestDevice for camera type 9.
// CbcDomeFake        a dome on a pseudo-terminal answering the probe frame at its own
//                    address only. Knobs: the address (constructor). Queried() lists the
//                    addresses of every probe frame that came, answered or not.
// HttpSerialFake     an IP-to-RS-485 server on 127.0.0.1 (the Quorvel IP server's
//                    "/com/serial?port=..&write=<hex>&timeout=..&read=<n>" request) with one
//                    such dome behind it: "#<hex>#" for the probe at its address, "##" for
//                    any other request. Knobs: the address (constructor). Queried() as above.
// WriteSerialPortMap writes SerialPorts.ini under $QV_COMMON_APPDATA so COM<n> opens a path.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/devices/camdevice.h"
#include "server/devices/driverfactory.h"
#include "testsupport/loopback.h"
#include "testsupport/ptypair.h"

class CConnection;
class DeviceServices;

class ProbingTestDevice final : public CCamDevice {
public:
    ProbingTestDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);

    std::string GetStatusText() const override;
    BOOL CanProbeAddress() override { return 1; }
    BOOL ProbeAddress() override;
    void OnReply(int kind, const BYTE* data, int length) override;

    static std::atomic<int>& ProbeWindowMs();
    static std::atomic<int>& ProbesInFlight();

private:
    CConnection* m_connection;
    std::mutex m_lock;
    std::condition_variable m_answered;
    bool m_gotAnswer = false;
};

DriverTable ProbingDrivers();

// The probe frame for an address, and a dome's answer to it.
std::vector<std::uint8_t> ProbeFrame(int address);
std::vector<std::uint8_t> ProbeAnswer(int address);

class CbcDomeFake {
public:
    explicit CbcDomeFake(int address);
    ~CbcDomeFake();

    const std::string& SlavePath() const { return m_pty.SlavePath(); }
    std::vector<int> Queried() const;

private:
    void Run(std::stop_token stop);

    const int m_address;
    PtyPair m_pty;
    mutable std::mutex m_lock;
    std::vector<int> m_queried;
    std::jthread m_thread;
};

class HttpSerialFake {
public:
    explicit HttpSerialFake(int address);
    ~HttpSerialFake();

    std::string Host() const { return "127.0.0.1:" + std::to_string(m_server->Port()); }
    std::vector<int> Queried() const;

private:
    void Serve(LoopbackConnection& connection);

    const int m_address;
    mutable std::mutex m_lock;
    std::vector<int> m_queried;
    std::unique_ptr<LoopbackServer> m_server;   // last: its handler uses the members above
};

void WriteSerialPortMap(int comNumber, const std::string& devicePath);
