/*
 * Collects a client's bytes in a fixed buffer, cuts them into frames and carries each one out on
 * the device it names. Bytes enter through FreeSpace and Commit, ParseMessages hands complete
 * frames to HandleFrame, and Dispatch replies or drives the device. Callers check Full only after
 * parsing, since parsing is what frees room.
 */
#include "server/protocol/qvn2session.h"

#include <algorithm>
#include <cstring>

#include "server/devices/devicelist.h"

Qvn2Session::Qvn2Session(CDeviceList& devices, const ServerIdentity& identity, IQvn2ReplySink& replies,
                         std::string peerAddress, int peerPort)
    : m_devices(devices),
      m_identity(identity),
      m_replies(replies),
      m_peerAddress(std::move(peerAddress)),
      m_peerPort(peerPort)
{
}

void Qvn2Session::Commit(std::size_t count)
{
    // The cap keeps m_count within kMaxPending, so the subtraction here cannot wrap below zero.
    m_count += std::min(count, kMaxPending - m_count);
}

void Qvn2Session::ParseMessages()
{
    std::size_t start = 0;
    while (start < m_count) {
        const void* end = std::memchr(m_buffer + start, kQvn2FrameEnd, m_count - start);
        if (end == nullptr)
            break;
        const std::size_t frameEnd = static_cast<std::size_t>(static_cast<const char*>(end) - m_buffer);
        // Counts ignored and refused frames too; CProcessSocket restarts its idle time whenever
        // this number changes.
        ++m_frames;
        HandleFrame(std::string_view(m_buffer + start, frameEnd - start));
        start = frameEnd + 1;
    }
    // With "A\rB\rC" two frames are handled, start is 4 and "C" moves to the front with m_count 1.
    // The move waits until the loop is done because the requests' views point into this buffer.
    if (start > 0) {
        m_count -= start;
        std::memmove(m_buffer, m_buffer + start, m_count);
    }
}

bool Qvn2Session::Feed(std::string_view data)
{
    while (!data.empty()) {
        const std::span<char> space = FreeSpace();
        const std::size_t n = std::min(space.size(), data.size());
        std::memcpy(space.data(), data.data(), n);
        Commit(n);
        data.remove_prefix(n);
        ParseMessages();
        // A buffer filled by complete frames is empty again by now, so only an unfinished frame
        // that takes all the room stops the feed. Going on without room would copy nothing for
        // ever.
        if (Full())
            return false;
    }
    return true;
}

void Qvn2Session::HandleFrame(std::string_view frame)
{
    if (const std::optional<Qvn2Request> request = ReadQvn2Frame(frame))
        Dispatch(*request);
}

bool Qvn2Session::SendDenied(std::string_view cameraName)
{
    return Send(Qvn2DeniedReply(m_identity.computerName, cameraName));
}

void Qvn2Session::Dispatch(const Qvn2Request& request)
{
    switch (request.verb) {
    case Qvn2Verb::Poll:
        (void)Send(Qvn2PollReply(m_identity.instanceId, m_identity.computerName, m_devices.GetDeviceListText()));
        return;
    case Qvn2Verb::Hello:
        (void)Send(Qvn2HelloReply());
        return;
    default:
        break;
    }

    // The device stays locked until the frame is done, so the sweep and other clients see
    // the frame's effect whole.
    const LockedDevice device = m_devices.FindAuthorized(request.name, m_peerAddress, m_peerPort, request.password);
    if (!device) {
        (void)SendDenied(request.name);
        return;
    }
    // A busy device drops the frame, stops included, and the client gets no reply.
    if (device->IsBusy() != 0)
        return;

    switch (request.verb) {
    case Qvn2Verb::Move:
        device->MoveFrame(request.x, request.y, request.z);
        break;
    case Qvn2Verb::Stop:
        device->StopFrame(request.x);
        break;
    case Qvn2Verb::Vector:
        device->VectorFrame(request.x, request.y);
        break;
    case Qvn2Verb::Command:
        device->CommandFrame(request.value);
        break;
    case Qvn2Verb::Point:
        // Percent of the picture: every driver scales these in int arithmetic, which a
        // value from the far end of the 32-bit range would overflow.
        device->CenterOnPoint(std::clamp(request.x, 0, 100), std::clamp(request.y, 0, 100));
        break;
    case Qvn2Verb::SetPosition:
        device->SetAbsolutePosition(request.position.pan, request.position.tilt, request.position.zoom);
        break;
    case Qvn2Verb::RequestPosition:
        // The tag is copied because its view points into the receive buffer, which is overwritten
        // before a later report can use it. Address and port tell which client asked.
        device->RequestPosition(CPositionRequest{std::string(request.tag), m_peerAddress, m_peerPort});
        break;
    case Qvn2Verb::Poll:
    case Qvn2Verb::Hello:
        break;
    }
}
