#include "server/app/tests/apptesting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/base/ini.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"

// m_dir is declared first in the class, so the folder exists before the variables are pointed into
// it, and they are restored before it goes away.
ServerEnvironment::ServerEnvironment()
    : m_common("QV_COMMON_APPDATA", m_dir.Path()),
      m_registry("QV_REGISTRY_DIR", m_dir.File("registry")),
      m_runtime("QV_RUNTIME_DIR", m_dir.File("run"))
{
    EXPECT_TRUE(EnsureFolder(DataFolder()));
}

std::string ServerEnvironment::DataFolder() const
{
    return m_dir.File("Quorvel/Veyra");
}

void ServerEnvironment::MapComPort(int number, const std::string& devicePath)
{
    EXPECT_TRUE(WritePrivateProfileString("Ports", "COM" + std::to_string(number), devicePath, SerialPortsIniPath()));
}

void FakeUi::ShowMessage(const std::u16string& text)
{
    m_calls.push_back("ShowMessage(" + Utf16ToUtf8(text) + ")");
}

void FakeUi::ShowNotice(const std::u16string& text)
{
    m_calls.push_back("ShowNotice(" + Utf16ToUtf8(text) + ")");
}

bool FakeUi::ShowOptionsSheet(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces)
{
    m_calls.push_back("ShowOptionsSheet");
    // The sheet edits the caller's lists in place; with no sheet set the answer is false and the
    // lists stay untouched.
    return m_sheet ? m_sheet(cams, interfaces) : false;
}

bool FakeStore::Load(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
                     ServerConfigLoadReport& report)
{
    ++m_loads;
    report = m_report;
    if (report.state == ServerConfigLoadReport::State::Unreadable)
        return false;
    // Loaded records are appended, so whatever the caller's lists already hold stays in front of
    // them.
    cams.insert(cams.end(), m_cams.begin(), m_cams.end());
    interfaces.insert(interfaces.end(), m_interfaces.begin(), m_interfaces.end());
    return true;
}

bool FakeStore::Save(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
                     std::string& failure)
{
    ++m_saves;
    // A refused save is counted but keeps the earlier lists, which the next Load still hands out.
    if (!m_saveFailure.empty()) {
        failure = m_saveFailure;
        return false;
    }
    m_cams = cams;
    m_interfaces = interfaces;
    return true;
}

namespace {

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Clamped at 0 because poll takes a negative timeout as waiting without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

}   // namespace

Qvn2TestClient::Qvn2TestClient(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Stored only once connected, so each earlier return leaves -1 and Connected() false.
    m_fd = fd;
}

Qvn2TestClient::~Qvn2TestClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Qvn2TestClient::Send(std::string_view bytes)
{
    while (m_fd >= 0 && !bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the test process.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // send may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return m_fd >= 0;
}

std::string Qvn2TestClient::ReadReply(int timeoutMs)
{
    // One deadline covers all rounds, so a server that trickles bytes cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer is searched before the socket is touched: if one recv brought "a\rb\r", this
        // call returns "a\r" and the next returns "b\r" without reading.
        if (const auto end = m_pending.find('\r'); end != std::string::npos) {
            std::string reply = m_pending.substr(0, end + 1);
            m_pending.erase(0, end + 1);
            return reply;
        }
        if (m_fd < 0)
            return {};
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
            return {};
        char buffer[1024];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool Qvn2TestClient::WaitClosed(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd >= 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
            return false;
        char buffer[1024];
        // Data that arrives meanwhile is thrown away; end of stream and a receive error such as a
        // reset both count as closed.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
    return true;
}

void Qvn2TestClient::Abort()
{
    if (m_fd < 0)
        return;
    // Lingering switched on with zero seconds makes close drop unsent data and reset the
    // connection.
    linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(m_fd);
    // Keeps the destructor from closing a number the system may have given out again.
    m_fd = -1;
}

std::string PollFrame()
{
    return "qvn2\ng\r";
}

std::string MoveFrame(std::string_view name, int bits, int pan, int tilt, int seq)
{
    // Name "Gate", bits 2, pan 50, tilt 0 and seq 1 give "qvn2\nn1\nGate\n2\n50\n0\r".
    return "qvn2\nn" + std::to_string(seq) + "\n" + std::string(name) + "\n" + std::to_string(bits) + "\n" +
           std::to_string(pan) + "\n" + std::to_string(tilt) + "\r";
}

std::optional<std::vector<std::string>> PollReplyCameras(std::string_view reply)
{
    if (reply.empty() || reply.back() != '\r')
        return std::nullopt;
    reply.remove_suffix(1);
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // The bound includes size() so that an empty last field still becomes a token, as with a
    // nameless type code at the end.
    while (start <= reply.size()) {
        const std::size_t end = reply.find('\n', start);
        tokens.emplace_back(reply.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // qvn2, i2, instance id, computer name, then name and type code per camera.
    if (tokens.size() < 4 || tokens[0] != "qvn2" || tokens[1] != "i2" || (tokens.size() - 4) % 2 != 0)
        return std::nullopt;
    // Eight tokens give the names at 4 and 6; exactly four give an empty list, which differs from
    // the nullopt of a malformed reply.
    std::vector<std::string> names;
    for (std::size_t i = 4; i < tokens.size(); i += 2)
        names.push_back(tokens[i]);
    return names;
}

CCamConfig PelcoCamera(std::string name, int comNumber, int address)
{
    CCamConfig record;
    record.camType = kCamPelcoDVeyra;
    record.connection = kConnRS485Comm;
    record.name = std::move(name);
    record.comm = comNumber;
    record.addr485 = address;
    return record;
}
