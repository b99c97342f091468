/*
 * Turns interface pointers into byte records and back, and checks the records byte by byte. CPlain
 * has no IMarshal and gets a standard record, CByValue writes its value as custom data, and CRelay
 * puts a standard record inside custom data. The fixture registers class objects for the last two,
 * so that a reader can create them from the CLSID in the bytes. Tests marshal into a memory
 * stream, copy the bytes out, alter them where needed and read them through fresh streams. A
 * standard record depends on an entry in the export table, so table sizes and reference counts are
 * compared around the calls.
 */
#include "platform/com/marshal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/streams.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

// The returned numbers tell the objects apart: 11 from a CPlain, the stored number from a
// CByValue, 7 from a CRelay without a source and 1000 more than the source's value from one that
// has arrived.
struct IValue : IUnknown {
    STDMETHOD_(LONG, Value)() = 0;
};
PTZ_DECLARE_IID(IValue, "{8A3F1C20-6D4B-4E7A-9C15-2B3D4E5F6A01}");

constexpr CLSID CLSID_ByValue = MakeGuid("{8A3F1C20-6D4B-4E7A-9C15-2B3D4E5F6A10}");
constexpr CLSID CLSID_Relay = MakeGuid("{8A3F1C20-6D4B-4E7A-9C15-2B3D4E5F6A11}");
// SetUp leaves this one out, so that a well-formed custom record naming it fails at the class
// lookup with REGDB_E_CLASSNOTREG.
constexpr CLSID CLSID_NotRegistered = MakeGuid("{8A3F1C20-6D4B-4E7A-9C15-2B3D4E5F6A12}");

// The map has no IMarshal entry, so a query for that interface fails and CoMarshalInterface falls
// back to the standard marshaler.
class CPlain : public ComObjectRoot, public IValue {
public:
    BEGIN_COM_MAP(CPlain)
        COM_INTERFACE_ENTRY(IValue)
    END_COM_MAP()
    STDMETHODIMP_(LONG) Value() override { return 11; }
};

// Marshals by value: the custom data is the value, four bytes.
class CByValue : public ComObjectRoot, public IValue, public IMarshal {
public:
    BEGIN_COM_MAP(CByValue)
        COM_INTERFACE_ENTRY(IValue)
        COM_INTERFACE_ENTRY(IMarshal)
    END_COM_MAP()

    LONG m_value = 0;
    // Static because CoReleaseMarshalData works on an instance that it creates from the CLSID,
    // which a test can't reach. The count runs on from test to test, so compare it with an earlier
    // reading.
    static inline int s_released = 0;

    STDMETHODIMP_(LONG) Value() override { return m_value; }
    STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* id) override
    {
        *id = CLSID_ByValue;
        return S_OK;
    }
    // Reports the custom data alone and must cover what MarshalInterface writes.
    // CoGetMarshalSizeMax adds the record header, which gives kCustomObjRefHeaderSize + 4.
    STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* size) override
    {
        *size = 4;
        return S_OK;
    }
    // Writes the four bytes in host order. On a little-endian host 4711, which is 0x1267, is
    // stored as 67 12 00 00.
    STDMETHODIMP MarshalInterface(IStream* stm, REFIID, void*, DWORD, void*, DWORD) override
    {
        return stm->Write(&m_value, 4, nullptr);
    }
    // Runs on a new object from the class factory: it fills in the value first, then answers for
    // the interface that the caller asked for.
    STDMETHODIMP UnmarshalInterface(IStream* stm, REFIID riid, void** ppv) override
    {
        ULONG got = 0;
        // A stream may report success for a short read, so the count is checked as well as the
        // result.
        if (FAILED(stm->Read(&m_value, 4, &got)) || got != 4)
            return STG_E_READFAULT;
        // IValue and IMarshal each bring an IUnknown base, and the cast picks one of them for the
        // query. A successful query adds the reference that the caller receives.
        return static_cast<IValue*>(this)->QueryInterface(riid, ppv);
    }
    // There is nothing to free, since the data holds no reference. The call is counted, and the
    // four bytes are read so that the stream ends up behind the record.
    STDMETHODIMP ReleaseMarshalData(IStream* stm) override
    {
        ++s_released;
        LONG v = 0;
        return stm->Read(&v, 4, nullptr);
    }
    STDMETHODIMP DisconnectObject(DWORD) override { return S_OK; }
};

// Hands out a reference to itself inside custom data, as an enumerator that is drained on
// arrival does: its data is the standard record of the standard marshaler.
class CRelay : public ComObjectRoot, public IValue, public IMarshal {
public:
    BEGIN_COM_MAP(CRelay)
        COM_INTERFACE_ENTRY(IValue)
        COM_INTERFACE_ENTRY(IMarshal)
    END_COM_MAP()

    ComPtr<IValue> m_source;

    // UnmarshalInterface is what sets m_source, so 7 marks an original and 1007 a relay that
    // reaches such an original.
    STDMETHODIMP_(LONG) Value() override { return m_source ? m_source->Value() + 1000 : 7; }
    STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* id) override
    {
        *id = CLSID_Relay;
        return S_OK;
    }
    // Goes to the standard marshaler directly. CoGetMarshalSizeMax on this object would find its
    // IMarshal and come back here without end.
    STDMETHODIMP GetMarshalSizeMax(REFIID riid, void* pv, DWORD ctx, void* pvCtx, DWORD flags, DWORD* size) override
    {
        ComPtr<IMarshal> std;
        HRESULT hr = CoGetStandardMarshal(riid, static_cast<IValue*>(this), ctx, pvCtx, flags, &std);
        return FAILED(hr) ? hr : std->GetMarshalSizeMax(riid, pv, ctx, pvCtx, flags, size);
    }
    // Writes a complete standard record, signature included, as the custom data. That adds an
    // export entry, which holds this relay until the record is unmarshalled or released.
    STDMETHODIMP MarshalInterface(IStream* stm, REFIID riid, void* pv, DWORD ctx, void* pvCtx, DWORD flags) override
    {
        ComPtr<IMarshal> std;
        HRESULT hr = CoGetStandardMarshal(riid, static_cast<IValue*>(this), ctx, pvCtx, flags, &std);
        return FAILED(hr) ? hr : std->MarshalInterface(stm, riid, pv, ctx, pvCtx, flags);
    }
    // Reads the nested record from the stream's current position and keeps the resulting reference
    // in m_source. A failure is returned unchanged, so an error deep inside nested records reaches
    // the outermost caller.
    STDMETHODIMP UnmarshalInterface(IStream* stm, REFIID riid, void** ppv) override
    {
        HRESULT hr = CoUnmarshalInterface(stm, IIDOf<IValue>(), reinterpret_cast<void**>(&m_source));
        return FAILED(hr) ? hr : static_cast<IValue*>(this)->QueryInterface(riid, ppv);
    }
    // The nested record has an export entry of its own to give up, so the release is passed on to
    // it.
    STDMETHODIMP ReleaseMarshalData(IStream* stm) override { return CoReleaseMarshalData(stm); }
    STDMETHODIMP DisconnectObject(DWORD) override { return S_OK; }
};

// Serves both custom classes. Each CreateInstance call makes a new T, so an object about to be
// unmarshalled starts with its default fields.
template <class T>
class CFactory : public ComObjectRoot, public IClassFactory {
public:
    BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        return CreateComInstance<T>(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// Release returns the count after its decrement, which equals the count before the AddRef. The
// object must be alive when this is called.
ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// Returns the stream's whole content, although MarshalPlain calls it with the position behind the
// bytes just written.
std::vector<BYTE> Bytes(IStream* stm)
{
    std::vector<BYTE> b;
    EXPECT_EQ(ReadAllFromStream(stm, b), S_OK);
    return b;
}

// Gives a reader that stands at the first byte. Reading moves the position, so tests ask for a new
// stream when they try the same bytes again.
ComPtr<IStream> StreamOn(const std::vector<BYTE>& b)
{
    ComPtr<IStream> s;
    EXPECT_EQ(CreateMemoryStreamOnBytes(b.data(), b.size(), &s), S_OK);
    return s;
}

// Record fields are little-endian. The caller makes sure that at + 3 lies inside the vector, as
// operator[] doesn't check.
DWORD U32At(const std::vector<BYTE>& b, std::size_t at)
{
    return DWORD(b[at]) | (DWORD(b[at + 1]) << 8) | (DWORD(b[at + 2]) << 16) | (DWORD(b[at + 3]) << 24);
}

// Overwrites four bytes in place, lowest first, so 5000 (0x1388) becomes 88 13 00 00. The vector
// keeps its length.
void PutU32At(std::vector<BYTE>& b, std::size_t at, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = BYTE(v >> (8 * i));
}

// The unmarshal classes live in this program, in an empty registry of the test's own.
class MarshalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Register<CByValue>(CLSID_ByValue);
        Register<CRelay>(CLSID_Relay);
    }
    // Runs before the members are destroyed, so the class objects are revoked while the registry
    // directory still exists.
    void TearDown() override
    {
        for (DWORD c : m_cookies)
            CoRevokeClassObject(c);
    }
    // Fatal assertions return from the enclosing function and need it to be void. The helpers
    // below return values and use EXPECT_EQ for that reason.
    template <class T>
    void Register(const CLSID& clsid)
    {
        ComObject<CFactory<T>>* f = nullptr;
        ASSERT_EQ(CreateComObject(&f), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(clsid, f->GetUnknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
        // The class table holds its own reference by now, so the one from creation can go.
        f->Release();
        m_cookies.push_back(cookie);
    }
    ComPtr<IValue> Plain()
    {
        ComObject<CPlain>* p = nullptr;
        EXPECT_EQ(CreateComObject(&p), S_OK);
        ComPtr<IValue> v;
        // Attach takes over the creation reference without adding another, so the caller ends up
        // with the sole one.
        v.Attach(p);
        return v;
    }
    // The object decides the kind of record: standard for a CPlain, custom for a CByValue or
    // CRelay. The export entry behind a standard record outlives the local stream.
    std::vector<BYTE> MarshalPlain(IValue* object, DWORD flags = MSHLFLAGS_NORMAL)
    {
        ComPtr<IStream> s;
        EXPECT_EQ(CreateMemoryStream(&s), S_OK);
        EXPECT_EQ(CoMarshalInterface(s, IIDOf<IValue>(), object, MSHCTX_LOCAL, nullptr, flags), S_OK);
        return Bytes(s);
    }

    // The order matters: m_env needs the path of m_dir. Destruction runs backwards, so m_env is
    // gone before the directory.
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    std::vector<DWORD> m_cookies;
};

}   // namespace

TEST_F(MarshalTest, CustomClassRoundTripsByValue)
{
    ComObject<CByValue>* obj = nullptr;
    ASSERT_EQ(CreateComObject(&obj), S_OK);
    ComPtr<IValue> original;
    original.Attach(obj);
    obj->m_value = 4711;

    // The call gives an upper bound before anything is written; for this class it equals the
    // length of one record.
    ULONG max = 0;
    ASSERT_EQ(CoGetMarshalSizeMax(&max, IIDOf<IValue>(), original, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL), S_OK);
    EXPECT_EQ(max, kCustomObjRefHeaderSize + 4);

    ComPtr<IStream> s;
    ASSERT_EQ(CreateMemoryStream(&s), S_OK);
    ASSERT_EQ(CoMarshalInterface(s, IIDOf<IValue>(), original, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL), S_OK);
    ASSERT_EQ(CoMarshalInterface(s, IIDOf<IValue>(), original, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL), S_OK);
    const std::vector<BYTE> b = Bytes(s);
    ASSERT_EQ(b.size(), 2 * (kCustomObjRefHeaderSize + 4));
    // Offsets in a custom record: signature 0, flags 4, interface id 8, CLSID 24, extension 40,
    // data size 44, data 48.
    EXPECT_EQ(std::memcmp(b.data(), "MEOW", 4), 0);
    EXPECT_EQ(U32At(b, 4), OBJREF_CUSTOM);
    GUID clsid{};
    std::memcpy(&clsid, b.data() + 24, 16);   // little-endian host: the GUID's own layout
    EXPECT_EQ(clsid, CLSID_ByValue);
    EXPECT_EQ(U32At(b, 40), 0u);   // no extension
    EXPECT_EQ(U32At(b, 44), 4u);
    EXPECT_EQ(U32At(b, 48), 4711u);
    // Compared with zero rather than with an earlier size, so the table must be empty when this
    // test starts.
    EXPECT_EQ(CoExportTableSize(), 0u) << "a custom record makes no export entry";

    // Two records back to back: each read leaves the stream at the next.
    ComPtr<IStream> in = StreamOn(b);
    for (int i = 0; i < 2; ++i) {
        ComPtr<IValue> copy;
        ASSERT_EQ(CoUnmarshalInterface(in, IIDOf<IValue>(), reinterpret_cast<void**>(&copy)), S_OK);
        EXPECT_EQ(copy->Value(), 4711);
        EXPECT_FALSE(IsSameObject(copy, original)) << "by value: a new object";
    }

    // The bytes hold two records, but one call releases one record, so the counter goes up by 1
    // and not by 2.
    const int before = CByValue::s_released;
    ComPtr<IStream> again = StreamOn(b);
    EXPECT_EQ(CoReleaseMarshalData(again), S_OK);
    EXPECT_EQ(CByValue::s_released, before + 1);
}

TEST_F(MarshalTest, PlainObjectGetsAStandardRecordThatUnmarshalsOnce)
{
    ComPtr<IValue> object = Plain();
    const ULONG refsBefore = RefCount(object);
    const ULONG entriesBefore = CoExportTableSize();

    const std::vector<BYTE> b = MarshalPlain(object);
    ASSERT_GE(b.size(), 320u);
    EXPECT_EQ(b.size(), kStdObjRefFixedSize + 2 * kStdObjRefMinEntries);
    EXPECT_EQ(std::memcmp(b.data(), "MEOW", 4), 0);
    EXPECT_EQ(U32At(b, 4), OBJREF_STANDARD);
    // The entry count is a 16-bit number at offset 64. 126 entries of two bytes make an array of
    // 252 bytes.
    EXPECT_EQ(b[64] | (b[65] << 8), 126);
    // The room a transport's in-place rewrite needs for a 255-byte address.
    EXPECT_GE(2 * kStdObjRefMinEntries + 20, 16u + 255u);
    EXPECT_EQ(CoExportTableSize(), entriesBefore + 1);
    EXPECT_EQ(RefCount(object), refsBefore + 1) << "the entry holds the object";

    ComPtr<IStream> in = StreamOn(b);
    ComPtr<IUnknown> back;
    ASSERT_EQ(CoUnmarshalInterface(in, IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    // Within one process the record leads back to the object itself, not to a proxy.
    EXPECT_TRUE(IsSameObject(back, object));
    ULARGE_INTEGER pos{};
    in->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &pos);
    // The read takes in the whole record, array included, so another record could follow in the
    // same stream.
    EXPECT_EQ(pos.QuadPart, b.size());
    // A normal record is good for one unmarshal, which removes the entry and its reference. The
    // count still includes the one in back, so it is compared after that is released.
    EXPECT_EQ(CoExportTableSize(), entriesBefore);
    back.Release();
    EXPECT_EQ(RefCount(object), refsBefore);

    ComPtr<IStream> twice = StreamOn(b);
    IUnknown* none = object;   // must come back null
    EXPECT_EQ(CoUnmarshalInterface(twice, IID_IUnknown, reinterpret_cast<void**>(&none)), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(none, nullptr);
}

TEST_F(MarshalTest, ReleaseMarshalDataFreesTheEntry)
{
    ComPtr<IValue> object = Plain();
    const ULONG refsBefore = RefCount(object);
    const ULONG entriesBefore = CoExportTableSize();
    const std::vector<BYTE> b = MarshalPlain(object);
    ASSERT_EQ(CoExportTableSize(), entriesBefore + 1);

    ComPtr<IStream> s = StreamOn(b);
    EXPECT_EQ(CoReleaseMarshalData(s), S_OK);
    EXPECT_EQ(CoExportTableSize(), entriesBefore);
    EXPECT_EQ(RefCount(object), refsBefore);
    // The bytes haven't changed. Both later attempts fail because the table no longer has the
    // entry that they name.
    ComPtr<IStream> again = StreamOn(b);
    EXPECT_EQ(CoReleaseMarshalData(again), CO_E_OBJNOTCONNECTED);
    ComPtr<IStream> late = StreamOn(b);
    ComPtr<IUnknown> back;
    EXPECT_EQ(CoUnmarshalInterface(late, IID_IUnknown, reinterpret_cast<void**>(&back)), CO_E_OBJNOTCONNECTED);
}

TEST_F(MarshalTest, TableMarshalledEntryServesUntilReleased)
{
    ComPtr<IValue> object = Plain();
    // A table-strong entry stays in place after an unmarshal and ends with CoReleaseMarshalData.
    // With the default flags the second pass of the loop would get CO_E_OBJNOTCONNECTED.
    const std::vector<BYTE> b = MarshalPlain(object, MSHLFLAGS_TABLESTRONG);
    for (int i = 0; i < 3; ++i) {
        ComPtr<IStream> s = StreamOn(b);
        ComPtr<IValue> back;
        ASSERT_EQ(CoUnmarshalInterface(s, IIDOf<IValue>(), reinterpret_cast<void**>(&back)), S_OK) << i;
        EXPECT_EQ(back->Value(), 11);
    }
    ComPtr<IStream> s = StreamOn(b);
    ASSERT_EQ(CoReleaseMarshalData(s), S_OK);
    ComPtr<IStream> gone = StreamOn(b);
    ComPtr<IValue> back;
    EXPECT_EQ(CoUnmarshalInterface(gone, IIDOf<IValue>(), reinterpret_cast<void**>(&back)), CO_E_OBJNOTCONNECTED);
}

TEST_F(MarshalTest, ForgedAndForeignStandardRecordsFindNothing)
{
    ComPtr<IValue> object = Plain();
    // Table marshalling keeps the entry present throughout, so a failure below comes from the
    // mismatch and not from a used-up entry.
    const std::vector<BYTE> good = MarshalPlain(object, MSHLFLAGS_TABLESTRONG);
    // Offsets in a standard record: interface id from 8, oxid from 32, oid from 40, ipid from 48
    // to 63. Byte 60 is there to show that matching the start of the ipid isn't enough.
    const struct {
        const char* what;
        std::size_t at;
    } fields[] = {{"oxid (another table)", 32}, {"oid", 40}, {"ipid", 48}, {"ipid tail", 60}, {"interface", 8}};
    for (const auto& f : fields) {
        std::vector<BYTE> forged = good;
        // XOR with a nonzero mask changes the byte whatever its value was, while the length and
        // the other fields stay as they are.
        forged[f.at] ^= 0x5A;
        ComPtr<IStream> s = StreamOn(forged);
        ComPtr<IUnknown> back;
        EXPECT_EQ(CoUnmarshalInterface(s, IID_IUnknown, reinterpret_cast<void**>(&back)), CO_E_OBJNOTCONNECTED) << f.what;
        EXPECT_EQ(back, nullptr);
    }
    // Success here shows that none of the forged reads took or freed the real entry.
    ComPtr<IStream> s = StreamOn(good);
    EXPECT_EQ(CoReleaseMarshalData(s), S_OK);
}

TEST_F(MarshalTest, MalformedRecordsFailCleanly)
{
    ComPtr<IValue> object = Plain();
    const std::vector<BYTE> std = MarshalPlain(object, MSHLFLAGS_TABLESTRONG);
    ComObject<CByValue>* bv = nullptr;
    ASSERT_EQ(CreateComObject(&bv), S_OK);
    ComPtr<IValue> byValue;
    byValue.Attach(bv);
    const std::vector<BYTE> custom = MarshalPlain(byValue);

    // Takes the bytes by value, so a change applies to a copy and the two good records stay intact
    // for the next case.
    auto with = [](std::vector<BYTE> b, auto change) {
        change(b);
        return b;
    };
    // Missing bytes give STG_E_READFAULT and an unacceptable field gives RPC_E_INVALID_OBJREF. The
    // data size shows the difference: 5000 is within the limit but more than the stream holds, so
    // the read fails, while 0xFFFFFFF0 is refused as a value. An array count of 0xFFFF claims
    // 131070 bytes, far more than are there.
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT hr;
    } cases[] = {
        {"empty", {}, STG_E_READFAULT},
        {"signature", with(std, [](auto& b) { b[0] = 'X'; }), RPC_E_INVALID_OBJREF},
        {"flags 0", with(std, [](auto& b) { PutU32At(b, 4, 0); }), RPC_E_INVALID_OBJREF},
        {"flags 2 (handler)", with(std, [](auto& b) { PutU32At(b, 4, 2); }), RPC_E_INVALID_OBJREF},
        {"flags 3", with(std, [](auto& b) { PutU32At(b, 4, 3); }), RPC_E_INVALID_OBJREF},
        {"standard cut in its fixed part", with(std, [](auto& b) { b.resize(50); }), STG_E_READFAULT},
        {"standard cut in its array", with(std, [](auto& b) { b.resize(200); }), STG_E_READFAULT},
        {"standard array longer than the bytes", with(std, [](auto& b) { b[64] = 0xFF; b[65] = 0xFF; }),
         STG_E_READFAULT},
        {"custom cut in its header", with(custom, [](auto& b) { b.resize(40); }), STG_E_READFAULT},
        {"custom data beyond the end", with(custom, [](auto& b) { PutU32At(b, 44, 5000); }), STG_E_READFAULT},
        {"custom data beyond the limit", with(custom, [](auto& b) { PutU32At(b, 44, 0xFFFFFFF0); }),
         RPC_E_INVALID_OBJREF},
        {"custom extension beyond the limit", with(custom, [](auto& b) { PutU32At(b, 40, 0xFFFFFFF0); }),
         RPC_E_INVALID_OBJREF},
        {"custom class not registered",
         with(custom, [](auto& b) { std::memcpy(b.data() + 24, &CLSID_NotRegistered, 16); }), REGDB_E_CLASSNOTREG},
    };
    // Unmarshalling and releasing get separate streams, since either call may move the position,
    // and both must report the same error.
    for (const auto& c : cases) {
        ComPtr<IStream> s = StreamOn(c.bytes);
        IUnknown* none = object;   // must come back null
        EXPECT_EQ(CoUnmarshalInterface(s, IID_IUnknown, reinterpret_cast<void**>(&none)), c.hr) << c.what;
        EXPECT_EQ(none, nullptr) << c.what;
        ComPtr<IStream> r = StreamOn(c.bytes);
        EXPECT_EQ(CoReleaseMarshalData(r), c.hr) << c.what;
    }
    ComPtr<IStream> s = StreamOn(std);
    EXPECT_EQ(CoReleaseMarshalData(s), S_OK) << "the good entry survived every bad record";
}

TEST_F(MarshalTest, CustomDataMayCarryAStandardRecord)
{
    ComObject<CRelay>* relay = nullptr;
    ASSERT_EQ(CreateComObject(&relay), S_OK);
    ComPtr<IValue> original;
    original.Attach(relay);

    const ULONG entriesBefore = CoExportTableSize();
    const std::vector<BYTE> b = MarshalPlain(original);
    // The outer header takes 48 bytes and the full standard record follows, so the nested flags
    // are at 48 + 4 = 52.
    ASSERT_EQ(b.size(), kCustomObjRefHeaderSize + kStdObjRefFixedSize + 2 * kStdObjRefMinEntries);
    EXPECT_EQ(U32At(b, 4), OBJREF_CUSTOM);
    EXPECT_EQ(U32At(b, 48 + 4), OBJREF_STANDARD) << "the nested record";
    EXPECT_EQ(CoExportTableSize(), entriesBefore + 1);

    ComPtr<IStream> s = StreamOn(b);
    ComPtr<IValue> arrived;
    ASSERT_EQ(CoUnmarshalInterface(s, IIDOf<IValue>(), reinterpret_cast<void**>(&arrived)), S_OK);
    EXPECT_FALSE(IsSameObject(arrived, original));
    EXPECT_EQ(arrived->Value(), 1007) << "the arriving relay reaches the original through the nested record";
    // The inner CoUnmarshalInterface used up the nested record's entry; the outer record had none
    // of its own.
    EXPECT_EQ(CoExportTableSize(), entriesBefore);
}

TEST_F(MarshalTest, DeeplyNestedCustomRecordsAreRefused)
{
    // Each relay record wraps the next; past the nesting limit the read stops.
    std::vector<BYTE> inner = MarshalPlain(Plain());
    // Builds from the inside out, adding one 48-byte header per pass. Reading goes the other way
    // and recurses through CRelay::UnmarshalInterface for each layer.
    for (int depth = 0; depth < 40; ++depth) {
        // The vector starts zero-filled, so the extension field at offset 40 is already 0.
        std::vector<BYTE> outer(kCustomObjRefHeaderSize);
        std::memcpy(outer.data(), "MEOW", 4);
        PutU32At(outer, 4, OBJREF_CUSTOM);
        std::memcpy(outer.data() + 8, &IIDOf<IValue>(), 16);
        std::memcpy(outer.data() + 24, &CLSID_Relay, 16);
        // The size covers the whole inner record. Each layer is thus well formed by itself, and
        // the depth alone is what gets refused.
        PutU32At(outer, 44, DWORD(inner.size()));
        outer.insert(outer.end(), inner.begin(), inner.end());
        inner.swap(outer);
    }
    ComPtr<IStream> s = StreamOn(inner);
    ComPtr<IValue> back;
    EXPECT_EQ(CoUnmarshalInterface(s, IIDOf<IValue>(), reinterpret_cast<void**>(&back)), RPC_E_INVALID_OBJREF);
    EXPECT_EQ(back, nullptr);
}

TEST_F(MarshalTest, ArgumentErrors)
{
    ComPtr<IValue> object = Plain();
    ComPtr<IStream> s;
    ASSERT_EQ(CreateMemoryStream(&s), S_OK);
    // Context 0 and flags 0 are MSHCTX_LOCAL and MSHLFLAGS_NORMAL, so the null argument is what
    // makes these calls fail.
    EXPECT_EQ(CoMarshalInterface(nullptr, IIDOf<IValue>(), object, 0, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(CoMarshalInterface(s, IIDOf<IValue>(), nullptr, 0, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(CoMarshalInterface(s, IID_IClassFactory, object, 0, nullptr, 0), E_NOINTERFACE);
    // The failed calls left the stream empty: an interface that the object lacks is noticed before
    // the first byte is written.
    EXPECT_EQ(Bytes(s).size(), 0u);
    void* out = nullptr;
    EXPECT_EQ(CoUnmarshalInterface(nullptr, IID_IUnknown, &out), E_INVALIDARG);
    // The stream is empty, which would give STG_E_READFAULT; the missing result pointer is noticed
    // before that.
    EXPECT_EQ(CoUnmarshalInterface(s, IID_IUnknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(CoReleaseMarshalData(nullptr), E_INVALIDARG);
    ULONG size = 0;
    ASSERT_EQ(CoGetMarshalSizeMax(&size, IIDOf<IValue>(), object, 0, nullptr, 0), S_OK);
    EXPECT_EQ(size, 320u);
}
