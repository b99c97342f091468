#pragma once
// ISendReceive: the proxy aggregate's side of a call, as the interface channels and the
// call objects reach it. It is internal to the transport and has no IID; QueryInterface on
// it reaches the aggregate's identity.
//
// A caller registers a receive object, sends with its key as the request's receive
// reference, waits on the object and unregisters. Answers are delivered under the
// registration lock.

#include <memory>
#include <mutex>

#include "platform/com/rpcproxy.h"
#include "platform/sync/event.h"
#include "transport/qvdc/channelbuffers.h"
#include "transport/qvdc/receiveobjects.h"

namespace qvdc {

struct ISendReceive : IUnknown {
    // Sends msg as a call (kind 5) of riid with `receiveRef` as its receive reference; the
    // payload is msg->Buffer, which stays the caller's (it frees it after this returns).
    // RPC_E_CONNECTION_TERMINATED without a connection.
    virtual HRESULT Begin_Call(REFIID riid, RPCOLEMESSAGE* msg, DWORD receiveRef) = 0;
    // A new non-zero key for the object; 0 when it cannot be entered.
    virtual DWORD RegisterReceiveObject(std::shared_ptr<CReceiveObject> object) = 0;
    virtual void UnregisterReceiveObject(DWORD key) = 0;
    virtual std::recursive_mutex& RegistrationLock() = 0;
};

// Takes a kind-5 answer (ownership passes in) as the reply of msg: Buffer is the answer's
// reply data inside the answer block, adopted by `buffers`; cbBuffer its size; rpcFlags the
// answer's. Returns the answer's HRESULT, or RPC_E_INVALID_DATA (answer freed, msg
// untouched) for a block that is not a well-formed call answer.
HRESULT TakeCallAnswer(HGLOBAL answer, RPCOLEMESSAGE* msg, CChannelBuffers& buffers);

// Waits (cancellable: CoCancelCall, `stop`) for the answer of `object` and takes it as above.
// RPC_E_CALL_CANCELED when no answer came (cancelled, connection lost).
HRESULT FinishCall(CReceiveObject& object, Event* stop, RPCOLEMESSAGE* msg, CChannelBuffers& buffers);

}  // namespace qvdc
