/*
 * Listens on a loopback port and answers login and transfer packets as the knobs tell it to. One
 * thread serves one connection at a time: Serve accepts, then calls ServePacket until that returns
 * false. ServePacket reads a header and its item list, records the request and builds the answer.
 * Knobs, counters and records are shared with other threads under m_lock, and m_stop is handed to
 * the blocking steps so that Stop can end them.
 */
#include "tools/dallmeiersim/dallmeiersim.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/base/hresult.h"

namespace {

// Header bytes used here: type at 0, parameter at 2, accepted flag at 6, payload length at 12 to
// 15 and header sum at 16 and 17, both low byte first.
constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kMaxPayload = 64 * 1024;
constexpr std::size_t kAnswerPayload = 26;
// The first four payload bytes hold the count and padding, which leaves 22 for the camera's
// answer.
constexpr std::size_t kMaxCameraAnswer = kAnswerPayload - 4;
constexpr int kPollMs = 100;

constexpr BYTE kTypeLogin = 4;
constexpr BYTE kTypeTransfer = 1;

constexpr WORD kTagCredential = 0x087D;
constexpr WORD kTagFrame = 0x07FD;
constexpr WORD kTagPort = 0x07EF;
constexpr WORD kTagUnit = 0x07E6;
constexpr WORD kTagReplyLength = 0x07F0;
constexpr WORD kTagExtra = 0x0806;
constexpr WORD kTagEnd = 0xFFFF;

unsigned Le16(const BYTE* p)
{
    return p[0] | (unsigned(p[1]) << 8);
}

std::uint32_t Le32(const BYTE* p)
{
    // The casts matter for the top byte: shifted as a plain int, a value of 0x80 or more would
    // reach the sign bit.
    return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Covers bytes 0 to 15 only, so neither the sum field nor the payload counts.
unsigned HeaderSum(const BYTE* header)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < 16; ++i)
        sum += header[i];
    return sum & 0xFFFF;
}

struct Item {
    WORD tag;
    std::vector<BYTE> data;
};

// The item list, or false when it is malformed (an item past the payload, no end item).
bool ParseItems(const std::vector<BYTE>& payload, std::vector<Item>& items)
{
    // Each item is a two-byte length, a two-byte tag and the data: 01 00 ef 07 05 is tag 0x07EF
    // with the single byte 5. The list must close with 00 00 ff ff, so an empty payload is
    // malformed too.
    std::size_t at = 0;
    while (at + 4 <= payload.size()) {
        const unsigned length = Le16(&payload[at]);
        const WORD tag = static_cast<WORD>(Le16(&payload[at + 2]));
        at += 4;
        // The end item has to be the very last thing; bytes after it make the list malformed.
        if (length == 0 && tag == kTagEnd)
            return at == payload.size();
        if (at + length > payload.size())
            return false;
        items.push_back({tag, std::vector<BYTE>(payload.begin() + at, payload.begin() + at + length)});
        at += length;
    }
    return false;
}

}   // namespace

DallmeierResponder::DallmeierResponder()
{
    // Port 0 lets the system pick a free port, which is why the real one is read back below.
    if (const DWORD error = ListenTcp("127.0.0.1", 0, 5, m_listen); error != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(error), std::system_category(), "Dallmeier responder: listen");
    m_port = LocalPort(m_listen.Get());
    // Started last, because Serve uses the listening socket at once.
    m_thread = std::jthread([this] { Serve(); });
}

DallmeierResponder::~DallmeierResponder()
{
    // The jthread's own stop request would not reach Serve, which watches m_stop, so the thread
    // has to be ended here.
    Stop();
}

void DallmeierResponder::Stop()
{
    m_stop.Set();
    if (m_thread.joinable())
        m_thread.join();
}

// Replaces the whole set, including the countdowns refuseLogins and dropTransfers, which the
// serving thread lowers in m_knobs as it uses them.
void DallmeierResponder::SetKnobs(const Knobs& knobs)
{
    std::lock_guard hold(m_lock);
    m_knobs = knobs;
}

DallmeierResponder::Knobs DallmeierResponder::GetKnobs() const
{
    std::lock_guard hold(m_lock);
    return m_knobs;
}

int DallmeierResponder::Connections() const
{
    std::lock_guard hold(m_lock);
    return m_connections;
}

std::vector<DallmeierResponder::Login> DallmeierResponder::Logins() const
{
    std::lock_guard hold(m_lock);
    return m_logins;
}

std::vector<DallmeierResponder::Transfer> DallmeierResponder::Transfers() const
{
    std::lock_guard hold(m_lock);
    return m_transfers;
}

int DallmeierResponder::BadPackets() const
{
    std::lock_guard hold(m_lock);
    return m_badPackets;
}

void DallmeierResponder::Serve()
{
    for (;;) {
        UniqueSocket socket;
        const DWORD error = AcceptConnection(m_listen.Get(), -1, &m_stop, socket);
        if (error == ERROR_OPERATION_ABORTED)
            return;
        if (error != ERROR_SUCCESS) {
            // The pause keeps a lasting accept error from turning this loop into a busy one.
            if (m_stop.Wait(10))
                return;
            continue;
        }
        int connection = 0;
        {
            std::lock_guard hold(m_lock);
            // Numbers start at 1 and tie each recorded login and transfer to its connection.
            connection = ++m_connections;
        }
        while (ServePacket(socket.Get(), connection)) {
        }
        if (m_stop.IsSet())
            return;
    }
}

// TCP may deliver a packet in pieces, so this loops until n bytes are there. A timeout only means
// another try, so a quiet client is waited for without limit. A close by the peer, an error or a
// stop gives false, perhaps with the buffer partly filled.
bool DallmeierResponder::ReadExact(int fd, BYTE* buffer, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        std::size_t received = 0;
        const DWORD error = ReceiveSome(fd, buffer + got, n - got, kPollMs, &m_stop, received);
        if (error == WSAETIMEDOUT)
            continue;
        if (error != ERROR_SUCCESS || received == 0)
            return false;
        got += received;
    }
    return true;
}

bool DallmeierResponder::SendPacket(int fd, BYTE type, BYTE parameter, bool accepted, const std::vector<BYTE>& payload)
{
    std::string packet(kHeaderSize, '\0');
    packet[0] = static_cast<char>(type);
    packet[2] = static_cast<char>(parameter);
    packet[6] = accepted ? 1 : 0;
    const auto length = static_cast<std::uint32_t>(payload.size());
    // Low byte first: a length of 26 is sent as 1a 00 00 00.
    for (int i = 0; i < 4; ++i)
        packet[12 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    // Taken only now, since the sum covers the type, flag and length bytes written above.
    const unsigned sum = HeaderSum(reinterpret_cast<const BYTE*>(packet.data()));
    packet[16] = static_cast<char>(sum & 0xFF);
    packet[17] = static_cast<char>(sum >> 8);
    packet.append(payload.begin(), payload.end());
    return SendAll(fd, packet, 5000, &m_stop) == ERROR_SUCCESS;
}

// Handles one request and its answer. True means the connection can carry another packet; false
// makes Serve give it up.
bool DallmeierResponder::ServePacket(int fd, int connection)
{
    BYTE header[kHeaderSize];
    if (!ReadExact(fd, header, kHeaderSize))
        return false;
    const std::uint32_t length = Le32(header + 12);
    // The length is checked before the payload is allocated. After a bad header the start of the
    // next packet is unknown, so reading on would make no sense.
    if (Le16(header + 16) != HeaderSum(header) || length > kMaxPayload) {
        std::lock_guard hold(m_lock);
        ++m_badPackets;
        return false;
    }
    std::vector<BYTE> payload(length);
    if (length > 0 && !ReadExact(fd, payload.data(), length))
        return false;
    std::vector<Item> items;
    if (!ParseItems(payload, items)) {
        std::lock_guard hold(m_lock);
        ++m_badPackets;
        return false;
    }

    if (header[0] == kTypeLogin) {
        Login login;
        login.connection = connection;
        for (const Item& item : items) {
            // A credential is a two-byte id, the text and a closing zero: 01 00 61 00 is the user
            // "a". Items of another shape are passed over without counting as bad.
            if (item.tag != kTagCredential || item.data.size() < 3 || item.data.back() != 0)
                continue;
            const std::string text(item.data.begin() + 2, item.data.end() - 1);
            const unsigned id = Le16(item.data.data());
            if (id == 1) {
                // Tells an empty user name from one that was not sent.
                login.hasUser = true;
                login.user = text;
            } else if (id == 2) {
                login.password = text;
            }
        }
        std::vector<BYTE> answerPayload;
        {
            std::lock_guard hold(m_lock);
            // Decided before the countdown drops: refuseLogins of 2 refuses two logins and accepts
            // the third.
            login.accepted = m_knobs.refuseLogins <= 0;
            if (m_knobs.refuseLogins > 0)
                --m_knobs.refuseLogins;
            answerPayload = m_knobs.loginPayload;
            m_logins.push_back(login);
        }
        // Sent after the lock is released, so a slow client does not block the accessors. The
        // request's parameter byte is echoed.
        return SendPacket(fd, kTypeLogin, header[2], login.accepted, answerPayload);
    }

    if (header[0] != kTypeTransfer) {
        std::lock_guard hold(m_lock);
        ++m_badPackets;
        return false;
    }
    Transfer transfer;
    transfer.connection = connection;
    transfer.parameter = header[2];
    for (const Item& item : items) {
        const auto& d = item.data;
        switch (item.tag) {
        case kTagFrame:
            transfer.frame = d;
            break;
        case kTagPort:
            // An item of unexpected size leaves the field at its initial value; the same goes for
            // the cases below.
            if (d.size() == 1)
                transfer.port = d[0];
            break;
        case kTagUnit:
            if (d.size() == 2)
                transfer.unit = static_cast<int>(Le16(d.data()));
            break;
        case kTagReplyLength:
            if (d.size() == 2)
                transfer.replyLength = static_cast<int>(Le16(d.data()));
            break;
        case kTagExtra:
            if (d.size() == 4)
                transfer.extra = static_cast<long long>(Le32(d.data()));
            break;
        default:
            break;
        }
    }
    {
        std::lock_guard hold(m_lock);
        // Recorded before the hold is looked at, so a test can see that a transfer has arrived
        // while its answer is still held back.
        m_transfers.push_back(transfer);
    }
    // A test clears the hold from its own thread; it is polled, briefly, so that a
    // held answer still ends at once on Stop.
    Knobs knobs;
    for (;;) {
        {
            std::lock_guard hold(m_lock);
            if (!m_knobs.hold) {
                // Copied before the countdown drops, so the check below sees the old value:
                // dropTransfers of 1 drops this transfer and leaves 0 for the next.
                knobs = m_knobs;
                if (m_knobs.dropTransfers > 0)
                    --m_knobs.dropTransfers;
                break;
            }
        }
        // Waits with m_lock released; otherwise SetKnobs could not get in to clear the hold.
        if (m_stop.Wait(2))
            return false;
    }
    // A dropped transfer gets no answer at all, unlike a refused one, which gets an empty packet
    // with the accepted flag at 0.
    if (knobs.dropTransfers > 0)
        return false;
    if (knobs.refuseTransfers)
        return SendPacket(fd, kTypeTransfer, header[2], false, {});
    std::vector<BYTE> answerPayload;
    // A set oddPayload goes out unchanged and takes precedence over the camera answer, whatever
    // reply length was asked for.
    if (!knobs.oddPayload.empty()) {
        answerPayload = knobs.oddPayload;
    } else if (transfer.replyLength > 0) {
        answerPayload.assign(kAnswerPayload, 0);
        // Seven camera bytes give a first byte of 7, the data at 4 to 10 and zeros up to 26; an
        // answer of 30 bytes is cut to 22.
        const std::size_t n = std::min(knobs.cameraAnswer.size(), kMaxCameraAnswer);
        answerPayload[0] = static_cast<BYTE>(n);
        std::copy_n(knobs.cameraAnswer.begin(), n, answerPayload.begin() + 4);
    }
    return SendPacket(fd, kTypeTransfer, header[2], true, answerPayload);
}
