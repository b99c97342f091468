#pragma once
// CProxyAggregate: the calling process's identity of one remote object, bound to one
// connection. It speaks create (1), connect (2), query (3) and call (5) with the object's
// stub, builds an interface proxy per IID on demand (aggregated into itself, connected to an
// interface channel), makes call objects for asynchronous interfaces and marshals itself as
// a ProxyManager reference.
//
// - Waits for answers have no time-out; they end with the answer, CoCancelCall on the
//   waiting thread, or the connection's end (then every waiting request wakes without an
//   answer: calls give RPC_E_CALL_CANCELED, later calls RPC_E_CONNECTION_TERMINATED).
// - Lock order: an interface channel's lock, then the main lock. Deliveries run under the
//   pending set's lock only (the registration lock); the connection's end and the last
//   Release never hold the receiver's lock while they take the main lock.
// - Reference data (the marshal data): SIpData (transportobjref.h) followed by the owner's
//   address text. An aggregate made by CreateInstance writes the connection's address and
//   the created stub's handle, so a third party can connect to the same object. An address
//   of 256 bytes or more does not fit the one-byte length and is refused (E_INVALIDARG).

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/marshal.h"
#include "platform/com/rpcproxy.h"
#include "transport/qvdc/channelmanager.h"
#include "transport/qvdc/customchannel.h"
#include "transport/qvdc/receiveobjects.h"
#include "transport/qvdc/sendreceive.h"
#include "transport/qvdc/transportobjref.h"

namespace qvdc {

class CExportQuota;

struct IProxyInfo : IUnknown {
    STDMETHOD(QueryConnection)(REFIID riid, void** ppv) = 0;
};
PTZ_DECLARE_IID(IProxyInfo, "{DAFCFD57-7D8A-4A67-AD71-365323258081}");

inline constexpr IID IID_IIdentityUnmarshal = MakeGuid("{0000001B-0000-0000-C000-000000000046}");

// The asynchronous/synchronous partner of an IID (HKEY_CLASSES_ROOT\Interface\{iid}
// "SynchronousInterface" or "AsynchronousInterface"), cached per process.
HRESULT LookupInterfacePair(REFIID iid, IID* partner);

class CProxyAggregate : public ComObjectRoot,
                        public IMarshal,
                        public ISendReceive,
                        public ICallFactory,
                        public IProxyInfo,
                        public IConnectionTarget {
public:
    BEGIN_COM_MAP(CProxyAggregate)
        COM_INTERFACE_ENTRY(IMarshal)
        COM_INTERFACE_ENTRY_IID(IID_IIdentityUnmarshal, IMarshal)
        COM_INTERFACE_ENTRY(ICallFactory)
        COM_INTERFACE_ENTRY(IProxyInfo)
        COM_INTERFACE_ENTRY_FUNC_BLIND(QueryProxy)
    END_COM_MAP()

    // A new object of `clsid` on the far side (sends a create request). A connection that
    // ends before the answer gives RPC_E_CONNECTION_TERMINATED.
    HRESULT Initialize(IConnectionEx* connection, REFCLSID clsid, const std::u16string& connectionText);
    // An object the owner exported under `handle` (sends a connect request).
    HRESULT Initialize(IConnectionEx* connection, DWORD handle, const BYTE* address, DWORD cbAddress);
    void FinalRelease();

    // IMarshal
    STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid) override;
    STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize) override;
    STDMETHODIMP MarshalInterface(IStream* pStm, REFIID, void*, DWORD, void*, DWORD) override;
    STDMETHODIMP UnmarshalInterface(IStream*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP DisconnectObject(DWORD) override { return E_NOTIMPL; }

    // ISendReceive
    HRESULT Begin_Call(REFIID riid, RPCOLEMESSAGE* msg, DWORD receiveRef) override;
    DWORD RegisterReceiveObject(std::shared_ptr<CReceiveObject> object) override;
    void UnregisterReceiveObject(DWORD key) override;
    std::recursive_mutex& RegistrationLock() override { return m_pending.Lock(); }

    STDMETHODIMP CreateCall(REFIID riid, IUnknown* pCtrlUnk, REFIID riid2, IUnknown** ppv) override;
    STDMETHODIMP QueryConnection(REFIID riid, void** ppv) override;

    // IConnectionTarget: every message of the connection; null when it ended.
    HRESULT OnConnectionMessage(HGLOBAL message, BOOL* taken) override;

    // The interface proxy of riid (asking the far side first unless known).
    HRESULT GetProxy(REFIID riid, void** ppv, BOOL known);
    // Requests sent on the connection so far (create, connect, query, call).
    unsigned long SentCount() const { return m_sent.load(); }
    DWORD ObjectHandle() const;

private:
    struct SProxyEntry {
        ComPtr<IRpcProxyBuffer> proxyBuffer;
        void* itf = nullptr;  // an interface of this aggregate: not counted
        ComPtr<CCustomDCOMChannel> channel;
    };

    HRESULT QueryProxy(REFIID riid, void** ppv);
    HRESULT CommonInit();
    HRESULT Request(CTransportMessage& message, bool keepLock, SDecodedAnswer* answer, HGLOBAL* block);
    HRESULT QueryRemoteInterface(REFIID riid);
    HRESULT SetIpData(DWORD handle, const BYTE* address, DWORD cbAddress);
    void Disconnect();

    std::recursive_mutex m_lock;  // main lock
    ComPtr<IConnectionEx> m_spConnection;
    ComObject<CConnectionExReceiver>* m_receiver = nullptr;
    std::vector<BYTE> m_ipData;
    std::map<GUID, SProxyEntry> m_proxies;
    HGLOBAL m_hConnData = nullptr;
    std::shared_ptr<CExportQuota> m_exportQuota;  // shared by the channels of this connection
    std::u16string m_name = u"IUnknown *";
    CReceiveTable m_pending;
    std::atomic<unsigned long> m_sent{0};
    // Set when the connection ends, before the waiting calls are told and before the main
    // lock (which a waiting create holds) can be taken to let the connection go: no call
    // after a waiting one has ended goes out on the dead connection.
    std::atomic<bool> m_lost{false};
};

}  // namespace qvdc
