/*
 * Builds, sends and decodes the transport's binary messages. Each starts with a word holding the
 * kind and total size, then a receive reference, then fields whose layout depends on the kind and
 * on whether it is a request or an answer. Builders go through BuildFixed to
 * CTransportMessage::Allocate, which writes those two words, and then add their own fields from
 * offset 8. SendTransportMessage passes the fixed part and the borrowed payload as separate
 * pieces, so the caller's payload must stay alive until the send. Decoders run CheckMessageFrame
 * before reading any field and return payloads as views into the receive buffer.
 */
#include "transport/qvdc/transportmessages.h"

#include <utility>

#include "trace/trace.h"

namespace qvdc {

namespace {

// Both tables are indexed by kind, and 0 marks a kind that has no such message. An entry counts
// the 8 header bytes too: a create request is 8 + 16 for its GUID = 24. The sizes must match the
// offsets used by the builders and decoders below.
constexpr DWORD kRequestFixed[8] = {0, 24, 12, 24, 8, kCallRequestFixedSize, 28, 40};
constexpr DWORD kAnswerFixed[8] = {0, 16, 12, 12, 0, kCallAnswerFixedSize, kMarshalAnswerFixedSize,
                                   kMarshalAnswerFixedSize};

// Kinds whose message carries bytes after its fixed part.
bool RequestHasPayload(MessageKind kind) { return kind == MessageKind::CallObject; }
bool AnswerHasPayload(MessageKind kind)
{
    return kind == MessageKind::CallObject || kind == MessageKind::MarshalRemoteObject ||
           kind == MessageKind::MarshalRemoteObjectCLSID;
}

// Length, size field and kind; the fixed part's size of the kind in *fixed.
HRESULT CheckMessageFrame(const BYTE* data, SIZE_T length, bool answer, MessageKind* kind, DWORD* fixed) noexcept
{
    // The length tests come before the first load, so word 0 is never read from a null, short or
    // oversized block.
    if (!data || length < kMessageHeaderSize || length > kMaxMessageSize)
        return RPC_E_INVALID_DATA;
    const DWORD word0 = LoadLE32(data);
    // The field must match exactly: a block with bytes missing and one with extra bytes at the end
    // are both refused.
    if (MessageSizeOf(word0) != length)
        return RPC_E_INVALID_DATA;
    const MessageKind k = MessageKindOf(word0);
    const DWORD need = answer ? AnswerFixedSize(k) : RequestFixedSize(k);
    // need is 0 for kind 0, for kinds past the table and for an answer to a close request. Passing
    // this test lets the decoders read any field of the fixed part without a further bounds check.
    if (need == 0 || length < need)
        return RPC_E_INVALID_DATA;
    const bool payload = answer ? AnswerHasPayload(k) : RequestHasPayload(k);
    // A kind without payload must have exactly its fixed size: a connect request of 16 bytes is
    // refused because 12 are expected. A call request of 45 bytes passes, with 5 bytes of payload
    // after its 40.
    if (!payload && length != need)
        return RPC_E_INVALID_DATA;
    *kind = k;
    *fixed = need;
    return S_OK;
}

}  // namespace

DWORD RequestFixedSize(MessageKind kind) noexcept
{
    const auto k = static_cast<std::uint32_t>(kind);
    // The kind field on the wire can hold values up to 15 but the table has eight entries, so
    // larger values must be stopped before indexing.
    return k < 8 ? kRequestFixed[k] : 0;
}

DWORD AnswerFixedSize(MessageKind kind) noexcept
{
    const auto k = static_cast<std::uint32_t>(kind);
    return k < 8 ? kAnswerFixed[k] : 0;
}

DWORD LoadLE32(const BYTE* p) noexcept
{
    // Built byte by byte, so p needs no alignment and the host's byte order does not matter. Each
    // byte is widened to DWORD before the shift, because a high byte shifted by 24 as an int would
    // run into the sign bit. The bytes 18 00 00 10 give 0x10000018.
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

WORD LoadLE16(const BYTE* p) noexcept { return WORD(p[0] | (p[1] << 8)); }

GUID LoadGuid(const BYTE* p) noexcept
{
    // Only the first three fields are numbers with a byte order; the eight bytes of Data4 are
    // copied as they stand.
    GUID g{LoadLE32(p), LoadLE16(p + 4), LoadLE16(p + 6), {}};
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = p[8 + i];
    return g;
}

void StoreLE32(BYTE* p, DWORD value) noexcept
{
    p[0] = BYTE(value);
    p[1] = BYTE(value >> 8);
    p[2] = BYTE(value >> 16);
    p[3] = BYTE(value >> 24);
}

void StoreLE16(BYTE* p, WORD value) noexcept
{
    p[0] = BYTE(value);
    p[1] = BYTE(value >> 8);
}

void StoreGuid(BYTE* p, const GUID& value) noexcept
{
    StoreLE32(p, value.Data1);
    StoreLE16(p + 4, value.Data2);
    StoreLE16(p + 6, value.Data3);
    for (int i = 0; i < 8; ++i)
        p[8 + i] = value.Data4[i];
}

// ---- CTransportMessage ----

CTransportMessage::~CTransportMessage() { Reset(); }

// The source is left empty, so only one of the two objects frees the fixed part.
CTransportMessage::CTransportMessage(CTransportMessage&& other) noexcept
    : m_fixed(std::exchange(other.m_fixed, nullptr)),
      m_fixedSize(std::exchange(other.m_fixedSize, 0)),
      m_payload(std::exchange(other.m_payload, nullptr)),
      m_payloadSize(std::exchange(other.m_payloadSize, 0))
{
}

CTransportMessage& CTransportMessage::operator=(CTransportMessage&& other) noexcept
{
    // Without this test, moving an object onto itself would free its fixed part in Reset and lose
    // the message.
    if (this != &other) {
        Reset();
        m_fixed = std::exchange(other.m_fixed, nullptr);
        m_fixedSize = std::exchange(other.m_fixedSize, 0);
        m_payload = std::exchange(other.m_payload, nullptr);
        m_payloadSize = std::exchange(other.m_payloadSize, 0);
    }
    return *this;
}

void CTransportMessage::Reset() noexcept
{
    // Only the fixed part is owned. The payload belongs to the caller and is merely forgotten, and
    // the cleared pointer makes a second Reset harmless.
    if (m_fixed)
        GlobalFree(m_fixed);
    m_fixed = nullptr;
    m_fixedSize = 0;
    m_payload = nullptr;
    m_payloadSize = 0;
}

HRESULT CTransportMessage::Allocate(MessageKind kind, DWORD fixedSize, DWORD receiveRef, const void* payload,
                                    DWORD payloadSize)
{
    // The old message goes first, so a refusal below leaves the object empty rather than holding
    // stale data.
    Reset();
    // The payload is compared with the room left instead of being added to the fixed size, because
    // that sum could wrap in 32 bits. The subtraction cannot go below zero, since fixedSize has
    // already been tested against the limit.
    if (fixedSize < kMessageHeaderSize || fixedSize > kMaxMessageSize || payloadSize > kMaxMessageSize - fixedSize)
        return TRACE_FAILED_CHECK(fixedSize + payloadSize <= kMaxMessageSize, E_INVALIDARG);
    if (payloadSize != 0 && !payload)
        return TRACE_FAILED_CHECK(payload, E_POINTER);
    // GPTR returns zeroed memory, and BuildCallObject counts on that for the reserved bytes it
    // does not write.
    m_fixed = GlobalAlloc(GPTR, fixedSize);
    if (!m_fixed)
        return TRACE_FAILED_CHECK(m_fixed, E_OUTOFMEMORY);
    m_fixedSize = fixedSize;
    // Keeps the pointer, not a copy. With a size of 0 the pointer is dropped even if the caller
    // gave one.
    m_payload = payloadSize ? payload : nullptr;
    m_payloadSize = payloadSize;
    StoreLE32(Fixed(), MakeMessageWord0(kind, fixedSize + payloadSize));
    StoreLE32(Fixed() + 4, receiveRef);
    return S_OK;
}

DWORD CTransportMessage::Word0() const noexcept { return m_fixed ? LoadLE32(Fixed()) : 0; }

// An empty message reports reference 0, the same value that SendTransportMessage refuses.
DWORD CTransportMessage::ReceiveRef() const noexcept { return m_fixed ? LoadLE32(Fixed() + 4) : 0; }

// ---- builders ----

namespace {

HRESULT BuildFixed(MessageKind kind, DWORD size, DWORD receiveRef, CTransportMessage* out,
                   const void* payload = nullptr, DWORD payloadSize = 0)
{
    // Tested here for all the builders; they touch out again only after success, when the fixed
    // part is sure to exist.
    if (!out)
        return E_POINTER;
    return out->Allocate(kind, size, receiveRef, payload, payloadSize);
}

}  // namespace

HRESULT BuildCreateRemoteObject(DWORD receiveRef, REFCLSID clsid, CTransportMessage* out)
{
    HRESULT hr = BuildFixed(MessageKind::CreateRemoteObject, 24, receiveRef, out);
    // The header takes bytes 0 to 7, so the GUID fills 8 to 23 and ends exactly at size 24.
    if (SUCCEEDED(hr))
        StoreGuid(out->Fixed() + 8, clsid);
    return hr;
}

HRESULT BuildConnectRemoteObject(DWORD receiveRef, DWORD objectRef, CTransportMessage* out)
{
    HRESULT hr = BuildFixed(MessageKind::ConnectRemoteObject, 12, receiveRef, out);
    if (SUCCEEDED(hr))
        StoreLE32(out->Fixed() + 8, objectRef);
    return hr;
}

HRESULT BuildQueryRemoteInterface(DWORD receiveRef, REFIID iid, CTransportMessage* out)
{
    HRESULT hr = BuildFixed(MessageKind::QueryRemoteInterface, 24, receiveRef, out);
    if (SUCCEEDED(hr))
        StoreGuid(out->Fixed() + 8, iid);
    return hr;
}

HRESULT BuildCloseRemoteObject(DWORD receiveRef, CTransportMessage* out)
{
    // Nothing but the header: the receive reference is all this request carries.
    return BuildFixed(MessageKind::CloseRemoteObject, 8, receiveRef, out);
}

HRESULT BuildCallObject(DWORD receiveRef, REFIID iid, WORD method, DWORD threadId, DWORD rpcFlags, const void* ndr,
                        DWORD cbNdr, CTransportMessage* out)
{
    // ndr is only referenced by the message, so the caller must not free or change it before the
    // send.
    HRESULT hr = BuildFixed(MessageKind::CallObject, kCallRequestFixedSize, receiveRef, out, ndr, cbNdr);
    if (SUCCEEDED(hr)) {
        BYTE* p = out->Fixed();
        StoreGuid(p + 8, iid);
        // The method takes two bytes, 24 and 25, and the next field starts at 28. Bytes 26, 27 and
        // 36 to 39 stay zero.
        StoreLE16(p + 24, method);
        StoreLE32(p + 28, threadId);
        StoreLE32(p + 32, rpcFlags);
    }
    return hr;
}

HRESULT BuildMarshalRemoteObject(DWORD receiveRef, DWORD objectRef, REFIID iid, CTransportMessage* out)
{
    HRESULT hr = BuildFixed(MessageKind::MarshalRemoteObject, 28, receiveRef, out);
    if (SUCCEEDED(hr)) {
        StoreLE32(out->Fixed() + 8, objectRef);
        // This GUID starts at 12, after the object reference, and not at 8 as in the other
        // requests that carry one.
        StoreGuid(out->Fixed() + 12, iid);
    }
    return hr;
}

HRESULT BuildMarshalRemoteObjectCLSID(DWORD receiveRef, REFCLSID clsid, REFIID iid, CTransportMessage* out)
{
    HRESULT hr = BuildFixed(MessageKind::MarshalRemoteObjectCLSID, 40, receiveRef, out);
    if (SUCCEEDED(hr)) {
        StoreGuid(out->Fixed() + 8, clsid);
        // The class id fills 8 to 23 and the interface id 24 to 39, which makes up the 40 bytes.
        StoreGuid(out->Fixed() + 24, iid);
    }
    return hr;
}

HRESULT BuildCreateAnswer(DWORD receiveRef, HRESULT result, DWORD objectRef, CTransportMessage* out)
{
    HRESULT hr = BuildFixed(MessageKind::CreateRemoteObject, 16, receiveRef, out);
    if (SUCCEEDED(hr)) {
        StoreLE32(out->Fixed() + 8, static_cast<DWORD>(result));
        // Written whatever result says, so a failed create still sends the reference it was given.
        StoreLE32(out->Fixed() + 12, objectRef);
    }
    return hr;
}

HRESULT BuildResultAnswer(MessageKind kind, DWORD receiveRef, HRESULT result, CTransportMessage* out)
{
    // The kind is tested before the message is touched, so a refusal leaves the previous content
    // of out in place.
    if (kind != MessageKind::ConnectRemoteObject && kind != MessageKind::QueryRemoteInterface)
        return TRACE_FAILED_CHECK(kind == 2 || kind == 3, E_INVALIDARG);
    HRESULT hr = BuildFixed(kind, 12, receiveRef, out);
    if (SUCCEEDED(hr))
        StoreLE32(out->Fixed() + 8, static_cast<DWORD>(result));
    return hr;
}

HRESULT BuildCallAnswer(DWORD receiveRef, HRESULT result, DWORD rpcFlags, const void* ndr, DWORD cbNdr,
                        CTransportMessage* out)
{
    // The payload is optional: with cbNdr 0 the answer is its fixed part alone, and ndr may be
    // null.
    HRESULT hr = BuildFixed(MessageKind::CallObject, kCallAnswerFixedSize, receiveRef, out, ndr, cbNdr);
    if (SUCCEEDED(hr)) {
        StoreLE32(out->Fixed() + 8, static_cast<DWORD>(result));
        StoreLE32(out->Fixed() + 12, rpcFlags);
    }
    return hr;
}

HRESULT BuildMarshalAnswer(MessageKind kind, DWORD receiveRef, HRESULT result, const void* data, DWORD cbData,
                           CTransportMessage* out)
{
    if (kind != MessageKind::MarshalRemoteObject && kind != MessageKind::MarshalRemoteObjectCLSID)
        return TRACE_FAILED_CHECK(kind == 6 || kind == 7, E_INVALIDARG);
    HRESULT hr = BuildFixed(kind, kMarshalAnswerFixedSize, receiveRef, out, data, cbData);
    // The marshalled data follows the fixed part as payload, so its length is not stored; the
    // receiver works it out from the total size.
    if (SUCCEEDED(hr))
        StoreLE32(out->Fixed() + 8, static_cast<DWORD>(result));
    return hr;
}

// ---- sending ----

HRESULT SendTransportMessage(IConnectionEx* connection, const CTransportMessage& message, bool isAnswer)
{
    // ReceiveRef reads the fixed part, so connection and message are tested first. A reference of
    // 0 is refused here because the builders let it through.
    if (!connection || message.IsEmpty() || message.ReceiveRef() == 0)
        return TRACE_FAILED_CHECK(connection && pMessage && pMessage->dwReceiveRef, E_POINTER);
    const DWORD size = MessageSizeOf(message.Word0());
    // Without a payload the size field must equal the fixed size: a field of 30 on a 24-byte
    // message stops here.
    if (size != message.FixedSize() && message.PayloadSize() == 0)
        return TRACE_FAILED_CHECK(pMessage->dwSize == cbFixed || cbPayload, E_UNEXPECTED);
    // The pieces must add up to the size field, or the peer reads the next message's start
    // as this one's tail.
    if (size != message.FixedSize() + message.PayloadSize())
        return TRACE_FAILED_CHECK(pMessage->dwSize == cbFixed + cbPayload, E_UNEXPECTED);
    if (isAnswer && !(size == message.FixedSize() || message.PayloadSize() != 0 || message.Kind() != MessageKind::None))
        return TRACE_FAILED_CHECK(dwSize == cbFixed || pPayload || dwType, E_INVALIDARG);

    // Wire order: the receiver finds the payload directly behind the fixed part. Both entries
    // point into memory of the message or its caller, and nothing is copied here.
    SConnectionPiece pieces[2] = {{message.Fixed(), message.FixedSize()}, {message.Payload(), message.PayloadSize()}};
    // An empty payload is left out altogether, so the connection is not handed a null piece of
    // length 0.
    const DWORD count = message.PayloadSize() ? 2 : 1;
    HRESULT hr = connection->Send(pieces, count);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

// ---- receiving ----

bool PeekReceiveRef(const BYTE* data, SIZE_T length, DWORD* receiveRef) noexcept
{
    // Length and size field are tested but not the kind, so a reference can be read from a block
    // that the decoders refuse. On false, *receiveRef is left unchanged.
    if (!data || !receiveRef || length < kMessageHeaderSize || length > kMaxMessageSize ||
        MessageSizeOf(LoadLE32(data)) != length)
        return false;
    *receiveRef = LoadLE32(data + 4);
    return true;
}

HRESULT DecodeRequest(const BYTE* data, SIZE_T length, SDecodedRequest* out) noexcept
{
    if (!out)
        return E_POINTER;
    MessageKind kind{};
    DWORD fixed = 0;
    HRESULT hr = CheckMessageFrame(data, length, false, &kind, &fixed);
    if (FAILED(hr))
        return hr;
    // Filled in a local and copied out only at the end, so a refused block leaves *out as it was,
    // and a reused struct keeps nothing from an earlier message.
    SDecodedRequest r;
    r.kind = kind;
    r.size = static_cast<DWORD>(length);
    r.receiveRef = LoadLE32(data + 4);
    switch (kind) {
    case MessageKind::CreateRemoteObject:
    case MessageKind::QueryRemoteInterface:
        // Both kinds carry one GUID at the same place: a class id for create, an interface id for
        // query.
        r.guid = LoadGuid(data + 8);
        break;
    case MessageKind::ConnectRemoteObject:
        r.objectRef = LoadLE32(data + 8);
        break;
    case MessageKind::CloseRemoteObject:
        break;
    case MessageKind::CallObject:
        r.guid = LoadGuid(data + 8);
        r.method = LoadLE16(data + 24);
        r.threadId = LoadLE32(data + 28);
        r.rpcFlags = LoadLE32(data + 32);
        // A view into data, valid only while the caller keeps that buffer. With 45 bytes and a
        // fixed part of 40 it covers the last 5. The reserved bytes before it are not examined, so
        // other values there are accepted.
        r.payload = std::span<const BYTE>(data + fixed, length - fixed);
        break;
    case MessageKind::MarshalRemoteObject:
        r.objectRef = LoadLE32(data + 8);
        r.guid = LoadGuid(data + 12);
        break;
    case MessageKind::MarshalRemoteObjectCLSID:
        r.guid = LoadGuid(data + 8);
        r.iid = LoadGuid(data + 24);
        break;
    // Not reached, because the table gives kind 0 a size of 0 and the frame check has already
    // refused it.
    case MessageKind::None:
        return RPC_E_INVALID_DATA;
    }
    *out = r;
    return S_OK;
}

HRESULT DecodeAnswer(const BYTE* data, SIZE_T length, SDecodedAnswer* out) noexcept
{
    if (!out)
        return E_POINTER;
    MessageKind kind{};
    DWORD fixed = 0;
    HRESULT hr = CheckMessageFrame(data, length, true, &kind, &fixed);
    if (FAILED(hr))
        return hr;
    SDecodedAnswer a;
    a.kind = kind;
    a.size = static_cast<DWORD>(length);
    a.receiveRef = LoadLE32(data + 4);
    // Every answer kind that passes the frame check has its result at offset 8, so this needs no
    // test of the kind.
    a.result = static_cast<HRESULT>(LoadLE32(data + 8));
    // Offset 12 means different things by kind: an object reference in a create answer, flags in a
    // call answer. Connect and query answers end at 12, so reading it for them would run past the
    // block.
    if (kind == MessageKind::CreateRemoteObject)
        a.objectRef = LoadLE32(data + 12);
    if (kind == MessageKind::CallObject)
        a.rpcFlags = LoadLE32(data + 12);
    // As with requests, this is a view into the receive buffer; it is empty when the answer is no
    // longer than its fixed part.
    if (AnswerHasPayload(kind))
        a.payload = std::span<const BYTE>(data + fixed, length - fixed);
    *out = a;
    return S_OK;
}

}  // namespace qvdc
