#include "platform/net/tests/netpeers.h"

#include <gtest/gtest.h>

#include "platform/base/hresult.h"

namespace {

void Bind(UniqueSocket& socket, std::uint16_t& port)
{
    ASSERT_EQ(OpenTcpSocket(AF_INET, socket), ERROR_SUCCESS);
    const sockaddr_in address = MakeIPv4Address(*ParseIPv4("127.0.0.1"), 0);
    ASSERT_EQ(::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    port = LocalPort(socket.Get());
}

void Fill(UniqueSocket& listener, UniqueSocket& filler, std::uint16_t& port)
{
    ASSERT_EQ(ListenTcp("127.0.0.1", 0, 0, listener), ERROR_SUCCESS);
    port = LocalPort(listener.Get());
    ASSERT_EQ(OpenTcpSocket(AF_INET, filler), ERROR_SUCCESS);
    const sockaddr_in address = MakeIPv4Address(*ParseIPv4("127.0.0.1"), port);
    ASSERT_EQ(ConnectWithStop(filler.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, 5000,
                              nullptr),
              ERROR_SUCCESS);
}

}   // namespace

RefusingPort::RefusingPort()
{
    Bind(m_socket, m_port);
}

UnansweredPort::UnansweredPort()
{
    Fill(m_listener, m_filler, m_port);
}
