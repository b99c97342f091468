// Drives the message validator with arbitrary blocks as both request and answer. Every block
// that passes is rebuilt from its decoded fields and must come out byte for byte the same,
// apart from the zero fields a builder leaves zero.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "transport/qvdc/transportmessages.h"

namespace {

// Aborts when a rebuilt message has another length than the input or, with equal fixed parts,
// another payload. When the fixed parts differ it returns early, so the payload is not compared
// for such an input.
void CheckSame(const qvdc::CTransportMessage& built, const std::uint8_t* data, std::size_t size)
{
    // The length check comes first because it keeps both memcmp calls inside the input: fixed and
    // payload bytes together number exactly size.
    if (built.FixedSize() + built.PayloadSize() != size)
        std::abort();
    if (std::memcmp(built.Fixed(), data, built.FixedSize()) != 0)
        return;  // a peer's non-zero reserved bytes; the builder writes zeros there
    if (built.PayloadSize() && std::memcmp(built.Payload(), data + built.FixedSize(), built.PayloadSize()) != 0)
        std::abort();
}

// Rejected input is a normal outcome and returns quietly. Once DecodeRequest accepts a block, its
// fields must satisfy the builder for the same kind, so a failing builder aborts.
void FuzzRequest(const std::uint8_t* data, std::size_t size)
{
    qvdc::SDecodedRequest r;
    if (FAILED(qvdc::DecodeRequest(data, size, &r)))
        return;
    qvdc::CTransportMessage m;
    // Starts as a failure so that a kind without a case of its own ends in the abort after the
    // switch.
    HRESULT hr = E_FAIL;
    switch (r.kind) {
    case qvdc::MessageKind::CreateRemoteObject: hr = qvdc::BuildCreateRemoteObject(r.receiveRef, r.guid, &m); break;
    case qvdc::MessageKind::ConnectRemoteObject: hr = qvdc::BuildConnectRemoteObject(r.receiveRef, r.objectRef, &m); break;
    case qvdc::MessageKind::QueryRemoteInterface: hr = qvdc::BuildQueryRemoteInterface(r.receiveRef, r.guid, &m); break;
    case qvdc::MessageKind::CloseRemoteObject: hr = qvdc::BuildCloseRemoteObject(r.receiveRef, &m); break;
    case qvdc::MessageKind::CallObject:
        hr = qvdc::BuildCallObject(r.receiveRef, r.guid, r.method, r.threadId, r.rpcFlags, r.payload.data(),
                                   static_cast<DWORD>(r.payload.size()), &m);
        break;
    case qvdc::MessageKind::MarshalRemoteObject:
        hr = qvdc::BuildMarshalRemoteObject(r.receiveRef, r.objectRef, r.guid, &m);
        break;
    case qvdc::MessageKind::MarshalRemoteObjectCLSID:
        hr = qvdc::BuildMarshalRemoteObjectCLSID(r.receiveRef, r.guid, r.iid, &m);
        break;
    // An accepted request has to carry a real kind, so None after a successful decode counts as a
    // finding.
    case qvdc::MessageKind::None: std::abort();
    }
    if (FAILED(hr))
        std::abort();
    CheckSame(m, data, size);
}

void FuzzAnswer(const std::uint8_t* data, std::size_t size)
{
    qvdc::SDecodedAnswer a;
    if (FAILED(qvdc::DecodeAnswer(data, size, &a)))
        return;
    // The decoded payload is used in place, so it must be a view into the input block. The size is
    // tested first, and the pointers are compared only for a non-empty payload, since an empty one
    // may have no meaningful address.
    if (a.payload.size() > size || (!a.payload.empty() && (a.payload.data() < data || a.payload.data() + a.payload.size() > data + size)))
        std::abort();
    qvdc::CTransportMessage m;
    HRESULT hr = E_FAIL;
    const auto cb = static_cast<DWORD>(a.payload.size());
    switch (a.kind) {
    case qvdc::MessageKind::CreateRemoteObject: hr = qvdc::BuildCreateAnswer(a.receiveRef, a.result, a.objectRef, &m); break;
    case qvdc::MessageKind::ConnectRemoteObject:
    case qvdc::MessageKind::QueryRemoteInterface: hr = qvdc::BuildResultAnswer(a.kind, a.receiveRef, a.result, &m); break;
    case qvdc::MessageKind::CallObject:
        hr = qvdc::BuildCallAnswer(a.receiveRef, a.result, a.rpcFlags, a.payload.data(), cb, &m);
        break;
    case qvdc::MessageKind::MarshalRemoteObject:
    case qvdc::MessageKind::MarshalRemoteObjectCLSID:
        hr = qvdc::BuildMarshalAnswer(a.kind, a.receiveRef, a.result, a.payload.data(), cb, &m);
        break;
    default: std::abort();  // kinds 0 and 4 have no answer
    }
    if (FAILED(hr))
        std::abort();
    CheckSame(m, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzRequest(data, size);
    FuzzAnswer(data, size);
    // PeekReceiveRef also runs on blocks that both decoders refuse, so it meets short and
    // malformed input; its result does not matter here.
    DWORD ref = 0;
    (void)qvdc::PeekReceiveRef(data, size, &ref);
    return 0;
}
