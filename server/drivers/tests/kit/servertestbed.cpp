/*
 * Brings the parts up in dependency order, devices, reply thread, then listener, and hands the
 * list and the reply code plain pointers to the later parts. Those pointers are taken back before
 * their targets go. The client at the end collects received bytes in a buffer and cuts replies out
 * of it at each carriage return.
 */
#include "server/drivers/tests/kit/servertestbed.h"

#include <gtest/gtest.h>

#include "server/connections/replyhandover.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/registerdrivers.h"
#include "server/protocol/socketthread.h"
#include "testsupport/waitfor.h"

const DriverTable& AllRegisteredDrivers()
{
    // Built on the first call and shared by all later ones; the language makes this initialisation
    // happen once even with several threads.
    static const DriverTable table = [] {
        DriverTable t;
        RegisterAllDrivers(t);
        return t;
    }();
    return table;
}

// The class declares the clock, the list, the target and the reply thread in this order, and each
// is built from the one before it. Reordering the members would pass references to objects not yet
// built.
ServerTestBed::ServerTestBed() : devices(clock, "", AllRegisteredDrivers()), m_target(devices), m_replies(m_target)
{
}

ServerTestBed::~ServerTestBed()
{
    // The list holds a plain pointer to the listener, so it is cleared before the listener is
    // destroyed.
    devices.SetPositionSink(nullptr);
    m_listener.reset();
    {
        // The sink is cleared before the thread behind it stops, both in one hold of the lock that
        // Start takes to set it.
        ScopedLock hold(ReplyLock());
        SetReplySink(nullptr);
        m_replies.Stop(kThreadWaitForever);
    }
    devices.Clear();
}

bool ServerTestBed::Start(const std::vector<CCamConfig>& records)
{
    devices.Build(records);
    EXPECT_EQ(devices.GetCount(), records.size());
    if (!m_replies.Start()) {
        ADD_FAILURE() << "the reply thread did not start";
        return false;
    }
    {
        ScopedLock hold(ReplyLock());
        SetReplySink(&m_replies);
    }
    const ServerIdentity identity{"{11111111-2222-3333-4444-555555555555}", "TESTHOST"};
    // Port 0 lets the system choose a free port, so Start waits until the listener reports one,
    // and Port() reads it from there.
    m_listener = std::make_unique<CSocketThread>(std::vector<CInterfaceConfig>{{"127.0.0.1", 0}}, devices, identity);
    devices.SetPositionSink(m_listener.get());
    if (!m_listener->Start() || !WaitFor([&] { return m_listener->ListeningPorts().size() == 1; })) {
        ADD_FAILURE() << "the listener did not start";
        return false;
    }
    return true;
}

std::uint16_t ServerTestBed::Port() const
{
    return m_listener ? m_listener->ListeningPorts().at(0) : 0;
}

std::size_t ServerTestBed::RepliesDelivered()
{
    return m_replies.Delivered();
}

Qvn2TestClient::Qvn2TestClient(std::uint16_t port)
{
    UniqueSocket socket;
    if (OpenTcpSocket(AF_INET, socket) != 0)
        return;
    const sockaddr_in address = MakeIPv4Address(*ParseIPv4("127.0.0.1"), port);
    if (ConnectWithStop(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, 5000, nullptr) ==
        0)
        m_socket = std::move(socket);
}

bool Qvn2TestClient::Send(std::string_view frame)
{
    return SendAll(m_socket.Get(), frame, 5000, nullptr) == 0;
}

std::string Qvn2TestClient::ReadReply(int timeoutMs)
{
    // Fixed once in real time, so data trickling in cannot extend the wait; the bed's manual clock
    // plays no part.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer is searched before the socket is read. With "a\rb" pending, this call returns
        // "a\r" and leaves "b" as the start of the next reply.
        const std::size_t end = m_pending.find('\r');
        if (end != std::string::npos) {
            std::string reply = m_pending.substr(0, end + 1);
            m_pending.erase(0, end + 1);
            return reply;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        char buffer[512];
        std::size_t received = 0;
        // An error, a timeout and a closed connection all give an empty reply; a partial one stays
        // in the buffer.
        if (ReceiveSome(m_socket.Get(), buffer, sizeof buffer, static_cast<int>(left.count()), nullptr, received) !=
                0 ||
            received == 0)
            return {};
        m_pending.append(buffer, received);
    }
}
