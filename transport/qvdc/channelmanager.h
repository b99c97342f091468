#pragma once
// The channel manager: the transport's only contact with the socket protocol component. It
// owns the protocol object, opens connections, accepts the connections other processes
// open (each gets a CConnectionHandler) and runs the transport's deferred calls on its
// worker.
//
// CConnectionHandler serves an incoming connection: creation (kind 1) and connection (kind
// 2) requests go to the request server the manager was given (the stub side); every other
// kind, a malformed block and a failure close the connection. Until a create or connect
// binds the connection to a stub, the manager's watch (unboundwatch.h) may close it. Kinds 6 and 7 are refused:
// this system never sends them, and kind 7 would create any class for any peer.
//
// CConnectionExReceiver sits on a connection this process opened and hands each answer to
// its target (the proxy aggregate), which matches it to a waiting request.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "transport/protocol/mhpinterfaces.h"
#include "transport/qvdc/deferredcall.h"
#include "transport/qvdc/unboundwatch.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc {

// Connection-loss results: RPC_E_CONNECTION_TERMINATED and the Win32 socket errors address
// not available, network down/unreachable/reset, connection aborted/reset, timed out,
// refused, host down and host unreachable. They are expected and not traced.
inline constexpr HRESULT RPC_E_CONNECTION_TERMINATED = HR(0x80010006);
bool IsConnectionError(HRESULT hr) noexcept;

// The connection's address text (IConnectionInfo) as 8-bit text with one zero byte after
// it, in a new zero-filled global-memory block the caller frees.
HRESULT ReadConnectionAddress(IConnectionEx* connection, HGLOBAL* address);

// Serves kinds 1 and 2 on an incoming connection: answers on `connection` and returns S_OK
// when a stub took the connection over, S_FALSE when the answer carried a failure and the
// connection stays unbound, or fails (the connection is then closed). Called on the
// delivering thread.
class IIncomingRequestServer {
public:
    virtual ~IIncomingRequestServer() = default;
    virtual HRESULT ServeRequest(const SDecodedRequest& request, IConnectionEx* connection) = 0;
};

// The receiver of a connection's answers (the proxy aggregate). A null message: the
// connection is gone.
class IConnectionTarget {
public:
    virtual ~IConnectionTarget() = default;
    virtual HRESULT OnConnectionMessage(HGLOBAL message, BOOL* taken) = 0;
};

class CChannelManager;

// Called back by IChannelManager::SetProtocolClass with the protocol component's class.
struct IProtocolClassSink : IUnknown {
    STDMETHOD(OnProtocolClass)(REFCLSID clsid) = 0;
};
PTZ_DECLARE_IID(IProtocolClassSink, "{8E1D62B4-5C0F-4B8A-9D7E-3A6F2C41B905}");

// The channel manager as the transport manager reaches it. Slots 4 and 5 keep their places
// and do nothing.
struct IChannelManager : IUnknown {
    // Slot 3: calls sink's slot 3 with the protocol component's class; S_FALSE.
    STDMETHOD(SetProtocolClass)(IProtocolClassSink* sink) = 0;
    STDMETHOD(Reserved4)(DWORD, void*) = 0;
    STDMETHOD(Reserved5)(DWORD) = 0;
    // Slot 6: the manager's own connection sink, with a reference; E_POINTER for null.
    STDMETHOD(GetConnectionSink)(IConnectionSink** sink) = 0;
    // Slot 7: the object behind the interface (not a COM call).
    virtual CChannelManager* GetObject() = 0;
};
PTZ_DECLARE_IID(IChannelManager, "{6A12376F-2EE4-4877-B4D3-F076ABEBCF93}");

class CConnectionHandler : public ComObjectRoot, public IConnectionExReceiver, public IUnboundConnection {
public:
    BEGIN_COM_MAP(CConnectionHandler)
        COM_INTERFACE_ENTRY(IConnectionExReceiver)
    END_COM_MAP()

    // Keeps the request server and the connection, then becomes the connection's receiver
    // and, with a watch, is watched until a create or connect binds the connection.
    HRESULT Init(std::shared_ptr<IIncomingRequestServer> server, IConnectionEx* connection,
                 std::shared_ptr<CUnboundWatch> watch = nullptr);
    STDMETHODIMP DataReady(HGLOBAL message, BOOL* taken) override;
    void FinalRelease();
    // The watch's deadline passed: closes the connection unless a request is being served
    // or a stub has it. A create or connect being served that leaves the connection unbound
    // closes it when it ends. True when it closed here.
    bool CloseIfUnbound() override;

private:
    void Unwatch();
    bool CloseIfOpen();

    std::mutex m_lock;  // serialises deliveries
    std::shared_ptr<IIncomingRequestServer> m_server;
    ComPtr<IConnectionEx> m_spConnectionEx;  // set by Init, kept until FinalRelease
    std::shared_ptr<CUnboundWatch> m_watch;
    // kOpen, kClosing (the watch closed it), kServing (a create or connect is being served,
    // or bound one): the watch and the serving of a request never act on it both.
    enum : int { kOpen, kClosing, kServing };
    std::atomic<int> m_phase{kOpen};
    std::atomic<bool> m_deadlinePassed{false};
};

// Delivers outside its lock, so the target may clear itself (its Disconnect) from inside a
// delivery without waiting on the receiver. SetTarget(nullptr) from any other thread waits
// until deliveries in progress have returned, so the target may go away right after it.
class CConnectionExReceiver : public ComObjectRoot, public IConnectionExReceiver {
public:
    BEGIN_COM_MAP(CConnectionExReceiver)
        COM_INTERFACE_ENTRY(IConnectionExReceiver)
    END_COM_MAP()

    // No reference is held: the target clears itself before it goes away.
    void SetTarget(IConnectionTarget* target);
    STDMETHODIMP DataReady(HGLOBAL message, BOOL* taken) override;

private:
    std::mutex m_lock;
    std::condition_variable m_idle;
    IConnectionTarget* m_target = nullptr;
    int m_delivering = 0;
    std::thread::id m_deliveryThread;
};

class CChannelManager : public ComObjectRoot, public IChannelManager, public IConnectionSink {
public:
    BEGIN_COM_MAP(CChannelManager)
        COM_INTERFACE_ENTRY(IChannelManager)
        COM_INTERFACE_ENTRY(IConnectionSink)
    END_COM_MAP()

    // Creates the protocol object and starts the worker.
    HRESULT FinalConstruct();
    // Stops the worker after its running call; queued calls complete unrun.
    void FinalRelease();

    // The server of kinds 1 and 2 for connections accepted from now on.
    void SetRequestServer(std::shared_ptr<IIncomingRequestServer> server);

    STDMETHODIMP OnConnection(IConnectionEx* connection) override;
    STDMETHODIMP SetProtocolClass(IProtocolClassSink* sink) override;
    STDMETHODIMP Reserved4(DWORD, void*) override { return S_FALSE; }
    STDMETHODIMP Reserved5(DWORD) override { return S_FALSE; }
    STDMETHODIMP GetConnectionSink(IConnectionSink** sink) override;
    CChannelManager* GetObject() override { return this; }
    HRESULT GetConnection(BSTR connectionString, IConnectionEx** connection);
    // Registers this manager as the protocol's connection sink (starts the listener);
    // StopReverseInterfaces removes it, which also ends the protocol's reference to us.
    HRESULT InitReverseInterfaces();
    HRESULT StopReverseInterfaces();
    HRESULT GetLocalMoniker(BSTR* address);
    CDeferedCall& Deferred() { return m_deferred; }
    CUnboundWatch* UnboundWatch() const { return m_watch.get(); }
    IProtocol* Protocol() const { return m_spProtocol.Get(); }

private:
    std::mutex m_connectionLock;  // serialises acceptance
    std::shared_ptr<IIncomingRequestServer> m_server;
    std::shared_ptr<CUnboundWatch> m_watch;
    ComPtr<IProtocol> m_spProtocol;
    CDeferedCall m_deferred;
};

}  // namespace qvdc
