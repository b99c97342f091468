#pragma once
// The transport a camera driver talks through. Drivers only queue requests; the
// connection's own worker thread performs the I/O one request at a time, in queue order,
// and hands any answer it reads to the reply thread (HandOverReply, replyhandover.h),
// which calls the driver's OnReply.
//
// Ownership: connections belong to the CConnectionRegistry (connectionregistry.h); a
// driver keeps a plain pointer for its lifetime. The registry stops and deletes them only
// after every driver is gone.
//
// Threads: Send, SendHubCommand, Get, Request, Post and GetStatus may be called from any
// thread at any time (socket workers, the 50 ms sweep, the Status window). They never
// block on I/O: they take the worker's lock just long enough to queue or copy.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"
#include "server/connections/kindmask.h"
#include "server/connections/linemovestate.h"

// Waits passed to Stop: without limit.
inline constexpr DWORD kWaitForever = 0xFFFFFFFF;

class CConnection {
public:
    // A copy of the worker's status text ("Not connected", "Connected", "Unable to open
    // COM3", ...), for the Status window.
    virtual std::string GetStatus() = 0;

    // Asks the worker to end and waits up to timeoutMs (kWaitForever = no limit); TRUE
    // when it ended in time, FALSE when it had not been started or is still running.
    virtual BOOL Stop(DWORD timeoutMs) = 0;

    // Waits until the worker has nothing left to write: TRUE as soon as its queue is
    // empty and no request is in progress; FALSE when timeoutMs (real time, like Stop's;
    // kWaitForever = no limit) passes first, when a stop is requested meanwhile, or when
    // requests are left but the worker is not running. A worker that was never started
    // reports TRUE while its queue is empty. Lets the owner close the connections as soon
    // as the last commands (a camera's stop) are out, instead of after a fixed grace.
    // A connection without a queue of its own has nothing to wait for.
    virtual BOOL WaitIdle(DWORD /*timeoutMs*/) { return TRUE; }

    // Where the commands of the camera at `address` (the RS-485 address; a connection of
    // one camera ignores it) stand on the line; none when the connection cannot tell.
    virtual std::optional<LineMoveState> GetMoveState(int /*address*/) { return std::nullopt; }

    // Queues a camera's own bytes. The connection copies them before returning.
    //   kindMask     replacement mask, stop flag (kindmask.h)
    //   address      the camera's RS-485 address; only serial and adapter workers use it
    //   replyKind    0: no answer is read; otherwise handed to the driver's OnReply
    //   replyLength  number of answer bytes to read (0 = none)
    //   deviceName   the camera's name, by which the reply thread finds the driver; empty
    //                when no answer is wanted
    // A plain HTTP connection ignores Send (its drivers use Get/Request/Post).
    virtual void Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
                      std::string_view deviceName) = 0;

    virtual ~CConnection() = default;
};

// A connection to the own RS-485 hub, over a local COM port or through the adapter server.
class CQV485Connection : public CConnection {
public:
    // Queues a hub command for the camera at `address`: the hub packet is the address's
    // low byte, the command bytes, then protocol + 1 (the hub counts protocols from 1).
    // A command that would make the packet longer than 16 bytes is not queued.
    virtual void SendHubCommand(int address, int protocol, const BYTE* bytes, int length, int kindMask,
                                int replyKind, int replyLength, std::string_view deviceName) = 0;
};
