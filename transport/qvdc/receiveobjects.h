#pragma once
// Receive objects and the table that matches answers to them.
//
// A requester registers a CReceiveObject before it sends; the table gives it a 32-bit key,
// which goes into word 1 of the request. When a message arrives, the table looks word 1 up
// under its own lock: a live key hands the message to its object (which takes it and wakes
// its waiter); an unknown, removed or repeated key leaves the message to the protocol
// component. Keys are never addresses, so a forged word 1 reaches nothing.
//
// The table's lock is the owner's registration lock: every delivery runs under it, and a
// call object guards its own state with it, so it is recursive (a call object registers
// and unregisters while it holds it).

#include <map>
#include <memory>
#include <mutex>

#include "platform/com/globalmem.h"
#include "platform/sync/event.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc {

class CReceiveObject {
public:
    CReceiveObject() = default;
    virtual ~CReceiveObject();
    CReceiveObject(const CReceiveObject&) = delete;
    CReceiveObject& operator=(const CReceiveObject&) = delete;

    // Stores the message (taking it) and wakes the waiter. A second message for the same
    // wait is not taken (false): the first one stands. Runs under the table's lock and
    // never blocks.
    virtual bool DataReady(HGLOBAL message);
    // Frees a stored message and wakes the waiter with nothing.
    virtual void Abort();
    // Waits for DataReady or Abort, ending early on call cancellation or `stop`; then takes
    // the stored message (null after Abort). S_OK, or the wait's failure
    // (RPC_E_CALL_CANCELED) with *message null. One wait per request.
    HRESULT WaitAndTake(Event* stop, HGLOBAL* message);

    // The calling thread's receive object for its next request: the one its last request
    // used, made ready again, when nothing else holds it any more (unregistered, no abort
    // in progress); otherwise a new one. Saves making and closing an event per call.
    static std::shared_ptr<CReceiveObject> ForThisThread();

private:
    // Back to the state of a new object. Only while nothing else holds this object.
    void Rearm();

    std::mutex m_lock;
    // Auto-reset: the wait that ends with the answer consumes the signal, so the object is
    // ready for the next request without a reset.
    Event m_event{false, false};
    HGLOBAL m_message = nullptr;
    bool m_signalled = false;
    bool m_consumed = false;   // the wait took the signal
};

class CReceiveTable {
public:
    // A new non-zero key, unused in the table.
    DWORD Register(std::shared_ptr<CReceiveObject> object);
    void Unregister(DWORD key);
    // Routes one delivered block. S_OK with *taken set when a registered object took it;
    // S_FALSE with *taken clear when the key is unknown, the object already holds an answer
    // or the block is too short for its header or disagrees with its size field.
    HRESULT Deliver(HGLOBAL message, BOOL* taken);
    // The connection is gone: every registered object is woken with nothing.
    void AbortAll();
    std::size_t Count() const;
    // The registration lock (see above).
    std::recursive_mutex& Lock() const { return m_lock; }

private:
    mutable std::recursive_mutex m_lock;
    std::map<DWORD, std::shared_ptr<CReceiveObject>> m_objects;
    DWORD m_next = 1;
};

}  // namespace qvdc
