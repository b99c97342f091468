/*
 * Turns both ways of sending into one SentRequest form and passes them through Record, which
 * appends to the list and then calls the hook. One mutex guards the status, the list, the hook and
 * the stop count. Readers get copies made under it, so a result stays unchanged while drivers go
 * on queuing.
 */
#include "server/drivers/tests/kit/recordingconnection.h"

#include "testsupport/waitfor.h"

namespace {

// Null bytes or a length of zero or less give an empty vector. The callers keep the length
// argument separately, so a test can still see a length of -1 beside empty bytes.
std::vector<std::uint8_t> CopyBytes(const BYTE* bytes, int length)
{
    if (bytes == nullptr || length <= 0)
        return {};
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

}   // namespace

std::string SentRequest::Hex() const
{
    return ToHex(bytes);
}

RecordingConnection::RecordingConnection(std::string status) : m_status(std::move(status)) {}

RecordingConnection::~RecordingConnection() = default;

std::string RecordingConnection::GetStatus()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_status;
}

BOOL RecordingConnection::Stop(DWORD)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    ++m_stopCalls;
    return TRUE;
}

void RecordingConnection::Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                               int replyLength, std::string_view deviceName)
{
    // The protocol is not set here and stays at -1, which tells these requests from hub commands
    // that carry a protocol.
    SentRequest r;
    r.via = SentRequest::Via::Send;
    r.bytes = CopyBytes(bytes, length);
    r.length = length;
    r.kindMask = kindMask;
    r.address = address;
    r.replyKind = replyKind;
    r.replyLength = replyLength;
    r.deviceName = std::string(deviceName);
    Record(std::move(r));
}

void RecordingConnection::SendHubCommand(int address, int protocol, const BYTE* bytes, int length, int kindMask,
                                         int replyKind, int replyLength, std::string_view deviceName)
{
    SentRequest r;
    r.via = SentRequest::Via::HubCommand;
    r.bytes = CopyBytes(bytes, length);
    r.length = length;
    r.kindMask = kindMask;
    r.address = address;
    r.replyKind = replyKind;
    r.replyLength = replyLength;
    r.deviceName = std::string(deviceName);
    r.protocol = protocol;
    Record(std::move(r));
}

void RecordingConnection::Record(SentRequest request)
{
    // The hook is copied under the lock and called after it is released. The mutex is not
    // recursive, so a hook that read Count() or made the driver send again would otherwise
    // deadlock. The copy also keeps the function alive if another thread replaces it during the
    // call.
    std::function<void(const SentRequest&)> hook;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // The list takes a copy and the hook gets the parameter itself, so the hook's reference
        // stays valid even if it calls Clear or further sends make the vector grow.
        m_requests.push_back(request);
        hook = m_hook;
    }
    if (hook)
        hook(request);
}

void RecordingConnection::SetStatus(std::string status)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_status = std::move(status);
}

// A Record call that has already copied the old hook may still run it after this returns.
void RecordingConnection::SetSendHook(std::function<void(const SentRequest&)> hook)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_hook = std::move(hook);
}

std::vector<SentRequest> RecordingConnection::Requests() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_requests;
}

std::vector<std::string> RecordingConnection::Frames() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    std::vector<std::string> frames;
    frames.reserve(m_requests.size());
    for (const SentRequest& r : m_requests)
        frames.push_back(r.Hex());
    return frames;
}

std::size_t RecordingConnection::Count() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_requests.size();
}

// Forgets the requests only; the status, the hook and the stop count stay. Counts for WaitForCount
// start from zero again.
void RecordingConnection::Clear()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_requests.clear();
}

int RecordingConnection::StopCalls() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_stopCalls;
}

bool RecordingConnection::WaitForCount(std::size_t n, int timeoutMs) const
{
    // Each poll takes the lock inside Count() and releases it, so sending threads can record
    // between polls. Holding it across the wait would block them until the timeout.
    return WaitFor([&] { return Count() >= n; }, timeoutMs);
}
