/*
 * Chooses between standard and custom object references and frames the custom ones. On the way
 * out, CustomMarshalerOf decides which kind an object gets, and both the size query and the write
 * go by its answer. On the way in, unmarshalling and releasing take the same path: nesting check,
 * header, body by its flags, then, for a custom record, the class it names works on the stream.
 * ReadCustomBody notes where the data lies so that SkipPast can put the stream behind the record
 * whatever that class did.
 */
#include "platform/com/marshal.h"

#include <vector>

#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/objrefio.h"
#include "platform/com/streams.h"

namespace marshal_detail {

namespace {

// A custom unmarshaller may unmarshal records nested in its data; a crafted stream must
// not nest them until the stack runs out.
constexpr int kMaxNesting = 32;
// Counts CoUnmarshalInterface and CoReleaseMarshalData calls together, since a class may call
// either from within a record's data. It is per thread because the limit protects one thread's
// stack.
thread_local int t_nesting = 0;

class NestingGuard {
public:
    // Counts before TooDeep is asked, so 32 nested calls pass and the 33rd is refused; the
    // destructor takes the refused call off again.
    NestingGuard() { ++t_nesting; }
    ~NestingGuard() { --t_nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool TooDeep() const { return t_nesting > kMaxNesting; }
};

// The object's own marshaller when it has one that is not the standard one, else null.
HRESULT CustomMarshalerOf(IUnknown* itf, REFIID riid, DWORD ctx, void* pvCtx, DWORD flags, ComPtr<IMarshal>& marshaler,
                          CLSID& clsid)
{
    marshaler = nullptr;
    ComPtr<IMarshal> m;
    // A missing IMarshal is no error: S_OK with marshaler still null tells the caller to use a
    // standard record.
    if (FAILED(itf->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&m))) || !m)
        return S_OK;
    const HRESULT hr = m->GetUnmarshalClass(riid, itf, ctx, pvCtx, flags, &clsid);
    // An object that has IMarshal but fails to name its class fails the whole call; it does not
    // fall back to a standard record.
    if (FAILED(hr))
        return hr;
    if (clsid != CLSID_StdMarshal)
        marshaler = std::move(m);
    return S_OK;
}

// --- custom records -------------------------------------------------------------------

struct CustomRef {
    CLSID clsid{};
    ULONGLONG dataStart = 0;
    ULONGLONG dataSize = 0;   // size + cbExtension
};

HRESULT ReadCustomBody(IStream* stm, CustomRef& ref)
{
    BYTE body[kCustomObjRefHeaderSize - kObjRefHeaderSize];
    HRESULT hr = ReadExact(stm, body, sizeof body);
    if (FAILED(hr))
        return hr;
    ref.clsid = GetGuid(body);
    const ULONGLONG extension = GetU32(body + 16);
    const ULONGLONG size = GetU32(body + 20);
    // Added in 64 bits: 0xFFFFFFFF and 2 give 0x100000001 and fail the limit, where a 32-bit sum
    // would wrap to 1 and pass.
    ref.dataSize = size + extension;
    if (ref.dataSize > kMaxCustomObjRefData)
        return RPC_E_INVALID_OBJREF;
    ULARGE_INTEGER pos{};
    LARGE_INTEGER zero{};
    hr = stm->Seek(zero, STREAM_SEEK_CUR, &pos);
    if (FAILED(hr))
        return hr;
    ref.dataStart = pos.QuadPart;
    // The data must be there: a record cut short fails here, before any class is made.
    ULARGE_INTEGER end{};
    hr = stm->Seek(zero, STREAM_SEEK_END, &end);
    if (FAILED(hr))
        return hr;
    LARGE_INTEGER back{};
    back.QuadPart = LONGLONG(ref.dataStart);
    hr = stm->Seek(back, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        return hr;
    // With the data at 48 and the end at 100, 52 bytes are there: a dataSize of 52 passes, 53 is a
    // read fault.
    return end.QuadPart - ref.dataStart < ref.dataSize ? STG_E_READFAULT : S_OK;
}

// Seeks to an absolute position, so it does not matter whether the class read too little, too much
// or nothing. The seek's own result is dropped and the caller's HRESULT stands.
void SkipPast(IStream* stm, const CustomRef& ref)
{
    LARGE_INTEGER to{};
    to.QuadPart = LONGLONG(ref.dataStart + ref.dataSize);
    stm->Seek(to, STREAM_SEEK_SET, nullptr);
}

HRESULT CreateUnmarshaler(const CustomRef& ref, ComPtr<IMarshal>& m)
{
    return CoCreateInstance(ref.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMarshal, reinterpret_cast<void**>(&m));
}

}   // namespace

}   // namespace marshal_detail

HRESULT CoGetMarshalSizeMax(ULONG* pulSize, REFIID riid, IUnknown* punk, DWORD ctx, void* pvCtx, DWORD flags)
{
    using namespace marshal_detail;
    if (!pulSize || !punk)
        return E_INVALIDARG;
    *pulSize = 0;
    ComPtr<IUnknown> itf;
    HRESULT hr = punk->QueryInterface(riid, reinterpret_cast<void**>(&itf));
    if (FAILED(hr))
        return hr;
    ComPtr<IMarshal> custom;
    CLSID clsid{};
    hr = CustomMarshalerOf(itf, riid, ctx, pvCtx, flags, custom, clsid);
    if (FAILED(hr))
        return hr;
    if (!custom) {
        *pulSize = kStdRecordSize;
        return S_OK;
    }
    DWORD size = 0;
    hr = custom->GetMarshalSizeMax(riid, itf, ctx, pvCtx, flags, &size);
    if (FAILED(hr))
        return hr;
    *pulSize = kCustomObjRefHeaderSize + size;
    return S_OK;
}

HRESULT CoMarshalInterface(IStream* pStm, REFIID riid, IUnknown* punk, DWORD ctx, void* pvCtx, DWORD flags)
{
    using namespace marshal_detail;
    if (!pStm || !punk)
        return E_INVALIDARG;
    ComPtr<IUnknown> itf;
    HRESULT hr = punk->QueryInterface(riid, reinterpret_cast<void**>(&itf));
    if (FAILED(hr))
        return hr;
    ComPtr<IMarshal> custom;
    CLSID clsid{};
    hr = CustomMarshalerOf(itf, riid, ctx, pvCtx, flags, custom, clsid);
    if (FAILED(hr))
        return hr;
    if (!custom) {
        ComPtr<IMarshal> std;
        hr = MakeStdMarshaler(itf, &std);
        return FAILED(hr) ? hr : std->MarshalInterface(pStm, riid, itf, ctx, pvCtx, flags);
    }

    // The custom data goes to a buffer first, so the record can carry its size.
    ComPtr<IStream> data;
    hr = CreateMemoryStream(&data);
    if (FAILED(hr))
        return hr;
    hr = custom->MarshalInterface(data, riid, itf, ctx, pvCtx, flags);
    if (FAILED(hr))
        return hr;
    std::vector<BYTE> bytes;
    hr = ReadAllFromStream(data, bytes);
    // The same limit as in ReadCustomBody, so no record goes out that the reading side would
    // refuse for its size.
    if (SUCCEEDED(hr) && bytes.size() > kMaxCustomObjRefData)
        hr = STG_E_MEDIUMFULL;
    if (SUCCEEDED(hr)) {
        BYTE head[kCustomObjRefHeaderSize]{};
        std::memcpy(head, kObjRefSignature, 4);
        PutU32(head + 4, OBJREF_CUSTOM);
        PutGuid(head + 8, riid);
        PutGuid(head + 24, clsid);
        PutU32(head + 40, 0);
        PutU32(head + 44, DWORD(bytes.size()));
        hr = WriteExact(pStm, head, sizeof head);
        if (SUCCEEDED(hr))
            hr = WriteExact(pStm, bytes.data(), ULONG(bytes.size()));
    }
    if (FAILED(hr)) {
        // Give back what the marshaller made for the data that never went out.
        LARGE_INTEGER zero{};
        // ReadAllFromStream left the buffer at its end, and ReleaseMarshalData has to start at the
        // first byte of the data. Header bytes already written to pStm stay there.
        if (SUCCEEDED(data->Seek(zero, STREAM_SEEK_SET, nullptr)))
            custom->ReleaseMarshalData(data);
    }
    return hr;
}

HRESULT CoUnmarshalInterface(IStream* pStm, REFIID riid, void** ppv)
{
    using namespace marshal_detail;
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!pStm)
        return E_INVALIDARG;
    NestingGuard nesting;
    if (nesting.TooDeep())
        return RPC_E_INVALID_OBJREF;
    return com_detail::Guard([&]() -> HRESULT {
        DWORD flags = 0;
        IID iid{};
        HRESULT hr = ReadHeader(pStm, flags, iid);
        if (FAILED(hr))
            return hr;
        if (flags == OBJREF_STANDARD) {
            StdRef ref;
            ref.iid = iid;
            hr = ReadStdBody(pStm, ref);
            return FAILED(hr) ? hr : UnmarshalStd(ref, riid, ppv);
        }
        if (flags != OBJREF_CUSTOM)
            return RPC_E_INVALID_OBJREF;
        CustomRef ref;
        hr = ReadCustomBody(pStm, ref);
        if (FAILED(hr))
            return hr;
        ComPtr<IMarshal> m;
        hr = CreateUnmarshaler(ref, m);
        // IID_NULL asks for the interface the record was written for, the IID from its header.
        if (SUCCEEDED(hr))
            hr = m->UnmarshalInterface(pStm, riid == IID_NULL ? iid : riid, ppv);
        // Keeps *ppv null on failure even when the class stored a pointer and then failed; its
        // reference is released, not leaked.
        if (FAILED(hr) && *ppv) {
            static_cast<IUnknown*>(*ppv)->Release();
            *ppv = nullptr;
        }
        // Runs after a failed creation or unmarshal too, so a caller can go on with the next
        // record. Errors in the header or body return earlier and do not get here.
        SkipPast(pStm, ref);
        return hr;
    });
}

HRESULT CoReleaseMarshalData(IStream* pStm)
{
    using namespace marshal_detail;
    if (!pStm)
        return E_INVALIDARG;
    NestingGuard nesting;
    if (nesting.TooDeep())
        return RPC_E_INVALID_OBJREF;
    return com_detail::Guard([&]() -> HRESULT {
        DWORD flags = 0;
        IID iid{};
        HRESULT hr = ReadHeader(pStm, flags, iid);
        if (FAILED(hr))
            return hr;
        if (flags == OBJREF_STANDARD) {
            StdRef ref;
            ref.iid = iid;
            hr = ReadStdBody(pStm, ref);
            return FAILED(hr) ? hr : ReleaseStd(ref);
        }
        if (flags != OBJREF_CUSTOM)
            return RPC_E_INVALID_OBJREF;
        CustomRef ref;
        hr = ReadCustomBody(pStm, ref);
        if (FAILED(hr))
            return hr;
        ComPtr<IMarshal> m;
        // The class is created just to give up its data; if that fails, the stream still moves
        // past the record and the creation error is returned.
        hr = CreateUnmarshaler(ref, m);
        if (SUCCEEDED(hr))
            hr = m->ReleaseMarshalData(pStm);
        SkipPast(pStm, ref);
        return hr;
    });
}

