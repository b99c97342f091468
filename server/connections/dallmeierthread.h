#pragma once
// CDallmeierThread: the worker of a Dallmeier camera's TCP link (dallmeierframe.h). It
// keeps one connection to the camera's dotted IPv4 address (`addrINet`, port 30000),
// logs in with the record's credentials, then sends each queued frame as a transfer and
// reads the camera's answer when the driver wants one.
//
// Link: a connection that cannot be made or a refused login is retried every second
// (on the injected clock). A transfer the camera refuses leaves the connection as it is;
// when the queue has been worked through and its last transfer was not accepted, the
// worker connects and logs in anew. A broken link (a send that fails, an answer that
// does not come within 3 s) ends the connection at once. Requests still queued stay
// queued across reconnections and are sent after the next login.
//
// Stream: every payload the camera announces is read, also when it has an unexpected
// length or none was wanted, so one odd answer never puts the stream out of step. An
// announced payload over 64 KiB cannot be a camera's answer: the link is ended instead.
//
// Status text: "Not connected" until the first queue has been worked through, then
// "Connected" or "Not connected" by the result of the last transfer.
//
// Threads: Queue, GetStatus and PeekQueue may be called from any thread; they hold the
// worker's lock only to copy. The body alone uses the socket. Every wait of the body
// also ends on the stop event.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/wintypes.h"
#include "server/config/camconfig.h"
#include "server/connections/dallmeierframe.h"
#include "server/connections/workqueue.h"
#include "server/shared/thread.h"

class UniqueSocket;

struct CDallmeierRequest {
    std::vector<BYTE> bytes;   // the camera frame
    int kindMask = 0;
    int replyKind = 0;
    int replyLength = 0;
    std::string deviceName;

    bool SameContent(const CDallmeierRequest& o) const
    {
        return bytes == o.bytes && replyKind == o.replyKind && replyLength == o.replyLength &&
               deviceName == o.deviceName;
    }
    std::size_t Footprint() const { return bytes.size() + deviceName.size(); }
};

class CDallmeierThread : public CThread {
public:
    // `port` is the camera's TCP port; only tests pass another than 30000.
    explicit CDallmeierThread(const CCamConfig& record, IClock& clock = SystemClock::Instance(),
                              std::uint16_t port = kDallmeierPort);
    ~CDallmeierThread() override;

    std::string GetStatus();
    std::vector<CDallmeierRequest> PeekQueue();
    // Waiting requests the count bound dropped (kindmask.h) since the start: preset stores
    // apart.
    std::size_t GetOverflowDropped() { return m_work.OverflowDropped(); }
    std::size_t GetStoresDropped() { return m_work.StoresDropped(); }
    // Where the camera's commands stand on the link (linequeue.h).
    LineMoveState MoveStateOf(int /*address: the one camera*/) { return m_work.MoveState(0); }
    const CCamConfig& GetRecord() const { return m_record; }
    std::uint16_t GetCameraPort() const { return m_port; }

    // Queues one frame under the replacement rule, comparing the mask alone. A frame the
    // link cannot carry (none, longer than 65,535 bytes, an answer length outside
    // 0..65,535) is not queued.
    void Queue(const BYTE* bytes, int length, int kindMask, int replyKind, int replyLength,
               std::string_view deviceName);

    // TRUE as soon as nothing is queued and no request is in progress; FALSE when
    // timeoutMs (real time; kWaitForever = no limit) passes first, on a stop request, or
    // when requests are left but the body is not running (idlewait.h).
    BOOL WaitIdle(DWORD timeoutMs);

protected:
    void EntryPoint() override;

private:
    enum class Link { Ok, Refused, Broken, Stopped };

    Link Connect(UniqueSocket& socket);
    Link Login(int fd);
    Link Serve(int fd);
    Link Transfer(int fd, const CDallmeierRequest& request);
    Link SendPacket(int fd, const std::vector<BYTE>& packet);
    Link ReceiveExact(int fd, BYTE* buffer, std::size_t n);
    Link ReadAnswer(int fd, const CDallmeierRequest* request, bool& accepted);
    Link Discard(int fd, std::uint32_t n);
    // Waits up to ms on the injected clock; true when the stop event was set.
    bool WaitStop(std::int64_t ms);

    WorkQueue<CDallmeierRequest> m_work;
    const CCamConfig m_record;
    IClock& m_clock;
    const std::uint16_t m_port;
    bool m_addressTraced = false;            // body only
};
