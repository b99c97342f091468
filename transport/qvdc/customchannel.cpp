/*
 * Carries a marshalled call to the peer and brings back its reply, replacing object references on
 * the way. SendReceive registers a receive object, Begin_Call scans the request and sends it, and
 * FinishCall waits for the answer, which TakeCallAnswer checks and turns into the reply buffer.
 * The scan rewrites standard references in place as the transport's own custom records and enters
 * their objects in the reference table as exports. m_channelLock covers the channel's state and
 * the scan but not the send, while m_exportLock covers the list of exports that may have to be
 * withdrawn.
 */
#include "transport/qvdc/customchannel.h"

#include <algorithm>
#include <cstring>

#include "trace/trace.h"
#include "platform/com/callcancel.h"
#include "platform/com/marshal.h"
#include "transport/qvdc/exportquota.h"
#include "transport/qvdc/referencetable.h"
#include "transport/qvdc/streamonbuffer.h"
#include "transport/qvdc/transportobjref.h"
#include "transport/qvdc/channelmanager.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc {

// Past the null check this function owns the answer: it is freed on failure or ends up in buffers,
// which frees it through FreeBuffer. msg is filled in only after the references in the reply have
// passed their check.
HRESULT TakeCallAnswer(HGLOBAL answer, RPCOLEMESSAGE* msg, CChannelBuffers& buffers)
{
    if (!answer || !msg)
        return TRACE_FAILED_CHECK(pAnswer && pMsg, E_POINTER);
    SDecodedAnswer decoded;
    HRESULT hr = DecodeAnswer(static_cast<const BYTE*>(answer), GlobalSize(answer), &decoded);
    if (SUCCEEDED(hr) && decoded.kind != MessageKind::CallObject)
        hr = RPC_E_INVALID_DATA;
    if (FAILED(hr)) {
        GlobalFree(answer);
        return TRACE_FAILED_HR(hr);
    }
    void* buffer = nullptr;
    ULONG cb = 0;
    hr = buffers.AdoptReply(answer, &buffer, &cb);
    if (FAILED(hr)) {
        GlobalFree(answer);
        return TRACE_FAILED_HR(hr);
    }
    hr = CheckReceivedReferences(static_cast<BYTE*>(buffer), cb);
    if (FAILED(hr)) {
        (void)buffers.FreeBuffer(buffer);
        return hr;
    }
    msg->Buffer = buffer;
    msg->cbBuffer = cb;
    msg->rpcFlags = decoded.rpcFlags;
    // The peer's own result can be a failure although the reply was accepted; msg->Buffer is set
    // then too and stays held until FreeBuffer.
    return decoded.result;
}

HRESULT FinishCall(CReceiveObject& object, Event* stop, RPCOLEMESSAGE* msg, CChannelBuffers& buffers)
{
    HGLOBAL answer = nullptr;
    HRESULT hr = object.WaitAndTake(stop, &answer);
    // A wait that fails or ends without an answer is reported as a cancelled call, whatever the
    // wait itself returned.
    if (FAILED(hr) || !answer)
        return TRACE_FAILED_CHECK(pCOOut, RPC_E_CALL_CANCELED);
    return TakeCallAnswer(answer, msg, buffers);
}

HRESULT CCustomDCOMChannel::Init(REFIID riid, ISendReceive* sendReceive, HGLOBAL connData)
{
    if (!sendReceive)
        return TRACE_FAILED_CHECK(pSendReceive, E_POINTER);
    std::lock_guard guard(m_channelLock);
    m_iid = riid;
    m_pSendReceive = sendReceive;
    m_hConnData = connData;
    return S_OK;
}

// Calls that already copied the owner go on with their own reference. Later ones find no owner:
// Begin_Call then returns E_NOTIMPL and SendReceive RPC_E_CONNECTION_TERMINATED.
void CCustomDCOMChannel::Detach()
{
    std::lock_guard guard(m_channelLock);
    m_pSendReceive = nullptr;
    m_hConnData = nullptr;
}

STDMETHODIMP CCustomDCOMChannel::GetBuffer(RPCOLEMESSAGE* pMessage, REFIID)
{
    if (!pMessage)
        return TRACE_FAILED_CHECK(pMessage, E_POINTER);
    pMessage->Buffer = nullptr;
    if (pMessage->cbBuffer == 0)
        return S_OK;
    HRESULT hr = m_buffers.GetBuffer(pMessage->cbBuffer, &pMessage->Buffer);
    if (FAILED(hr))
        return hr == E_INVALIDARG ? hr : E_OUTOFMEMORY;
    return S_OK;
}

STDMETHODIMP CCustomDCOMChannel::FreeBuffer(RPCOLEMESSAGE* pMessage)
{
    if (!pMessage)
        return TRACE_FAILED_CHECK(pMessage, E_POINTER);
    if (!pMessage->Buffer)
        return S_OK;
    HRESULT hr = m_buffers.FreeBuffer(pMessage->Buffer);
    pMessage->Buffer = nullptr;
    pMessage->cbBuffer = 0;
    return hr;
}

STDMETHODIMP CCustomDCOMChannel::GetDestCtx(DWORD* pdwDestContext, void** ppvDestContext)
{
    if (pdwDestContext)
        *pdwDestContext = MSHCTX_DIFFERENTMACHINE;
    if (ppvDestContext)
        *ppvDestContext = nullptr;
    return S_OK;
}

STDMETHODIMP CCustomDCOMChannel::IsConnected()
{
    TraceMessage(TRACE_POS(), nullptr, u"IsConnected called but not implemented!\n");
    return E_NOTIMPL;
}

HRESULT CCustomDCOMChannel::Begin_Call(RPCOLEMESSAGE* msg, DWORD receiveRef, IMEOWSink* sink)
{
    if (!msg)
        return TRACE_FAILED_CHECK(pMsg, E_POINTER);
    // The copy keeps the request's address for FreeBuffer below, whatever the send does to msg in
    // the meantime.
    RPCOLEMESSAGE kept = *msg;
    HRESULT hr = S_OK;
    ComPtr<ISendReceive> owner;
    IID iid{};
    {
        // The rewrite reads the channel's state; the send needs none of it, so calls of
        // several threads through one channel do not wait here for each other's sends (the
        // connection keeps every message whole).
        std::lock_guard guard(m_channelLock);
        if (!m_pSendReceive) {
            hr = TRACE_FAILED_CHECK(m_pSendReceive, E_NOTIMPL);
        } else {
            if (msg->Buffer && msg->cbBuffer) {
                hr = ScanLocked(static_cast<BYTE*>(msg->Buffer), msg->cbBuffer, sink ? sink : this);
                if (FAILED(hr))
                    hr = TRACE_FAILED_HR(hr);
            }
            owner = m_pSendReceive;
            iid = m_iid;
        }
    }
    if (SUCCEEDED(hr)) {
        msg->reserved1 = nullptr;
        for (auto& r : msg->reserved2)
            r = nullptr;
        hr = owner->Begin_Call(iid, msg, receiveRef);
        if (FAILED(hr) && !IsConnectionError(hr))
            hr = TRACE_FAILED_HR(hr);
    }
    // The request buffer goes back whatever happened: the caller never sees it again.
    (void)FreeBuffer(&kept);
    msg->Buffer = nullptr;
    msg->cbBuffer = 0;
    return hr;
}

HRESULT CCustomDCOMChannel::ScanUnderLock(BYTE* buffer, SIZE_T length)
{
    std::lock_guard guard(m_channelLock);
    return ScanLocked(buffer, length, this);
}

HRESULT CCustomDCOMChannel::ScanLocked(BYTE* buffer, SIZE_T length, IMEOWSink* sink)
{
    // Nested scans (references inside another class's custom data) belong to the outermost.
    const bool outermost = m_scanDepth++ == 0;
    // A custom record met during a scan can raise the depth from 1 to 2 and back. Only the scan
    // that started at 0 resets the refusal and the export list and settles them at the end; a
    // nested one just returns its own hr.
    if (outermost) {
        m_scanRefusal = S_OK;
        m_scanExports.clear();
    }
    HRESULT hr = ForEachOBJREF(buffer, length, sink);
    --m_scanDepth;
    if (hr == S_FALSE)
        hr = S_OK;
    if (!outermost)
        return hr;
    // A refused export does not stop the walk: its record gets handle 0 and the refusal is
    // remembered. It fails the whole scan here, so Begin_Call does not send the message.
    if (SUCCEEDED(hr) && FAILED(m_scanRefusal))
        hr = m_scanRefusal;
    std::vector<SExport> made;
    made.swap(m_scanExports);
    if (FAILED(hr)) {
        for (const SExport& e : made)
            (void)CReferenceTable::Instance().RemoveIfUnconnected(e.handle, e.object);
    }
    return hr;
}

void CCustomDCOMChannel::SetExportQuota(std::shared_ptr<CExportQuota> quota)
{
    std::lock_guard guard(m_channelLock);
    m_quota = std::move(quota);
}

STDMETHODIMP CCustomDCOMChannel::SendReceive(RPCOLEMESSAGE* pMessage, ULONG* pStatus)
{
    if (!pMessage)
        return TRACE_FAILED_CHECK(pMessage, E_POINTER);
    ComPtr<IRpcChannelBuffer> self(this);
    ComPtr<ISendReceive> owner;
    {
        std::lock_guard guard(m_channelLock);
        owner = m_pSendReceive;
    }
    HRESULT hr = S_OK;
    if (!owner) {
        RPCOLEMESSAGE kept = *pMessage;
        (void)FreeBuffer(&kept);
        pMessage->Buffer = nullptr;
        pMessage->cbBuffer = 0;
        hr = RPC_E_CONNECTION_TERMINATED;
    } else {
        const std::shared_ptr<CReceiveObject> receiver = CReceiveObject::ForThisThread();
        // Registered before the send, because the answer can arrive before Begin_Call returns and
        // needs the key to find its receiver. Key 0 means that registering failed.
        const DWORD key = owner->RegisterReceiveObject(receiver);
        if (!key) {
            RPCOLEMESSAGE kept = *pMessage;
            (void)FreeBuffer(&kept);
            pMessage->Buffer = nullptr;
            pMessage->cbBuffer = 0;
            hr = TRACE_FAILED_CHECK(dwReceiveRef, E_OUTOFMEMORY);
        } else {
            hr = Begin_Call(pMessage, key, nullptr);
            if (SUCCEEDED(hr))
                hr = FinishCall(*receiver, nullptr, pMessage, m_buffers);
            pMessage->reserved1 = nullptr;
            for (auto& r : pMessage->reserved2)
                r = nullptr;
            owner->UnregisterReceiveObject(key);
        }
    }
    // Success codes all give status 0; RPC_E_CONNECTION_TERMINATED gives 0x80010006.
    if (pStatus)
        *pStatus = FAILED(hr) ? static_cast<ULONG>(hr) : 0;
    return hr;
}

HRESULT CCustomDCOMChannel::On_OBJREF(BYTE* record, DWORD size)
{
    if (size < kObjRefHeaderSize)
        return TRACE_FAILED_CHECK(dwRecordSize >= sizeof(OBJREF), E_UNEXPECTED);
    switch (LoadLE32(record + 4)) {
    case OBJREF_STANDARD:
        return RewriteStandard(record, size);
    case OBJREF_HANDLER:
        return S_OK;
    case OBJREF_CUSTOM: {
        // References nested in another class's custom data travel too, so they are
        // rewritten in turn; the transport's own records are final already.
        if (LoadGuid(record + 24) == CLSID_ProxyManager)
            return S_OK;
        const SIZE_T nested = SIZE_T(size) - kCustomObjRefHeaderSize;
        if (nested == 0)
            return S_OK;
        return ScanLocked(record + kCustomObjRefHeaderSize, nested, this);
    }
    default:
        return TRACE_FAILED_CHECK(OBJREF_STANDARD==pObjRef->objRefflags, E_UNEXPECTED);
    }
}

HRESULT CCustomDCOMChannel::RewriteStandard(BYTE* record, DWORD size)
{
    // Called under the channel lock. The custom record must fit the standard one's place.
    if (size < kStdObjRefFixedSize)
        return TRACE_FAILED_CHECK(dwRecordSize >= sizeof(STDOBJREF), E_UNEXPECTED);
    const DWORD entries = LoadLE16(record + 64);
    // A standard record is 68 bytes plus 2 for each entry, and the custom data starts at byte 48,
    // which leaves 68 + 2 * entries - 48 bytes. With 30 entries the record has 128 bytes, and 80
    // of them are free.
    const DWORD dwFreeSize = 2 * entries + 20;
    const DWORD nAdditionalDataSize = m_hConnData ? static_cast<DWORD>(GlobalSize(m_hConnData)) : 0;
    if (kIpDataHeaderSize + nAdditionalDataSize > dwFreeSize || nAdditionalDataSize > kMaxAddressData) {
        // Goes out standard; the peer cannot use it, which only this trace reports.
        return TraceFailureW(TRACE_POS(), "_AR(sizeof(SIpData))+_AR(nAdditionalDataSize) <= _AR(dwFreeSize)\n",
                             {{"sizeof(SIpData)", LONG(kIpDataHeaderSize)},
                              {"nAdditionalDataSize", LONG(nAdditionalDataSize)},
                              {"dwFreeSize", LONG(dwFreeSize)}},
                             S_OK);
    }
    ComPtr<IUnknown> object;
    // The object has to be read out of the record now, because the fields written below overlay
    // the standard reference. If that fails, object stays null and the record goes out with handle
    // 0.
    if (CStreamOnBuffer* stream = CStreamOnBuffer::Create(record, size)) {
        (void)CoUnmarshalInterface(stream, IID_IUnknown, reinterpret_cast<void**>(&object));
        stream->Release();
    }
    DWORD handle = 0;
    if (object) {
        const HRESULT entered = CReferenceTable::Instance().Enter(ReferenceKind::Exported, object.Get(), &handle, m_quota);
        if (FAILED(entered))
            handle = 0;
        if (entered == kExportQuotaExceeded && SUCCEEDED(m_scanRefusal)) {
            m_scanRefusal = TraceFailureW(TRACE_POS(), "_AR(nUnconnectedExports) < _AR(nMaxUnconnectedExports)\n",
                                          {{"nUnconnectedExports", LONG(m_quota ? m_quota->Count() : 0)},
                                           {"nMaxUnconnectedExports", LONG(kMaxUnconnectedPerConnection)}},
                                          kExportQuotaExceeded);
        }
    }
    if (handle) {
        RecordExport(handle, object.Get());
        // m_scanExports serves only to undo this scan, while the list that RecordExport fills
        // lasts until DropUnconnectedExports.
        if (m_scanDepth > 0)
            m_scanExports.push_back(SExport{handle, object.Get()});
    }
    StoreLE32(record + 4, OBJREF_CUSTOM);
    StoreGuid(record + 24, CLSID_ProxyManager);
    StoreLE32(record + 40, 0);
    // The signature and interface id at the record's start are kept. The size field claims all the
    // free space, so the record keeps its length (48 + 80 = 128 for 30 entries) and the data after
    // it in the buffer stays where it was.
    StoreLE32(record + 44, dwFreeSize);
    WriteIpData(record + 48, false, handle, static_cast<BYTE>(nAdditionalDataSize), dwFreeSize);
    if (nAdditionalDataSize)
        std::memcpy(record + 64, m_hConnData, nAdditionalDataSize);
    return S_OK;
}

void CCustomDCOMChannel::RecordExport(DWORD handle, IUnknown* object)
{
    std::lock_guard guard(m_exportLock);
    if (m_exports.size() >= m_pruneAt) {
        CReferenceTable& table = CReferenceTable::Instance();
        // Entries that are no longer unconnected need no withdrawal and are dropped. The next
        // limit is twice what remains, but at least 64: with 40 left it is 80, with 10 left 64. A
        // list that stays long is therefore not searched at every export.
        std::erase_if(m_exports, [&](const SExport& e) { return !table.IsUnconnected(e.handle, e.object); });
        m_pruneAt = std::max<std::size_t>(64, 2 * m_exports.size());
    }
    m_exports.push_back(SExport{handle, object});
}

void CCustomDCOMChannel::DropUnconnectedExports()
{
    std::vector<SExport> exports;
    {
        std::lock_guard guard(m_exportLock);
        // The list is taken whole, so the table calls run without m_exportLock and an export
        // recorded meanwhile goes into the new list.
        exports.swap(m_exports);
        m_pruneAt = 64;
    }
    for (const SExport& e : exports)
        (void)CReferenceTable::Instance().RemoveIfUnconnected(e.handle, e.object);
}

std::size_t CCustomDCOMChannel::ExportCount()
{
    std::lock_guard guard(m_exportLock);
    // Can include exports that a peer has connected to since the last pruning.
    return m_exports.size();
}

namespace {

// Refuses a transport reference marked in-process: only this process's own rewrite of a
// received reply sets that mark, so one arriving from the wire is forged.
class CInProcessMarkCheck : public IMEOWSink {
public:
    HRESULT On_OBJREF(BYTE* record, DWORD size) override
    {
        if (size < kCustomObjRefHeaderSize || LoadLE32(record + 4) != OBJREF_CUSTOM)
            return S_OK;
        BYTE* data = record + kCustomObjRefHeaderSize;
        const DWORD cbData = size - kCustomObjRefHeaderSize;
        if (LoadGuid(record + 24) != CLSID_ProxyManager) {
            // The custom data of another class may itself hold transport references, at any depth,
            // so it is searched with the same check.
            const HRESULT hr = ForEachOBJREF(data, cbData, this);
            return hr == S_FALSE ? S_OK : hr;
        }
        if (cbData >= 1 && data[0] != 0)
            return TRACE_FAILED_CHECK(0==vIpData.bInProcess, E_INVALIDARG);
        return S_OK;
    }
};

}  // namespace

HRESULT CheckReceivedReferences(BYTE* buffer, ULONG cb)
{
    // A null or empty reply has nothing to check and passes. A failure further down makes
    // TakeCallAnswer free the whole reply.
    if (!buffer || !cb)
        return S_OK;
    CInProcessMarkCheck check;
    const HRESULT hr = ForEachOBJREF(buffer, cb, &check);
    return hr == S_FALSE ? S_OK : hr;
}

}  // namespace qvdc
