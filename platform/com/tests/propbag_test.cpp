/*
 * Tests the property bag that a storage stream hands out through QueryInterface. The fixture makes
 * an empty stream in a fresh memory storage for each test, and the tests write properties through
 * the bag and read them back, or look at the same bytes through IStream. PropertyBagWrite and
 * PropertyBagCheck are also run on plain byte vectors, so that cut or inflated contents can be
 * made without a stream. A recording error log shows what a failed read reports to its caller.
 */
#include "platform/com/propbag.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/storage.h"

namespace {

constexpr DWORD kPropbagCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Keeps the last error alone, since a later AddError overwrites both fields. The name and code are
// copied during the call, so nothing of the caller's EXCEPINFO is needed afterwards.
class CRecordingLog : public ComObjectRoot, public IErrorLog {
public:
    BEGIN_COM_MAP(CRecordingLog)
        COM_INTERFACE_ENTRY(IErrorLog)
    END_COM_MAP()
    STDMETHODIMP AddError(LPCOLESTR name, EXCEPINFO* info) override
    {
        m_name = WideView(name);
        m_scode = info ? info->scode : S_OK;
        return S_OK;
    }
    std::u16string m_name;
    SCODE m_scode = S_OK;
};

// A bag on a fresh storage stream.
class PropertyBagTest : public ::testing::Test {
protected:
    // The bag comes from the stream itself, so both work on the same contents. Tests depend on
    // this to measure the stored size and to plant foreign bytes under the bag.
    void SetUp() override
    {
        ASSERT_EQ(StgCreateMemoryStorage(&m_storage), S_OK);
        ASSERT_EQ(m_storage->CreateStream(u"Node", kPropbagCreate, 0, 0, &m_stream), S_OK);
        ASSERT_EQ(m_stream->QueryInterface(&m_bag), S_OK);
    }
    // Takes the value by copy because Write wants an address, which callers passing a temporary
    // could not give.
    HRESULT Put(const char16_t* name, CComVariant value) { return m_bag->Write(name, &value); }

    ComPtr<IStorage> m_storage;
    ComPtr<IStream> m_stream;
    ComPtr<IPropertyBag> m_bag;
};

// Clears eight bytes of the union, so a narrower member set afterwards leaves no stray upper bytes
// behind it.
CComVariant Typed(VARTYPE vt)
{
    CComVariant v;
    v.vt = vt;
    v.llVal = 0;
    return v;
}

CComVariant U4(ULONG value)
{
    CComVariant v;
    v.vt = VT_UI4;
    v.ulVal = value;
    return v;
}

}   // namespace

TEST_F(PropertyBagTest, ReadCoercesToTheCallersType)
{
    ASSERT_EQ(Put(u"Port", U4(3107)), S_OK);
    ASSERT_EQ(Put(u"Text12", CComVariant(u"12")), S_OK);
    ASSERT_EQ(Put(u"Word", CComVariant(u"abc")), S_OK);
    ASSERT_EQ(Put(u"Flag", CComVariant(true)), S_OK);
    ASSERT_EQ(Put(u"Nothing", CComVariant()), S_OK);

    // VARIANT_TRUE is the 16-bit value -1, so Flag read as VT_I4 gives -1 and not 1. A stored
    // empty value converts to 0, while a missing name fails, which keeps the two cases apart.
    const struct {
        const char16_t* name;
        VARTYPE asked;
        HRESULT hr;
        VARTYPE got;
        LONGLONG value;   // for numbers
    } cases[] = {
        {u"Port", VT_I4, S_OK, VT_I4, 3107},                     // stored VT_UI4 read as VT_I4
        {u"Text12", VT_UI4, S_OK, VT_UI4, 12},                   // text read as a number
        {u"Port", VT_EMPTY, S_OK, VT_UI4, 3107},                 // VT_EMPTY takes the stored type
        {u"Word", VT_I4, DISP_E_TYPEMISMATCH, VT_I4, -5},        // the caller's value stays
        {u"Flag", VT_I4, S_OK, VT_I4, -1},
        {u"Flag", VT_EMPTY, S_OK, VT_BOOL, VARIANT_TRUE},
        {u"Nothing", VT_EMPTY, S_OK, VT_EMPTY, 0},
        {u"Nothing", VT_I4, S_OK, VT_I4, 0},
        {u"Missing", VT_I4, E_INVALIDARG, VT_I4, -5},
    };
    for (const auto& c : cases) {
        CComVariant v = Typed(c.asked);
        // No row reads -5 from the bag, so finding it afterwards proves that a failed Read left
        // the variant alone, and the 0 expected for Nothing proves that a good one wrote to it.
        if (c.asked == VT_I4)
            v.lVal = -5;
        EXPECT_EQ(m_bag->Read(c.name, &v, nullptr), c.hr) << N(c.name);
        EXPECT_EQ(v.vt, c.got) << N(c.name);
        // Goes by the type that came back, because a request for VT_EMPTY takes whatever type was
        // stored.
        switch (v.vt) {
        case VT_I4: EXPECT_EQ(v.lVal, c.value) << N(c.name); break;
        case VT_UI4: EXPECT_EQ(v.ulVal, ULONG(c.value)) << N(c.name); break;
        case VT_BOOL: EXPECT_EQ(v.boolVal, VARIANT_BOOL(c.value)) << N(c.name); break;
        default: break;
        }
    }

    // Text comes back as text, replacing what the caller's VARIANT held.
    CComVariant text(u"old");
    ASSERT_EQ(m_bag->Read(u"Word", &text, nullptr), S_OK);
    EXPECT_EQ(BstrView(text.bstrVal), u"abc");
}

TEST_F(PropertyBagTest, WriteKeepsOnlyTheStoredTypes)
{
    // Several values need the upper bytes of their type: -(1LL << 40) cut to 32 bits would come
    // back as 0. VT_BOOL has to stay last, as the end of the test expects it to be the surviving
    // value of v.
    const struct {
        VARTYPE vt;
        LONGLONG bits;
    } kept[] = {{VT_I1, -3}, {VT_UI1, 200}, {VT_I2, -30000}, {VT_UI2, 60000}, {VT_I4, -2000000000},
                {VT_UI4, 4000000000}, {VT_I8, -(1LL << 40)}, {VT_UI8, 1LL << 62}, {VT_INT, -7}, {VT_UINT, 7},
                {VT_BOOL, VARIANT_FALSE}};
    for (const auto& k : kept) {
        CComVariant v = Typed(k.vt);
        // Signed and unsigned types of one width share a union member because the bits are the
        // same: -3 as VT_I1 goes in as the byte 253.
        switch (k.vt) {
        case VT_I1:
        case VT_UI1: v.bVal = BYTE(k.bits); break;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL: v.uiVal = USHORT(k.bits); break;
        case VT_I8:
        case VT_UI8: v.llVal = k.bits; break;
        default: v.lVal = LONG(k.bits); break;
        }
        // One name serves all rows, so each write must replace the type as well as the value of
        // the row before.
        ASSERT_EQ(m_bag->Write(u"v", &v), S_OK) << k.vt;
        // An empty variant asks for the stored type, so no conversion can hide a wrong tag.
        CComVariant back;
        ASSERT_EQ(m_bag->Read(u"v", &back, nullptr), S_OK) << k.vt;
        EXPECT_EQ(back.vt, k.vt);
        switch (k.vt) {
        case VT_I1:
        case VT_UI1: EXPECT_EQ(back.bVal, v.bVal) << "type " << k.vt; break;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL: EXPECT_EQ(back.uiVal, v.uiVal) << "type " << k.vt; break;
        case VT_I8:
        case VT_UI8: EXPECT_EQ(back.ullVal, v.ullVal) << "type " << k.vt; break;
        default: EXPECT_EQ(back.ulVal, v.ulVal) << "type " << k.vt; break;
        }
    }

    CComVariant real(2.5);
    EXPECT_EQ(m_bag->Write(u"v", &real), E_INVALIDARG);
    LONG target = 5;
    CComVariant byRef;
    byRef.vt = VT_I4 | VT_BYREF;
    byRef.plVal = &target;
    EXPECT_EQ(m_bag->Write(u"v", &byRef), E_INVALIDARG);
    // Resets the tag so that the destructor has nothing to clear in a variant that only pointed at
    // a local.
    byRef.vt = VT_EMPTY;
    ComPtr<IUnknown> unk(static_cast<IUnknown*>(m_bag.Get()));
    CComVariant object(unk.Get());
    EXPECT_EQ(m_bag->Write(u"v", &object), E_INVALIDARG);
    // A null BSTR counts as empty text by COM convention, so it is stored as text and not refused
    // or turned into VT_EMPTY.
    CComVariant nullText;
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    ASSERT_EQ(m_bag->Write(u"t", &nullText), S_OK);
    CComVariant back;
    ASSERT_EQ(m_bag->Read(u"t", &back, nullptr), S_OK);
    EXPECT_EQ(back.vt, VT_BSTR);
    EXPECT_EQ(BstrView(back.bstrVal), u"");

    // A refused write leaves the last value.
    CComVariant last;
    ASSERT_EQ(m_bag->Read(u"v", &last, nullptr), S_OK);
    EXPECT_EQ(last.vt, VT_BOOL);
}

TEST_F(PropertyBagTest, RewritingAPropertyKeepsTheOthersInOrder)
{
    ASSERT_EQ(Put(u"Name", CComVariant(u"root")), S_OK);
    ASSERT_EQ(Put(u"Value", CComVariant(LONG(1))), S_OK);
    ASSERT_EQ(Put(u"Subnodes", CComVariant(u"a;b;")), S_OK);
    // The middle entry changes from a number to a longer text, so its neighbours have to survive a
    // change of size.
    ASSERT_EQ(Put(u"Value", CComVariant(u"replaced")), S_OK);
    STATSTG st{};
    ASSERT_EQ(m_stream->Stat(&st, STATFLAG_NONAME), S_OK);
    // Measured after the type change, so the identical write that follows can alter the size only
    // by adding a second entry.
    const ULONGLONG size = st.cbSize.QuadPart;
    ASSERT_EQ(Put(u"Value", CComVariant(u"replaced")), S_OK);
    ASSERT_EQ(m_stream->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, size) << "one entry per name";

    for (auto [name, text] : {std::pair{u"Name", u"root"}, {u"Value", u"replaced"}, {u"Subnodes", u"a;b;"}}) {
        CComVariant v;
        ASSERT_EQ(m_bag->Read(name, &v, nullptr), S_OK);
        EXPECT_EQ(BstrView(v.bstrVal), text);
    }
}

TEST_F(PropertyBagTest, ForeignOrDamagedStreamContentIsLeftAlone)
{
    // The eleven bytes carry no bag header. The size check below shows that the refused Write did
    // not replace them with a new bag.
    ASSERT_EQ(m_stream->Write("plain bytes", 11, nullptr), S_OK);
    CComVariant v(LONG(1));
    EXPECT_EQ(m_bag->Write(u"Name", &v), STG_E_INVALIDHEADER);
    EXPECT_EQ(m_bag->Read(u"Name", &v, nullptr), STG_E_INVALIDHEADER);
    STATSTG st{};
    ASSERT_EQ(m_stream->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 11u);

    // A bag cut short at any length is refused, never read past its end.
    std::vector<BYTE> bag;
    CComVariant text(u"some text");
    // An empty vector is accepted as the start of a new bag, so length 0 is not among the refused
    // cuts below.
    ASSERT_EQ(PropertyBagWrite(bag, u"Name", &text), S_OK);
    ASSERT_EQ(PropertyBagWrite(bag, u"Value", &v), S_OK);
    ASSERT_EQ(PropertyBagCheck(bag), S_OK);
    for (std::size_t len = 1; len < bag.size(); ++len) {
        std::vector<BYTE> cut(bag.begin(), bag.begin() + std::ptrdiff_t(len));
        const HRESULT hr = PropertyBagCheck(cut);
        EXPECT_TRUE(hr == STG_E_DOCFILECORRUPT || hr == STG_E_INVALIDHEADER) << len;
    }
    std::vector<BYTE> huge = bag;
    // Claims 4294967295 entries while the bytes hold two, so the count has to be checked against
    // what follows it.
    huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;   // count
    EXPECT_EQ(PropertyBagCheck(huge), STG_E_DOCFILECORRUPT);

    // More properties than a bag may hold, each as small as a property can be.
    std::vector<BYTE> many = {'Q', 'V', 'P', 'B', 1, 0, 0, 0};
    const ULONG count = kPropertyBagMaxCount + 1;
    for (int i = 0; i < 4; ++i)
        many.push_back(BYTE(count >> (8 * i)));
    // The counter itself is the one-unit name, low byte first: i = 258 gives the bytes 2 and 1.
    // All the announced entries are present, so the limit is what refuses this bag and not missing
    // bytes.
    for (ULONG i = 0; i < count; ++i)
        many.insert(many.end(), {1, 0, BYTE(i), BYTE(i >> 8), 0, 0});   // name length 1, name, VT_EMPTY
    EXPECT_EQ(PropertyBagCheck(many), STG_E_DOCFILETOOLARGE);
}

TEST_F(PropertyBagTest, FailedReadsReachTheErrorLog)
{
    ComObject<CRecordingLog>* log = nullptr;
    ASSERT_EQ(CreateComObject(&log), S_OK);
    ComPtr<IErrorLog> holder;
    // Attach takes over the reference without adding one, so log stays usable while holder lives
    // and needs no Release of its own.
    holder.Attach(log);
    ASSERT_EQ(Put(u"Word", CComVariant(u"abc")), S_OK);
    CComVariant v = Typed(VT_I4);
    EXPECT_EQ(m_bag->Read(u"Word", &v, holder), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(log->m_name, u"Word");
    EXPECT_EQ(log->m_scode, DISP_E_TYPEMISMATCH);

    // A null argument is E_POINTER, while an empty name gets the same E_INVALIDARG as a missing
    // property.
    EXPECT_EQ(m_bag->Read(nullptr, &v, nullptr), E_POINTER);
    EXPECT_EQ(m_bag->Read(u"Word", nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m_bag->Read(u"", &v, nullptr), E_INVALIDARG);
}
