#pragma once
// CPtzFront: hostsim in front of a real PTZ server. It polls the server's qvn2 interface on
// a loopback address ("qvn2\ng\r", one connection per poll) and hands the camera names of
// the i2 reply to its listener whenever the list changes; the host server lists them as
// the video sources of its video camera server.
//
// Knobs: the address and port (loopback IPv4 only), the poll period. A poll that fails
// (refused, no reply within 5 s, more than 1 MiB without a frame end) changes nothing and
// is tried again a period later. The thread is owned and stops in the destructor.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hostsim {

// The camera names of an i2 reply frame ("qvn2\ni2\n<instance>\n<computer>\n<name>\n<type>
// ...", without its "\r"); runs of "\n" count as one. None for any other frame.
std::optional<std::vector<std::string>> ReadPollReplyCameras(std::string_view frame);

class CPtzFront {
public:
    using Listener = std::function<void(const std::vector<std::string>& cameras)>;

    CPtzFront(std::string address, std::uint16_t port, int periodMs, Listener listener);
    ~CPtzFront();
    CPtzFront(const CPtzFront&) = delete;
    CPtzFront& operator=(const CPtzFront&) = delete;

    // False for an address outside 127.0.0.0/8 (nothing is started).
    bool Start();

private:
    void Run();
    std::optional<std::vector<std::string>> PollOnce();

    const std::string m_address;
    const std::uint16_t m_port;
    const int m_periodMs;
    const Listener m_listener;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_wakeRead = -1;    // a pipe whose write end the destructor closes: a poll for the
    int m_wakeWrite = -1;   // server's reply watches it, so the stop never waits for a peer
    std::thread m_thread;
};

}   // namespace hostsim
