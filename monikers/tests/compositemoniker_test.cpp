// The composite moniker: display names and both nestings, composition, comparison, the
// information interfaces passed to the left part, comparison data, marshalling by value and
// the synchronous bind.

#include "monikers/compositemoniker.h"

#include <gtest/gtest.h>

#include "monikers/itemmoniker.h"
#include "monikers/netmoniker.h"
#include "monikers/tests/monikertest.h"
#include "platform/com/marshal.h"
#include "platform/com/streams.h"

using namespace monikertest;

namespace compositetest {

// Braced form as GuidToString16 writes it, so tests can compare a CLSID read back from a moniker
// with this text directly.
constexpr char16_t kServerId[] = u"{0B3EF77D-295D-11D8-823E-0008C7B3416D}";
// A network moniker's display name: after the id comes the machine name "m", which IsMachine is
// tested against, then the bind info "host{...}". The URL holds colons of its own, so the braces
// matter when this text is read back.
const std::u16string kServer = std::u16string(u"NetMoniker:,MHOLT:") + kServerId + u":m:host{http://127.0.0.2:3107}";
// Prefix notation: each "ComMoniker:" is followed by a left part, "~" and a right part. Two
// prefixes in a row therefore nest on the left: ((server, u), c).
const std::u16string kCamera = u"ComMoniker:ComMoniker:" + kServer + u"~ItemMoniker:u~ItemMoniker:c";

// Parses the whole text or records a failure: a moniker that stopped early would pass on hr alone,
// so the eaten count is compared with the length too. The checks are EXPECT because gtest's ASSERT
// needs a function returning void. After a failed parse the caller may therefore get a null
// pointer.
ComPtr<IMoniker> Parsed(const std::u16string& text)
{
    ComPtr<IMoniker> moniker;
    ULONG eaten = 0;
    EXPECT_EQ(Parse(text, moniker, &eaten), S_OK) << N(text);
    EXPECT_EQ(eaten, text.size()) << N(text);
    return moniker;
}

CLSID ClassOf(IMoniker* moniker)
{
    CLSID id{};
    EXPECT_EQ(moniker->GetClassID(&id), S_OK);
    return id;
}

// The parts a moniker's Enum hands out, in order.
std::vector<ComPtr<IMoniker>> Parts(IMoniker* moniker, BOOL forward = TRUE)
{
    // The list holds the immediate parts, not the leaves: a nested composite appears as one
    // element. If Enum fails, the failure is recorded and the list comes back empty, so callers
    // check size() before indexing.
    ComPtr<IEnumMoniker> parts;
    EXPECT_EQ(moniker->Enum(forward, &parts), S_OK);
    std::vector<ComPtr<IMoniker>> out;
    if (!parts)
        return out;
    for (;;) {
        // Declared inside the loop so that Next gets an empty pointer in each round. Anything but
        // S_OK ends the walk, the normal S_FALSE at the end as well as an error.
        ComPtr<IMoniker> part;
        if (parts->Next(1, &part, nullptr) != S_OK)
            break;
        out.push_back(part);
    }
    return out;
}

// A fresh composite as its class factory makes it, with access to its parts.
ComObject<CCompositeMoniker>* FreshComposite(ComPtr<IMoniker>& holder)
{
    // The returned raw pointer is borrowed: the holder owns the reference, so the pointer is valid
    // only while the holder keeps it. It exists to reach class members such as SetParts that
    // IMoniker does not offer.
    ComObject<CCompositeMoniker>* object = nullptr;
    EXPECT_EQ(CreateComObject(&object), S_OK);
    // Attach takes over the reference from CreateComObject without adding one. An AddRef here
    // would leave the composite alive after the test.
    holder.Attach(static_cast<IMoniker*>(object));
    return object;
}

// Asks for an interface that the caller expects to be there; a refusal is recorded as a failure
// and gives a null pointer. In a chained call such as Query<IBindInfo>(m)->SetBindInfo(...) the
// temporary keeps its reference until the full expression ends.
template <class Itf>
ComPtr<Itf> Query(IUnknown* object)
{
    ComPtr<Itf> itf;
    EXPECT_EQ(object->QueryInterface(IIDOf<Itf>(), reinterpret_cast<void**>(&itf)), S_OK);
    return itf;
}

class CompositeMoniker : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so this member exists before the body runs and is
    // destroyed after the body's local monikers have been released.
    RegisteredMonikers m_registered;
};

TEST_F(CompositeMoniker, DisplayNamesRoundTripAndCompareEqual)
{
    ComPtr<IMoniker> server = Parsed(kServer);
    ComPtr<IMoniker> composite;
    // FALSE permits generic composition; the result is a ComMoniker over the two parts.
    ASSERT_EQ(server->ComposeWith(Parsed(u"ItemMoniker:a"), FALSE, &composite), S_OK);
    const std::u16string text = u"ComMoniker:" + kServer + u"~ItemMoniker:a";
    EXPECT_EQ(DisplayName(composite), text);
    // Equality is asked from both sides, because each call runs the comparison in a different
    // object: one composite was parsed, the other composed.
    EXPECT_EQ(Parsed(text)->IsEqual(composite), S_OK);
    EXPECT_EQ(composite->IsEqual(Parsed(text)), S_OK);

    ComPtr<IMoniker> camera = Parsed(kCamera);
    EXPECT_EQ(DisplayName(camera), kCamera);
    EXPECT_EQ(camera->IsEqual(Parsed(kCamera)), S_OK);
    // Differs from kCamera in the last letter alone, so the S_FALSE below must come from the right
    // parts, after the left parts compared equal.
    const std::u16string otherCamera = u"ComMoniker:ComMoniker:" + kServer + u"~ItemMoniker:u~ItemMoniker:C";
    EXPECT_EQ(camera->IsEqual(Parsed(otherCamera)), S_FALSE) << "item names differ in case";
    EXPECT_EQ(camera->IsEqual(composite), S_FALSE);
    EXPECT_EQ(camera->IsEqual(nullptr), E_INVALIDARG);
}

TEST_F(CompositeMoniker, BothNestingsReadBack)
{
    // The client's form: the left part is itself a composite.
    const std::vector<ComPtr<IMoniker>> outer = Parts(Parsed(kCamera));
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(ClassOf(outer[0]), CLSID_ComMoniker);
    EXPECT_EQ(DisplayName(outer[0]), u"ComMoniker:" + kServer + u"~ItemMoniker:u");
    EXPECT_EQ(DisplayName(outer[1]), u"ItemMoniker:c");

    // The same three leaves as kCamera, grouped the other way: (server, (u, c)). The second
    // "ComMoniker:" comes after the first "~", so it opens the right part. The parser must keep
    // this grouping and not flatten it.
    const std::u16string rightNested = u"ComMoniker:" + kServer + u"~ComMoniker:ItemMoniker:u~ItemMoniker:c";
    const std::vector<ComPtr<IMoniker>> parts = Parts(Parsed(rightNested));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(ClassOf(parts[0]), CLSID_NetMoniker);
    EXPECT_EQ(ClassOf(parts[1]), CLSID_ComMoniker);
    EXPECT_EQ(DisplayName(parts[1]), u"ComMoniker:ItemMoniker:u~ItemMoniker:c");

    // Backward enumeration swaps the two immediate parts and does not open the inner composite, so
    // the count is still 2 and the item "c" comes first.
    const std::vector<ComPtr<IMoniker>> backwards = Parts(Parsed(kCamera), FALSE);
    ASSERT_EQ(backwards.size(), 2u);
    EXPECT_EQ(DisplayName(backwards[0]), u"ItemMoniker:c");
}

TEST_F(CompositeMoniker, CompositionTable)
{
    ComPtr<IMoniker> server = Parsed(kServer);
    ComPtr<IMoniker> item = Parsed(u"ItemMoniker:a");
    ComPtr<IMoniker> composite = Parsed(u"ComMoniker:" + kServer + u"~ItemMoniker:a");
    // Has the same object id as kServer but another machine name and no bind info. It must count
    // as a different left moniker in the "Y with (X, a)" row.
    ComPtr<IMoniker> otherServer = Parsed(std::u16string(u"NetMoniker::") + kServerId + u":other:");
    // The rows hold raw pointers borrowed from the ComPtrs above, which live until the test ends.
    // An accepted pair must give exactly the listed name: "composite with item" nests on the left,
    // giving ((server, a), a). An item cannot take the left side, and a network moniker cannot
    // take the right side.
    const struct {
        const char* what;
        IMoniker* left;
        IMoniker* right;
        HRESULT hr;
        std::u16string text;
    } cases[] = {
        {"network with item", server, item, S_OK, u"ComMoniker:" + kServer + u"~ItemMoniker:a"},
        {"composite with item", composite, item, S_OK, u"ComMoniker:" + DisplayName(composite) + u"~ItemMoniker:a"},
        {"item with item", item, item, E_INVALIDARG, u""},
        {"network with network", server, server, E_INVALIDARG, u""},
        {"item with network", item, server, E_INVALIDARG, u""},
        {"composite with network", composite, server, E_INVALIDARG, u""},
        // A composite that already starts with the left moniker is copied, not nested.
        {"X with (X, a)", server, composite, S_OK, DisplayName(composite)},
        {"Y with (X, a)", otherServer, composite, S_OK,
         u"ComMoniker:" + DisplayName(otherServer) + u"~" + DisplayName(composite)},
    };
    for (const auto& c : cases) {
        ComPtr<IMoniker> out;
        EXPECT_EQ(c.left->ComposeWith(c.right, FALSE, &out), c.hr) << c.what;
        // A refused composition must leave the out pointer empty; there is nothing further to
        // compare, so the row ends here.
        if (FAILED(c.hr)) {
            EXPECT_FALSE(out) << c.what;
            continue;
        }
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(ClassOf(out), CLSID_ComMoniker) << c.what;
        EXPECT_EQ(DisplayName(out), c.text) << c.what;
    }
    // The "X with (X, a)" result has the value of the right operand but must be a separate object,
    // so the caller does not share the composite it passed in.
    ComPtr<IMoniker> copy;
    ASSERT_EQ(server->ComposeWith(composite, FALSE, &copy), S_OK);
    EXPECT_EQ(copy->IsEqual(composite), S_OK);
    EXPECT_FALSE(IsSameObject(copy, composite));

    IMoniker* untouched = nullptr;
    EXPECT_EQ(composite->ComposeWith(nullptr, FALSE, &untouched), E_INVALIDARG);
    EXPECT_EQ(composite->ComposeWith(item, FALSE, nullptr), E_POINTER);
}

TEST_F(CompositeMoniker, OtherClassesAreUnequalWithoutBeingEnumerated)
{
    ComPtr<IMoniker> composite = Parsed(kCamera);
    // The class id alone must settle these comparisons. The spy counts Enum calls to show that its
    // parts were not asked for, and a reference count of 1 shows that the comparison kept no hold
    // on it.
    for (const CLSID* cls : {&CLSID_NetMoniker, &CLSID_ItemMoniker}) {
        FakeMoniker spy;
        spy.classId = *cls;
        EXPECT_EQ(composite->IsEqual(&spy), S_FALSE);
        EXPECT_EQ(spy.enumCalls, 0);
        EXPECT_EQ(spy.Refs(), 1);
    }
    // Claims the composite's class, so the comparison gets past the class check and asks for its
    // Enum. The error from there must reach the caller and not turn into S_FALSE.
    FakeMoniker broken;
    broken.classId = CLSID_ComMoniker;
    EXPECT_EQ(composite->IsEqual(&broken), E_NOTIMPL) << "the other composite's Enum error";
}

TEST_F(CompositeMoniker, CommonPrefixIsTheEqualLeftPart)
{
    ComPtr<IMoniker> composite = Parsed(u"ComMoniker:" + kServer + u"~ItemMoniker:a");
    ComPtr<IMoniker> sameServer = Parsed(kServer);
    ComPtr<IMoniker> prefix;
    // MK_S_HIM says that the other moniker is itself the prefix. The pointer handed out is the
    // argument, not the composite's own equal left part, as the identity check below shows.
    EXPECT_EQ(composite->CommonPrefixWith(sameServer, &prefix), MK_S_HIM);
    EXPECT_TRUE(IsSameObject(prefix, sameServer));
    // Otherwise the left part answers: a network moniker has no common prefixes.
    prefix.Release();
    EXPECT_EQ(composite->CommonPrefixWith(Parsed(u"ItemMoniker:a"), &prefix), E_NOTIMPL);
    // The pointer was emptied before the failing call, so anything found here would have come from
    // that call.
    EXPECT_FALSE(prefix);
    EXPECT_EQ(composite->CommonPrefixWith(sameServer, nullptr), E_POINTER);
}

TEST_F(CompositeMoniker, InformationInterfacesReachTheNetworkPart)
{
    ComPtr<IMoniker> camera = Parsed(kCamera);
    ASSERT_EQ(Query<IBindInfo>(camera)->SetBindInfo(u"host{http://127.0.0.3:80}"), S_OK);
    // Down through the inner composite to the network moniker at the far left.
    ComPtr<IMoniker> network = Parts(Parts(camera)[0])[0];
    LPOLESTR text = nullptr;
    // Asking the network moniker directly shows that the new text was stored there and not just
    // kept in the outer composite.
    ASSERT_EQ(Query<IBindInfo>(network)->GetBindInfo(&text), S_OK);
    EXPECT_EQ(std::u16string(text), u"host{http://127.0.0.3:80}");
    // The caller owns each returned string. The same variable takes the next one, so it must be
    // freed before it is overwritten.
    CoTaskMemFree(text);
    ASSERT_EQ(Query<IBindInfo>(camera)->GetBindInfo(&text), S_OK);
    EXPECT_EQ(std::u16string(text), u"host{http://127.0.0.3:80}");
    CoTaskMemFree(text);

    ASSERT_EQ(Query<IMonikerInfo>(camera)->GetHostName(&text), S_OK);
    EXPECT_EQ(std::u16string(text), u"127.0.0.3");
    CoTaskMemFree(text);
    CLSID object{};
    ASSERT_EQ(Query<IMonikerInfo>(camera)->GetObjectClsid(&object), S_OK);
    EXPECT_EQ(GuidToString16(object), kServerId);
    // The machine name comes from the ":m:" field of kServer and is compared with case, so "M" is
    // another machine.
    EXPECT_EQ(Query<IMachineInfo>(camera)->IsMachine(u"m"), S_OK);
    EXPECT_EQ(Query<IMachineInfo>(camera)->IsMachine(u"M"), S_FALSE);

    // An item on the left (only a parse can put one there) has none of them.
    ComPtr<IMoniker> items = Parsed(u"ComMoniker:ItemMoniker:a~ItemMoniker:b");
    // The composite itself does offer the interface, otherwise Query would record a failure.
    // E_NOINTERFACE comes out of the method call, once the left part turns out not to have it.
    EXPECT_EQ(Query<IBindInfo>(items)->SetBindInfo(u"x"), E_NOINTERFACE);
    EXPECT_EQ(Query<IMonikerInfo>(items)->IsLocal(), E_NOINTERFACE);
}

TEST_F(CompositeMoniker, ComparisonDataIsLeftThenRight)
{
    ComPtr<IMoniker> composite = Parsed(u"ComMoniker:" + kServer + u"~ItemMoniker:ab");
    ComPtr<IROTData> data = Query<IROTData>(composite);
    BYTE buffer[32];
    ULONG length = 0;
    ASSERT_EQ(data->GetComparisonData(buffer, sizeof buffer, &length), S_OK);
    // 16 bytes of object id from the network part plus 2 UTF-16 characters of 2 bytes from the
    // item: 16 + 4 = 20. There is no separator and no terminator between or after them.
    ASSERT_EQ(length, 20u);
    CLSID id{};
    // Copied out because a byte buffer need not be aligned for a CLSID.
    std::memcpy(&id, buffer, sizeof id);
    EXPECT_EQ(GuidToString16(id), kServerId);
    // The low byte of each character comes first, so 'a' sits at 16 and 'b' at 18, with their high
    // bytes at 17 and 19.
    EXPECT_EQ(buffer[16], 'a');
    EXPECT_EQ(buffer[18], 'b');

    // The fill is non-zero so that the first byte reads as 0 only if the failing call cleared it.
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(data->GetComparisonData(buffer, 8, &length), E_OUTOFMEMORY) << "the network part needs 16";
    EXPECT_EQ(buffer[0], 0);
    std::memset(buffer, 0xAA, sizeof buffer);
    // 17 bytes satisfy the network part and leave 1 for the item, which needs 4. The failure comes
    // after the left part had room for its id, whose first byte is 0x7D, so the 0 below shows that
    // partial data is not left looking valid.
    EXPECT_EQ(data->GetComparisonData(buffer, 17, &length), E_OUTOFMEMORY) << "the item needs 4 more";
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(data->GetComparisonData(nullptr, 8, &length), E_POINTER);
    EXPECT_EQ(data->GetComparisonData(buffer, 8, nullptr), E_POINTER);
}

TEST_F(CompositeMoniker, ComparisonDataRefusesAPartThatClaimsTooMuch)
{
    FakeMoniker left;
    left.rotData = {1, 2, 3, 4};
    // The composite has to check this length before working out what remains for the right part: 8
    // - 64 in unsigned 32-bit arithmetic would wrap to 4294967240.
    left.rotLength = 64;   // more than the buffer it was given
    FakeMoniker right;
    ComPtr<IMoniker> holder;
    // The holder is declared after the fakes, so it lets go of them before they leave the stack.
    ASSERT_EQ(FreshComposite(holder)->SetParts(&left, &right), S_OK);
    BYTE buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    ULONG length = 0;
    EXPECT_EQ(Query<IROTData>(holder)->GetComparisonData(buffer, sizeof buffer, &length), E_OUTOFMEMORY);
    EXPECT_EQ(buffer[0], 0);

    // Now the left part reports an honest 4 bytes and the right part has no comparison data at
    // all. The whole request must fail with the right part's error, since the left bytes alone
    // would describe a different moniker.
    right.answersRotData = false;
    left.rotLength = 4;
    EXPECT_EQ(Query<IROTData>(holder)->GetComparisonData(buffer, sizeof buffer, &length), E_NOINTERFACE);
    EXPECT_EQ(buffer[0], 0);
    // A buffer of no bytes gets no zero written into it.
    BYTE guard = 0x55;
    EXPECT_EQ(Query<IROTData>(holder)->GetComparisonData(&guard, 0, &length), E_NOINTERFACE);
    EXPECT_EQ(guard, 0x55);
}

std::vector<BYTE> Marshalled(IMoniker* moniker)
{
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(&stream), S_OK);
    // Calls the moniker's own IMarshal, so the stream holds its payload alone. CoMarshalInterface
    // would put a header in front, and the byte offsets checked by the tests would no longer fit.
    EXPECT_EQ(Query<IMarshal>(moniker)->MarshalInterface(stream, IID_IMoniker, nullptr, MSHCTX_LOCAL, nullptr, 0),
              S_OK);
    // Writing leaves the stream position at the end; without the seek back to 0 the read would
    // find no bytes.
    LARGE_INTEGER zero{};
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    std::vector<BYTE> bytes;
    EXPECT_EQ(ReadAllFromStream(stream, bytes), S_OK);
    return bytes;
}

TEST_F(CompositeMoniker, SixtyCharactersMarshalAs122Bytes)
{
    // 11 + (12 + 12) + 1 + (12 + 12) = 60 characters.
    const std::u16string text = u"ComMoniker:ItemMoniker:abcdefghijkl~ItemMoniker:mnopqrstuvwx";
    ASSERT_EQ(text.size(), 60u);
    ComPtr<IMoniker> composite = Parsed(text);
    DWORD size = 0;
    ASSERT_EQ(Query<IMarshal>(composite)->GetMarshalSizeMax(IID_IMoniker, nullptr, MSHCTX_LOCAL, nullptr, 0, &size),
              S_OK);
    // A 4-byte count, then 60 characters and a terminator of 2 bytes each: 4 + 2 * 61 = 126.
    EXPECT_EQ(size, 126u);
    const std::vector<BYTE> bytes = Marshalled(composite);
    ASSERT_EQ(bytes.size(), 126u);
    // The count is little-endian and covers the text with its terminator but not itself: 126 - 4 =
    // 122.
    EXPECT_EQ((std::vector<BYTE>(bytes.begin(), bytes.begin() + 4)), (std::vector<BYTE>{122, 0, 0, 0}));
    EXPECT_EQ(bytes[4], 'C');
    // The text takes bytes 4 to 123 (2 * 60 = 120 bytes), so the terminator is the pair at 124 and
    // 125.
    EXPECT_EQ(bytes[124], 0);
    EXPECT_EQ(bytes[125], 0);
    // Other context and flags than in the size call: the moniker must name its own class here too,
    // because the receiver rebuilds it by value.
    CLSID cls{};
    EXPECT_EQ(Query<IMarshal>(composite)->GetUnmarshalClass(IID_IMoniker, nullptr, MSHCTX_DIFFERENTMACHINE, nullptr,
                                                            MSHLFLAGS_TABLESTRONG, &cls),
              S_OK);
    EXPECT_EQ(cls, CLSID_ComMoniker);
}

TEST_F(CompositeMoniker, TravelsByValue)
{
    ComPtr<IMoniker> camera = Parsed(kCamera);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    // Goes the full marshalling route, unlike Marshalled, and for another machine. The copy must
    // be a new object with an equal value, which rules out a proxy or the original pointer.
    ASSERT_EQ(CoMarshalInterface(stream, IID_IMoniker, camera, MSHCTX_DIFFERENTMACHINE, nullptr, MSHLFLAGS_NORMAL), S_OK);
    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IMoniker> copy;
    ASSERT_EQ(CoUnmarshalInterface(stream, IID_IMoniker, reinterpret_cast<void**>(&copy)), S_OK);
    EXPECT_FALSE(IsSameObject(copy, camera));
    EXPECT_EQ(copy->IsEqual(camera), S_OK);
    EXPECT_EQ(DisplayName(copy), kCamera);
}

// Builds marshal data with a count that the caller chooses freely, so that a test can make it
// disagree with the text. Count and characters are written low byte first: Frame(4, u"a") gives 04
// 00 00 00 61 00 00 00.
std::vector<BYTE> Frame(ULONG count, const std::u16string& text, bool terminator = true)
{
    std::vector<BYTE> bytes = {BYTE(count), BYTE(count >> 8), BYTE(count >> 16), BYTE(count >> 24)};
    for (char16_t c : text) {
        bytes.push_back(BYTE(c & 0xFF));
        bytes.push_back(BYTE(c >> 8));
    }
    if (terminator) {
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

// Well-formed marshal data of a text.
std::vector<BYTE> Whole(const std::u16string& text)
{
    // The count includes the terminator: "ItemMoniker:a" has 13 characters, so it is 2 * 14 = 28.
    return Frame(ULONG(2 * (text.size() + 1)), text);
}

TEST_F(CompositeMoniker, MalformedMarshalDataLeavesTheCompositeUnchanged)
{
    const std::u16string good = u"ComMoniker:ItemMoniker:a~ItemMoniker:b";
    // The correct count for this text: 2 * (38 + 1) = 78. The cases below move away from it.
    const ULONG n = ULONG(2 * (good.size() + 1));
    // With n = 78, the odd count is 77, "fewer bytes" claims 80 where 78 follow, and "no
    // terminator" claims 76 and supplies exactly those, so its only defect is the missing zero.
    // Framing errors give kBadMarshalledMoniker; the last two rows are framed correctly and fail
    // on their text, with MK_E_SYNTAX.
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT hr;
    } cases[] = {
        {"odd count", Frame(n - 1, good), kBadMarshalledMoniker},
        {"zero count", Frame(0, u"", false), kBadMarshalledMoniker},
        {"count above the bound", Frame(kMaxMarshalledMonikerBytes + 2, good), kBadMarshalledMoniker},
        {"fewer bytes than counted", Frame(n + 2, good), kBadMarshalledMoniker},
        {"no terminator", Frame(n - 2, good, false), kBadMarshalledMoniker},
        {"count cut short", {0x10, 0x00}, kBadMarshalledMoniker},
        {"not a composite", Whole(u"ItemMoniker:a"), MK_E_SYNTAX},
        {"a part naming another class", Whole(u"ComMoniker:Other.Moniker:a~ItemMoniker:b"), MK_E_SYNTAX},
    };
    // Reachable through the registry, refused because peer text may name only our classes.
    RegisteredMonikers::RegisterProgId(u"Other.Moniker", CLSID_ItemMoniker);
    for (const auto& c : cases) {
        // A new composite with known parts for each row, so that the name check at the end shows
        // whether a failed read replaced either part.
        ComPtr<IMoniker> composite = Parsed(u"ComMoniker:ItemMoniker:x~ItemMoniker:y");
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateMemoryStreamOnBytes(c.bytes.data(), c.bytes.size(), &stream), S_OK);
        // Starts out non-null, so the nullptr check shows that the failing call itself cleared it.
        void* out = &stream;
        EXPECT_EQ(Query<IMarshal>(composite)->UnmarshalInterface(stream, IID_IMoniker, &out), c.hr) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        EXPECT_EQ(DisplayName(composite), u"ComMoniker:ItemMoniker:x~ItemMoniker:y") << c.what;
    }
    ComPtr<IMoniker> fresh;
    // The counterpart to the refused rows: the same text with its correct count n must fill a
    // composite that has no parts yet.
    ComObject<CCompositeMoniker>* object = FreshComposite(fresh);
    const std::vector<BYTE> bytes = Frame(n, good);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStreamOnBytes(bytes.data(), bytes.size(), &stream), S_OK);
    ComPtr<IMoniker> out;
    ASSERT_EQ(object->UnmarshalInterface(stream, IID_IMoniker, reinterpret_cast<void**>(&out)), S_OK);
    EXPECT_EQ(DisplayName(out), good);
}

TEST_F(CompositeMoniker, UnfilledAnswersUnexpectedWhereAPartIsNeeded)
{
    ComPtr<IMoniker> empty;
    // SetParts is not called, so both parts are missing. The raw pointer is not needed here; the
    // holder keeps the composite alive.
    FreshComposite(empty);
    ComPtr<IBindCtx> bindCtx;
    ASSERT_EQ(CreateBindCtx(0, &bindCtx), S_OK);
    LPOLESTR text = nullptr;
    EXPECT_EQ(empty->GetDisplayName(nullptr, nullptr, &text), E_UNEXPECTED);
    EXPECT_EQ(text, nullptr);
    ComPtr<IEnumMoniker> parts;
    EXPECT_EQ(empty->Enum(TRUE, &parts), E_UNEXPECTED);
    EXPECT_FALSE(parts);
    ComPtr<IMoniker> other = Parsed(kCamera);
    EXPECT_EQ(empty->IsEqual(other), E_UNEXPECTED);
    // Both sides have the composite class, so the class check passes and the error comes from the
    // empty side's Enum.
    EXPECT_EQ(other->IsEqual(empty), E_UNEXPECTED) << "asked for its Enum";
    ComPtr<IMoniker> out;
    EXPECT_EQ(empty->CommonPrefixWith(other, &out), E_UNEXPECTED);
    EXPECT_EQ(empty->Reduce(bindCtx, MKRREDUCE_ALL, nullptr, &out), E_UNEXPECTED);
    EXPECT_EQ(empty->BindToObject(bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&out)), E_UNEXPECTED);
    // The interfaces are offered even without parts, as Query expects S_OK; the error appears when
    // a method needs the left part.
    EXPECT_EQ(Query<IBindInfo>(empty)->GetBindInfo(&text), E_UNEXPECTED);
    EXPECT_EQ(Query<IMonikerInfo>(empty)->IsLocal(), E_UNEXPECTED);
    // Filled with 9 so that the cleared first byte can be seen: the rule that a failure zeroes it
    // holds without parts too.
    BYTE buffer[4] = {9, 9, 9, 9};
    ULONG length = 0;
    EXPECT_EQ(Query<IROTData>(empty)->GetComparisonData(buffer, sizeof buffer, &length), E_UNEXPECTED);
    EXPECT_EQ(buffer[0], 0);
    DWORD size = 0;
    EXPECT_EQ(Query<IMarshal>(empty)->GetMarshalSizeMax(IID_IMoniker, nullptr, 0, nullptr, 0, &size), E_UNEXPECTED);
    EXPECT_EQ(empty->ComposeWith(Parsed(u"ItemMoniker:a"), FALSE, &out), S_OK)
        << "composing asks the parts' classes and names, not this composite's parts";
}

TEST_F(CompositeMoniker, ReduceReducesBothParts)
{
    ComPtr<IMoniker> composite = Parsed(u"ComMoniker:" + kServer + u"~ItemMoniker:a");
    ComPtr<IMoniker> reduced;
    EXPECT_EQ(composite->Reduce(nullptr, MKRREDUCE_ALL, nullptr, &reduced), S_OK);
    // The network part shrinks to its object id: the option before the id, the machine name and
    // the bind info are gone, and their separators remain. The item's name is the same as before.
    EXPECT_EQ(DisplayName(reduced), std::u16string(u"ComMoniker:NetMoniker::") + kServerId + u"::~ItemMoniker:a");
    EXPECT_EQ(composite->Reduce(nullptr, MKRREDUCE_ALL, nullptr, nullptr), E_POINTER);
}

TEST_F(CompositeMoniker, SynchronousBindAsksTheRightPartWithTheLeft)
{
    // The parts and the bound object live on the stack, so they are declared before the holder and
    // the bind context, which are then destroyed first.
    FakeMoniker left;
    FakeMoniker right;
    FakeMoniker object;
    FakeMoniker notACallback;   // outlives the context that holds it
    right.bindObject = static_cast<IMoniker*>(&object);
    ComPtr<IMoniker> holder;
    ASSERT_EQ(FreshComposite(holder)->SetParts(&left, &right), S_OK);
    ComPtr<IBindCtx> bindCtx;
    ASSERT_EQ(CreateBindCtx(0, &bindCtx), S_OK);
    // A recognisable non-null value: it shows that the call refused for its missing bind context
    // did not write to the out pointer.
    IUnknown* const sentinel = static_cast<IMoniker*>(&left);
    IUnknown* out = sentinel;
    EXPECT_EQ(holder->BindToObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void**>(&out)), E_INVALIDARG);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(holder->BindToObject(bindCtx, nullptr, IID_IUnknown, nullptr), E_POINTER);
    // Both bad calls must be turned away before the right part is asked to bind.
    EXPECT_EQ(right.bindCalls, 0);

    // A "_BSCB_Holder_" object that is no status callback leaves the bind synchronous.
    ASSERT_EQ(bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey),
                                           static_cast<IMoniker*>(&notACallback)),
              S_OK);
    ASSERT_EQ(holder->BindToObject(bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&out)), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<IMoniker*>(&object)));
    EXPECT_EQ(right.lastLeft, static_cast<IMoniker*>(&left));
    // The same thread id shows that the bind ran inside the call and not on a worker.
    EXPECT_EQ(right.bindThread, std::this_thread::get_id());
    // A plain pointer, so the reference that the bind handed out is given back by hand.
    out->Release();

    // In a synchronous bind the right part's error is the return value of the call itself, as
    // there is no callback to report it to.
    right.bindResult = MK_E_NOTBOUND;
    EXPECT_EQ(holder->BindToObject(bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&out)), MK_E_NOTBOUND);
}

}   // namespace compositetest
