// The network moniker: printing, comparing, the information interfaces and marshalling by
// value.

#include "monikers/netmoniker.h"

#include <gtest/gtest.h>

#include "monikers/itemmoniker.h"
#include "monikers/machineid.h"
#include "monikers/tests/monikertest.h"
#include "testsupport/stubmoniker.h"
#include "platform/com/streams.h"

using namespace monikertest;

namespace {

constexpr char16_t kNetId[] = u"{0B3EF77D-295D-11D8-823E-0008C7B3416D}";
constexpr char16_t kLocalId[] = u"{00-1A-2B-3C-4D-5E}";

ComPtr<IMoniker> Net(const std::u16string& protocols, const std::u16string& machine, const std::u16string& bind,
                     const char16_t* id = kNetId)
{
    NetMonikerFields fields;
    EXPECT_EQ(CLSIDFromString(id, &fields.clsid), S_OK);
    fields.protocols = protocols;
    fields.machineId = machine;
    fields.bindText = bind;
    ComPtr<IMoniker> moniker;
    EXPECT_EQ(CreateNetMoniker(std::move(fields), &moniker), S_OK);
    return moniker;
}

// A fresh moniker of a class, as its class factory makes it.
template <class T>
ComPtr<IMoniker> Fresh()
{
    ComObject<T>* object = nullptr;
    EXPECT_EQ(CreateComObject(&object), S_OK);
    ComPtr<IMoniker> moniker(static_cast<IMoniker*>(object));
    object->Release();
    return moniker;
}

ComPtr<IMoniker> Item(const std::u16string& name)
{
    ComObject<CItemMoniker>* object = nullptr;
    EXPECT_EQ(CreateComObject(&object), S_OK);
    const std::u16string text = u"ItemMoniker:" + name;
    EXPECT_EQ(object->ParseDisplayNameInto(text.c_str(), nullptr), S_OK);
    ComPtr<IMoniker> moniker(static_cast<IMoniker*>(object));
    object->Release();
    return moniker;
}

template <class Itf>
ComPtr<Itf> As(IUnknown* object)
{
    ComPtr<Itf> itf;
    EXPECT_EQ(object->QueryInterface(IIDOf<Itf>(), reinterpret_cast<void**>(&itf)), S_OK);
    return itf;
}

std::u16string TakeText(LPOLESTR text)
{
    std::u16string value = text ? text : u"<null>";
    CoTaskMemFree(text);
    return value;
}

class ScopedMachineId {
public:
    explicit ScopedMachineId(std::vector<std::vector<BYTE>> adapters)
    {
        SetMachineAddressSourceForTesting([adapters](std::vector<std::vector<BYTE>>& out) {
            out = adapters;
            return true;
        });
    }
    ~ScopedMachineId() { SetMachineAddressSourceForTesting(nullptr); }
    ScopedMachineId(const ScopedMachineId&) = delete;
    ScopedMachineId& operator=(const ScopedMachineId&) = delete;
};

TEST(NetMoniker, FreshMonikerPrintsTheNullClassId)
{
    ComPtr<IMoniker> moniker = Fresh<CNetMoniker>();
    EXPECT_EQ(DisplayName(moniker), u"NetMoniker::{00000000-0000-0000-0000-000000000000}::");
    CLSID clsid{};
    EXPECT_EQ(moniker->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_NetMoniker);
    DWORD mksys = 99;
    EXPECT_EQ(moniker->IsSystemMoniker(&mksys), S_FALSE);
    EXPECT_EQ(mksys, DWORD(MKSYS_NONE));
    EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, nullptr), E_POINTER);
}

TEST(NetMoniker, AnswersItsInterfacesOnly)
{
    ComPtr<IMoniker> moniker = Net(u",MHOLT", u"m", u"");
    for (const IID* iid : {&IID_IMoniker, &IID_IROTData, &IID_IMarshal, &IIDOf<IMonikerInfo>(), &IIDOf<IMachineInfo>(),
                           &IIDOf<IBindInfo>(), &IID_IUnknown}) {
        ComPtr<IUnknown> itf;
        EXPECT_EQ(moniker->QueryInterface(*iid, reinterpret_cast<void**>(&itf)), S_OK) << GuidToString(*iid);
    }
    for (const IID* iid : {&IID_IPersistStream, &IIDOf<IBindProtocolInfo>()}) {
        ComPtr<IUnknown> itf;
        EXPECT_EQ(moniker->QueryInterface(*iid, reinterpret_cast<void**>(&itf)), E_NOINTERFACE) << GuidToString(*iid);
    }
}

TEST(NetMoniker, EqualDespiteProtocolsAndBindTexts)
{
    ComPtr<IMoniker> a = Net(u",MHOLT", u"{00-1A-2B-3C-4D-5E}", u"host{http://127.0.0.2:3107}");
    ComPtr<IMoniker> b = Net(u"MSDCOM", u"{00-1A-2B-3C-4D-5E}", u"");
    EXPECT_EQ(a->IsEqual(b), S_OK);
    EXPECT_EQ(b->IsEqual(a), S_OK);
    EXPECT_EQ(a->IsEqual(Net(u",MHOLT", u"{00-1a-2b-3c-4d-5e}", u"")), S_FALSE) << "machine ids compare case-sensitively";
    EXPECT_EQ(a->IsEqual(Net(u",MHOLT", u"{00-1A-2B-3C-4D-5E}", u"", u"{0B3EF723-295D-11D8-823E-0008C7B3416D}")),
              S_FALSE);
    EXPECT_EQ(a->IsEqual(Item(u"cam1")), S_FALSE);
    EXPECT_EQ(a->IsEqual(nullptr), E_INVALIDARG);

    BYTE dataA[16] = {}, dataB[20] = {};
    ULONG lengthA = 0, lengthB = 0;
    ASSERT_EQ(As<IROTData>(a)->GetComparisonData(dataA, sizeof dataA, &lengthA), S_OK);
    ASSERT_EQ(As<IROTData>(b)->GetComparisonData(dataB, sizeof dataB, &lengthB), S_OK);
    EXPECT_EQ(lengthA, 16u);
    EXPECT_EQ(lengthB, 16u);
    EXPECT_EQ(std::memcmp(dataA, dataB, 16), 0);
    CLSID expected{};
    ASSERT_EQ(CLSIDFromString(kNetId, &expected), S_OK);
    EXPECT_EQ(std::memcmp(dataA, &expected, 16), 0);
    EXPECT_EQ(As<IROTData>(a)->GetComparisonData(dataA, 15, &lengthA), E_OUTOFMEMORY);
    EXPECT_EQ(As<IROTData>(a)->GetComparisonData(nullptr, 16, &lengthA), E_POINTER);
    EXPECT_EQ(As<IROTData>(a)->GetComparisonData(dataA, 16, nullptr), E_POINTER);
}

// A moniker that claims the item class and counts what else is asked of it.
class ClassOnlyMoniker final : public CountedUnknown<StubMoniker> {
public:
    explicit ClassOnlyMoniker(CLSID clsid) : m_clsid(clsid) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        ++queries;
        if (Answer<IMoniker>(riid, ppv))
            return S_OK;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = m_clsid;
        return classResult;
    }

    CLSID m_clsid;
    HRESULT classResult = S_OK;
    int queries = 0;
};

TEST(NetMoniker, IsEqualLooksAtTheClassFirst)
{
    ComPtr<IMoniker> moniker = Net(u"", u"m", u"");
    ClassOnlyMoniker item(CLSID_ItemMoniker);
    EXPECT_EQ(moniker->IsEqual(&item), S_FALSE);
    EXPECT_EQ(item.queries, 0) << "no information interface is asked of another class";

    ClassOnlyMoniker failing(CLSID_NetMoniker);
    failing.classResult = E_ACCESSDENIED;
    EXPECT_EQ(moniker->IsEqual(&failing), E_ACCESSDENIED);
    ClassOnlyMoniker impostor(CLSID_NetMoniker);
    EXPECT_EQ(moniker->IsEqual(&impostor), E_NOINTERFACE) << "its missing IMonikerInfo is reported as is";
    EXPECT_EQ(item.Refs(), 1);
    EXPECT_EQ(impostor.Refs(), 1);
}

TEST(NetMoniker, IsLocalMatrix)
{
    const struct {
        const char* what;
        std::vector<std::vector<BYTE>> adapters;
        const char16_t* machine;
        const char16_t* bind;
        HRESULT hr;
    } cases[] = {
        {"no bind text, other computer", {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}, u"{AA-BB}", u"", S_OK},
        {"bind text, this computer", {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}, kLocalId, u"host{http://127.0.0.2:1}", S_OK},
        {"bind text, other computer", {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}, u"{AA-BB}", u"host{http://127.0.0.2:1}",
         S_FALSE},
        {"case matters", {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}, u"{00-1a-2b-3c-4d-5e}", u"host{http://127.0.0.2:1}",
         S_FALSE},
        {"bind text, empty machine id", {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}, u"", u"host{http://127.0.0.2:1}", S_FALSE},
        {"no local id", {{}}, u"{AA-BB}", u"host{http://127.0.0.2:1}", S_OK},
    };
    for (const auto& c : cases) {
        ScopedMachineId local(c.adapters);
        EXPECT_EQ(As<IMonikerInfo>(Net(u",MHOLT", c.machine, c.bind))->IsLocal(), c.hr) << c.what;
    }
}

TEST(NetMoniker, IsMachineComparesCodeUnits)
{
    ComPtr<IMachineInfo> empty = As<IMachineInfo>(Net(u"", u"", u""));
    ComPtr<IMachineInfo> named = As<IMachineInfo>(Net(u"", u"{0A-0B}", u""));
    EXPECT_EQ(empty->IsMachine(nullptr), S_OK);
    EXPECT_EQ(empty->IsMachine(u""), S_OK);
    EXPECT_EQ(named->IsMachine(nullptr), S_FALSE);
    EXPECT_EQ(named->IsMachine(u"{0A-0B}"), S_OK);
    EXPECT_EQ(named->IsMachine(u"{0a-0b}"), S_FALSE);
    EXPECT_EQ(named->IsMachine(u"{0A-0B"), S_FALSE);
    LPOLESTR id = nullptr;
    ASSERT_EQ(named->GetMachineId(&id), S_OK);
    EXPECT_EQ(TakeText(id), u"{0A-0B}");
    EXPECT_EQ(named->GetMachineId(nullptr), E_POINTER);
}

TEST(NetMoniker, HostNameOfTheBindText)
{
    const struct {
        const char* what;
        const char16_t* bind;
        const char16_t* host;
    } cases[] = {
        {"host and port", u"host{http://127.0.0.2:3107}", u"127.0.0.2"},
        {"no port", u"host{http://camhost}", u"camhost"},
        {"with a proxy", u"host{http://10.1.2.3:3107} proxy{socks://user:pass@127.0.0.9:1080}", u"10.1.2.3"},
        {"URL that does not read", u"host{127.0.0.2:3107}", u""},
        {"bar that does not parse", u"host{http://127.0.0.2:3107", u""},
        {"no host key", u"proxy{socks://127.0.0.9:1080}", u""},
        {"empty", u"", u""},
    };
    for (const auto& c : cases) {
        LPOLESTR host = nullptr;
        EXPECT_EQ(As<IMonikerInfo>(Net(u"", u"", c.bind))->GetHostName(&host), S_OK) << c.what;
        EXPECT_EQ(TakeText(host), c.host) << c.what;
    }
    EXPECT_EQ(As<IMonikerInfo>(Net(u"", u"", u""))->GetHostName(nullptr), E_POINTER);
}

TEST(NetMoniker, BindInfoIsTheOnlyFieldThatChanges)
{
    ComPtr<IMoniker> moniker = Net(u",MHOLT", u"m", u"host{http://127.0.0.2:3107}");
    ComPtr<IBindInfo> bind = As<IBindInfo>(moniker);
    EXPECT_EQ(bind->SetBindInfo(nullptr), E_INVALIDARG);
    LPOLESTR text = nullptr;
    ASSERT_EQ(bind->GetBindInfo(&text), S_OK);
    EXPECT_EQ(TakeText(text), u"host{http://127.0.0.2:3107}");
    ASSERT_EQ(bind->SetBindInfo(u"host{http://127.0.0.3:1}"), S_OK);
    EXPECT_EQ(DisplayName(moniker), std::u16string(u"NetMoniker:,MHOLT:") + kNetId + u":m:host{http://127.0.0.3:1}");
    EXPECT_EQ(bind->GetBindInfo(nullptr), E_POINTER);

    CLSID clsid{};
    EXPECT_EQ(As<IMonikerInfo>(moniker)->GetObjectClsid(&clsid), S_OK);
    EXPECT_EQ(GuidToString16(clsid), kNetId);
}

TEST(NetMoniker, ReduceKeepsOnlyTheClassId)
{
    ComPtr<IMoniker> moniker = Net(u",MHOLT", u"{00-1A-2B-3C-4D-5E}", u"host{http://127.0.0.2:3107}");
    ComPtr<IMoniker> reduced;
    EXPECT_EQ(moniker->Reduce(nullptr, MKRREDUCE_ALL, nullptr, nullptr), E_POINTER);
    ASSERT_EQ(moniker->Reduce(nullptr, MKRREDUCE_ALL, nullptr, &reduced), S_OK);
    EXPECT_FALSE(IsSameObject(reduced, moniker));
    EXPECT_EQ(DisplayName(reduced), std::u16string(u"NetMoniker::") + kNetId + u"::");
}

TEST(NetMoniker, ComposeWithChecksArgumentsAndClasses)
{
    ComPtr<IMoniker> moniker = Net(u",MHOLT", u"m", u"");
    ComPtr<IMoniker> item = Item(u"cam1");
    IMoniker* out = reinterpret_cast<IMoniker*>(&moniker);
    EXPECT_EQ(moniker->ComposeWith(nullptr, FALSE, &out), E_INVALIDARG);
    EXPECT_EQ(moniker->ComposeWith(item, FALSE, nullptr), E_POINTER);
    EXPECT_EQ(moniker->ComposeWith(Net(u"", u"", u""), FALSE, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(moniker->ComposeWith(item, FALSE, &out), S_OK);
    ComPtr<IMoniker> composite;
    composite.Attach(out);
    CLSID cls{};
    EXPECT_EQ(composite->GetClassID(&cls), S_OK);
    EXPECT_EQ(cls, CLSID_ComMoniker);
}

TEST(NetMoniker, BindToObjectChecksItsArguments)
{
    ComPtr<IMoniker> moniker = Net(u",MHOLT", u"m", u"");
    ComPtr<IBindCtx> bindCtx;
    ASSERT_EQ(CreateBindCtx(0, &bindCtx), S_OK);
    void* object = &moniker;
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IUnknown, &object), E_INVALIDARG);
    EXPECT_EQ(object, &moniker);
    EXPECT_EQ(moniker->BindToObject(bindCtx, nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(moniker->BindToObject(bindCtx, nullptr, IID_IUnknown, &object), E_FAIL) << "no bind-info holder";
    EXPECT_EQ(object, nullptr);
}

TEST(NetMoniker, ResourcesProviderMonikerKeepsEverythingButTheClass)
{
    RegisteredMonikers registered;
    ComPtr<IMoniker> moniker = Net(u",MHOLT", u"{00-1A-2B-3C-4D-5E}", u"host{http://127.0.0.2:3107}");
    ComPtr<IMoniker> provider;
    ASSERT_EQ(As<IMonikerInfo>(moniker)->GetResourcesProviderMoniker(&provider), S_OK);
    EXPECT_EQ(DisplayName(provider),
              u"NetMoniker:,MHOLT:{0B3EF773-295D-11D8-823E-0008C7B3416D}:{00-1A-2B-3C-4D-5E}:host{http://127.0.0.2:3107}");
    EXPECT_EQ(As<IMonikerInfo>(moniker)->GetResourcesProviderMoniker(nullptr), E_POINTER);
}

std::vector<BYTE> StreamBytes(IStream* stream)
{
    LARGE_INTEGER zero{};
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    std::vector<BYTE> bytes;
    EXPECT_EQ(ReadAllFromStream(stream, bytes), S_OK);
    return bytes;
}

TEST(NetMoniker, MarshalsByValueThroughItsDisplayName)
{
    ComPtr<IMoniker> moniker = Net(u",MHOLT", u"{00-1A-2B-3C-4D-5E}", u"host{http://127.0.0.2:3107}");
    const std::u16string text = DisplayName(moniker);
    ComPtr<IMarshal> marshal = As<IMarshal>(moniker);
    CLSID unmarshalClass{};
    ASSERT_EQ(marshal->GetUnmarshalClass(IID_IMoniker, nullptr, MSHCTX_DIFFERENTMACHINE, nullptr, MSHLFLAGS_NORMAL,
                                         &unmarshalClass),
              S_OK);
    EXPECT_EQ(unmarshalClass, CLSID_NetMoniker);
    DWORD size = 0;
    ASSERT_EQ(marshal->GetMarshalSizeMax(IID_IMoniker, nullptr, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL, &size), S_OK);
    EXPECT_EQ(size, 2 * text.size() + 6);

    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    ASSERT_EQ(marshal->MarshalInterface(stream, IID_IMoniker, nullptr, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL), S_OK);
    const std::vector<BYTE> bytes = StreamBytes(stream);
    ASSERT_EQ(bytes.size(), size);
    const ULONG n = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
    EXPECT_EQ(n, 2 * (text.size() + 1));
    EXPECT_EQ(bytes[4], 'N');
    EXPECT_EQ(bytes[5], 0);
    EXPECT_EQ(bytes[bytes.size() - 2], 0);

    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IMoniker> copy = Fresh<CNetMoniker>();
    ComPtr<IMonikerInfo> info;
    ASSERT_EQ(As<IMarshal>(copy)->UnmarshalInterface(stream, IIDOf<IMonikerInfo>(), reinterpret_cast<void**>(&info)),
              S_OK);
    EXPECT_TRUE(IsSameObject(info, copy));
    EXPECT_EQ(DisplayName(copy), text);
    EXPECT_EQ(copy->IsEqual(moniker), S_OK);
}

TEST(NetMoniker, MarshalsNothingTheReceiverWouldRefuse)
{
    const std::size_t fixed = DisplayName(Net(u"", u"", u"")).size();
    for (std::size_t bind : {kMaxMarshalledMonikerBytes / 2 - 1 - fixed, kMaxMarshalledMonikerBytes / 2 - fixed}) {
        ComPtr<IMoniker> moniker = Net(u"", u"", std::u16string(bind, u'b'));
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
        const HRESULT hr =
            As<IMarshal>(moniker)->MarshalInterface(stream, IID_IMoniker, nullptr, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL);
        const bool fits = 2 * (fixed + bind + 1) <= kMaxMarshalledMonikerBytes;
        EXPECT_EQ(hr, fits ? S_OK : kBadMarshalledMoniker) << bind;
        if (!fits)
            continue;
        LARGE_INTEGER zero{};
        ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
        ComPtr<IMoniker> copy = Fresh<CNetMoniker>();
        ComPtr<IMoniker> out;
        EXPECT_EQ(As<IMarshal>(copy)->UnmarshalInterface(stream, IID_IMoniker, reinterpret_cast<void**>(&out)), S_OK)
            << "the largest text that is written is also read";
    }
}

TEST(NetMoniker, MalformedMarshalDataLeavesTheMonikerUnchanged)
{
    auto record = [](ULONG n, std::u16string_view text, bool terminator) {
        std::vector<BYTE> bytes{BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
        for (char16_t c : text) {
            bytes.push_back(BYTE(c));
            bytes.push_back(BYTE(c >> 8));
        }
        if (terminator) {
            bytes.push_back(0);
            bytes.push_back(0);
        }
        return bytes;
    };
    const std::u16string good = std::u16string(u"NetMoniker::") + kNetId + u":x:";
    const ULONG goodCount = ULONG(2 * (good.size() + 1));
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT hr;
    } cases[] = {
        {"odd count", record(goodCount - 1, good, true), kBadMarshalledMoniker},
        {"zero count", record(0, u"", false), kBadMarshalledMoniker},
        {"count above the bound", record(kMaxMarshalledMonikerBytes + 2, good, true), kBadMarshalledMoniker},
        {"fewer bytes than counted", record(goodCount + 20, good, true), kBadMarshalledMoniker},
        {"no terminator", record(goodCount - 2, good, false), kBadMarshalledMoniker},
        {"count cut short", {0x10, 0x00}, kBadMarshalledMoniker},
        {"terminator only", record(2, u"", true), MK_E_SYNTAX},
        {"not a network name", record(ULONG(2 * 12), u"NetMoniker:", true), MK_E_SYNTAX},
    };
    ComPtr<IMoniker> moniker = Net(u",MHOLT", u"m", u"host{h}");
    const std::u16string before = DisplayName(moniker);
    for (const auto& c : cases) {
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateMemoryStreamOnBytes(c.bytes.data(), c.bytes.size(), &stream), S_OK);
        void* out = &stream;
        EXPECT_EQ(As<IMarshal>(moniker)->UnmarshalInterface(stream, IID_IMoniker, &out), c.hr) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        EXPECT_EQ(DisplayName(moniker), before) << c.what;
    }
    // The well-formed record of the same table does fill it.
    ComPtr<IStream> stream;
    const std::vector<BYTE> bytes = record(goodCount, good, true);
    ASSERT_EQ(CreateMemoryStreamOnBytes(bytes.data(), bytes.size(), &stream), S_OK);
    ComPtr<IMoniker> filled;
    ASSERT_EQ(As<IMarshal>(moniker)->UnmarshalInterface(stream, IID_IMoniker, reinterpret_cast<void**>(&filled)), S_OK);
    EXPECT_EQ(DisplayName(moniker), good);
}

}   // namespace
