/*
 * Checks the qvdc message code from builder to wire bytes to decoder. Builders fill a
 * CTransportMessage, SendTransportMessage hands it to a recording connection, and the joined bytes
 * are compared with literal values or fed to DecodeRequest or DecodeAnswer. Other tests go round
 * part of that path: some overwrite the size field between build and send, others hand hand-made
 * blocks straight to the decoders. Together they pin the wire layout, the error code of each
 * refusal tested, and the rule that a refused message neither reaches the connection nor changes
 * the caller's output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "transport/qvdc/transportmessages.h"

namespace qvdc_message_tests {

using namespace qvdc;

// No byte value repeats within either GUID, so a swapped or shifted byte shows up in a comparison.
constexpr GUID kClsid = MakeGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
constexpr GUID kIid = MakeGuid("{A0A1A2A3-B0B1-C0C1-D0D1-E0E1E2E3E4E5}");

// Records every send as the bytes the peer would receive.
class CRecordingConnection : public IConnectionEx {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the object lives on the test's stack: Release must not
    // delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetReceiver(IConnectionExReceiver*) override { return S_OK; }
    STDMETHODIMP Send(const SConnectionPiece* pieces, DWORD count) override
    {
        // The piece count is kept apart from the bytes, because joining the pieces below hides
        // where one ended and the next began.
        pieceCounts.push_back(count);
        std::vector<BYTE> bytes;
        for (DWORD i = 0; i < count; ++i) {
            const auto* p = static_cast<const BYTE*>(pieces[i].pData);
            bytes.insert(bytes.end(), p, p + pieces[i].cbData);
        }
        // Recorded before sendResult is returned, so a send that is made to fail still appears in
        // sent.
        sent.push_back(bytes);
        return sendResult;
    }
    STDMETHODIMP Close() override { return S_OK; }

    std::vector<std::vector<BYTE>> sent;
    std::vector<DWORD> pieceCounts;
    HRESULT sendResult = S_OK;
};

std::vector<BYTE> SendBytes(const CTransportMessage& m, bool answer)
{
    CRecordingConnection c;
    EXPECT_EQ(S_OK, SendTransportMessage(&c, m, answer));
    // When the send was refused nothing was recorded, and front() on an empty vector would be
    // undefined; the empty result makes the caller's own checks fail instead.
    return c.sent.empty() ? std::vector<BYTE>{} : c.sent.front();
}

TEST(TransportMessageLayout, GoldenWordsAndPieces)
{
    CTransportMessage create;
    ASSERT_EQ(S_OK, BuildCreateRemoteObject(7, kClsid, &create));
    EXPECT_EQ(0x10000018u, create.Word0());
    std::vector<BYTE> bytes = SendBytes(create, false);
    // Word 0 is kind 1 in the top four bits and size 24 (0x18) below, stored low byte first. The
    // GUID's first three fields are little-endian too, so 00112233 becomes 33 22 11 00, while its
    // last eight bytes keep their written order.
    const std::vector<BYTE> expected = {0x18, 0, 0, 0x10, 7,    0,    0,    0,    0x33, 0x22, 0x11, 0x00,
                                        0x55, 0x44,0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(expected, bytes);

    // A call with an empty buffer goes out as one 40-byte piece.
    CRecordingConnection c;
    CTransportMessage call;
    ASSERT_EQ(S_OK, BuildCallObject(9, kIid, 4, 0x1234, 0x10, nullptr, 0, &call));
    ASSERT_EQ(S_OK, SendTransportMessage(&c, call, false));
    ASSERT_EQ(1u, c.sent.size());
    EXPECT_EQ(1u, c.pieceCounts[0]);
    EXPECT_EQ(40u, c.sent[0].size());
    EXPECT_EQ(0x50000028u, LoadLE32(c.sent[0].data()));

    // A kind-5 answer with 100 reply bytes: two pieces, word 0 = 0x50000074.
    std::vector<BYTE> reply(100, 0x5A);
    CTransportMessage answer;
    ASSERT_EQ(S_OK, BuildCallAnswer(9, E_FAIL, 0x20, reply.data(), 100, &answer));
    EXPECT_EQ(0x50000074u, answer.Word0());
    ASSERT_EQ(S_OK, SendTransportMessage(&c, answer, true));
    // Index 1 because c also recorded the call above. The size is 16 fixed bytes plus 100 of
    // payload, 116 or 0x74.
    EXPECT_EQ(2u, c.pieceCounts[1]);
    EXPECT_EQ(116u, c.sent[1].size());
}

TEST(TransportMessageLayout, EveryKindRoundTripsThroughTheDecoder)
{
    // One message and one decoded request serve all the kinds: each build releases the previous
    // fixed part, and each successful decode replaces the whole struct.
    CTransportMessage m;
    SDecodedRequest r;

    ASSERT_EQ(S_OK, BuildConnectRemoteObject(3, 0xCAFE, &m));
    auto b = SendBytes(m, false);
    ASSERT_EQ(S_OK, DecodeRequest(b.data(), b.size(), &r));
    EXPECT_EQ(MessageKind::ConnectRemoteObject, r.kind);
    EXPECT_EQ(3u, r.receiveRef);
    EXPECT_EQ(0xCAFEu, r.objectRef);

    ASSERT_EQ(S_OK, BuildQueryRemoteInterface(4, kIid, &m));
    b = SendBytes(m, false);
    ASSERT_EQ(S_OK, DecodeRequest(b.data(), b.size(), &r));
    EXPECT_EQ(kIid, r.guid);

    ASSERT_EQ(S_OK, BuildCloseRemoteObject(5, &m));
    b = SendBytes(m, false);
    EXPECT_EQ(8u, b.size());
    ASSERT_EQ(S_OK, DecodeRequest(b.data(), b.size(), &r));
    EXPECT_EQ(MessageKind::CloseRemoteObject, r.kind);

    const BYTE ndr[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(S_OK, BuildCallObject(6, kIid, 0x1FF, 0xABCD, 0x80000010u, ndr, 5, &m));
    b = SendBytes(m, false);
    ASSERT_EQ(45u, b.size());
    // Bytes 26 and 27 follow the 16-bit method, and 36 to 39 follow the flags. No builder line
    // writes them; they are zero because the fixed part is allocated zeroed.
    EXPECT_EQ(0, b[26] | b[27] | b[36] | b[37] | b[38] | b[39]);  // reserved fields stay zero
    ASSERT_EQ(S_OK, DecodeRequest(b.data(), b.size(), &r));
    // 0x1FF needs both bytes of the method field, so a decoder that dropped the high byte would
    // return 0xFF.
    EXPECT_EQ(0x1FF, r.method);
    EXPECT_EQ(0xABCDu, r.threadId);
    EXPECT_EQ(0x80000010u, r.rpcFlags);
    // r.payload is a view into b, so it has to be compared before b is assigned the next message.
    EXPECT_EQ(std::vector<BYTE>(ndr, ndr + 5), std::vector<BYTE>(r.payload.begin(), r.payload.end()));

    ASSERT_EQ(S_OK, BuildMarshalRemoteObject(7, 99, kIid, &m));
    b = SendBytes(m, false);
    ASSERT_EQ(S_OK, DecodeRequest(b.data(), b.size(), &r));
    EXPECT_EQ(99u, r.objectRef);
    EXPECT_EQ(kIid, r.guid);

    ASSERT_EQ(S_OK, BuildMarshalRemoteObjectCLSID(8, kClsid, kIid, &m));
    b = SendBytes(m, false);
    ASSERT_EQ(40u, b.size());
    ASSERT_EQ(S_OK, DecodeRequest(b.data(), b.size(), &r));
    EXPECT_EQ(kClsid, r.guid);
    EXPECT_EQ(kIid, r.iid);

    SDecodedAnswer a;
    ASSERT_EQ(S_OK, BuildCreateAnswer(11, E_NOINTERFACE, 0x42, &m));
    b = SendBytes(m, true);
    ASSERT_EQ(S_OK, DecodeAnswer(b.data(), b.size(), &a));
    EXPECT_EQ(E_NOINTERFACE, a.result);
    // The object reference travels even beside a failed result; the decoder does not tie one to
    // the other.
    EXPECT_EQ(0x42u, a.objectRef);
    EXPECT_EQ(11u, a.receiveRef);

    ASSERT_EQ(S_OK, BuildResultAnswer(MessageKind::QueryRemoteInterface, 12, S_FALSE, &m));
    b = SendBytes(m, true);
    ASSERT_EQ(S_OK, DecodeAnswer(b.data(), b.size(), &a));
    EXPECT_EQ(MessageKind::QueryRemoteInterface, a.kind);
    EXPECT_EQ(S_FALSE, a.result);

    const BYTE packet[] = {'M', 'E', 'O', 'W'};
    ASSERT_EQ(S_OK, BuildMarshalAnswer(MessageKind::MarshalRemoteObjectCLSID, 13, S_OK, packet, 4, &m));
    b = SendBytes(m, true);
    ASSERT_EQ(S_OK, DecodeAnswer(b.data(), b.size(), &a));
    EXPECT_EQ(4u, a.payload.size());
    EXPECT_EQ('M', a.payload[0]);

    // The answer builders only take kinds that have that answer.
    EXPECT_EQ(E_INVALIDARG, BuildResultAnswer(MessageKind::CallObject, 1, S_OK, &m));
    EXPECT_EQ(E_INVALIDARG, BuildMarshalAnswer(MessageKind::CreateRemoteObject, 1, S_OK, packet, 4, &m));
}

TEST(TransportMessageSend, RefusalsSendNothing)
{
    CRecordingConnection c;
    CTransportMessage m;
    EXPECT_EQ(E_POINTER, SendTransportMessage(&c, m, false));  // no message
    ASSERT_EQ(S_OK, BuildCloseRemoteObject(1, &m));
    EXPECT_EQ(E_POINTER, SendTransportMessage(nullptr, m, false));
    // The builder accepts reference 0, and it is the send that refuses it.
    ASSERT_EQ(S_OK, BuildCloseRemoteObject(0, &m));  // no receive reference
    EXPECT_EQ(E_POINTER, SendTransportMessage(&c, m, false));

    // A size field that disagrees with the pieces.
    ASSERT_EQ(S_OK, BuildQueryRemoteInterface(1, kIid, &m));
    // The real size is 24 with no payload, so a field of 30 fails the check for messages of one
    // piece.
    StoreLE32(m.Fixed(), MakeMessageWord0(MessageKind::QueryRemoteInterface, 30));
    EXPECT_EQ(E_UNEXPECTED, SendTransportMessage(&c, m, false));
    const BYTE ndr[8] = {};
    ASSERT_EQ(S_OK, BuildCallObject(1, kIid, 3, 0, 0, ndr, 8, &m));
    // Here the pieces add up to 40 + 8 = 48 while the field says 44, which fails the check on the
    // sum.
    StoreLE32(m.Fixed(), MakeMessageWord0(MessageKind::CallObject, 44));
    EXPECT_EQ(E_UNEXPECTED, SendTransportMessage(&c, m, false));
    // Has to stand before the failing send below, which does reach the connection and is recorded.
    EXPECT_TRUE(c.sent.empty());

    // The connection's failure comes back as it is.
    c.sendResult = HRESULT_FROM_WIN32(10061);
    ASSERT_EQ(S_OK, BuildCloseRemoteObject(1, &m));
    EXPECT_EQ(HRESULT_FROM_WIN32(10061), SendTransportMessage(&c, m, false));
}

TEST(TransportMessageSend, PayloadOverTheSizeLimitIsRefusedByTheBuilder)
{
    CTransportMessage m;
    static const BYTE dummy = 0;
    // The fixed part takes 40 bytes, so this payload makes the total one byte too large. The size
    // is checked before the payload is touched, which is why a single byte can stand in for it.
    EXPECT_EQ(E_INVALIDARG, BuildCallObject(1, kIid, 3, 0, 0, &dummy, kMaxMessageSize - 39, &m));
    EXPECT_TRUE(m.IsEmpty());
    // Added to the 16 fixed bytes in 32 bits, this length would wrap round to 15 and look small.
    EXPECT_EQ(E_INVALIDARG, BuildCallAnswer(1, S_OK, 0, &dummy, 0xFFFFFFFFu, &m));
    EXPECT_EQ(E_POINTER, BuildCallObject(1, kIid, 3, 0, 0, nullptr, 4, &m));
    // The largest payload that fits. The message must not be sent, since it claims far more bytes
    // than dummy has.
    EXPECT_EQ(S_OK, BuildCallObject(1, kIid, 3, 0, 0, &dummy, kMaxMessageSize - 40, &m));
    EXPECT_EQ(kMaxMessageSize, MessageSizeOf(m.Word0()));
}

// name labels a failure through SCOPED_TRACE, and answer picks which decoder gets the bytes.
struct SMalformedCase {
    const char* name;
    std::vector<BYTE> bytes;
    bool answer;
};

// size is what the header claims and total is the block's true length, so the two can be made to
// disagree. The length tests keep the stores inside blocks too short for a full header.
std::vector<BYTE> Header(DWORD kind, DWORD size, DWORD ref, DWORD total)
{
    std::vector<BYTE> b(total, 0);
    if (total >= 4)
        StoreLE32(b.data(), (kind << 28) | size);
    if (total >= 8)
        StoreLE32(b.data() + 4, ref);
    return b;
}

TEST(TransportMessageDecode, MalformedBlocksAreRejectedBeforeAnyField)
{
    const SMalformedCase cases[] = {
        {"empty", {}, false},
        {"shorter than the header", Header(4, 4, 0, 4), false},
        {"size field larger than the block", Header(1, 24, 1, 16), false},
        {"size field smaller than the block", Header(4, 8, 1, 12), false},
        {"create request short of its GUID", Header(1, 20, 1, 20), false},
        {"fixed-size request with trailing bytes", Header(2, 16, 1, 16), false},
        {"call request short of its fixed part", Header(5, 39, 1, 39), false},
        {"kind 0 request", Header(0, 8, 1, 8), false},
        {"kind 8 request", Header(8, 40, 1, 40), false},
        {"kind 15 request", Header(15, 64, 1, 64), false},
        {"call answer under 16 bytes", Header(5, 12, 1, 12), true},
        {"close has no answer", Header(4, 8, 1, 8), true},
        {"create answer short of its reference", Header(1, 12, 1, 12), true},
        {"marshal answer short of its result", Header(6, 8, 1, 8), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SDecodedRequest r;
        // A marker no case carries as its reference: if it is still there afterwards, the refused
        // decode did not write to its output.
        r.receiveRef = 0xDEAD;
        SDecodedAnswer a;
        a.receiveRef = 0xDEAD;
        if (c.answer)
            EXPECT_EQ(RPC_E_INVALID_DATA, DecodeAnswer(c.bytes.data(), c.bytes.size(), &a));
        else
            EXPECT_EQ(RPC_E_INVALID_DATA, DecodeRequest(c.bytes.data(), c.bytes.size(), &r));
        EXPECT_EQ(0xDEADu, r.receiveRef);
        EXPECT_EQ(0xDEADu, a.receiveRef);
    }
    // Over the limit: the block's length alone refuses it, whatever the size field says.
    const BYTE small[8] = {0x08, 0, 0, 0x40, 1, 0, 0, 0};
    SDecodedRequest r;
    // The length passed is far beyond the eight real bytes, so this also relies on the decoder
    // refusing before it reads any of them.
    EXPECT_EQ(RPC_E_INVALID_DATA, DecodeRequest(small, SIZE_T(kMaxMessageSize) + 1, &r));
    DWORD ref = 0;
    EXPECT_FALSE(PeekReceiveRef(small, SIZE_T(kMaxMessageSize) + 1, &ref));
    EXPECT_TRUE(PeekReceiveRef(small, 8, &ref));
    EXPECT_EQ(1u, ref);
    // One byte short of the two header words, so no reference is given.
    EXPECT_FALSE(PeekReceiveRef(small, 7, &ref));
}

TEST(TransportMessageDecode, AnswersWithAnyReceiveReferenceDecode)
{
    // Matching the reference to a waiting request is the receiver's business; the decoder
    // takes unknown and repeated references alike.
    CTransportMessage m;
    // A null payload is accepted here because its length is 0.
    ASSERT_EQ(S_OK, BuildCallAnswer(0xFFFFFFFFu, S_OK, 0, nullptr, 0, &m));
    auto b = SendBytes(m, true);
    SDecodedAnswer a;
    ASSERT_EQ(S_OK, DecodeAnswer(b.data(), b.size(), &a));
    EXPECT_EQ(0xFFFFFFFFu, a.receiveRef);
    EXPECT_TRUE(a.payload.empty());
    // The same bytes decode a second time, as the decoder keeps no record of references it has
    // seen.
    ASSERT_EQ(S_OK, DecodeAnswer(b.data(), b.size(), &a));
}

}  // namespace qvdc_message_tests
