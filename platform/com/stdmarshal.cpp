// The standard marshaler and the export table its records name.

#include "platform/com/objrefio.h"

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/exporttable.h"

namespace marshal_detail {

namespace {

// --- the export table -----------------------------------------------------------------

// The process's table lives in its own shared library (exporttable.h); this is its face
// here, so a record written by one module unmarshals in every other.
class ExportTable {
public:
    static ExportTable& Instance()
    {
        static ExportTable face;
        return face;
    }

    ULONGLONG Oxid() const { return com_exports::Oxid(); }

    HRESULT Add(REFIID iid, IUnknown* itf, IUnknown* identity, DWORD mshlflags, GUID& ipid, ULONGLONG& oid)
    {
        return com_exports::Add(iid, itf, identity, mshlflags, ipid, oid);
    }

    // The entry's interface, AddRef'd; a normal entry is consumed by this.
    HRESULT Take(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid, ComPtr<IUnknown>& itf)
    {
        // The reference Take gives out is owned here: Attach stores it without a second AddRef. On
        // failure itf is left as it was.
        IUnknown* raw = nullptr;
        const HRESULT hr = com_exports::Take(oxid, oid, ipid, iid, &raw);
        if (SUCCEEDED(hr))
            itf.Attach(raw);
        return hr;
    }

    HRESULT Remove(ULONGLONG oxid, ULONGLONG oid, const GUID& ipid, REFIID iid)
    {
        return com_exports::Remove(oxid, oid, ipid, iid);
    }

    void RemoveAllOf(IUnknown* identity) { com_exports::RemoveAllOf(identity); }

    ULONG Size() { return com_exports::Size(); }
};

}   // namespace

// A stream may report success with fewer bytes than asked, at its end for instance, so the count
// decides and a short read becomes STG_E_READFAULT. A size of zero leaves the stream untouched,
// and buf may then be null.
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

// A short write that reports success becomes STG_E_WRITEFAULT, so a caller can go by FAILED alone.
HRESULT WriteExact(IStream* stm, const void* buf, ULONG size)
{
    ULONG put = 0;
    const HRESULT hr = stm->Write(buf, size, &put);
    if (FAILED(hr))
        return hr;
    return put == size ? S_OK : STG_E_WRITEFAULT;
}

// Leaves the stream just behind the header, where ReadStdBody goes on. flags and iid are set only
// on success.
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

HRESULT ReadStdBody(IStream* stm, StdRef& ref)
{
    // Offsets here count from the end of the 24-byte header, so body + 8 is the oxid that
    // MarshalInterface writes at 32, and body + 40 the entry count it writes at 64. The STDOBJREF
    // flags and the reference count in the first 8 bytes are not looked at.
    BYTE body[kStdObjRefFixedSize - kObjRefHeaderSize];
    HRESULT hr = ReadExact(stm, body, sizeof body);
    if (FAILED(hr))
        return hr;
    ref.oxid = GetU64(body + 8);
    ref.oid = GetU64(body + 16);
    ref.ipid = GetGuid(body + 24);
    // The count is in 16-bit units, at most 65535, so up to 131070 bytes follow. They are read and
    // dropped to leave the stream just behind the record, ready for whatever comes next.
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

namespace {

// A whole standard record, head included.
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

}   // namespace

HRESULT UnmarshalStd(const StdRef& ref, REFIID riid, void** ppv)
{
    // The entry is looked up by the interface the record names, then asked for the one wanted;
    // IID_NULL means the recorded one. itf gives back Take's reference on return, so the caller
    // owns just the one from QueryInterface. A normal entry is spent even when that query fails.
    ComPtr<IUnknown> itf;
    const HRESULT hr = ExportTable::Instance().Take(ref.oxid, ref.oid, ref.ipid, ref.iid, itf);
    if (FAILED(hr))
        return hr;
    return itf->QueryInterface(riid == IID_NULL ? ref.iid : riid, ppv);
}

namespace {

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
        // COM gives the same IUnknown pointer for every interface of an object, so this pointer
        // ties the entry to the object; DisconnectObject finds its entries by it.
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
        // Table marshals carry 0 references, normal ones 1: MSHLFLAGS_NORMAL is 0, so the test
        // fails and 1 is written. Reading skips this field; the kind of entry was settled by the
        // flags given to Add.
        PutU32(rec.data() + 28, (mshlflags & (MSHLFLAGS_TABLESTRONG | MSHLFLAGS_TABLEWEAK)) ? 0 : 1);
        PutU64(rec.data() + 32, table.Oxid());
        PutU64(rec.data() + 40, oid);
        PutGuid(rec.data() + 48, ipid);
        PutU16(rec.data() + 64, WORD(kStdObjRefMinEntries));
        PutU16(rec.data() + 66, 1);   // empty string bindings, then empty security bindings
        hr = WriteExact(stm, rec.data(), ULONG(rec.size()));
        // The entry was added before the write because the record needs its ids. Without a record
        // nobody could name it again, so it is taken out here, and the write's error is what the
        // caller gets.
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
        // Goes by the object's identity, so entries made through other marshalers of the same
        // object go too. A marshaler made without an object has nothing to remove and still
        // succeeds.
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

}   // namespace

HRESULT ReleaseStd(const StdRef& ref)
{
    return ExportTable::Instance().Remove(ref.oxid, ref.oid, ref.ipid, ref.iid);
}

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

}   // namespace marshal_detail

// punk may be null: the marshaler can then still unmarshal and release records, but
// MarshalInterface needs a pointer passed in. The interface id, context and flags have no effect
// here.
HRESULT CoGetStandardMarshal(REFIID, IUnknown* punk, DWORD, void*, DWORD, IMarshal** ppMarshal)
{
    using namespace marshal_detail;
    if (!ppMarshal)
        return E_INVALIDARG;
    *ppMarshal = nullptr;
    return MakeStdMarshaler(punk, ppMarshal);
}

ULONG CoExportTableSize()
{
    using namespace marshal_detail;
    return ExportTable::Instance().Size();
}
