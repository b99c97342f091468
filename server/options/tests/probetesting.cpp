/*
 * Plays both ends of a six-byte address probe, so that an address search can run without hardware.
 * The probing driver sends a frame and blocks on a condition variable until OnReply reports a
 * well-formed answer or the window runs out. The two fakes take the other end, one reading frames
 * from a pseudo-terminal on its own thread, the other decoding them from the hex in an HTTP
 * request. Both note the address of each valid probe under a lock, then answer just their own. The
 * same XOR helper builds and checks the frames on both sides.
 */
#include "server/options/tests/probetesting.h"

#include <chrono>
#include <fstream>

#include "platform/base/paths.h"
#include "server/connections/connection.h"
#include "testsupport/waitfor.h"

namespace {

constexpr int kProbeReplyKind = 16;
constexpr int kProbeMask = 32;
constexpr int kFrameLength = 6;

// Folds every byte but the last, which is the checksum's own place. Writing the test as i + 1 <
// size keeps an empty frame from wrapping the unsigned size, so empty and one-byte frames give 0.
std::uint8_t Xor(const std::vector<std::uint8_t>& frame)
{
    std::uint8_t x = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i)
        x ^= frame[i];
    return x;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}   // namespace

std::vector<std::uint8_t> ProbeFrame(int address)
{
    // The address is cut to its low byte. For address 17 the frame is 11 00 09 00 00 and the
    // checksum is 0x11 ^ 0x09 = 0x18.
    std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(address & 0xFF), 0, 9, 0, 0, 0};
    f[5] = Xor(f);
    return f;
}

std::vector<std::uint8_t> ProbeAnswer(int address)
{
    // For address 17 the checksum is 0x11 ^ 0x09 ^ 0x21 ^ 0x03 = 0x3A.
    std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(address & 0xFF), 0, 9, 0x21, 0x03, 0};
    f[5] = Xor(f);
    return f;
}

ProbingTestDevice::ProbingTestDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
}

std::atomic<int>& ProbingTestDevice::ProbeWindowMs()
{
    // One value serves all devices in the process, so a test that changes it changes it for later
    // tests too.
    static std::atomic<int> ms{400};
    return ms;
}

std::atomic<int>& ProbingTestDevice::ProbesInFlight()
{
    static std::atomic<int> count{0};
    return count;
}

std::string ProbingTestDevice::GetStatusText() const
{
    return m_connection ? m_connection->GetStatus() : std::string();
}

BOOL ProbingTestDevice::ProbeAddress()
{
    if (m_connection == nullptr)
        return 0;
    {
        // The flag is cleared before sending, so a quick answer is not wiped out. The lock is let
        // go before Send because OnReply needs it.
        std::lock_guard hold(m_lock);
        m_gotAnswer = false;
    }
    ++ProbesInFlight();
    const std::vector<std::uint8_t> frame = ProbeFrame(GetConfig().addr485);
    m_connection->Send(frame.data(), kFrameLength, kProbeMask, GetConfig().addr485, kProbeReplyKind, kFrameLength,
                       GetConfig().name);
    std::unique_lock hold(m_lock);
    // The predicate is tested before waiting, so an answer that came during Send returns at once.
    // On timeout the result is the flag's last value.
    const bool answered = m_answered.wait_for(hold, std::chrono::milliseconds(ProbeWindowMs().load()),
                                              [this] { return m_gotAnswer; });
    --ProbesInFlight();
    return answered ? 1 : 0;
}

void ProbingTestDevice::OnReply(int kind, const BYTE* data, int length)
{
    // The length test must come first, since the checksum is read at index 5.
    if (kind != kProbeReplyKind || length != kFrameLength)
        return;
    const std::vector<std::uint8_t> answer(data, data + length);
    if (answer[5] != Xor(answer))
        return;
    std::lock_guard hold(m_lock);
    m_gotAnswer = true;
    m_answered.notify_all();
}

DriverTable ProbingDrivers()
{
    DriverTable table;
    table.Register(kCamCBCPt, &MakeDriver<ProbingTestDevice>);
    return table;
}

// The thread is declared last in the class, so the terminal, lock and list exist before Run starts
// using them.
CbcDomeFake::CbcDomeFake(int address)
    : m_address(address), m_thread([this](std::stop_token stop) { Run(stop); })
{
}

CbcDomeFake::~CbcDomeFake()
{
    m_thread.request_stop();
    m_thread.join();
}

std::vector<int> CbcDomeFake::Queried() const
{
    std::lock_guard hold(m_lock);
    return m_queried;
}

void CbcDomeFake::Run(std::stop_token stop)
{
    std::vector<std::uint8_t> pending;
    while (!stop.stop_requested()) {
        const std::vector<std::uint8_t> bytes = m_pty.ReadAvailable(20);
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        // Bytes short of a full frame stay in pending and are completed by a later read.
        while (pending.size() >= kFrameLength) {
            const std::vector<std::uint8_t> frame(pending.begin(), pending.begin() + kFrameLength);
            // With a stray 55 before 11 00 09 00 00 18, the first window has 11 in its second byte
            // and fails. Dropping one byte lines the real frame up.
            if (frame[1] != 0 || frame[5] != Xor(frame)) {
                pending.erase(pending.begin());   // not a frame start: resynchronise
                continue;
            }
            pending.erase(pending.begin(), pending.begin() + kFrameLength);
            if (frame[2] != 9)
                continue;
            {
                std::lock_guard hold(m_lock);
                // Noted before the answer is written, so whoever has seen the answer also finds
                // the address in Queried().
                m_queried.push_back(frame[0]);
            }
            if (frame[0] == m_address)
                m_pty.WriteAll(ProbeAnswer(m_address));
        }
    }
}

HttpSerialFake::HttpSerialFake(int address)
    : m_address(address), m_server(std::make_unique<LoopbackServer>([this](LoopbackConnection& c) { Serve(c); }))
{
}

HttpSerialFake::~HttpSerialFake()
{
    m_server->Stop();
}

std::vector<int> HttpSerialFake::Queried() const
{
    std::lock_guard hold(m_lock);
    return m_queried;
}

void HttpSerialFake::Serve(LoopbackConnection& connection)
{
    const std::string request = connection.ReadUntil("\r\n\r\n", 5000);
    std::string body = "##";
    const std::size_t write = request.find("write=");
    if (write != std::string::npos) {
        std::vector<std::uint8_t> frame;
        // Starts after the six characters of "write=" and stops at the first non-hex character,
        // such as the '&' before the next parameter.
        for (std::size_t i = write + 6; i + 1 < request.size(); i += 2) {
            const int hi = HexDigit(request[i]);
            const int lo = HexDigit(request[i + 1]);
            if (hi < 0 || lo < 0)
                break;
            frame.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        if (frame.size() == kFrameLength && frame[2] == 9 && frame[5] == Xor(frame)) {
            {
                std::lock_guard hold(m_lock);
                m_queried.push_back(frame[0]);
            }
            if (frame[0] == m_address) {
                body = "#";
                // For address 17 the body becomes "#11000921033A#".
                static const char kHex[] = "0123456789ABCDEF";
                for (std::uint8_t b : ProbeAnswer(m_address)) {
                    body += kHex[b >> 4];
                    body += kHex[b & 15];
                }
                body += "#";
            }
        }
    }
    connection.WriteAll("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

void WriteSerialPortMap(int comNumber, const std::string& devicePath)
{
    const std::string path = SerialPortsIniPath();
    // The folder must exist first, because opening an ofstream does not create directories. Append
    // mode keeps what earlier calls wrote, and the temporary stream closes the file before the
    // function returns.
    EnsureFolder(VeyraDataFolder());
    std::ofstream(path, std::ios::app) << "[Ports]\nCOM" << comNumber << "=" << devicePath << "\n";
}
