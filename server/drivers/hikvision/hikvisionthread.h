#pragma once
// CHikvisionThread: the worker of one Hikvision camera. It takes the process's Hikvision
// SDK (platform/host/hikvisionsdk.h), initialises it, logs in to the camera and carries
// out the driver's commands from a queue of its own; the SDK is called on this thread
// alone.
//
// Login: host and port come from `addrINet` ("host:port", port 8000 when there is none).
// A failed login is tried again every 1000 ms of the injected clock. After every login
// the commands that waited more than kHikvisionStaleMs are dropped, stops excepted
// (sdkcommandqueue.h).
//
// Batches: each wake-up works through the queue, oldest first, and the batch's result is
// that of its last command (a position write counts as success). After a failed batch the
// worker logs out and in again at once. A wake-up that finds the queue already empty (its
// command went out with the batch before) changes nothing.
//
// Status text: "Not connected" from the start until a batch succeeds, then "Connected"
// or "Not connected" by each batch's result. Without an SDK, or when it does not
// initialise, the worker ends at once, shows "Unable to open Hikvision SDK" and the queue
// refuses every later command, so nothing piles up.
//
// Answers: a position read hands its reply kind, success and the 8-byte block to the
// reply sink on this thread; a read that returns fewer than 8 bytes counts as failed.
// The sink must not wait for the worker.
//
// Threads: Queue*, GetStatus, PeekQueue and WaitIdle may be called from any thread.
// Stop ends the body between two SDK calls; the body then logs out.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/wintypes.h"
#include "server/config/camconfig.h"
#include "server/drivers/hikvision/hikvisionposition.h"
#include "server/drivers/sdkcommon/sdkcommandqueue.h"
#include "server/shared/thread.h"

class IHikvisionSdk;

// Kinds of queued command.
enum HikvisionCommandKind : int {
    kHikvisionMove = 0,       // PTZ control with speed
    kHikvisionPreset = 1,
    kHikvisionCruise = 2,
    kHikvisionQuery = 3,      // position read
    kHikvisionPosition = 4,   // position write
};

inline constexpr int kHikvisionDefaultPort = 8000;
inline constexpr std::int64_t kHikvisionLoginRetryMs = 1000;
inline constexpr std::int64_t kHikvisionStaleMs = 5000;

struct CHikvisionCommand {
    int channel = 1;
    int kind = kHikvisionMove;
    int command = 0;
    // Moves and presets: speed or preset index; cruises: byte 0 route, byte 1 point,
    // bytes 2-3 a 16-bit input.
    int value = 0;
    WORD pan = 0, tilt = 0, zoom = 0;   // position writes: BCD tenths
    int kindMask = 0;
    int replyKind = 0;                  // position reads
    std::int64_t queuedAtMs = 0;

    // The same command to the camera, whenever it was queued.
    bool SameContent(const CHikvisionCommand& o) const
    {
        return channel == o.channel && kind == o.kind && command == o.command && value == o.value && pan == o.pan &&
               tilt == o.tilt && zoom == o.zoom && replyKind == o.replyKind;
    }
};

class IHikvisionReplySink {
public:
    virtual void OnSdkReply(int replyKind, BOOL succeeded, const HikvisionBlock& answer) = 0;

protected:
    ~IHikvisionReplySink() = default;
};

class CHikvisionThread : public CThread {
public:
    // `clock` and `sink` must outlive the worker; the owner stops it before either goes.
    CHikvisionThread(const CCamConfig& record, IClock& clock, IHikvisionReplySink& sink);
    ~CHikvisionThread() override;

    std::string GetStatus() const { return m_queue.GetStatus(); }
    const std::string& GetHost() const { return m_host; }
    int GetPort() const { return m_port; }

    // Queues one command under the replacement rule of its mask.
    void QueueCommand(int channel, int kind, int command, int value, int kindMask, int replyKind);
    // Queues a position write of three BCD words.
    void QueuePosition(int channel, WORD pan, WORD tilt, WORD zoom, int kindMask);

    std::vector<CHikvisionCommand> PeekQueue() const { return m_queue.Peek(); }
    std::size_t GetOverflowDropped() const { return m_queue.OverflowDropped(); }
    std::size_t GetStoresDropped() const { return m_queue.StoresDropped(); }

    // TRUE once nothing is queued or in progress; FALSE after timeoutMs of real time, on
    // a stop request, or when commands wait but the body is not running.
    BOOL WaitIdle(DWORD timeoutMs);

protected:
    void EntryPoint() override;

private:
    // False when the stop event ended the attempts.
    bool LogIn(IHikvisionSdk& sdk, LONG& userId);
    // Runs batches until one fails (true) or the stop event is set (false).
    bool Serve(IHikvisionSdk& sdk, LONG userId);
    BOOL Execute(IHikvisionSdk& sdk, LONG userId, const CHikvisionCommand& command);
    void Push(CHikvisionCommand command);

    IClock& m_clock;
    IHikvisionReplySink& m_sink;
    const CCamConfig m_camera;
    std::string m_host;
    int m_port = kHikvisionDefaultPort;
    SdkCommandQueue<CHikvisionCommand> m_queue{"Hikvision SDK"};
};
