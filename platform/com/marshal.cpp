#include "platform/com/marshal.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/streams.h"

namespace marshal_detail {

// A custom unmarshaller may unmarshal records nested in its data; a crafted stream must
// not nest them until the stack runs out.
constexpr int kMaxNesting = 32;
thread_local int t_nesting = 0;

class NestingGuard {
public:
    NestingGuard() { ++t_nesting; }
    ~NestingGuard() { --t_nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool TooDeep() const { return t_nesting > kMaxNesting; }
};

// --- little-endian fields -------------------------------------------------------------

void PutU16(BYTE* p, WORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
void PutU32(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}
void PutU64(BYTE* p, ULONGLONG v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = BYTE(v >> (8 * i));
}
void PutGuid(BYTE* p, const GUID& g)
{
    PutU32(p, g.Data1);
    PutU16(p + 4, g.Data2);
    PutU16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}
WORD GetU16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
DWORD GetU32(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }
ULONGLONG GetU64(const BYTE* p) { return ULONGLONG(GetU32(p)) | (ULONGLONG(GetU32(p + 4)) << 32); }
GUID GetGuid(const BYTE* p)
{
    GUID g{GetU32(p), GetU16(p + 4), GetU16(p + 6), {}};
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}
ULONGLONG RandomU64()
{
    const GUID g = NewGuid();
    ULONGLONG v = 0;
    std::memcpy(&v, &g, sizeof v);
    return v;
}

HRESULT ReadExact(IStream* stm, void* buf, ULONG size)
{
    if (size == 0)
        return S_OK;
    ULONG got = 0;
    const HRESULT hr = stm->Read(buf, size, &got);
    if (FAILED(hr))
        return hr;
    return got == size ? S_OK : STG_E_READFAULT;
}

HRESULT WriteExact(IStream* stm, const void* buf, ULONG size)
{
    ULONG put = 0;
    const HRESULT hr = stm->Write(buf, size, &put);
    if (FAILED(hr))
        return hr;
    return put == size ? S_OK : STG_E_WRITEFAULT;
}

// --- the export table -----------------------------------------------------------------

struct ExportEntry {
    ULONGLONG oid = 0;
    IID iid{};
    DWORD mshlflags = MSHLFLAGS_NORMAL;
    ComPtr<IUnknown> itf;     // the interface pointer for iid, one reference
    IUnknown* identity = nullptr;   // for DisconnectObject; kept alive by itf
};

class ExportTable {
public:
    static ExportTable& Instance()
    {
        // Never destroyed: entries may be withdrawn during static destruction.
        static ExportTable* table = new ExportTable;
        return *table;
    }

    ULONGLONG Oxid() const { return m_oxid; }

    HRESULT Add(REFIID iid, IUnknown* itf, IUnknown* identity, DWORD mshlflags, GUID& ipid, ULONGLONG& oid)
    {
        return com_detail::Guard([&] {
            ExportEntry e;
            e.oid = RandomU64();
            e.iid = iid;
            e.mshlflags = mshlflags;
            e.itf = itf;
            e.identity = identity;
            std::lock_guard lock(m_lock);
            GUID key = NewGuid();
            while (m_entries.count(key))
                key = NewGuid();
            ipid = key;
            oid = e.oid;
            m_entries.emplace(key, std::move(e));
            return S_OK;
        });
    }

    // The entry's interface, AddRef'd; a normal entry is consumed by this.
    HRESULT Take(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid, ComPtr<IUnknown>& itf)
    {
        ComPtr<IUnknown> consumed;
        std::lock_guard lock(m_lock);
        auto it = Find(oxid, oid, ipid, iid);
        if (it == m_entries.end())
            return CO_E_OBJNOTCONNECTED;
        itf = it->second.itf;
        if ((it->second.mshlflags & (MSHLFLAGS_TABLESTRONG | MSHLFLAGS_TABLEWEAK)) == 0) {
            consumed = std::move(it->second.itf);
            m_entries.erase(it);
        }
        return S_OK;
    }

    HRESULT Remove(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid)
    {
        ComPtr<IUnknown> released;
        std::lock_guard lock(m_lock);
        auto it = Find(oxid, oid, ipid, iid);
        if (it == m_entries.end())
            return CO_E_OBJNOTCONNECTED;
        released = std::move(it->second.itf);
        m_entries.erase(it);
        return S_OK;
    }

    void RemoveAllOf(IUnknown* identity)
    {
        std::vector<ComPtr<IUnknown>> released;
        std::lock_guard lock(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.identity == identity) {
                released.push_back(std::move(it->second.itf));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    ULONG Size()
    {
        std::lock_guard lock(m_lock);
        return ULONG(m_entries.size());
    }

private:
    ExportTable() : m_oxid(RandomU64()) {}

    using Map = std::map<GUID, ExportEntry>;
    Map::iterator Find(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid)
    {
        if (oxid != m_oxid)
            return m_entries.end();
        auto it = m_entries.find(ipid);
        if (it == m_entries.end() || it->second.oid != oid || it->second.iid != iid)
            return m_entries.end();
        return it;
    }

    const ULONGLONG m_oxid;
    std::mutex m_lock;
    Map m_entries;
};

// --- standard records -----------------------------------------------------------------

constexpr ULONG kStdRecordSize = kStdObjRefFixedSize + 2 * kStdObjRefMinEntries;

struct StdRef {
    IID iid{};
    ULONGLONG oxid = 0;
    ULONGLONG oid = 0;
    GUID ipid{};
};

HRESULT ReadHeader(IStream* stm, DWORD& flags, IID& iid)
{
    BYTE head[kObjRefHeaderSize];
    HRESULT hr = ReadExact(stm, head, sizeof head);
    if (FAILED(hr))
        return hr;
    if (std::memcmp(head, kObjRefSignature, 4) != 0)
        return RPC_E_INVALID_OBJREF;
    flags = GetU32(head + 4);
    iid = GetGuid(head + 8);
    return S_OK;
}

// The standard part after the 24-byte header; the stream ends past the address array.
HRESULT ReadStdBody(IStream* stm, StdRef& ref)
{
    BYTE body[kStdObjRefFixedSize - kObjRefHeaderSize];
    HRESULT hr = ReadExact(stm, body, sizeof body);
    if (FAILED(hr))
        return hr;
    ref.oxid = GetU64(body + 8);
    ref.oid = GetU64(body + 16);
    ref.ipid = GetGuid(body + 24);
    const ULONG entries = GetU16(body + 40);
    std::vector<BYTE> rest;
    hr = com_detail::Guard([&] {
        rest.resize(std::size_t(entries) * 2);
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    return ReadExact(stm, rest.data(), ULONG(rest.size()));
}

HRESULT ReadStdRecord(IStream* stm, StdRef& ref)
{
    DWORD flags = 0;
    HRESULT hr = ReadHeader(stm, flags, ref.iid);
    if (FAILED(hr))
        return hr;
    if (flags != OBJREF_STANDARD)
        return RPC_E_INVALID_OBJREF;
    return ReadStdBody(stm, ref);
}

HRESULT UnmarshalStd(const StdRef& ref, REFIID riid, void** ppv)
{
    ComPtr<IUnknown> itf;
    const HRESULT hr = ExportTable::Instance().Take(ref.oxid, ref.oid, ref.ipid, ref.iid, itf);
    if (FAILED(hr))
        return hr;
    return itf->QueryInterface(riid == IID_NULL ? ref.iid : riid, ppv);
}

// The standard marshaler of one object (or of none, for unmarshalling only).
class StdMarshaler : public ComObjectRoot, public IMarshal {
public:
    BEGIN_COM_MAP(StdMarshaler)
        COM_INTERFACE_ENTRY(IMarshal)
    END_COM_MAP()

    void Init(IUnknown* object) { m_object = object; }

    STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid) override
    {
        if (!pCid)
            return E_POINTER;
        *pCid = CLSID_StdMarshal;
        return S_OK;
    }
    STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize) override
    {
        if (!pSize)
            return E_POINTER;
        *pSize = kStdRecordSize;
        return S_OK;
    }
    STDMETHODIMP MarshalInterface(IStream* stm, REFIID riid, void* pv, DWORD, void*, DWORD mshlflags) override
    {
        if (!stm)
            return E_INVALIDARG;
        ComPtr<IUnknown> itf;
        if (pv) {
            itf = static_cast<IUnknown*>(pv);
        } else {
            if (!m_object)
                return E_INVALIDARG;
            const HRESULT hr = m_object->QueryInterface(riid, reinterpret_cast<void**>(&itf));
            if (FAILED(hr))
                return hr;
        }
        ComPtr<IUnknown> identity;
        HRESULT hr = itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        if (FAILED(hr))
            return hr;
        ExportTable& table = ExportTable::Instance();
        GUID ipid{};
        ULONGLONG oid = 0;
        hr = table.Add(riid, itf, identity, mshlflags, ipid, oid);
        if (FAILED(hr))
            return hr;

        std::array<BYTE, kStdRecordSize> rec{};
        std::memcpy(rec.data(), kObjRefSignature, 4);
        PutU32(rec.data() + 4, OBJREF_STANDARD);
        PutGuid(rec.data() + 8, riid);
        PutU32(rec.data() + 24, 0);   // no STDOBJREF flags
        PutU32(rec.data() + 28, (mshlflags & (MSHLFLAGS_TABLESTRONG | MSHLFLAGS_TABLEWEAK)) ? 0 : 1);
        PutU64(rec.data() + 32, table.Oxid());
        PutU64(rec.data() + 40, oid);
        PutGuid(rec.data() + 48, ipid);
        PutU16(rec.data() + 64, WORD(kStdObjRefMinEntries));
        PutU16(rec.data() + 66, 1);   // empty string bindings, then empty security bindings
        hr = WriteExact(stm, rec.data(), ULONG(rec.size()));
        if (FAILED(hr))
            table.Remove(table.Oxid(), oid, ipid, riid);
        return hr;
    }
    STDMETHODIMP UnmarshalInterface(IStream* stm, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!stm)
            return E_INVALIDARG;
        StdRef ref;
        const HRESULT hr = ReadStdRecord(stm, ref);
        return FAILED(hr) ? hr : UnmarshalStd(ref, riid, ppv);
    }
    STDMETHODIMP ReleaseMarshalData(IStream* stm) override
    {
        if (!stm)
            return E_INVALIDARG;
        StdRef ref;
        const HRESULT hr = ReadStdRecord(stm, ref);
        return FAILED(hr) ? hr : ExportTable::Instance().Remove(ref.oxid, ref.oid, ref.ipid, ref.iid);
    }
    STDMETHODIMP DisconnectObject(DWORD) override
    {
        if (m_object) {
            ComPtr<IUnknown> identity;
            if (SUCCEEDED(m_object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
                ExportTable::Instance().RemoveAllOf(identity);
        }
        return S_OK;
    }

private:
    ComPtr<IUnknown> m_object;
};

HRESULT MakeStdMarshaler(IUnknown* object, IMarshal** out)
{
    ComObject<StdMarshaler>* m = nullptr;
    const HRESULT hr = CreateComObject(&m);
    if (FAILED(hr))
        return hr;
    m->Init(object);
    *out = m;
    return S_OK;
}

// The object's own marshaller when it has one that is not the standard one, else null.
HRESULT CustomMarshalerOf(IUnknown* itf, REFIID riid, DWORD ctx, void* pvCtx, DWORD flags, ComPtr<IMarshal>& marshaler,
                          CLSID& clsid)
{
    marshaler = nullptr;
    ComPtr<IMarshal> m;
    if (FAILED(itf->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&m))) || !m)
        return S_OK;
    const HRESULT hr = m->GetUnmarshalClass(riid, itf, ctx, pvCtx, flags, &clsid);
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
    return end.QuadPart - ref.dataStart < ref.dataSize ? STG_E_READFAULT : S_OK;
}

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

}   // namespace marshal_detail

HRESULT CoGetStandardMarshal(REFIID, IUnknown* punk, DWORD, void*, DWORD, IMarshal** ppMarshal)
{
    using namespace marshal_detail;
    if (!ppMarshal)
        return E_INVALIDARG;
    *ppMarshal = nullptr;
    return MakeStdMarshaler(punk, ppMarshal);
}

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
        if (SUCCEEDED(hr))
            hr = m->UnmarshalInterface(pStm, riid == IID_NULL ? iid : riid, ppv);
        if (FAILED(hr) && *ppv) {
            static_cast<IUnknown*>(*ppv)->Release();
            *ppv = nullptr;
        }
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
            return FAILED(hr) ? hr : ExportTable::Instance().Remove(ref.oxid, ref.oid, ref.ipid, ref.iid);
        }
        if (flags != OBJREF_CUSTOM)
            return RPC_E_INVALID_OBJREF;
        CustomRef ref;
        hr = ReadCustomBody(pStm, ref);
        if (FAILED(hr))
            return hr;
        ComPtr<IMarshal> m;
        hr = CreateUnmarshaler(ref, m);
        if (SUCCEEDED(hr))
            hr = m->ReleaseMarshalData(pStm);
        SkipPast(pStm, ref);
        return hr;
    });
}

ULONG CoExportTableSize()
{
    using namespace marshal_detail;
    return ExportTable::Instance().Size();
}
