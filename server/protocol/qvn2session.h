#pragma once
// Qvn2Session: the part of one client connection that needs no socket. It keeps the
// receive buffer of 512 bytes, cuts complete frames out of it, checks access through the
// device list and calls the camera's driver, and hands each reply to an IQvn2ReplySink. The
// connection's worker (processsocket.h) feeds it what the socket receives; the fuzz target
// and the benchmark feed it directly.
//
// Threads: one thread at a time (the connection's worker). The device list and the
// identity must outlive the session; the device list is called without any lock of the
// listener held.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "server/protocol/qvn2frame.h"
#include "server/protocol/serveridentity.h"

class CDeviceList;

// Where a session's replies go. Called on the session's thread.
class IQvn2ReplySink {
public:
    // Sends or queues the bytes; false when the connection can take no more.
    virtual bool SendText(const char* bytes, std::size_t length) = 0;

protected:
    ~IQvn2ReplySink() = default;
};

class Qvn2Session {
public:
    static constexpr std::size_t kBufferSize = 512;
    // One byte stays free (for the terminator of the C text it once was), so at most 511
    // bytes wait for their frame end; a session holding that many after parsing is full.
    static constexpr std::size_t kMaxPending = kBufferSize - 1;

    // peerAddress: dotted IPv4 text; peerPort in host byte order. Together they name the
    // client for the control lease and for position reports.
    Qvn2Session(CDeviceList& devices, const ServerIdentity& identity, IQvn2ReplySink& replies, std::string peerAddress,
                int peerPort);
    Qvn2Session(const Qvn2Session&) = delete;
    Qvn2Session& operator=(const Qvn2Session&) = delete;

    // The free part of the buffer, for the next receive (never empty unless Full()).
    std::span<char> FreeSpace() { return {m_buffer + m_count, kMaxPending - m_count}; }
    // Counts `count` bytes written into FreeSpace() as received.
    void Commit(std::size_t count);
    // Acts on every complete frame in the buffer, in order; the bytes after the last frame
    // end stay for the next receive.
    void ParseMessages();
    // True when kMaxPending bytes wait without a frame end: the connection must close.
    bool Full() const { return m_count >= kMaxPending; }
    std::size_t Pending() const { return m_count; }
    // Frames cut out of the buffer so far, whatever their content.
    std::uint64_t FramesCompleted() const { return m_frames; }

    // Takes `data` as successive receives of the largest size the buffer allows, parsing
    // after each. False once the buffer is full (the rest is not taken).
    bool Feed(std::string_view data);

    // Acts on one frame (its text without the frame end).
    void HandleFrame(std::string_view frame);
    // The `a` reply for a refused frame.
    bool SendDenied(std::string_view cameraName);

    const std::string& PeerAddress() const { return m_peerAddress; }
    int PeerPort() const { return m_peerPort; }

private:
    void Dispatch(const Qvn2Request& request);
    bool Send(const std::string& text) { return m_replies.SendText(text.data(), text.size()); }

    CDeviceList& m_devices;
    const ServerIdentity& m_identity;
    IQvn2ReplySink& m_replies;
    const std::string m_peerAddress;
    const int m_peerPort;
    char m_buffer[kBufferSize] = {};
    std::size_t m_count = 0;
    std::uint64_t m_frames = 0;
};
