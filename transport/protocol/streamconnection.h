#pragma once
// The stream side: the connector (ISocketConnector) and the byte-stream connection
// (ISocketConnection, ISocketStream) it opens from a connection bar.
//
// Every wait of a connection watches its own close event and the abort event of the
// connector that made it, and has a deadline (kStreamIoTimeoutMs). Close or the
// connector's Abort, from any thread, make a blocked Read or Write fail at once with
// HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED); the descriptor itself is closed only when the
// object goes, that is after every caller has left Read and Write.

#include <memory>
#include <mutex>
#include <string>

#include "platform/com/comobject.h"
#include "platform/net/socket.h"
#include "platform/sync/event.h"
#include "transport/protocol/mhpinterfaces.h"

inline constexpr int kStreamIoTimeoutMs = 120000;

class CSocketStreamConnection : public ComObjectRoot, public ISocketStream {
public:
    BEGIN_COM_MAP(CSocketStreamConnection)
        COM_INTERFACE_ENTRY(ISocketStream)
        COM_INTERFACE_ENTRY(ISocketConnection)
    END_COM_MAP()

    // `abort` may be null; `pending` are bytes already read from the socket, handed out
    // first.
    void Init(UniqueSocket socket, std::shared_ptr<Event> abort, std::string pending);

    STDMETHODIMP Read(BYTE* buffer, DWORD size, DWORD* read) override;
    STDMETHODIMP Write(const BYTE* data, DWORD count, DWORD* written) override;
    STDMETHODIMP Close() override;

private:
    // 1 ready, otherwise the HRESULT to fail with.
    HRESULT WaitFor(short events);

    UniqueSocket m_socket;
    std::shared_ptr<Event> m_abort;
    Event m_closed;
    std::mutex m_readLock;   // one reader at a time; guards m_pending
    std::mutex m_writeLock;
    std::string m_pending;
};

HRESULT CreateStreamConnection(UniqueSocket socket, std::shared_ptr<Event> abort, std::string pending,
                               ISocketStream** out);

class CSocketConnector : public ComObjectRoot, public ISocketConnector {
public:
    BEGIN_COM_MAP(CSocketConnector)
        COM_INTERFACE_ENTRY(ISocketConnector)
    END_COM_MAP()

    STDMETHODIMP Connect(BSTR connectionBar, ISocketConnection** connection) override;
    STDMETHODIMP Abort() override;

private:
    std::shared_ptr<Event> m_abort = std::make_shared<Event>(true, false);
};
