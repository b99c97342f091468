/*
 * Checks how a channel's ScanUnderLock turns standard marshalled references in a buffer into
 * custom records of the same size, and how StaticUnmarshalInterface reads the data of such records
 * back. StandardRecord supplies real marshaller output cut to a chosen length, and the fixture
 * supplies channels with an address of a chosen length and a log engine that records traces. A
 * successful rewrite enters the object in the process-wide CReferenceTable, so the tests compare
 * counts relative to a starting value and remove the handles they caused. The remaining tests
 * cover the address syntax and the lifetime of table entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "trace/tests/recording_engine.h"
#include "platform/base/clock.h"
#include "platform/com/marshal.h"
#include "platform/com/streams.h"
#include "transport/qvdc/customchannel.h"
#include "transport/qvdc/referencetable.h"
#include "transport/qvdc/streamonbuffer.h"
#include "transport/qvdc/transportmessages.h"
#include "transport/qvdc/proxymanager.h"
#include "transport/qvdc/transportobjref.h"

namespace qvdc_rewrite_tests {

using namespace qvdc;

constexpr GUID kIid = MakeGuid("{6B1D2E3F-4A5B-4C6D-9E8F-7A6B5C4D3E2F}");

// Gives the tests something to marshal as IPersist and to put into the table; what GetClassID
// answers is not checked here.
class CLocalObject : public ComObjectRoot, public IPersist {
public:
    BEGIN_COM_MAP(CLocalObject)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = IID_NULL;
        return S_OK;
    }
};

// A standard record of this process's marshaller for a new local object, cut to
// `entries` address entries (the reader takes exactly 68 + 2 x entries bytes).
std::vector<BYTE> StandardRecord(WORD entries)
{
    ComObject<CLocalObject>* object = nullptr;
    EXPECT_EQ(S_OK, CreateComObject(&object));
    ComPtr<IStream> stream;
    EXPECT_EQ(S_OK, CreateMemoryStream(&stream));
    EXPECT_EQ(S_OK, CoMarshalInterface(stream.Get(), IIDOf<IPersist>(), object->GetUnknown(),
                                       MSHCTX_DIFFERENTMACHINE, nullptr, MSHLFLAGS_NORMAL));
    object->Release();
    std::vector<BYTE> bytes;
    EXPECT_EQ(S_OK, ReadAllFromStream(stream.Get(), bytes));
    // The length must agree with the entry count stored at offset 64: 40 entries give 68 + 80 =
    // 148 bytes. Resizing may cut the marshaller's bindings or extend them.
    bytes.resize(68 + 2 * std::size_t(entries));
    StoreLE16(bytes.data() + 64, entries);
    // Clears everything after the count, so no remnant of the original bindings is left in the
    // shortened record.
    std::fill(bytes.begin() + 66, bytes.end(), 0);
    return bytes;
}

class RewriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLogEngineForTesting();
        SetLogEngineClockForTesting(&m_clock);
        s_engine = &m_engine;
        // Entry is a plain function without a context argument and finds the engine through
        // s_engine, which therefore has to be set first.
        SetLogEngineEntryForTesting(&Entry);
    }
    void TearDown() override
    {
        // The reset comes first, while the recording engine and clock are still installed; both
        // are uninstalled before the fixture's members are destroyed.
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting(nullptr);
        SetLogEngineClockForTesting(nullptr);
        s_engine = nullptr;
        // The blocks go last. Channels are locals of the test bodies and have been released by
        // now.
        for (HGLOBAL h : m_blocks)
            GlobalFree(h);
    }
    static ILogEngine* Entry() { return s_engine; }
    std::size_t Traces(const char* category) const
    {
        std::size_t n = 0;
        for (const auto& w : m_engine.Writes())
            n += w.category == category;
        return n;
    }
    // A channel whose address data is `length` bytes (0: none).
    ComPtr<CCustomDCOMChannel> Channel(std::size_t length)
    {
        HGLOBAL address = nullptr;
        // Length 0 leaves the address null. Otherwise the length includes the terminator: 30 means
        // 29 letters and the zero byte that GPTR left at the end.
        if (length) {
            address = GlobalAlloc(GPTR, length);
            std::memset(address, 'a', length - 1);
            m_blocks.push_back(address);
        }
        ComObject<CCustomDCOMChannel>* channel = nullptr;
        EXPECT_EQ(S_OK, CreateComObject(&channel));
        // The fixture does not implement ISendReceive, so the paths tested through this channel
        // must not call that pointer.
        EXPECT_EQ(S_OK, channel->Init(kIid, reinterpret_cast<ISendReceive*>(this), address));
        ComPtr<CCustomDCOMChannel> result;
        // Attach takes over the reference from CreateComObject without adding one, so no Release
        // is needed here.
        result.Attach(channel);
        return result;
    }

    static inline ILogEngine* s_engine = nullptr;
    ManualClock m_clock;
    RecordingEngine m_engine;
    std::vector<HGLOBAL> m_blocks;
};

TEST_F(RewriteTest, StandardRecordsBecomeTransportReferencesOfTheSameSize)
{
    // A rewrite needs 48 bytes for the custom header and 16 for the IP data header, which leaves 2
    // x entries + 4 for the address. Four entries leave 12, so 12 bytes fit and 13 do not. With
    // 126 entries 256 bytes would fit, but the length is passed to WriteIpData as a BYTE, which
    // ends at 255.
    const struct {
        WORD entries;
        std::size_t address;
        bool rewritten;
    } cases[] = {{40, 30, true}, {4, 13, false}, {4, 12, true}, {126, 0, true}, {126, 256, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.address << " address bytes");
        auto channel = Channel(c.address);
        std::vector<BYTE> record = StandardRecord(c.entries);
        const std::size_t size = record.size();
        const std::size_t tracesBefore = Traces("TRASSDO");
        const std::size_t tableBefore = CReferenceTable::Instance().Count();
        EXPECT_EQ(S_OK, channel->ScanUnderLock(record.data(), record.size()));
        ASSERT_EQ(size, record.size());
        if (!c.rewritten) {
            // A refused rewrite leaves the record standard, writes one trace and leaves no entry
            // behind in the table.
            EXPECT_EQ(DWORD(OBJREF_STANDARD), LoadLE32(record.data() + 4));
            EXPECT_EQ(tracesBefore + 1, Traces("TRASSDO"));
            EXPECT_EQ(tableBefore, CReferenceTable::Instance().Count());
            continue;
        }
        // What remains of the record after the 48-byte custom header: 68 + 2 x entries - 48, so
        // 100 bytes for 40 entries.
        const DWORD freeSize = 2 * c.entries + 20;
        EXPECT_EQ(DWORD(OBJREF_CUSTOM), LoadLE32(record.data() + 4));
        EXPECT_EQ(IIDOf<IPersist>(), LoadGuid(record.data() + 8));
        EXPECT_EQ(CLSID_ProxyManager, LoadGuid(record.data() + 24));
        EXPECT_EQ(0u, LoadLE32(record.data() + 40));
        EXPECT_EQ(freeSize, LoadLE32(record.data() + 44));
        const SIpData ip = ReadIpData(record.data() + 48);
        EXPECT_EQ(0, ip.bInProcess);
        // The buffer size covers the header, the address and the unused rest, so a reader can step
        // over the whole record.
        EXPECT_EQ(freeSize, ip.nBufferSize);
        EXPECT_EQ(c.address, ip.nAdditionalDataSize);
        EXPECT_NE(0u, ip.hObject);
        EXPECT_EQ(tableBefore + 1, CReferenceTable::Instance().Count());
        // Nobody will unmarshal this record, so the entry would otherwise stay in the shared table
        // after the test.
        CReferenceTable::Instance().Remove(ip.hObject);
        if (c.address == 0) {
            // No address: the reader has nothing to connect to.
            CStreamOnBuffer* stream = CStreamOnBuffer::Create(record.data() + 48, freeSize);
            void* pv = nullptr;
            EXPECT_EQ(E_INVALIDARG, StaticUnmarshalInterface(stream, IID_IUnknown, &pv));
            // Even on failure the reader consumes all the declared data, here 272 bytes, not just
            // the 16-byte header.
            EXPECT_EQ(freeSize, stream->Position());
            stream->Release();
        }
    }
}

TEST_F(RewriteTest, NestedStandardRecordIsRewrittenInsideItsCustomRecord)
{
    auto channel = Channel(8);
    const std::vector<BYTE> inner = StandardRecord(20);
    constexpr CLSID kOther = MakeGuid("{6B1D2E30-4A5B-4C6D-9E8F-7A6B5C4D3E2F}");
    // Four bytes of other custom data precede the inner record, which therefore starts at offset
    // 52. It has 68 + 40 = 108 bytes, so the outer data size is 112.
    std::vector<BYTE> outer(48 + 4, 0);
    std::memcpy(outer.data(), "MEOW", 4);
    StoreLE32(outer.data() + 4, OBJREF_CUSTOM);
    StoreGuid(outer.data() + 24, kOther);
    StoreLE32(outer.data() + 44, DWORD(4 + inner.size()));
    outer.insert(outer.end(), inner.begin(), inner.end());
    EXPECT_EQ(S_OK, channel->ScanUnderLock(outer.data(), outer.size()));
    // Because the inner record keeps its size, the outer class and data size stay valid and must
    // not change.
    EXPECT_EQ(kOther, LoadGuid(outer.data() + 24));
    EXPECT_EQ(DWORD(4 + inner.size()), LoadLE32(outer.data() + 44));
    EXPECT_EQ(DWORD(OBJREF_CUSTOM), LoadLE32(outer.data() + 52 + 4));
    EXPECT_EQ(CLSID_ProxyManager, LoadGuid(outer.data() + 52 + 24));
    CReferenceTable::Instance().Remove(ReadIpData(outer.data() + 52 + 48).hObject);

    // Unknown flags end the scan with E_UNEXPECTED.
    std::vector<BYTE> bad = {'x', 'M', 'E', 'O', 'W', 3, 0, 0, 0, 0, 0};
    // The signature starts at offset 1, which also shows that records need no alignment; the flags
    // read there are 3.
    EXPECT_EQ(E_UNEXPECTED, channel->ScanUnderLock(bad.data(), bad.size()));
}

TEST(TransportReferenceReader, RefusesSizesThatDoNotAddUpBeforeReadingOn)
{
    // The buffer size has to cover the 16-byte header plus the address: 8 is below the header
    // alone, and 30 is below 16 + 40. Those rows, and the one over kMaxIpDataSize, stop at
    // position 16 with the rest unread. The last row declares 64 bytes where the stream holds 32,
    // so the read runs to the end and fails.
    const struct {
        BYTE inProcess;
        BYTE address;
        DWORD bufferSize;
        HRESULT result;
        ULONG position;  // where the reader left the stream
    } cases[] = {
        {0, 0, 8, E_UNEXPECTED, 16},
        {0, 40, 30, E_UNEXPECTED, 16},
        {0, 0, kMaxIpDataSize + 1, E_UNEXPECTED, 16},
        {1, 0, 16, E_INVALIDARG, 16},        // no such pre-unmarshalled entry here
        {0, 4, 20, E_INVALIDARG, 20},        // "abc": not a transport address
        {0, 0, 64, STG_E_READFAULT, 32},     // cut short
    };
    for (const auto& c : cases) {
        std::vector<BYTE> data(32, 0);
        WriteIpData(data.data(), c.inProcess, 0x5151, c.address, c.bufferSize);
        std::memcpy(data.data() + 16, "abc", 4);
        CStreamOnBuffer* stream = CStreamOnBuffer::Create(data.data(), ULONG(data.size()));
        // Starts as a non-null value, so the null check below proves that the reader cleared it.
        void* pv = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.result, StaticUnmarshalInterface(stream, IID_IUnknown, &pv)) << c.bufferSize;
        EXPECT_EQ(nullptr, pv);
        EXPECT_EQ(c.position, stream->Position()) << c.bufferSize;
        stream->Release();
    }
}

TEST(TransportReferenceReader, TakesOnlyTheOwnersListenerFromTheWire)
{
    // The accepted form is one non-empty host section inside the outer braces, with nothing after
    // them. The tag may be in either case. A proxy section is refused even next to a valid host,
    // as are unknown sections and missing closing braces.
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"{MHOLT|host{http://127.0.0.1:4000}}", true},
        {"{mholt|host{http://owner.example:4000}}", true},
        {"{MHOLT|host{http://127.0.0.1:4000} proxy{socks://127.0.0.1:1080}}", false},
        {"{MHOLT|host{http://127.0.0.1:4000}proxy{https://127.0.0.1:3128}}", false},
        {"{MHOLT|proxy{socks://127.0.0.1:1080}}", false},
        {"{MHOLT|host{http://127.0.0.1:4000} via{x}}", false},
        {"{MHOLT|host{}}", false},
        {"{MHOLT|host=127.0.0.1:4000}", false},
        {"{MHOLT|host{http://127.0.0.1:4000}", false},
        {"{OTHER|host{http://127.0.0.1:4000}}", false},
        {"{MHOLT|host{http://127.0.0.1:4000}}x", false},
        {"{MHOLT|", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.accepted, IsTransportAddress(c.address)) << c.address;
}

TEST(ReferenceTable, HandlesAreRandomLiveAndKindChecked)
{
    CReferenceTable& table = CReferenceTable::Instance();
    ComObject<CLocalObject>* object = nullptr;
    ASSERT_EQ(S_OK, CreateComObject(&object));
    DWORD a = 0, b = 0;
    ASSERT_EQ(S_OK, table.Enter(ReferenceKind::Exported, object->GetUnknown(), &a));
    ASSERT_EQ(S_OK, table.Enter(ReferenceKind::PreUnmarshalled, object->GetUnknown(), &b));
    EXPECT_NE(0u, a);
    EXPECT_NE(a, b);
    EXPECT_NE(a + 1, b);  // not sequential (a 1-in-4-billion chance of a false failure)
    IUnknown* found = nullptr;
    // The handle is live, but asking under the wrong kind fails just as for an unknown handle and
    // leaves the entry in place.
    EXPECT_EQ(E_INVALIDARG, table.Find(a, ReferenceKind::PreUnmarshalled, &found));
    EXPECT_EQ(E_INVALIDARG, table.Find(0, ReferenceKind::Exported, &found));
    // A successful Find hands out a reference that the caller must release.
    ASSERT_EQ(S_OK, table.Find(a, ReferenceKind::Exported, &found));
    found->Release();

    // Two stubs serve one exported object: the entry's own reference goes with the first,
    // and the entry ends with the last.
    EXPECT_TRUE(table.AddStub(a));
    EXPECT_TRUE(table.AddStub(a));
    ASSERT_EQ(S_OK, table.Find(a, ReferenceKind::Exported, &found));
    found->Release();
    // The first release ends one stub and the entry's own reference, leaving the second stub to
    // keep the handle findable. The next release ends the entry without any call to Remove.
    table.ReleaseStub(a);
    EXPECT_EQ(S_OK, table.Find(a, ReferenceKind::Exported, &found));
    found->Release();
    table.ReleaseStub(a);
    EXPECT_EQ(E_INVALIDARG, table.Find(a, ReferenceKind::Exported, &found));

    // Unlike Find, Take removes the entry along with handing out the reference, so a handle can be
    // taken once.
    ASSERT_EQ(S_OK, table.Take(b, ReferenceKind::PreUnmarshalled, &found));
    found->Release();
    EXPECT_EQ(E_INVALIDARG, table.Take(b, ReferenceKind::PreUnmarshalled, &found));
    object->Release();
}

}  // namespace qvdc_rewrite_tests
