/*
 * Gives the qvn2 tests a recording driver, camera records and a TCP client to drive a server with.
 * Driver calls become text under a mutex and tests read copies, so the server and the test may run
 * on different threads. The client connects in its constructor and marks a failed set-up with a
 * descriptor of -1, which its other methods check before using the socket. Bytes received past one
 * reply are kept for the next read.
 */
#include "server/protocol/tests/protocoltesting.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

#include "platform/base/hresult.h"
#include "platform/base/numbers.h"
#include "platform/net/socket.h"

// --- ProtocolDevice ------------------------------------------------------------------------

void ProtocolDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    RecordExtra("SetAbsolutePosition(" + FormatDouble(pan) + "," + FormatDouble(tilt) + "," + FormatDouble(zoom) +
                ")");
}

void ProtocolDevice::CenterOnPoint(int x, int y)
{
    RecordExtra("CenterOnPoint(" + std::to_string(x) + "," + std::to_string(y) + ")");
}

void ProtocolDevice::RequestPosition(CPositionRequest request)
{
    {
        // The request is stored before the call is recorded, so a test that sees the text in Extra
        // also finds the request in LastRequest. The block must end first: RecordExtra locks the
        // same non-recursive mutex.
        std::lock_guard lock(m_extraMutex);
        m_lastRequest = request;
    }
    RecordExtra("RequestPosition(" + request.tag + ")");
}

void ProtocolDevice::RecordExtra(std::string call)
{
    std::lock_guard lock(m_extraMutex);
    m_extra.push_back(std::move(call));
}

std::vector<std::string> ProtocolDevice::Extra() const
{
    std::lock_guard lock(m_extraMutex);
    return m_extra;
}

std::optional<CPositionRequest> ProtocolDevice::LastRequest() const
{
    std::lock_guard lock(m_extraMutex);
    return m_lastRequest;
}

const DriverTable& ProtocolDrivers()
{
    // Built once, at the first call; the reference stays good until the program ends.
    static const DriverTable table = [] {
        DriverTable t;
        for (int type = 0; type < kCamTypeCount; ++type) {
            if (type == kCamLGMultix || type == kCamIDIS)
                continue;
            const bool own = type == kCamHikvision || type == kCamBosch;
            t.Register(type, &MakeDriver<ProtocolDevice>, own ? DriverTransport::Own : DriverTransport::Connection);
        }
        return t;
    }();
    return table;
}

CCamConfig CameraRecord(const char* name, int camType, const char* userPass, const char* adminPass)
{
    CCamConfig r;
    r.name = name;
    r.camType = camType;
    r.connection = kConnIPCamera;
    r.userPass = userPass;
    r.adminPass = adminPass;
    return r;
}

// --- Qvn2Client ----------------------------------------------------------------------------

namespace {

using SteadyClock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time as "wait for ever". A deadline already passed
// gives 0, which still lets poll report bytes that are there.
int RemainingMs(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}   // namespace

Qvn2Client::Qvn2Client(std::uint16_t port, int receiveBufferBytes, const char* source)
{
    // The local owner keeps the descriptor until the connect succeeds, so after every early return
    // m_fd is still -1.
    UniqueSocket socket;
    if (OpenTcpSocket(AF_INET, socket) != ERROR_SUCCESS) {
        ADD_FAILURE() << "no socket";
        return;
    }
    // Set before connecting, since TCP settles its window scaling in the handshake.
    if (receiveBufferBytes > 0)
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    if (source != nullptr) {
        // Port 0 lets the system pick a free source port; only the address is fixed.
        const sockaddr_in from = MakeIPv4Address(*ParseIPv4(source), 0);
        if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            ADD_FAILURE() << "bind to " << source << " failed: errno " << errno;
            return;
        }
    }
    const sockaddr_in address = MakeIPv4Address(*ParseIPv4("127.0.0.1"), port);
    const DWORD error =
        ConnectWithStop(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, 5000, nullptr);
    if (error != ERROR_SUCCESS) {
        ADD_FAILURE() << "connect to 127.0.0.1:" << port << " failed: " << error;
        return;
    }
    m_fd = socket.Release();
}

Qvn2Client::~Qvn2Client()
{
    Close();
}

void Qvn2Client::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a second Close, or the destructor after Close, do nothing. m_pending is kept, so
    // ReadReply can still return whole replies received earlier.
    m_fd = -1;
}

int Qvn2Client::LocalPort() const
{
    return m_fd >= 0 ? static_cast<int>(::LocalPort(m_fd)) : 0;
}

bool Qvn2Client::NoDelay()
{
    return m_fd >= 0 && SetNoDelay(m_fd);
}

bool Qvn2Client::Send(std::string_view bytes)
{
    return m_fd >= 0 && SendAll(m_fd, bytes, 5000, nullptr) == ERROR_SUCCESS;
}

std::string Qvn2Client::ReadReply(int timeoutMs)
{
    // One deadline covers all rounds, so a reply trickling in cannot stretch the time-out.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked for before the socket is touched: if two hello replies arrive in one receive, the
        // first call takes 7 bytes and the next finds its reply here.
        const std::size_t end = m_pending.find('\r');
        if (end != std::string::npos) {
            std::string reply = m_pending.substr(0, end + 1);
            m_pending.erase(0, end + 1);
            return reply;
        }
        if (m_fd < 0)
            return {};
        pollfd pfd{m_fd, POLLIN, 0};
        // A time-out leaves an unfinished reply in m_pending, where a later call can complete it.
        if (::poll(&pfd, 1, RemainingMs(deadline)) <= 0)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool Qvn2Client::WaitClosed(int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd >= 0) {
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, RemainingMs(deadline)) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // A reset counts as closed just as the end of the stream does; an interrupted or empty
        // read only goes round again.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    // A client that never connected, or was closed on this side, also gives true.
    return true;
}
