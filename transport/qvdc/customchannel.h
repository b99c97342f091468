#pragma once
// CCustomDCOMChannel: the channel buffer of one proxied interface. The interface proxy
// marshals a call into a buffer from GetBuffer and hands it to SendReceive, which scans it
// for object references (rewriting them for the peer), sends it through the proxy
// aggregate as a call (kind 5) and waits for the answer, whose reply data becomes the
// buffer the proxy reads and gives back through FreeBuffer.
//
// Contract:
// - GetBuffer gives a zero-filled buffer (null for 0 bytes); FreeBuffer takes any buffer this
//   channel gave out, request or reply, and frees the block it lies in.
// - SendReceive replaces the request with the reply on success; on failure the request is
//   freed and Buffer is null. No time-out: the wait ends with the answer, with CoCancelCall
//   on the calling thread, or with the connection's loss (RPC_E_CALL_CANCELED).
// - The aggregate is not counted: it detaches its channels (Detach) before it goes away.
// - The channel lock guards the channel's state and the rewrite of a request's references;
//   the send runs after it is left, so calls of several threads through one channel wait
//   only for the connection's own send. Where both are held: the channel lock, then the
//   aggregate's main lock.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/globalmem.h"
#include "platform/com/rpcproxy.h"
#include "transport/qvdc/channelbuffers.h"
#include "transport/qvdc/channelmanager.h"
#include "transport/qvdc/objrefscan.h"
#include "transport/qvdc/sendreceive.h"

namespace qvdc {

class CExportQuota;

// E_INVALIDARG when a received buffer holds a transport reference marked in-process.
HRESULT CheckReceivedReferences(BYTE* buffer, ULONG cb);

// QVDCOM.ProxyManager: the unmarshal class of every reference this transport writes.
inline constexpr CLSID CLSID_ProxyManager = MakeGuid("{D9B22A99-0CD7-4E16-B427-66FDBBDD6AAC}");
inline constexpr HRESULT HRESULT_ERROR_NOT_CONNECTED = HR(0x800708CA);

class CCustomDCOMChannel : public ComObjectRoot, public IRpcChannelBuffer, public IMEOWSink {
public:
    BEGIN_COM_MAP(CCustomDCOMChannel)
        COM_INTERFACE_ENTRY(IRpcChannelBuffer)
    END_COM_MAP()

    // riid: the proxied interface; sendReceive: the aggregate (not counted); connData: the
    // owner's address data block (not owned, may be null), used in object references.
    HRESULT Init(REFIID riid, ISendReceive* sendReceive, HGLOBAL connData);
    // The aggregate goes away: later calls fail with RPC_E_CONNECTION_TERMINATED.
    void Detach();

    STDMETHODIMP GetBuffer(RPCOLEMESSAGE* pMessage, REFIID riid) override;
    STDMETHODIMP SendReceive(RPCOLEMESSAGE* pMessage, ULONG* pStatus) override;
    STDMETHODIMP FreeBuffer(RPCOLEMESSAGE* pMessage) override;
    STDMETHODIMP GetDestCtx(DWORD* pdwDestContext, void** ppvDestContext) override;
    STDMETHODIMP IsConnected() override;

    // Scans the request (with `sink`, or the channel's own rewriting sink when null) and sends
    // it under `receiveRef`. The request buffer is freed whether or not the send succeeds;
    // msg->Buffer is null afterwards. E_NOTIMPL without an aggregate.
    HRESULT Begin_Call(RPCOLEMESSAGE* msg, DWORD receiveRef, IMEOWSink* sink);
    // The channel's own scan of nested reference data, under the channel lock.
    HRESULT ScanUnderLock(BYTE* buffer, SIZE_T length);
    // Takes a kind-5 answer as msg's reply (see TakeCallAnswer).
    HRESULT TakeAnswer(HGLOBAL answer, RPCOLEMESSAGE* msg) { return TakeCallAnswer(answer, msg, m_buffers); }

    // IMEOWSink: the rewriting of outgoing references.
    HRESULT On_OBJREF(BYTE* record, DWORD size) override;

    // The connection that carried this channel's references has ended: the objects it
    // exported that nobody has connected to yet are let go, so a peer that takes references
    // and never connects pins nothing beyond its connection. Connected ones live on with
    // their stubs.
    void DropUnconnectedExports();
    std::size_t ExportCount();
    // The bounds on this connection's unconnected exports (exportquota.h), shared by every
    // channel of the connection; without one only the reference table's own size bounds them.
    void SetExportQuota(std::shared_ptr<CExportQuota> quota);

    CChannelBuffers& Buffers() { return m_buffers; }
    const IID& Iid() const { return m_iid; }
    HGLOBAL ConnData() const { return m_hConnData; }

protected:
    // A standard record of this process's marshaller in an outgoing buffer becomes a
    // transport reference of the same size naming the object by a handle of the reference
    // table, with this channel's address data; one whose address does not fit stays (S_OK).
    HRESULT RewriteStandard(BYTE* record, DWORD size);

    // The scan of an outgoing buffer with the rewriting sink, under m_channelLock. A record
    // the quota refuses goes out naming no object, the rest of the buffer is still
    // rewritten (so every record's marshal data is taken), and the scan then fails with
    // kExportQuotaExceeded; whatever a failed scan exported goes again at once, as nothing
    // carrying it is sent.
    HRESULT ScanLocked(BYTE* buffer, SIZE_T length, IMEOWSink* sink);

    std::recursive_mutex m_channelLock;
    ISendReceive* m_pSendReceive = nullptr;  // guarded by m_channelLock
    IID m_iid{};
    HGLOBAL m_hConnData = nullptr;
    CChannelBuffers m_buffers;

private:
    // The exported entries this channel's rewrites made, kept until the connection ends;
    // entries connected meanwhile are pruned as the list grows.
    struct SExport {
        DWORD handle;
        IUnknown* object;  // not counted: compared with the entry's, never called
    };
    void RecordExport(DWORD handle, IUnknown* object);
    std::mutex m_exportLock;
    std::vector<SExport> m_exports;
    std::size_t m_pruneAt = 64;
    // Guarded by m_channelLock: the outermost scan's state.
    std::shared_ptr<CExportQuota> m_quota;
    int m_scanDepth = 0;
    HRESULT m_scanRefusal = S_OK;
    std::vector<SExport> m_scanExports;
};

}  // namespace qvdc
