#pragma once
// A small TCP server on 127.0.0.1 with a port of the system's choosing, the base of the
// tests' camera and peer fakes. It accepts on a thread of its own and runs the handler on
// a new owned thread per connection; every wait in it also watches the stop event, so
// Stop() (and the destructor) end all of them promptly and join them.
//
// Knobs such as silence, garbage, slow replies and dropped connections belong to the
// concrete fakes: a handler that reads nothing, writes junk, waits or returns early.
// A fake whose handler touches its own members calls Stop() first in its destructor.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// One accepted connection, as its handler sees it. The server closes it after the
// handler returns.
class LoopbackConnection {
public:
    LoopbackConnection(int fd, int stopFd) : m_fd(fd), m_stopFd(stopFd) {}

    int Fd() const { return m_fd; }
    // True once the server is stopping.
    bool Stopping() const;
    // Waits until the socket is readable (data or end of stream); false on stop or time-out.
    bool WaitReadable(int timeoutMs) const;
    // What arrives within timeoutMs; empty on end of stream, stop or time-out.
    std::string Read(int timeoutMs);
    // Reads until the data received holds `delimiter` (returned with everything before
    // it), `limit` bytes came, the peer closed, the server stops or the time is up.
    std::string ReadUntil(std::string_view delimiter, int timeoutMs, std::size_t limit = 1 << 20);
    // Sends every byte unless the peer goes or the server stops; false then.
    bool WriteAll(std::string_view data);
    // Ends the connection at once, as a dropped line would.
    void Close();

private:
    int m_fd;
    int m_stopFd;
    std::string m_pending;   // bytes read past a delimiter, handed out next
};

class LoopbackServer {
public:
    using Handler = std::function<void(LoopbackConnection&)>;

    // Listens at once; a failure fails the test and leaves Port() 0.
    explicit LoopbackServer(Handler handler);
    virtual ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // Connections accepted so far.
    int Accepted() const { return m_accepted.load(); }
    // Stops accepting, wakes every handler and joins all threads. Safe to call twice.
    void Stop();

private:
    void AcceptLoop(std::stop_token st);

    Handler m_handler;
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::uint16_t m_port = 0;
    std::atomic<int> m_accepted{0};
    std::mutex m_lock;
    std::list<std::jthread> m_connections;   // guarded by m_lock
    std::jthread m_acceptThread;
};

// True once a socket listens on TCP port `port` of 127.0.0.1 or of every address, within
// timeoutMs. Read from /proc/net/tcp, without a connection: a peer that serves a single
// connection (ffmpeg's -listen 1) keeps it for the code under test.
bool WaitForLoopbackListener(std::uint16_t port, int timeoutMs);
