#pragma once
// One message connection: the socket, its reader (run on a module thread) and the send
// path. The COM object CMhpConnection (IConnectionEx, IConnectionInfo) is a thin holder of
// it; the reader thread holds it too, so the socket is closed only after the reader has
// left and the last holder lets go.
//
// Guarantees to the receiver:
// - each message arrives whole, in order, as one global-memory block of its exact size;
// - deliveries come one at a time on the reader thread; a message waits until a receiver
//   is set (the peer is held back by TCP meanwhile), so none is lost;
// - a receiver may hand reading off from inside DataReady (HandOffReading): the reader's
//   state moves to another thread (a parked former reader, else a new one), which delivers
//   the following messages while the first thread still serves its own; a thread whose
//   served delivery returns parks a short while for the next hand-off;
// - a block left untaken is freed after DataReady returns;
// - a loss (end of stream, reset, keepalive failure, a frame over the limit or a bad
//   preamble) gives one null delivery to the receiver then set; a local Close gives none.
// Send may be called from any thread; sends are serialised, and a message's bytes are never
// mixed with another's.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/net/socket.h"
#include "platform/sync/event.h"
#include "transport/protocol/mhpinterfaces.h"
#include "transport/protocol/mhpthreads.h"
#include "transport/protocol/protocolshared.h"

// Waits of the message side for a peer.
inline constexpr int kPreambleTimeoutMs = 30000;
inline constexpr int kFrameIdleTimeoutMs = 60000;   // between bytes of one message
inline constexpr int kSendTimeoutMs = 60000;        // a peer that does not read at all

class MessageConnection : public StoppableWork, public std::enable_shared_from_this<MessageConnection> {
public:
    // `incoming`: accepted by the listener, and entered in the shared incoming table.
    MessageConnection(UniqueSocket socket, std::shared_ptr<ProtocolShared> shared, bool incoming = false);
    ~MessageConnection();
    MessageConnection(const MessageConnection&) = delete;
    MessageConnection& operator=(const MessageConnection&) = delete;

    // A local close: ends the reader without a null delivery and drops the receiver.
    void Stop() override;

    HRESULT Send(const SConnectionPiece* pieces, DWORD count);
    HRESULT SetReceiver(IConnectionExReceiver* receiver);
    HRESULT GetAddress(BSTR* address);
    HRESULT GetPeerAddress(BSTR* address);
    // See IConnectionPeer::MarkBound and MarkBinding; an error once the connection was closed
    // to make room.
    HRESULT MarkBound();
    HRESULT MarkBinding(bool binding);
    // Closed to make room for a new incoming connection: ends like a loss, so the receiver
    // gets its null delivery.
    void Evict();

    // Thread bodies. Outgoing: the peer's preamble, then messages. Incoming: tells a
    // message connection from an HTTP one, answers the preamble, hands the connection to
    // the sink, then messages.
    void RunOutgoing();
    void RunIncoming();

    int Fd() const { return m_socket.Get(); }
    // An incoming connection's preamble has been read (what follows on the socket is frames).
    bool PreambleRead() const { return m_preambleRead.load(); }

    // See IConnectionReaderHandOff.
    HRESULT HandOffReading();

private:
    struct ReaderState;
    enum class Preamble { Message, Foreign, Failed };
    Preamble ReadPreamble(std::string& received);
    void ServeForeign(const std::string& received);
    // Reads and delivers until the connection ends (false) or the reading was handed off
    // from inside a delivery (true).
    bool ReadMessages(std::shared_ptr<ReaderState> state);
    // Reads with `state`; after each hand-off parks for the next one.
    void RunReader(std::shared_ptr<ReaderState> state);
    // A reader whose served delivery returned waits here for the next hand-off: true with
    // `state` set when it got one, false when none came in time or the connection ended.
    bool ParkForHandOff(std::shared_ptr<ReaderState>& state);
    enum class Delivered { Next, Closed, HandedOff };
    Delivered Deliver(const std::shared_ptr<ReaderState>& state, HGLOBAL block);
    void ReportLoss(DWORD code);
    // Shuts the socket down after a send broke off inside a frame: the peer could not
    // find the next message's start.
    void BreakConnection(DWORD code);

    UniqueSocket m_socket;
    std::shared_ptr<ProtocolShared> m_shared;
    const bool m_incoming;
    std::atomic<bool> m_bound{false};   // an incoming connection the host marked bound
    std::atomic<bool> m_preambleRead{false};
    Event m_stop;
    std::mutex m_sendLock;

    std::mutex m_lock;               // guards the three fields below
    std::condition_variable m_receiverChanged;
    ComPtr<IConnectionExReceiver> m_receiver;
    bool m_closed = false;           // closed locally
    DWORD m_lost = 0;                // the loss's Winsock code once the connection is gone
    // Hand-off of the reader: guarded by m_lock too.
    std::condition_variable m_parkedWake;
    std::shared_ptr<ReaderState> m_delivering;    // the reader's state while it delivers
    std::shared_ptr<ReaderState> m_handedState;   // waiting for a parked thread to take it
    int m_parked = 0;                             // threads parked for a hand-off
};

class CMhpConnection : public ComObjectRoot,
                       public IConnectionEx,
                       public IConnectionInfo,
                       public IConnectionReaderHandOff,
                       public IConnectionPeer {
public:
    BEGIN_COM_MAP(CMhpConnection)
        COM_INTERFACE_ENTRY(IConnectionEx)
        COM_INTERFACE_ENTRY(IConnectionInfo)
        COM_INTERFACE_ENTRY(IConnectionReaderHandOff)
        COM_INTERFACE_ENTRY(IConnectionPeer)
    END_COM_MAP()

    void Init(std::shared_ptr<MessageConnection> core) { m_core = std::move(core); }
    void FinalRelease();

    STDMETHODIMP SetReceiver(IConnectionExReceiver* receiver) override;
    STDMETHODIMP Send(const SConnectionPiece* pieces, DWORD count) override;
    STDMETHODIMP Close() override;

    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP GetAddress(BSTR* address) override;
    STDMETHODIMP HandOffReading() override;
    STDMETHODIMP GetPeerAddress(BSTR* address) override;
    STDMETHODIMP MarkBound() override;
    STDMETHODIMP MarkBinding(BOOL binding) override;

private:
    std::shared_ptr<MessageConnection> m_core;
};

// A new COM object over core, with one reference.
HRESULT CreateConnectionObject(std::shared_ptr<MessageConnection> core, IConnectionEx** out);
