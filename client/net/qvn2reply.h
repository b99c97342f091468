#pragma once
// The client's side of the qvn2 protocol: the replies a server or a peer sends, the frame
// cutter of a stream, the SOCKS4 exchange and the "host:port" texts of the network
// settings. Pure text work, safe on any thread.
//
// Replies read (fields after the verb, one per line; the list ends at the first empty line):
//   h                              answer with a poll
//   i    identity computer name... devices without capability (-1)
//   i2   identity computer {name capability}...
//   q                              the sender's devices are withdrawn
//   a    computer device           password needed
//   b    computer device           device used by someone else
//   rc   tag pan tilt zoom status  dome position
// Other verbs are skipped. The password hash that frames carry is never part of a reply
// and is never traced.

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CClientSocket;

inline constexpr std::string_view kQvn2PollFrame = "qvn2\ng\r";
inline constexpr std::uint16_t kDefaultBindingPort = 2222;
inline constexpr std::uint16_t kDefaultServerPort = 2221;
inline constexpr std::uint16_t kDefaultProxyPort = 1080;
// The unframed input a stream may hold; beyond it the connection is given up.
inline constexpr std::size_t kMaxUnframedInput = 64 * 1024;

struct Qvn2Device {
    std::string_view name;
    int capability = -1;   // -1 when the reply gives none (`i`)
};

// Everything a client socket reads goes to one receiver (the main window).
class IClientSocketOwner {
public:
    virtual ~IClientSocketOwner() = default;
    // Data arrived from `from` (the server's address on a stream).
    virtual void TouchServerDevices(const sockaddr_in& from) = 0;
    // `i`/`i2`: the device list of one server.
    virtual void MergeDeviceList(CClientSocket* socket, const sockaddr_in& from, std::string_view identity,
                                 std::string_view computer, const std::vector<Qvn2Device>& devices) = 0;
    // `q` read on socket from `from`: the sender withdraws the devices it announced.
    virtual void OnServerQuit(CClientSocket* socket, const sockaddr_in& from) = 0;
    // `a`/`b` about a device, read on socket from `from` (the server's address on a
    // stream): the receiver decides whether that peer may speak for the device.
    virtual void OnPasswordRequest(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                                   std::string_view device) = 0;
    virtual void OnDeviceBusy(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                              std::string_view device) = 0;
    virtual void OnDomePosition(std::string_view tag, float pan, float tilt, float zoom, int status) = 0;
    // A stream socket closed (or a read failed); the socket is deleted after this returns.
    virtual void OnSocketClosed(CClientSocket* socket) = 0;
};

// Reads one frame (its text before "\r", which must not be included). Returns false when
// the frame is not a qvn2 frame (empty, or its first line is not "qvn2"); a frame with an
// unknown verb or missing fields is accepted and does nothing. `answerPoll` is set for `h`.
// `actedOn`, when given, is set when the frame was a reply the owner was handed (`i`/`i2`
// with identity and computer, `a`, `b`, `rc` with their fields): a real server's answer.
bool ReadQvn2Reply(std::string_view frame, CClientSocket* socket, const sockaddr_in& from,
                   IClientSocketOwner& owner, bool& answerPoll, bool* actedOn = nullptr);

// Cuts a stream into frames at every "\r", also across reads.
class Qvn2FrameCutter {
public:
    // Appends data and calls onFrame(std::string_view) for every complete frame, in order;
    // onFrame returns false to drop the rest of this call's frames. Returns false when the
    // unframed rest exceeds kMaxUnframedInput (the buffer is emptied then).
    template <typename F>
    bool Feed(std::string_view data, F&& onFrame);
    std::size_t Pending() const { return m_buffer.size(); }
    void Clear() { m_buffer.clear(); }

private:
    std::string m_buffer;
};

template <typename F>
bool Qvn2FrameCutter::Feed(std::string_view data, F&& onFrame) {
    // Frames lying wholly in `data` are handed on without copying them.
    std::size_t start = 0;
    if (!m_buffer.empty()) {
        const std::size_t end = data.find('\r');
        if (end == std::string_view::npos) {
            if (m_buffer.size() + data.size() > kMaxUnframedInput) {
                m_buffer.clear();
                return false;
            }
            m_buffer.append(data);
            return true;
        }
        m_buffer.append(data.substr(0, end));
        const bool goOn = onFrame(std::string_view(m_buffer));
        m_buffer.clear();
        start = end + 1;
        if (!goOn)
            return true;
    }
    while (start < data.size()) {
        const std::size_t end = data.find('\r', start);
        if (end == std::string_view::npos)
            break;
        if (!onFrame(data.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    if (start < data.size()) {
        if (data.size() - start > kMaxUnframedInput)
            return false;
        m_buffer.assign(data.substr(start));
    }
    return true;
}

// The 10-byte SOCKS4 CONNECT request for target (port and address as stored, network
// order), with the user identifier "I".
std::array<std::uint8_t, 10> EncodeSocks4Connect(const sockaddr_in& target);

// The 8-byte SOCKS4 reply, which may come split over reads or glued to server data.
class Socks4ReplyStage {
public:
    enum class Result { Pending, Granted, Refused };
    // Consumes up to the reply's 8 bytes from `data`; `rest` receives what follows them
    // (server data) once the reply is complete.
    Result Feed(std::string_view data, std::string_view& rest);

private:
    std::array<std::uint8_t, 8> m_reply{};
    std::size_t m_have = 0;
};

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};
// Splits "host[:port]" at the first ':'. The port is read as decimal (leading blanks and
// a sign allowed, no digits read as 0); without ':' it is defaultPort. A port outside
// 0..65535 gives none: the entry is to be skipped. zeroIsDefault makes a port of 0 the
// default too (the proxy's rule).
std::optional<HostPort> SplitHostPort(std::string_view text, std::uint16_t defaultPort, bool zeroIsDefault);
