#pragma once
// The owner's side of a remote object.
//
// CStubRequestServer serves the first request of an incoming connection (the connection
// handler passes kinds 1 and 2 to it):
//   create (1)   only for classes marked remote-creatable (registry value kRemoteCreatable
//                = 1 under HKEY_CLASSES_ROOT\CLSID\{clsid}; E_ACCESSDENIED otherwise,
//                REGDB_E_CLASSNOTREG for a class without key); the object is made on the
//                channel manager's worker; a stub takes over the connection and the answer
//                carries the stub's handle
//   connect (2)  an exported object's handle, or a created stub's (served with its object);
//                any other handle, 0 included, is answered with E_INVALIDARG and no stub
// A failure to answer fails the request and the handler closes the connection.
//
// CStub, bound to one connection and one object, answers queries (kind 3) on the
// connection's thread and runs calls (kind 5) and closes (kind 4) on the transport pool, so
// calls on one stub run concurrently. A C++ exception from served code is answered with
// RPC_E_SERVERFAULT. A request that cannot be answered closes the connection, so no caller
// waits for ever. The stub lives while its connection does (a self-reference dropped at the
// connection's end) and while pool work holds it.
//
// Lock order: stub lock, reply lock, the channel's lock, the reference table's.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/guid.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/globalmem.h"
#include "transport/qvdc/channelmanager.h"
#include "transport/qvdc/customchannel.h"

namespace qvdc {

inline constexpr const char16_t* kRemoteCreatable = u"QVDCRemoteCreatable";

// Requests of one connection queued for the pool or running at once. Past it the delivery
// waits, which holds the connection's reader and, through TCP, the peer: a peer that sends
// faster than it is served fills no queue.
inline constexpr int kMaxQueuedRequests = 64;

class CStub : public CCustomDCOMChannel, public IConnectionExReceiver {
public:
    BEGIN_COM_MAP(CStub)
        COM_INTERFACE_ENTRY(IConnectionExReceiver)
        COM_INTERFACE_ENTRY(IRpcChannelBuffer)
    END_COM_MAP()

    // Binds the stub: keeps object and connection, becomes the connection's receiver.
    HRESULT Initialize(IUnknown* object, IConnectionEx* connection);
    void SetName(const std::u16string& name) { m_name = name; }
    // The reference-table entry the stub removes (created) or leaves (exported) as it ends.
    void SetCreatedHandle(DWORD handle) { m_createdHandle = handle; }
    void SetExportedHandle(DWORD handle) { m_exportedHandle = handle; }
    void FinalRelease();

    STDMETHODIMP SendReceive(RPCOLEMESSAGE* pMessage, ULONG* pStatus) override;
    STDMETHODIMP DataReady(HGLOBAL message, BOOL* taken) override;

    // Closes the connections of every bound stub of the process (the last transport manager
    // goes): each stub then ends once its running calls are done.
    static void CloseAll();

    // Runs one request (kinds 3, 4, 5) and frees it. Public for the dispatch fuzz target.
    void AsynkCall(HGLOBAL message);
    // Lets the connection read on on another thread, so this delivery may be served on its
    // own thread; false when the connection cannot (the pool serves it then).
    bool HandOffReading();
    std::size_t InterfaceStubCount();

private:
    HRESULT Dispatch(const BYTE* data, SIZE_T length);
    HRESULT QueryRemoteInterface(const SDecodedRequest& request);
    HRESULT CallObject(const SDecodedRequest& request);
    HRESULT AddInterfaceStub(REFIID riid, IRpcStubBuffer** stub);
    HRESULT Answer(const CTransportMessage& answer);
    // Closes the connection and drops the connection's hold on the stub: a local close is
    // followed by no null delivery.
    void CloseConnection();
    // Drops the self-reference the binding took (once).
    void DropSelf();

    std::recursive_mutex m_stubLock;
    std::recursive_mutex m_replyLock;
    ComPtr<IUnknown> m_spObject;
    ComPtr<IConnectionEx> m_spConnection;
    std::map<GUID, ComPtr<IRpcStubBuffer>> m_vRpcStubBuffers;
    HGLOBAL m_hOwnConnData = nullptr;
    std::u16string m_name = u"IUnknown *";
    DWORD m_createdHandle = 0;
    DWORD m_exportedHandle = 0;
    // Waits until fewer than kMaxQueuedRequests requests are queued or running, or the
    // connection is over.
    void WaitForRoom();
    void Served();

    std::atomic<bool> m_bound{false};
    std::atomic<int> m_serving{0};  // calls of this stub being served
    std::mutex m_roomLock;
    std::condition_variable m_room;
};

// The interface stub of riid for object: from the registered proxy/stub factory; this
// runtime has no stubs from type information (E_FAIL once the type library is named).
HRESULT CreateStubForInterface(IUnknown* object, REFIID riid, IRpcStubBuffer** stub);

class CStubRequestServer : public IIncomingRequestServer {
public:
    explicit CStubRequestServer(CDeferedCall* worker) : m_worker(worker) {}
    // The worker goes away: creates are refused from now on, and creates waiting for the
    // worker end with CO_E_SERVER_STOPPING (the worker is told to stop) before this returns.
    void Detach();
    HRESULT ServeRequest(const SDecodedRequest& request, IConnectionEx* connection) override;

    // The create allow-list: S_OK, E_ACCESSDENIED or REGDB_E_CLASSNOTREG.
    static HRESULT CheckRemoteCreatable(REFCLSID clsid);

private:
    HRESULT Create(const SDecodedRequest& request, IConnectionEx* connection);
    HRESULT Connect(const SDecodedRequest& request, IConnectionEx* connection);

    // Held only to read the worker and count its users: a class that takes long to create
    // keeps no other connection's request from being read or served.
    std::mutex m_lock;
    std::condition_variable m_idle;
    CDeferedCall* m_worker;
    int m_users = 0;
};

}  // namespace qvdc
