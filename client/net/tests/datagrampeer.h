#pragma once
// A datagram host on a loopback address of its own, for tests of the client's binding. It
// sends frames to the binding with a poll request after them (the poll's answer shows that
// the client has read everything sent before it) and keeps every other frame the client
// sends it.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/socket.h"

class DatagramPeer {
public:
    explicit DatagramPeer(const std::string& address, std::uint16_t port = 0) : m_address(address)
    {
        const sockaddr_in local = MakeIPv4Address(*ParseIPv4(address), port);
        m_socket.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        m_bound = ::bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    bool Bound() const { return m_bound; }
    const std::string& Address() const { return m_address; }

    // The datagram, then a poll request; false when either was not sent whole.
    bool SendWithPoll(const sockaddr_in& to, const std::string& datagram)
    {
        for (const std::string& d : {datagram, std::string("qvn2\nh\r")})
            if (::sendto(m_socket.Get(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
                static_cast<ssize_t>(d.size()))
                return false;
        return true;
    }
    // True, once for each answer, when a poll has been answered.
    bool PollAnswered()
    {
        Read();
        return m_polls > 0 && (--m_polls, true);
    }
    // Frames other than poll answers since the last call.
    std::vector<std::string> TakeFrames()
    {
        Read();
        return std::exchange(m_frames, {});
    }

private:
    void Read()
    {
        char buffer[2048];
        for (ssize_t n; (n = ::recv(m_socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
            const std::string got(buffer, static_cast<std::size_t>(n));
            if (got == "qvn2\ng\r")
                ++m_polls;
            else
                m_frames.push_back(got);
        }
    }

    UniqueSocket m_socket;
    bool m_bound = false;
    std::string m_address;
    int m_polls = 0;
    std::vector<std::string> m_frames;
};
