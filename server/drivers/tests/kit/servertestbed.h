#pragma once
// ServerTestBed: the server around a driver for end-to-end tests, built as the main
// dialog builds it: the device list with the real connection registry and every
// registered driver, the reply thread, and the qvn2 listener on 127.0.0.1 (port 0).
// Qvn2TestClient talks to it over loopback TCP.
//
// Knobs: clock (the device list's ManualClock); Start(records) builds the list and
// starts the threads; Port() is the listener's port. The destructor tears down in the
// main dialog's order: listener, reply thread, device list.
//
// Threads: Start and the destructor on the test's thread; the client from any one thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/net/socket.h"
#include "server/config/camconfig.h"
#include "server/connections/replythread.h"
#include "server/devices/devicelist.h"
#include "server/devices/devicereplytarget.h"

class CSocketThread;
class DriverTable;

// Every registered driver, built once: the table the server itself uses.
const DriverTable& AllRegisteredDrivers();

class ServerTestBed {
public:
    ServerTestBed();
    ~ServerTestBed();
    ServerTestBed(const ServerTestBed&) = delete;
    ServerTestBed& operator=(const ServerTestBed&) = delete;

    // Builds the devices and starts the reply thread and the listener; false (with a
    // test failure) when a part did not start.
    bool Start(const std::vector<CCamConfig>& records);
    std::uint16_t Port() const;

    ManualClock clock;
    CDeviceList devices;
    std::size_t RepliesDelivered();

private:
    DeviceReplyTarget m_target;
    CReplyThread m_replies;
    std::unique_ptr<CSocketThread> m_listener;
};

// A qvn2 client of 127.0.0.1 whose reads end at a deadline.
class Qvn2TestClient {
public:
    explicit Qvn2TestClient(std::uint16_t port);

    bool Connected() const { return m_socket.Valid(); }
    bool Send(std::string_view frame);
    // One reply up to and with its "\r"; empty when none came in time.
    std::string ReadReply(int timeoutMs = 10000);

private:
    UniqueSocket m_socket;
    std::string m_pending;
};
