#pragma once
// Call cancellation: each thread has one slot that says whether it accepts cancellation
// (CoEnableCallCancellation nests; CoDisableCallCancellation undoes one) and whether it is
// waiting for a call right now. CoCancelCall from any thread ends that wait.
//
// Every blocking wait of a transport for a call's answer goes through WaitForCallReply, so a
// cancellation, a stop request or the deadline ends it.
//
// Results of CoCancelCall: S_OK when the wait was told to end; RPC_E_CALL_COMPLETE when the
// thread has no pending call (or is unknown); CO_E_CANCEL_DISABLED when it waits but has not
// enabled cancellation. The time-out argument is accepted and not used: the wait ends at once.

#include <cstdint>

#include "platform/com/rpcproxy.h"

class Event;

HRESULT CoEnableCallCancellation(void* pReserved);
// CO_E_CANCEL_DISABLED when the calling thread has not enabled cancellation.
HRESULT CoDisableCallCancellation(void* pReserved);
HRESULT CoCancelCall(DWORD dwThreadId, ULONG ulTimeout);
// Cancels the call the thread waits for, if any, and makes every call it waits for later end
// at once as cancelled, for the rest of the thread's life while it keeps cancellation
// enabled: for a thread whose remaining calls are no longer wanted, where a single
// CoCancelCall would miss a call that starts just after it. S_OK when the thread is marked;
// RPC_E_CALL_COMPLETE when the thread is unknown (ended, or never touched cancellation);
// CO_E_CANCEL_DISABLED when it has not enabled cancellation (nothing is marked).
HRESULT CancelThreadCallsFromNow(DWORD dwThreadId);

// The id CoCancelCall takes for the calling thread (the kernel's thread id).
DWORD CoGetCallThreadId();

// Waits until reply is set: S_OK. RPC_E_CALL_CANCELED when CoCancelCall reached this thread
// (with cancellation enabled) or stop (may be null) is set; RPC_E_TIMEOUT after timeoutMs
// (-1: no deadline); E_FAIL when the wait itself fails.
[[nodiscard]] HRESULT WaitForCallReply(Event& reply, Event* stop, std::int64_t timeoutMs);
