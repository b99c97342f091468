#pragma once
// CDallmeierThread: the worker of a Dallmeier camera's TCP link. Queueing with the
// replacement rule (mask alone), the record copy and the status text are complete. The
// TCP exchange is not part of this library yet: until it is, the body shows
// "Not connected" and takes each request off the queue and discards it.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/sync/event.h"
#include "platform/sync/lock.h"
#include "server/config/camconfig.h"
#include "server/shared/thread.h"

struct CDallmeierRequest {
    std::vector<BYTE> bytes;   // the camera frame
    int kindMask = 0;
    int replyKind = 0;
    int replyLength = 0;
    std::string deviceName;
};

class CDallmeierThread : public CThread {
public:
    explicit CDallmeierThread(const CCamConfig& record);
    ~CDallmeierThread() override;

    std::string GetStatus();
    std::vector<CDallmeierRequest> PeekQueue();
    const CCamConfig& GetRecord() const { return m_record; }

    void Queue(const BYTE* bytes, int length, int kindMask, int replyKind, int replyLength,
               std::string_view deviceName);

protected:
    void EntryPoint() override;

private:
    RecursiveLock m_lock;
    Event m_wakeEvent{false, false};
    std::deque<CDallmeierRequest> m_queue;   // guarded by m_lock
    const CCamConfig m_record;
    std::string m_status;                    // guarded by m_lock
};
