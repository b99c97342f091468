#pragma once
// The messages the transport exchanges over a connection of the socket protocol component.
//
// Every message starts with two little-endian words: word 0 holds the kind in bits 28-31 and
// the whole message's size in bits 0-27; word 1 is the requester's receive-object reference,
// which an answer copies back. The fixed part of each kind follows; calls (kind 5) and the
// marshal answers (kinds 6 and 7) carry a payload after it.
//
// Outgoing messages are built by the Build* functions in zero-filled global-memory blocks
// and handed to SendTransportMessage, which checks them and sends them as one or two pieces.
// Incoming messages go through DecodeRequest / DecodeAnswer, which check the length, the
// size field and the kind before any field is read; nothing else in the transport reads a
// received block.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"
#include "platform/com/globalmem.h"
#include "transport/protocol/mhpinterfaces.h"

namespace qvdc {

enum class MessageKind : std::uint32_t {
    None = 0,
    CreateRemoteObject = 1,        // SCreateRemoteObject
    ConnectRemoteObject = 2,       // SConnectRemoteObject
    QueryRemoteInterface = 3,      // SQueryRemoteInterface
    CloseRemoteObject = 4,         // SCloseRemoteObject
    CallObject = 5,                // SCallObject
    MarshalRemoteObject = 6,       // SMarshalRemoteObject
    MarshalRemoteObjectCLSID = 7,  // SMarshalRemoteObjectCLSID
};

inline constexpr DWORD kMaxMessageSize = 0x0FFFFFFF;
inline constexpr DWORD kMessageHeaderSize = 8;
inline constexpr DWORD kCallRequestFixedSize = 40;
inline constexpr DWORD kCallAnswerFixedSize = 16;
inline constexpr DWORD kMarshalAnswerFixedSize = 12;

// The fixed part of a request or answer of `kind`; 0 when there is no such message.
DWORD RequestFixedSize(MessageKind kind) noexcept;
DWORD AnswerFixedSize(MessageKind kind) noexcept;

constexpr DWORD MakeMessageWord0(MessageKind kind, DWORD size) noexcept
{
    return (static_cast<DWORD>(kind) << 28) | (size & kMaxMessageSize);
}
constexpr MessageKind MessageKindOf(DWORD word0) noexcept { return static_cast<MessageKind>(word0 >> 28); }
constexpr DWORD MessageSizeOf(DWORD word0) noexcept { return word0 & kMaxMessageSize; }

// Little-endian access to bytes the caller has already bounds-checked.
DWORD LoadLE32(const BYTE* p) noexcept;
WORD LoadLE16(const BYTE* p) noexcept;
GUID LoadGuid(const BYTE* p) noexcept;
void StoreLE32(BYTE* p, DWORD value) noexcept;
void StoreLE16(BYTE* p, WORD value) noexcept;
void StoreGuid(BYTE* p, const GUID& value) noexcept;

// An outgoing message: its fixed part in an owned zero-filled global-memory block, and an
// optional payload the message only points at (its owner frees it after the send).
class CTransportMessage {
public:
    CTransportMessage() = default;
    ~CTransportMessage();
    CTransportMessage(CTransportMessage&& other) noexcept;
    CTransportMessage& operator=(CTransportMessage&& other) noexcept;
    CTransportMessage(const CTransportMessage&) = delete;
    CTransportMessage& operator=(const CTransportMessage&) = delete;

    // A fixed part of `fixedSize` bytes whose size field counts `payloadSize` more bytes.
    // E_INVALIDARG when the total exceeds kMaxMessageSize or the fixed part is shorter than
    // the header; E_OUTOFMEMORY.
    HRESULT Allocate(MessageKind kind, DWORD fixedSize, DWORD receiveRef, const void* payload, DWORD payloadSize);

    bool IsEmpty() const noexcept { return m_fixed == nullptr; }
    BYTE* Fixed() noexcept { return static_cast<BYTE*>(m_fixed); }
    const BYTE* Fixed() const noexcept { return static_cast<const BYTE*>(m_fixed); }
    DWORD FixedSize() const noexcept { return m_fixedSize; }
    const void* Payload() const noexcept { return m_payload; }
    DWORD PayloadSize() const noexcept { return m_payloadSize; }
    DWORD Word0() const noexcept;
    DWORD ReceiveRef() const noexcept;
    MessageKind Kind() const noexcept { return MessageKindOf(Word0()); }

    // Frees the fixed part and forgets the payload.
    void Reset() noexcept;

private:
    HGLOBAL m_fixed = nullptr;
    DWORD m_fixedSize = 0;
    const void* m_payload = nullptr;
    DWORD m_payloadSize = 0;
};

// ---- requests ----
HRESULT BuildCreateRemoteObject(DWORD receiveRef, REFCLSID clsid, CTransportMessage* out);
HRESULT BuildConnectRemoteObject(DWORD receiveRef, DWORD objectRef, CTransportMessage* out);
HRESULT BuildQueryRemoteInterface(DWORD receiveRef, REFIID iid, CTransportMessage* out);
HRESULT BuildCloseRemoteObject(DWORD receiveRef, CTransportMessage* out);
// `ndr` (cbNdr bytes) stays the caller's and must outlive the send.
HRESULT BuildCallObject(DWORD receiveRef, REFIID iid, WORD method, DWORD threadId, DWORD rpcFlags, const void* ndr,
                        DWORD cbNdr, CTransportMessage* out);
HRESULT BuildMarshalRemoteObject(DWORD receiveRef, DWORD objectRef, REFIID iid, CTransportMessage* out);
HRESULT BuildMarshalRemoteObjectCLSID(DWORD receiveRef, REFCLSID clsid, REFIID iid, CTransportMessage* out);

// ---- answers: kind and receive reference copied from the request's word 0 and word 1 ----
HRESULT BuildCreateAnswer(DWORD receiveRef, HRESULT result, DWORD objectRef, CTransportMessage* out);
HRESULT BuildResultAnswer(MessageKind kind, DWORD receiveRef, HRESULT result, CTransportMessage* out);  // 2, 3
HRESULT BuildCallAnswer(DWORD receiveRef, HRESULT result, DWORD rpcFlags, const void* ndr, DWORD cbNdr,
                        CTransportMessage* out);
HRESULT BuildMarshalAnswer(MessageKind kind, DWORD receiveRef, HRESULT result, const void* data, DWORD cbData,
                           CTransportMessage* out);  // 6, 7

// Sends `message` on `connection` as one piece, or two when it has a payload. Refuses a
// missing connection, message or receive reference (E_POINTER), a size field that does not
// match the pieces (E_UNEXPECTED) and an answer of kind 0 without payload whose size
// differs from its fixed part (E_INVALIDARG). Refusals and send failures are traced.
HRESULT SendTransportMessage(IConnectionEx* connection, const CTransportMessage& message, bool isAnswer);

// ---- received messages ----

struct SDecodedRequest {
    MessageKind kind = MessageKind::None;
    DWORD size = 0;
    DWORD receiveRef = 0;
    GUID guid{};         // kinds 1 and 7: CLSID; kinds 3 and 5: IID; kind 6: IID
    GUID iid{};          // kind 7: IID
    DWORD objectRef = 0; // kinds 2 and 6
    WORD method = 0;     // kind 5
    DWORD threadId = 0;  // kind 5
    DWORD rpcFlags = 0;  // kind 5
    std::span<const BYTE> payload;  // kind 5: the NDR request data
};

struct SDecodedAnswer {
    MessageKind kind = MessageKind::None;
    DWORD size = 0;
    DWORD receiveRef = 0;
    HRESULT result = S_OK;
    DWORD objectRef = 0;  // kind 1
    DWORD rpcFlags = 0;   // kind 5
    std::span<const BYTE> payload;  // kind 5: NDR reply data; kinds 6, 7: marshal data
};

// The receive reference of a message of at least kMessageHeaderSize bytes whose size field
// matches `length`; false otherwise. Enough to route an answer; the receiver decodes it.
bool PeekReceiveRef(const BYTE* data, SIZE_T length, DWORD* receiveRef) noexcept;

// Validate, then read. RPC_E_INVALID_DATA for a message shorter than its header or its
// kind's fixed part, a size field other than `length`, a length over kMaxMessageSize, a
// kind without such a message, or a fixed-size kind with trailing bytes. `out` is left
// untouched on failure. The spans point into `data`.
HRESULT DecodeRequest(const BYTE* data, SIZE_T length, SDecodedRequest* out) noexcept;
HRESULT DecodeAnswer(const BYTE* data, SIZE_T length, SDecodedAnswer* out) noexcept;

}  // namespace qvdc
