/*
 * Turns the bytes of qvn2 peers and SOCKS4 proxies into calls and values, and "host:port" texts
 * into their parts. A frame is split into fields at line feeds, its verb picks the branch, and the
 * numeric fields go through the ReadLong family, which gives 0 for text without a number instead
 * of failing. The parser keeps no state between frames. The SOCKS4 stage does: it gathers its
 * reply over several calls, so each connection attempt needs a fresh one.
 */
#include "client/net/qvn2reply.h"

#include <charconv>
#include <climits>
#include <cstring>

namespace qvn2reply {
namespace {

// Returns the text up to the next line feed and moves past it; repeated separators give
// empty fields and the end of the text gives an empty field.
class FieldSplitter {
public:
    // Holds a view, not a copy: the fields handed out stay valid only as long as the text behind
    // them.
    explicit FieldSplitter(std::string_view text) : m_text(text) {}
    std::string_view Next() {
        // Once the text is used up every further call lands here, so callers test for an empty
        // field instead of for the end.
        if (m_pos >= m_text.size())
            return {};
        const std::size_t end = m_text.find('\n', m_pos);
        std::string_view field;
        if (end == std::string_view::npos) {
            field = m_text.substr(m_pos);
            m_pos = m_text.size();
        } else {
            field = m_text.substr(m_pos, end - m_pos);
            m_pos = end + 1;
        }
        return field;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// atol's reading: leading blanks, optional sign, digits; saturated to long long.
long long ReadLong(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Tested before multiplying, so that value * 10 + 9 still fits. Once saturated, value
        // stays above the limit and the remaining digits change nothing; negating LLONG_MAX cannot
        // overflow either.
        if (value > (LLONG_MAX - 9) / 10) {
            value = LLONG_MAX;
            continue;
        }
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

int ReadInt(std::string_view text) {
    const long long v = ReadLong(text);
    // Clamps instead of cutting off high bits: 4294967297 becomes INT_MAX, not 1.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// atof's reading with a '.' point whatever the locale; no number gives 0.
float ReadFloat(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    float value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // A number out of float's range also ends here and gives 0. Text after a valid number is
    // ignored, so "1.5x" reads as 1.5.
    if (result.ec != std::errc())
        return 0;
    return value;
}

}  // namespace
}  // namespace qvn2reply

bool ReadQvn2Reply(std::string_view frame, CClientSocket* socket, const sockaddr_in& from,
                   IClientSocketOwner& owner, bool& answerPoll, bool* actedOn) {
    using namespace qvn2reply;
    answerPoll = false;
    bool acted = false;
    if (actedOn == nullptr)
        actedOn = &acted;
    *actedOn = false;
    // The frame is a C string on the wire: it ends at an embedded NUL.
    if (const std::size_t nul = frame.find('\0'); nul != std::string_view::npos)
        frame = frame.substr(0, nul);
    if (frame.empty())
        return false;
    FieldSplitter fields(frame);
    if (fields.Next() != "qvn2")
        return false;
    const std::string_view verb = fields.Next();
    if (verb == "h") {
        answerPoll = true;
    } else if (verb == "i" || verb == "i2") {
        const bool withCapability = verb == "i2";
        const std::string_view identity = fields.Next();
        const std::string_view computer = fields.Next();
        // The frame still counts as qvn2, so the result is true, but the owner is not called and
        // actedOn stays false.
        if (identity.empty() || computer.empty())
            return true;
        std::vector<Qvn2Device> devices;
        for (;;) {
            const std::string_view name = fields.Next();
            if (name.empty())
                break;
            Qvn2Device device{name, -1};
            if (withCapability) {
                const std::string_view capability = fields.Next();
                // A name without its capability is dropped and ends the list; the devices read
                // before it are still handed over. "cam1", "3", "cam2" gives cam1 alone.
                if (capability.empty())
                    break;
                device.capability = ReadInt(capability);
            }
            devices.push_back(device);
        }
        *actedOn = true;
        // The names are views into the frame, so an owner that keeps them must copy them before it
        // returns. The list may be empty.
        owner.MergeDeviceList(socket, from, identity, computer, devices);
    } else if (verb == "q") {
        owner.OnServerQuit(socket, from);
    } else if (verb == "a" || verb == "b") {
        const std::string_view computer = fields.Next();
        const std::string_view device = computer.empty() ? std::string_view() : fields.Next();
        if (computer.empty() || device.empty())
            return true;
        *actedOn = true;
        if (verb == "a")
            owner.OnPasswordRequest(socket, from, computer, device);
        else
            owner.OnDeviceBusy(socket, from, computer, device);
    } else if (verb == "rc") {
        std::string_view values[4];
        for (auto& value : values) {
            value = fields.Next();
            if (value.empty())
                return true;
        }
        // Unlike the four fields before it, the status may be missing; it then reads as 0.
        const std::string_view status = fields.Next();
        *actedOn = true;
        owner.OnDomePosition(values[0], ReadFloat(values[1]), ReadFloat(values[2]), ReadFloat(values[3]),
                             ReadInt(status));
    }
    return true;
}

std::array<std::uint8_t, 10> EncodeSocks4Connect(const sockaddr_in& target) {
    std::array<std::uint8_t, 10> request{};
    request[0] = 0x04;
    request[1] = 0x01;
    // sockaddr_in already holds port and address in network order, so the bytes are copied
    // unswapped: port 2221 goes out as 08 AD.
    std::memcpy(&request[2], &target.sin_port, 2);
    std::memcpy(&request[4], &target.sin_addr.s_addr, 4);
    request[8] = 'I';
    request[9] = 0x00;
    return request;
}

Socks4ReplyStage::Result Socks4ReplyStage::Feed(std::string_view data, std::string_view& rest) {
    rest = {};
    // Takes no more than the reply still lacks. With 5 bytes held and 10 arriving, 3 complete the
    // reply and 7 are left for rest.
    const std::size_t take = std::min(data.size(), m_reply.size() - m_have);
    std::memcpy(m_reply.data() + m_have, data.data(), take);
    m_have += take;
    if (m_have < m_reply.size())
        return Result::Pending;
    // A view into the caller's data, set for a refusal too; the frames in it must be used before
    // that buffer is filled again.
    rest = data.substr(take);
    return m_reply[1] == 0x5A ? Result::Granted : Result::Refused;
}

std::optional<HostPort> SplitHostPort(std::string_view text, std::uint16_t defaultPort, bool zeroIsDefault) {
    HostPort out;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        out.host = std::string(text);
        out.port = defaultPort;
        return out;
    }
    out.host = std::string(text.substr(0, colon));
    const long long port = qvn2reply::ReadLong(text.substr(colon + 1));
    // Checked before narrowing, since 70000 cast to 16 bits would silently become port 4464.
    if (port < 0 || port > 65535)
        return std::nullopt;
    out.port = static_cast<std::uint16_t>(port);
    // "host:" has no digits and reads as 0, so it takes the default here; without zeroIsDefault
    // the port stays 0.
    if (out.port == 0 && zeroIsDefault)
        out.port = defaultPort;
    return out;
}
