/*
 * Plays the device end of a serial link over a pseudo-terminal: the client opens the slave by its
 * path while one reader thread works on the master. Run logs the bytes it reads and passes them to
 * ProcessRaw, which cuts pieces of fixed length, or to ProcessFrames, which parses packets and the
 * camera bytes that follow some of them. Both record packets and write answers shaped by the
 * knobs. Knobs, packets, received bytes and the ack count are shared with callers under the mutex,
 * while the parse state belongs to the reader. The destructor stops and joins the reader before
 * closing the descriptors.
 */
#include "tools/hubsim/hubsim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/sync/event.h"

namespace {

constexpr BYTE kServerStart0 = 0xAA;
constexpr BYTE kServerStart1 = 0x55;
constexpr BYTE kJunk = 0x00;

// The size test comes first, so the indexes here, and payload[2] and payload[6] in ProcessFrames,
// are in range.
bool IsWrappedHeader(const std::vector<BYTE>& p)
{
    return p.size() == 11 && p[0] == 0xFF && p[1] == 0x0D && p[10] == 0x03;
}

}   // namespace

// Lives on the heap behind m_impl, so the bare pointer held by the reader thread stays valid until
// the destructor has joined it.
struct HubSimulator::Impl {
    int master = -1;
    int slave = -1;   // kept open so the master never sees a hang-up between the server's opens
    std::string path;
    Event stop{true, false};

    mutable std::mutex mutex;
    Knobs knobs;
    std::vector<Packet> packets;
    std::vector<BYTE> received;
    int acks = 0;

    // Reader state, reader thread only.
    std::vector<BYTE> pending;
    // Taken from a single header byte, so at most 255.
    std::size_t cameraRemaining = 0;
    std::size_t cameraReplyLength = 0;
    bool inCameraBytes = false;
    bool chattering = false;

    // Declared last and so destroyed first, while the state it uses still exists.
    std::jthread reader;

    // Returns a copy, so the mutex is not held during the writes and waits that follow.
    Knobs CurrentKnobs()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return knobs;
    }

    void WriteAll(const std::vector<BYTE>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t rc = ::write(master, bytes.data() + done, bytes.size() - done);
            if (rc > 0) {
                done += static_cast<std::size_t>(rc);
                continue;
            }
            // Any other error gives up on the remaining bytes, and the caller is not told.
            if (rc < 0 && errno != EAGAIN && errno != EINTR)
                return;
            // The master is non-blocking, so a full buffer ends up here. The wait ends on room or
            // stop, and after 100 ms the write is simply tried again.
            pollfd fds[2] = {{master, POLLOUT, 0}, {stop.Fd(), POLLIN, 0}};
            if (::poll(fds, 2, 100) > 0 && (fds[1].revents & POLLIN))
                return;
        }
    }

    void Acknowledge()
    {
        const Knobs k = CurrentKnobs();
        // The delay is spent on the reader thread, so bytes arriving meanwhile are not read until
        // it is over.
        if (k.ackDelayMs > 0 && stop.Wait(k.ackDelayMs))
            return;
        // Chatter takes the place of the ack, whatever k.ack says, and leaves the count alone.
        if (k.chatty) {
            chattering = true;
            return;
        }
        if (!k.ack)
            return;
        // The junk goes out directly before the ack; a negative count is taken as none.
        std::vector<BYTE> out(static_cast<std::size_t>(std::max(0, k.garbage)), kJunk);
        std::vector<BYTE> ack = AckFrame(k.ackStatus);
        if (k.badAckCrc)
            ack.back() ^= 0xFF;
        out.insert(out.end(), ack.begin(), ack.end());
        WriteAll(out);
        std::lock_guard<std::mutex> hold(mutex);
        // An ack with a spoiled CRC is counted too.
        ++acks;
    }

    void SendCameraReply(std::size_t length)
    {
        const Knobs k = CurrentKnobs();
        std::vector<BYTE> reply = k.cameraReply;
        // Brings the reply to the length asked for. With length 8, a 5-byte reply gains three
        // zeros, or stays at 5 when shortReply is set; a longer one is cut either way.
        if (!k.shortReply || reply.size() > length)
            reply.resize(length, 0);
        WriteAll(reply);
    }

    void Record(Packet packet)
    {
        std::lock_guard<std::mutex> hold(mutex);
        packets.push_back(std::move(packet));
    }

    void ProcessRaw(const Knobs& k)
    {
        if (k.rawFrameLength <= 0)
            return;
        const auto frameLength = static_cast<std::size_t>(k.rawFrameLength);
        // A remainder waits in pending for the next read: 20 bytes at length 8 give two packets
        // and leave 4.
        while (pending.size() >= frameLength) {
            Packet p;
            p.frame.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frameLength));
            p.payload = p.frame;
            p.crcOk = true;
            p.at = std::chrono::steady_clock::now();
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frameLength));
            Record(std::move(p));
            if (!k.cameraReply.empty())
                WriteAll(k.cameraReply);
        }
    }

    // Returns whenever more bytes are needed. The state is kept in members, so the next call
    // resumes in the middle of a packet or of its camera bytes.
    void ProcessFrames()
    {
        for (;;) {
            if (inCameraBytes) {
                const std::size_t take = std::min(cameraRemaining, pending.size());
                {
                    std::lock_guard<std::mutex> hold(mutex);
                    // The bytes belong to the header packet recorded just before. Clear may have
                    // emptied the list since, and then they are dropped.
                    if (!packets.empty()) {
                        auto& bytes = packets.back().cameraBytes;
                        bytes.insert(bytes.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(take));
                    }
                }
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(take));
                cameraRemaining -= take;
                if (cameraRemaining > 0)
                    return;
                inCameraBytes = false;
                // A wrapped packet is thus answered in three steps: an ack for the header, the
                // camera's reply once its bytes are in, then a second ack.
                if (cameraReplyLength > 0)
                    SendCameraReply(cameraReplyLength);
                Acknowledge();
                continue;
            }
            // Resynchronise on the server's start bytes.
            std::size_t start = 0;
            // Stops with one byte left over, since it may be an 0xAA whose 0x55 has not arrived
            // yet.
            while (start + 1 < pending.size() &&
                   !(pending[start] == kServerStart0 && pending[start + 1] == kServerStart1))
                ++start;
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
            if (pending.size() < 4)
                return;
            // The length is low byte first: 0B 00 is 11, and the frame is then 17 bytes, with two
            // start bytes, two for the length and two for the CRC.
            const std::size_t n = pending[2] | (std::size_t(pending[3]) << 8);
            if (pending.size() < n + 6)
                return;
            Packet p;
            p.frame.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n + 6));
            p.payload.assign(pending.begin() + 4, pending.begin() + static_cast<std::ptrdiff_t>(4 + n));
            const WORD crc = Crc16(p.payload.data(), p.payload.size());
            // The CRC covers the payload alone and comes high byte first, unlike the length. A
            // mismatch is only noted; the packet is still recorded and acknowledged.
            p.crcOk = pending[4 + n] == (crc >> 8) && pending[5 + n] == (crc & 0xFF);
            p.at = std::chrono::steady_clock::now();
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n + 6));
            const bool wrapped = IsWrappedHeader(p.payload);
            if (wrapped) {
                cameraRemaining = p.payload[2];
                cameraReplyLength = p.payload[6];
            }
            // Recorded before the ack, so a client that has seen the ack finds the packet in
            // Packets().
            Record(std::move(p));
            Acknowledge();
            if (wrapped)
                inCameraBytes = true;
        }
    }

    void Run()
    {
        BYTE buffer[512];
        for (;;) {
            pollfd fds[2] = {{master, POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
            // While chattering, the 1 ms timeout paces the junk; otherwise the thread sleeps until
            // bytes or a stop arrive.
            const int rc = ::poll(fds, 2, chattering ? 1 : -1);
            if (rc < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN)
                return;
            if (rc == 0 && chattering) {
                const std::vector<BYTE> junk(16, kJunk);
                (void)::write(master, junk.data(), junk.size());
                continue;
            }
            if (!(fds[0].revents & POLLIN))
                continue;
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            // Any byte from the client ends the chatter; the next Acknowledge may start it again.
            chattering = false;
            {
                std::lock_guard<std::mutex> hold(mutex);
                received.insert(received.end(), buffer, buffer + got);
            }
            pending.insert(pending.end(), buffer, buffer + got);
            // Fetched anew for each read, so a change of mode also applies to bytes left in
            // pending.
            const Knobs k = CurrentKnobs();
            if (k.rawMode)
                ProcessRaw(k);
            else
                ProcessFrames();
        }
    }
};

HubSimulator::HubSimulator() : HubSimulator(Knobs{})
{
}

HubSimulator::HubSimulator(const Knobs& knobs) : m_impl(std::make_unique<Impl>())
{
    m_impl->knobs = knobs;
    // Raw mode turns off echo and line-ending translation, so binary frames pass unchanged.
    termios raw{};
    ::cfmakeraw(&raw);
    char name[128] = {};
    if (::openpty(&m_impl->master, &m_impl->slave, name, &raw, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "openpty");
    m_impl->path = name;
    ::fcntl(m_impl->master, F_SETFL, ::fcntl(m_impl->master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_impl->master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_impl->slave, F_SETFD, FD_CLOEXEC);
    m_impl->reader = std::jthread([impl = m_impl.get()] { impl->Run(); });
}

HubSimulator::~HubSimulator()
{
    // Must come before the join, as Run may be sleeping in poll without a timeout.
    m_impl->stop.Set();
    if (m_impl->reader.joinable())
        m_impl->reader.join();
    ::close(m_impl->slave);
    ::close(m_impl->master);
}

const std::string& HubSimulator::DevicePath() const
{
    // Needs no lock, as the path does not change after construction.
    return m_impl->path;
}

void HubSimulator::SetKnobs(const Knobs& knobs)
{
    std::lock_guard<std::mutex> hold(m_impl->mutex);
    m_impl->knobs = knobs;
}

HubSimulator::Knobs HubSimulator::GetKnobs() const
{
    std::lock_guard<std::mutex> hold(m_impl->mutex);
    return m_impl->knobs;
}

std::vector<HubSimulator::Packet> HubSimulator::Packets() const
{
    std::lock_guard<std::mutex> hold(m_impl->mutex);
    return m_impl->packets;
}

std::size_t HubSimulator::PacketCount() const
{
    std::lock_guard<std::mutex> hold(m_impl->mutex);
    return m_impl->packets.size();
}

std::vector<BYTE> HubSimulator::Received() const
{
    std::lock_guard<std::mutex> hold(m_impl->mutex);
    return m_impl->received;
}

int HubSimulator::AcksSent() const
{
    std::lock_guard<std::mutex> hold(m_impl->mutex);
    return m_impl->acks;
}

// Leaves the parse state alone: a packet half received at this moment is still completed and
// recorded afterwards.
void HubSimulator::Clear()
{
    std::lock_guard<std::mutex> hold(m_impl->mutex);
    m_impl->packets.clear();
    m_impl->received.clear();
    m_impl->acks = 0;
}

// The status byte is the whole payload, hence the length 01 00. The start bytes are those of the
// client in reverse order.
std::vector<BYTE> HubSimulator::AckFrame(BYTE status)
{
    const WORD crc = Crc16(&status, 1);
    return {0x55, 0xAA, 0x01, 0x00, status, static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc & 0xFF)};
}

// Works bit by bit, lowest bit first, with the reflected polynomial 0xA001. No data gives 0xFFFF,
// and the ASCII digits "123456789" give 0x4B37.
WORD HubSimulator::Crc16(const BYTE* data, std::size_t n)
{
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xA001u : 0u);
    }
    return static_cast<WORD>(crc);
}

// Bytes 0x0A and 0xFF give "0a ff", with no space at either end; an empty vector gives an empty
// string.
std::string HubHex(const std::vector<BYTE>& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}
