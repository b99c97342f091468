// The item moniker: comparing, reducing, composing, marshalling, and its bind against
// in-process fakes of the left moniker, the host server object and its item container.

#include "monikers/itemmoniker.h"

#include <gtest/gtest.h>

#include "trace/logengine.h"
#include "trace/tests/recording_engine.h"
#include "monikers/bindinfoholder.h"
#include "monikers/netmoniker.h"
#include "monikers/tests/monikertest.h"
#include "platform/base/clock.h"
#include "platform/com/streams.h"
#include "platform/host/hostobjects.h"

using namespace monikertest;

namespace {

// Builds an item moniker by parsing the full display name, so the tests go through the same parser
// as real callers. The name is given without its prefix: "cam1" is parsed as "ItemMoniker:cam1".
ComPtr<IMoniker> NewItem(const std::u16string& name)
{
    ComObject<CItemMoniker>* object = nullptr;
    EXPECT_EQ(CreateComObject(&object), S_OK);
    const std::u16string text = u"ItemMoniker:" + name;
    EXPECT_EQ(object->ParseDisplayNameInto(text.c_str(), nullptr), S_OK);
    // The smart pointer takes its own reference before Release gives up the one held since
    // creation. Releasing first would leave nothing keeping the object alive.
    ComPtr<IMoniker> moniker(static_cast<IMoniker*>(object));
    object->Release();
    return moniker;
}

// The returned pointer holds its own reference on the moniker's object, so callers may pass a
// temporary from NewItem and go on using the result after the temporary is gone.
ComPtr<IROTData> RotData(IMoniker* moniker)
{
    ComPtr<IROTData> data;
    EXPECT_EQ(moniker->QueryInterface(IID_IROTData, reinterpret_cast<void**>(&data)), S_OK);
    return data;
}

TEST(ItemMoniker, ComparesItsNameCodeUnitByCodeUnit)
{
    ComPtr<IMoniker> cam1 = NewItem(u"cam1");
    EXPECT_EQ(DisplayName(cam1), u"ItemMoniker:cam1");
    EXPECT_EQ(cam1->IsEqual(NewItem(u"cam1")), S_OK);
    // Comparison is case sensitive, and the next check shows that a mere prefix of the name
    // doesn't match either.
    EXPECT_EQ(cam1->IsEqual(NewItem(u"Cam1")), S_FALSE);
    EXPECT_EQ(cam1->IsEqual(NewItem(u"cam")), S_FALSE);
    // A null argument is an error, not simply "not equal", so callers must tell E_INVALIDARG from
    // S_FALSE.
    EXPECT_EQ(cam1->IsEqual(nullptr), E_INVALIDARG);

    // The net moniker carries the same text, "cam1", as its machine id. Equality therefore depends
    // on the kind of moniker and not on the text alone.
    NetMonikerFields fields;
    fields.machineId = u"cam1";
    ComPtr<IMoniker> net;
    ASSERT_EQ(CreateNetMoniker(fields, &net), S_OK);
    EXPECT_EQ(cam1->IsEqual(net), S_FALSE);

    CLSID clsid{};
    EXPECT_EQ(cam1->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ItemMoniker);
    ComPtr<IUnknown> other;
    EXPECT_EQ(cam1->QueryInterface(IIDOf<IMonikerInfo>(), reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    // IMoniker derives from IPersistStream, yet the item refuses that interface when asked for it
    // by its IID.
    EXPECT_EQ(cam1->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
}

TEST(ItemMoniker, ReducesToItselfAndNeverComposes)
{
    ComPtr<IMoniker> item = NewItem(u"cam1");
    ComPtr<IMoniker> reduced;
    // Reducing hands back the very same object, checked by pointer identity below, with the
    // success code that tells callers no further reduction is possible.
    EXPECT_EQ(item->Reduce(nullptr, MKRREDUCE_ALL, nullptr, &reduced), MK_S_REDUCED_TO_SELF);
    EXPECT_EQ(reduced.Get(), item.Get());
    EXPECT_EQ(item->Reduce(nullptr, MKRREDUCE_ALL, nullptr, nullptr), E_POINTER);

    ComPtr<IMoniker> composite;
    NetMonikerFields fields;
    ComPtr<IMoniker> net;
    ASSERT_EQ(CreateNetMoniker(fields, &net), S_OK);
    const ComPtr<IMoniker> otherItem = NewItem(u"x");
    // Both kinds of right-hand moniker are refused whether or not the caller insists on a generic
    // composite, so the flag makes no difference.
    for (IMoniker* right : {otherItem.Get(), net.Get()}) {
        EXPECT_EQ(item->ComposeWith(right, FALSE, &composite), E_INVALIDARG);
        EXPECT_EQ(item->ComposeWith(right, TRUE, &composite), E_INVALIDARG);
    }
    EXPECT_EQ(item->ComposeWith(nullptr, FALSE, &composite), E_INVALIDARG);
    // The missing output pointer is reported ahead of the refusal: with a valid output pointer,
    // this same net moniker gives E_INVALIDARG.
    EXPECT_EQ(item->ComposeWith(net, FALSE, nullptr), E_POINTER);
}

TEST(ItemMoniker, ComparisonDataIsTheNameWithoutTerminator)
{
    BYTE buffer[16] = {0xEE};
    // A start value other than zero proves that the call itself writes the length 0 for an empty
    // name. A buffer size of 0 is enough in that case.
    ULONG length = 99;
    EXPECT_EQ(RotData(NewItem(u""))->GetComparisonData(buffer, 0, &length), S_OK);
    EXPECT_EQ(length, 0u);

    ComPtr<IROTData> cam1 = RotData(NewItem(u"cam1"));
    // The name "cam1" has 4 code units of 2 bytes each, so it needs 8 bytes. A buffer of 7 is one
    // short and fails, while 8 fits exactly because no terminator is stored.
    EXPECT_EQ(cam1->GetComparisonData(buffer, 7, &length), E_OUTOFMEMORY);
    ASSERT_EQ(cam1->GetComparisonData(buffer, 8, &length), S_OK);
    EXPECT_EQ(length, 8u);
    const BYTE expected[] = {'c', 0, 'a', 0, 'm', 0, '1', 0};
    EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
    EXPECT_EQ(cam1->GetComparisonData(nullptr, 8, &length), E_POINTER);
    EXPECT_EQ(cam1->GetComparisonData(buffer, 8, nullptr), E_POINTER);
}

TEST(ItemMoniker, FortyCharactersMarshalAs82Bytes)
{
    // The prefix "ItemMoniker:" has 12 characters, so 28 more give a display name of 40.
    ComPtr<IMoniker> item = NewItem(std::u16string(28, u'k'));
    ASSERT_EQ(DisplayName(item).size(), 40u);
    ComPtr<IMarshal> marshal;
    ASSERT_EQ(item->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    DWORD size = 0;
    ASSERT_EQ(marshal->GetMarshalSizeMax(IID_IMoniker, nullptr, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL, &size), S_OK);
    // The text takes (40 + 1) * 2 = 82 bytes, counting one more code unit than the visible
    // characters. The 4-byte count in front brings the stream to 86.
    EXPECT_EQ(size, 86u);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    ASSERT_EQ(marshal->MarshalInterface(stream, IID_IMoniker, nullptr, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL), S_OK);
    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    std::vector<BYTE> bytes;
    ASSERT_EQ(ReadAllFromStream(stream, bytes), S_OK);
    ASSERT_EQ(bytes.size(), 86u);
    // The first four bytes hold the count 82 in little-endian order, so only the lowest byte is
    // nonzero. The count covers the text and not itself.
    EXPECT_EQ(bytes[0], 82);
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);

    // Reading the bytes moved the stream to its end, so it must be rewound before unmarshalling.
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    // The receiving moniker starts with a different name, so being equal to the source afterwards
    // proves that unmarshalling replaced its state.
    ComPtr<IMoniker> copy = NewItem(u"before");
    ComPtr<IMarshal> copyMarshal;
    ASSERT_EQ(copy->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&copyMarshal)), S_OK);
    ComPtr<IMoniker> out;
    ASSERT_EQ(copyMarshal->UnmarshalInterface(stream, IID_IMoniker, reinterpret_cast<void**>(&out)), S_OK);
    // The check is on the receiver and not on the returned pointer, because unmarshalling fills
    // the object it is called on.
    EXPECT_EQ(copy->IsEqual(item), S_OK);
    CLSID unmarshalClass{};
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_IMoniker, nullptr, 0, nullptr, 0, &unmarshalClass), S_OK);
    EXPECT_EQ(unmarshalClass, CLSID_ItemMoniker);
}

// ---- the bind ---------------------------------------------------------------------------

// Knobs: result (GetItemObject's answer). Records the item's display name and the riid.
class FakeContainer final : public CountedUnknown<IObjectContainer> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (Answer<IObjectContainer>(riid, ppv))
            return S_OK;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP EnumObjects(IEnumMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetItemObject(IMoniker* item, REFIID riid, void** ppv) override
    {
        ++calls;
        itemName = DisplayName(item);
        askedFor = riid;
        // Leaves the output pointer unwritten on failure, so a null result seen by the caller must
        // come from the bind and not from this fake.
        if (FAILED(result))
            return result;
        // QueryInterface adds the reference that is handed to the caller. A successful bind is
        // expected to leave exactly this one behind.
        return object->QueryInterface(riid, ppv);
    }
    STDMETHODIMP GetContainerInterface(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainerMoniker(IMoniker**) override { return E_NOTIMPL; }

    HRESULT result = S_OK;
    IUnknown* object = nullptr;
    int calls = 0;
    std::u16string itemName;
    IID askedFor{};
};

// Knobs: result (GetConfigInterface's answer). Records the blob it was handed.
class FakeServer final : public CountedUnknown<IMediaServerObject> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (Answer<IMediaServerObject>(riid, ppv))
            return S_OK;
        // IUnknown has to be answered here because the bind asks the left moniker for
        // IID_IUnknown, and FakeLeft passes that request straight on to this object.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetConfigInterface(REFIID riid, void** ppv, LONG count, const BYTE* bytes) override
    {
        ++calls;
        blobCount = count;
        blobWasNull = bytes == nullptr;
        // A null pointer gives an empty range whatever the count is, so the "no blob" call can be
        // recorded without reading memory. blobWasNull keeps the difference between null and an
        // empty buffer.
        blob.assign(bytes, bytes ? bytes + count : bytes);
        if (FAILED(result))
            return result;
        return container->QueryInterface(riid, ppv);
    }
    STDMETHODIMP GetServerTexts(LPOLESTR*, LPOLESTR*, LPOLESTR*) override { return E_NOTIMPL; }

    HRESULT result = S_OK;
    FakeContainer* container = nullptr;
    int calls = 0;
    // Starts at -1 so that a recorded count of 0 can't be mistaken for a call that never happened.
    LONG blobCount = -1;
    bool blobWasNull = false;
    std::vector<BYTE> blob;
};

// The left moniker. Knobs: result, and noObject (succeed without handing out an object).
class FakeLeft final : public CountedUnknown<IMoniker> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (Answer<IMoniker>(riid, ppv))
            return S_OK;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP BindToObject(IBindCtx*, IMoniker* left, REFIID riid, void** ppv) override
    {
        ++calls;
        leftWasNull = left == nullptr;
        askedFor = riid;
        // With noObject set and result S_OK, this reports success without writing the output
        // pointer. The bind has to notice the missing object itself, and turns it into
        // E_UNEXPECTED.
        if (FAILED(result) || noObject)
            return result;
        return server->QueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_NetMoniker;
        return S_OK;
    }
    // Binding needs none of the methods from here on. They all fail, so a bind that came to rely
    // on one of them would not get a usable answer.
    STDMETHODIMP IsDirty() override { return E_NOTIMPL; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP Hash(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

    HRESULT result = S_OK;
    bool noObject = false;
    IUnknown* server = nullptr;
    int calls = 0;
    bool leftWasNull = false;
    IID askedFor{};
};

// The object the item names.
class FakeCamera final : public CountedUnknown<IUnknown> {
public:
    // Answers IUnknown alone. That makes it both the final object of a bind and, in
    // ServerWithoutMediaInterface, a server that lacks the media interface.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
};

// Wires the fakes into the chain a bind walks: the left moniker yields the server, the server
// takes the blob and yields the container, and the container yields the camera. Each test then
// changes one link or knob. The holder is created but not registered, so a test must call
// RegisterHolder before a bind can succeed.
class ItemBind : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log engine state is process-wide, so it is reset before this test's clock and engine
        // are put in place. Traces from earlier tests then can't mix with the ones checked here.
        ResetLogEngineForTesting();
        SetLogEngineClockForTesting(&m_clock);
        s_engine = &m_engine;
        SetLogEngineEntryForTesting(&Entry);

        m_left.server = static_cast<IMediaServerObject*>(&m_server);
        m_server.container = &m_container;
        m_container.object = &m_camera;
        ASSERT_EQ(CreateBindCtx(0, &m_bindCtx), S_OK);
        ASSERT_EQ(CreateBindInfoHolder(nullptr, IID_IUnknown, reinterpret_cast<void**>(&m_holder)), S_OK);
        m_item = NewItem(u"cam1");
    }
    void TearDown() override
    {
        // The clock and the engine are members of the fixture and die with it, so the global hooks
        // must be detached here. Otherwise later logging would reach destroyed objects.
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting(nullptr);
        SetLogEngineClockForTesting(nullptr);
        s_engine = nullptr;
    }
    // The hook takes a plain function, which can't carry a fixture pointer, so the current engine
    // is passed through the static s_engine.
    static ILogEngine* Entry() { return s_engine; }

    // The bind finds the holder by looking up this key in the bind context. The cast is needed
    // because the COM signature takes a non-const string.
    void RegisterHolder() { ASSERT_EQ(m_bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), m_holder), S_OK); }
    void SetBlob(const std::vector<BYTE>& blob)
    {
        // Reaches the same holder object through its other interface, so the blob may be set
        // before or after the holder is registered.
        ComPtr<IAuthenticationInfo> auth;
        ASSERT_EQ(m_holder.QueryInterface(&auth), S_OK);
        ASSERT_EQ(auth->SetAuthenticationInfo(ULONG(blob.size()), blob.data()), S_OK);
    }
    HRESULT Bind(IMoniker* left, void** out) { return m_item->BindToObject(m_bindCtx, left, IID_IUnknown, out); }
    // Every fake back at its own reference: nothing taken on the way is kept.
    void ExpectNothingHeld(const char* what)
    {
        // The camera is left out because a successful bind hands out a reference to it. Tests that
        // care check its count themselves.
        EXPECT_EQ(m_left.Refs(), 1) << what;
        EXPECT_EQ(m_server.Refs(), 1) << what;
        EXPECT_EQ(m_container.Refs(), 1) << what;
    }
    std::vector<SRecordedWrite> Traces() const { return m_engine.Writes(); }

    static inline ILogEngine* s_engine = nullptr;
    ManualClock m_clock;
    RecordingEngine m_engine;
    // The fakes are held by value and linked by raw pointers, so the links add no references. Each
    // count rests at 1, and any higher value means the bind kept something.
    FakeLeft m_left;
    FakeServer m_server;
    FakeContainer m_container;
    FakeCamera m_camera;
    ComPtr<IBindCtx> m_bindCtx;
    ComPtr<IUnknown> m_holder;
    ComPtr<IMoniker> m_item;
};

TEST_F(ItemBind, ReachesTheItemWithTheBlob)
{
    RegisterHolder();
    // The zero in the second place and the values from 0x80 up would expose handling that stops at
    // a terminator or treats the blob as text. All 5 bytes must arrive unchanged.
    const std::vector<BYTE> blob{0x01, 0x00, 0xFE, 0x7F, 0x80};
    SetBlob(blob);
    ComPtr<IUnknown> camera;
    ASSERT_EQ(Bind(&m_left, reinterpret_cast<void**>(&camera)), S_OK);
    EXPECT_EQ(camera.Get(), static_cast<IUnknown*>(&m_camera));
    // The item passes no moniker further left, so the left moniker binds as the start of the
    // chain.
    EXPECT_TRUE(m_left.leftWasNull);
    EXPECT_EQ(m_left.askedFor, IID_IUnknown);
    EXPECT_EQ(m_server.blobCount, 5);
    EXPECT_EQ(m_server.blob, blob);
    EXPECT_EQ(m_container.itemName, u"ItemMoniker:cam1");
    EXPECT_EQ(m_container.askedFor, IID_IUnknown);
    ExpectNothingHeld("success");
    // One reference is the fixture's own and the other belongs to the camera pointer above, which
    // makes 2.
    EXPECT_EQ(m_camera.Refs(), 2) << "the caller holds the one reference handed out";
    EXPECT_TRUE(Traces().empty());
}

// A registered holder without a blob is not an error. The server is still asked, with count 0 and
// a null pointer, whereas a missing holder stops the bind.
TEST_F(ItemBind, NoBlobPassesZeroAndNull)
{
    RegisterHolder();
    ComPtr<IUnknown> camera;
    ASSERT_EQ(Bind(&m_left, reinterpret_cast<void**>(&camera)), S_OK);
    EXPECT_EQ(m_server.blobCount, 0);
    EXPECT_TRUE(m_server.blobWasNull);
}

TEST_F(ItemBind, WithoutLeftMonikerTouchesNothing)
{
    RegisterHolder();
    // A recognizable non-null value shows whether the bind writes to the output. Argument errors
    // leave it alone, unlike the later failures in FailuresOnTheWay, which set it to null.
    void* out = &m_left;
    EXPECT_EQ(Bind(nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(out, &m_left);
    EXPECT_EQ(m_item->BindToObject(nullptr, &m_left, IID_IUnknown, &out), E_INVALIDARG);
    EXPECT_EQ(Bind(&m_left, nullptr), E_POINTER);
    EXPECT_EQ(m_left.calls, 0);
    ExpectNothingHeld("argument errors");
}

TEST_F(ItemBind, FailuresOnTheWay)
{
    // Each row breaks one step, in the order the bind takes them: finding the holder, binding the
    // left moniker, getting an object from it, passing the blob, and asking for the item. Failure
    // codes from the fakes must reach the caller unchanged.
    const struct {
        const char* what;
        bool holder;
        HRESULT leftResult;
        bool noObject;
        HRESULT serverResult;
        HRESULT containerResult;
        HRESULT expected;
        const char* trace;   // nullptr: none
    } cases[] = {
        {"no holder", false, S_OK, false, S_OK, S_OK, E_FAIL,
         "ItemMonikerImpl::BindToObject: ExtractAuthenticationInfo failed with 80004005\n"},
        {"left bind fails", true, HR(0x80040098), false, S_OK, S_OK, HR(0x80040098), nullptr},
        {"left bind without object", true, S_OK, true, S_OK, S_OK, E_UNEXPECTED,
         "ItemMonikerImpl::BindToObject: the left moniker's bind returned 00000000 without an object\n"},
        {"blob refused", true, S_OK, false, E_ACCESSDENIED, S_OK, E_ACCESSDENIED,
         "ItemMonikerImpl::BindToObject: spMSO->GetConfigInterface(IID_IObjectContainer failed with 80070005\n"},
        {"no such item", true, S_OK, false, S_OK, E_INVALIDARG, E_INVALIDARG, nullptr},
    };
    for (const auto& c : cases) {
        // The engine keeps the writes of all rows, so the count before the bind marks where this
        // row's traces begin.
        const std::size_t traceStart = Traces().size();
        // A fresh context for each row keeps a holder registered earlier from carrying over, so
        // the rows don't depend on their order.
        m_bindCtx.Release();
        ASSERT_EQ(CreateBindCtx(0, &m_bindCtx), S_OK);
        if (c.holder)
            RegisterHolder();
        // All four knobs are set for each row, including those left at success, so no failure
        // leaks in from the row before.
        m_left.result = c.leftResult;
        m_left.noObject = c.noObject;
        m_server.result = c.serverResult;
        m_container.result = c.containerResult;
        void* out = &m_left;
        EXPECT_EQ(Bind(&m_left, &out), c.expected) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        // References taken before the failing step must be released too. In the "no such item"
        // row, for example, the bind has already reached the server and the container.
        ExpectNothingHeld(c.what);
        std::vector<SRecordedWrite> traces = Traces();
        traces.erase(traces.begin(), traces.begin() + std::ptrdiff_t(traceStart));
        // Failures of the left bind and of the item lookup are passed on silently. The other three
        // rows each expect exactly one trace.
        if (!c.trace) {
            EXPECT_TRUE(traces.empty()) << c.what;
            continue;
        }
        // Stops the test on a wrong count, since the lines below index the first trace.
        ASSERT_EQ(traces.size(), 1u) << c.what;
        EXPECT_EQ(traces[0].category, "trace");
        EXPECT_EQ(traces[0].function, "ItemMonikerImpl<class CItemMoniker>::BindToObject");
        EXPECT_EQ(traces[0].text.value_or(""), c.trace) << c.what;
    }
}

TEST_F(ItemBind, ServerWithoutMediaInterface)
{
    RegisterHolder();
    // The left bind still succeeds, but the object it yields has no IMediaServerObject. The bind
    // must return that query's error, release the object, and never reach the server.
    m_left.server = &m_camera;
    void* out = nullptr;
    EXPECT_EQ(Bind(&m_left, &out), E_NOINTERFACE);
    EXPECT_EQ(m_camera.Refs(), 1);
    EXPECT_EQ(m_server.calls, 0);
}

TEST_F(ItemBind, BlobIsNeverTraced)
{
    RegisterHolder();
    SetBlob({'s', 'e', 'c', 'r', 'e', 't'});
    // The refusal makes the bind write a trace, as the "blob refused" row shows. A successful bind
    // writes none, which would leave the loop below nothing to search.
    m_server.result = E_ACCESSDENIED;
    void* out = nullptr;
    EXPECT_EQ(Bind(&m_left, &out), E_ACCESSDENIED);
    for (const SRecordedWrite& w : Traces())
        EXPECT_EQ(w.text.value_or("").find("secret"), std::string::npos);
}

TEST(ExtractAuthenticationInfo, CopiesTheHoldersBlob)
{
    ComPtr<IBindCtx> bindCtx;
    ASSERT_EQ(CreateBindCtx(0, &bindCtx), S_OK);
    // Starts with content so that the later check for an empty vector proves the old bytes were
    // cleared and not just left unfilled.
    std::vector<BYTE> blob{9, 9};
    EXPECT_EQ(ExtractAuthenticationInfo(bindCtx, blob), E_FAIL);
    EXPECT_EQ(ExtractAuthenticationInfo(nullptr, blob), E_INVALIDARG);

    ComPtr<IUnknown> notAHolder;
    // A second bind context serves as an object that exists under the key but doesn't offer
    // IAuthenticationInfo. This gives E_NOINTERFACE, distinct from the E_FAIL for a key with
    // nothing registered.
    ASSERT_EQ(CreateBindCtx(0, reinterpret_cast<IBindCtx**>(&notAHolder)), S_OK);
    ASSERT_EQ(bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), notAHolder), S_OK);
    EXPECT_EQ(ExtractAuthenticationInfo(bindCtx, blob), E_NOINTERFACE);

    ComPtr<IAuthenticationInfo> holder;
    ASSERT_EQ(CreateBindInfoHolder(nullptr, IID_IAuthenticationInfo, reinterpret_cast<void**>(&holder)), S_OK);
    // Registering under the same key replaces the earlier object, so the same bind context can be
    // used again.
    ASSERT_EQ(bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), holder), S_OK);
    EXPECT_EQ(ExtractAuthenticationInfo(bindCtx, blob), S_OK);
    EXPECT_TRUE(blob.empty());
    const BYTE bytes[] = {1, 2, 3};
    ASSERT_EQ(holder->SetAuthenticationInfo(3, bytes), S_OK);
    // The second call sees the bytes set after registration, so the blob is read from the holder
    // at each call and not fixed when the holder is registered.
    EXPECT_EQ(ExtractAuthenticationInfo(bindCtx, blob), S_OK);
    EXPECT_EQ(blob, std::vector<BYTE>({1, 2, 3}));
}

}   // namespace
