// The display-name grammar: the network and item parsers on their own, the composite parser
// on its two parts through the registry, the nesting cap and the peer restriction.

#include "monikers/displayname.h"

#include <gtest/gtest.h>

#include "monikers/itemmoniker.h"
#include "monikers/tests/monikertest.h"

using namespace monikertest;

namespace {

// GuidToString16 has to print a parsed id in exactly this form, braces and upper case included,
// because the field test compares its result with this text.
constexpr char16_t kGrammarId[] = u"{0B3EF77D-295D-11D8-823E-0008C7B3416D}";

// Splices the braced id between two pieces of text, so a case spells out just what surrounds it:
// WithId(u"NetMoniker::", u":m") puts the id between the second and the third colon.
std::u16string WithId(const char16_t* before, const char16_t* after)
{
    return std::u16string(before) + kGrammarId + after;
}

// Runs the network parser alone, without bind context or registry, so a failure here lies in the
// grammar and not in class lookup.
TEST(NetMonikerGrammar, FieldsFaultsAndCharactersEaten)
{
    const auto npos = std::u16string::npos;
    // Rows with a failing hr carry 0 and empty strings because the loop leaves those columns
    // unread; a failed parse is held to the fixed values 0 and "untouched" instead.
    const struct {
        std::u16string text;
        HRESULT hr;
        std::size_t eaten;   // npos: the whole text
        const char16_t* protocols;
        const char16_t* machine;
        const char16_t* bind;
    } cases[] = {
        {u"NetMoniker", MK_E_SYNTAX, 0, u"", u"", u""},
        {u"NetMoniker:abc", MK_E_SYNTAX, 0, u"", u"", u""},
        {u"NetMoniker:,MHOLT:0B3EF77D-295D-11D8-823E-0008C7B3416D}:m", MK_E_SYNTAX, 0, u"", u"", u""},
        {u"NetMoniker:,MHOLT:", MK_E_SYNTAX, 0, u"", u"", u""},
        {u"NetMoniker:,MHOLT:{0B3EF77D-295D-11D8-823E-0008C7B3416D:m", MK_E_SYNTAX, 0, u"", u"", u""},
        {u"NetMoniker:,MHOLT:{xyz}:m", CO_E_CLASSSTRING, 0, u"", u"", u""},
        {WithId(u"NetMoniker:,MHOLT:", u"m"), MK_E_SYNTAX, 0, u"", u"", u""},
        {WithId(u"NetMoniker:,MHOLT:", u""), MK_E_SYNTAX, 0, u"", u"", u""},
        {WithId(u"NetMoniker::", u":"), S_OK, npos, u"", u"", u""},
        {WithId(u"NetMoniker::", u":m"), S_OK, npos, u"", u"m", u""},
        {WithId(u"NetMoniker::", u"::"), S_OK, npos, u"", u"", u""},
        // The bind text runs to the first tilde and may hold colons and braces.
        {WithId(u"NetMoniker:,MHOLT:", u":{00-1A-2B-3C-4D-5E}:host{http://127.0.0.2:3107} p:{x}"), S_OK, npos,
         u",MHOLT", u"{00-1A-2B-3C-4D-5E}", u"host{http://127.0.0.2:3107} p:{x}"},
        {WithId(u"NetMoniker:,MHOLT:", u":m:host{h}~ItemMoniker:x"), S_OK, WithId(u"NetMoniker:,MHOLT:", u":m:host{h}").size(),
         u",MHOLT", u"m", u"host{h}"},
        // Without its fourth colon the machine id swallows a following part's ProgID.
        {WithId(u"NetMoniker::", u":m~ItemMoniker:x"), S_OK, npos, u"", u"m~ItemMoniker", u"x"},
        // The word before the first colon is not looked at.
        {WithId(u"X:,MHOLT:", u":m"), S_OK, npos, u",MHOLT", u"m", u""},
    };
    for (const auto& c : cases) {
        // A fresh set of fields for each row, with a marker in machineId, shows that a refused
        // text leaves its target as it was instead of half filled.
        NetMonikerFields fields;
        fields.machineId = u"untouched";
        // 99 matches no expected count, so the parser has to write the count itself, also when it
        // fails and must report 0.
        ULONG eaten = 99;
        EXPECT_EQ(ParseNetMonikerDisplayName(fields, c.text.c_str(), &eaten), c.hr) << N(c.text);
        if (FAILED(c.hr)) {
            EXPECT_EQ(eaten, 0u) << N(c.text);
            EXPECT_EQ(fields.machineId, u"untouched") << "a failed parse changes nothing: " << N(c.text);
            continue;
        }
        // Rows that end at a tilde give the length of the text before it: the tilde is not
        // counted, and a caller that goes on to the next part finds it at text[eaten].
        EXPECT_EQ(eaten, c.eaten == npos ? c.text.size() : c.eaten) << N(c.text);
        EXPECT_EQ(fields.protocols, c.protocols) << N(c.text);
        EXPECT_EQ(fields.machineId, c.machine) << N(c.text);
        EXPECT_EQ(fields.bindText, c.bind) << N(c.text);
        EXPECT_EQ(GuidToString16(fields.clsid), kGrammarId);
    }
    // A null text is refused with E_POINTER, not MK_E_SYNTAX, and the null count beside it must
    // not be written through.
    NetMonikerFields fields;
    EXPECT_EQ(ParseNetMonikerDisplayName(fields, nullptr, nullptr), E_POINTER);
}

// Covers the writing side: what FormatNetMonikerDisplayName prints has to come back from the
// parser field by field.
TEST(NetMonikerGrammar, PrintsFourColonsAndReadsBack)
{
    NetMonikerFields empty;
    // The fourth colon is printed even when machine id and bind text are both empty. Without it, a
    // part appended after a tilde would be read into the machine id, as the "m~ItemMoniker" row
    // above shows.
    EXPECT_EQ(FormatNetMonikerDisplayName(empty), u"NetMoniker::{00000000-0000-0000-0000-000000000000}::");

    NetMonikerFields full;
    ASSERT_EQ(CLSIDFromString(kGrammarId, &full.clsid), S_OK);
    // The protocols field keeps its leading comma, so the formatter can put it straight after
    // "NetMoniker:" and get "NetMoniker:,MHOLT:".
    full.protocols = u",MHOLT";
    full.machineId = u"{00-1A-2B-3C-4D-5E}";
    // The colons inside the bind text survive the trip because the parser stops looking for
    // separators after the fourth colon and then ends at a tilde only.
    full.bindText = u"host{http://127.0.0.2:3107}";
    const std::u16string text = FormatNetMonikerDisplayName(full);
    NetMonikerFields back;
    ASSERT_EQ(ParseNetMonikerDisplayName(back, text.c_str(), nullptr), S_OK);
    EXPECT_EQ(back.protocols, full.protocols);
    EXPECT_EQ(back.clsid, full.clsid);
    EXPECT_EQ(back.machineId, full.machineId);
    EXPECT_EQ(back.bindText, full.bindText);
}

// The item is the text from the first colon up to a tilde. "ItemMoniker:" is 12 characters, so
// "ItemMoniker:a~b" eats 13 and leaves "~b", while "ItemMoniker:cam:1" eats all 17 because a later
// colon belongs to the item.
TEST(ItemMonikerGrammar, ItemEndsAtTilde)
{
    const struct {
        const char16_t* text;
        HRESULT hr;
        ULONG eaten;
        const char16_t* item;
    } cases[] = {
        {u"ItemMoniker:", S_OK, 12, u""},
        {u"ItemMoniker:a~b", S_OK, 13, u"a"},
        {u"ItemMoniker:cam:1", S_OK, 17, u"cam:1"},
        {u"Anything:x", S_OK, 10, u"x"},
        {u"ItemMoniker", MK_E_SYNTAX, 0, u"old"},
    };
    for (const auto& c : cases) {
        // Starting from "old" tells two outcomes apart: "ItemMoniker:" succeeds and empties the
        // item, while the text without a colon fails and leaves "old" in place.
        std::u16string item = u"old";
        ULONG eaten = 99;
        EXPECT_EQ(ParseItemMonikerDisplayName(item, c.text, &eaten), c.hr) << N(c.text);
        EXPECT_EQ(eaten, c.eaten) << N(c.text);
        EXPECT_EQ(item, c.item) << N(c.text);
    }
    EXPECT_EQ(FormatItemMonikerDisplayName(u"cam1"), u"ItemMoniker:cam1");
}

// The accepted names are compared without regard to case and may carry the version ".1". The match
// covers the whole name: a bare trailing dot, another version or a longer word beginning with
// NetMoniker is refused.
TEST(MonikerServerProgIds, OnlyTheThreeAndTheirVersions)
{
    for (const char16_t* name : {u"NetMoniker", u"ItemMoniker", u"ComMoniker", u"netmoniker", u"ItemMoniker.1",
                                 u"COMMONIKER.1"})
        EXPECT_TRUE(IsMonikerServerProgId(name)) << N(name);
    for (const char16_t* name : {u"", u"NetMoniker.2", u"NetMoniker.", u"NetMonikerX", u"Configuration.ConfigRoot",
                                 u"QVEnumMoniker"})
        EXPECT_FALSE(IsMonikerServerProgId(name)) << N(name);
}

// The composite class is a stand-in: its class object parses with the composite parser and
// hands back the left part, so the parser's behaviour shows in the parts it finds.
constexpr CLSID kStandInComposite = CLSID_ComMoniker;
// A class of its own id outside the three moniker ProgIds, which gives the peer test something
// that is registered and parses well but must still be refused.
constexpr CLSID kOtherClass = MakeGuid("{6A1D3B52-0C2E-4B55-9D1E-6B1E0F1A2C3D}");

// Parsing a nested composite goes from ParseComMonikerDisplayName through the registry to this
// class and back into the same function, so the recursion of a real composite class takes place
// without one.
class StandInCompositeFactory final : public CountedUnknown<IParseDisplayName> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (Answer<IParseDisplayName>(riid, ppv))
            return S_OK;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IParseDisplayName*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR text, ULONG* eaten, IMoniker** out) override
    {
        // Counted before the parse, so the count tells whether the class was reached at all, even
        // if the text then turns out to be bad.
        ++m_calls;
        ComMonikerParts parts;
        const HRESULT hr = ParseComMonikerDisplayName(parts, text, eaten);
        if (FAILED(hr))
            return hr;
        // Set after the inner parse has returned and overwritten by each success, so with several
        // nested composites the outermost one that came through this object remains. The right
        // moniker is released with parts, which leaves its name as the only trace; the left one
        // passes to the caller through Detach.
        lastRight = DisplayName(parts.right);
        *out = parts.left.Detach();
        return hr;
    }
    int m_calls = 0;
    std::u16string lastRight;
};

// Composite::None goes with SetUp, which registers its own class object under ComMoniker. Both
// names lead to the same kind of factory but to separate objects, so their call counts can be read
// apart.
class CompositeGrammar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cast picks the IParseDisplayName pointer to register, the interface through which
        // the parser hands over the text of a part.
        m_registered.AddClass(u"ComMoniker", kStandInComposite, static_cast<IParseDisplayName*>(&m_composite));
        m_registered.AddClass(u"OtherMoniker", kOtherClass, static_cast<IParseDisplayName*>(&m_other));
    }
    RegisteredMonikers m_registered{RegisteredMonikers::Composite::None};
    StandInCompositeFactory m_composite;
    StandInCompositeFactory m_other;
};

// Calls the composite parser directly; the parts are looked up by ProgId, so the fixture's
// registrations have to be in place.
TEST_F(CompositeGrammar, TwoPartsWithTheirCounts)
{
    // Marks rows where the whole text is eaten, so the long network text needs no counted length.
    // The other successes are counted by hand: 11 for "ComMoniker:", 13 for the left item, 1 for
    // the tilde and 13 for the right item make 38.
    constexpr ULONG kWhole = ~ULONG(0);
    const struct {
        const char16_t* text;
        HRESULT hr;
        ULONG eaten;
        const char16_t* left;
        const char16_t* right;
    } cases[] = {
        {u"ComMoniker:ItemMoniker:a~ItemMoniker:b", S_OK, 38, u"ItemMoniker:a", u"ItemMoniker:b"},
        // Text after the right part is left to the caller.
        {u"ComMoniker:ItemMoniker:a~ItemMoniker:b~ItemMoniker:c", S_OK, 38, u"ItemMoniker:a", u"ItemMoniker:b"},
        {u"ComMoniker:ItemMoniker:a", MK_E_SYNTAX, 0, nullptr, nullptr},
        {u"ComMoniker:ItemMoniker:a~", MK_E_SYNTAX, 0, nullptr, nullptr},
        {u"ComMoniker", MK_E_SYNTAX, 0, nullptr, nullptr},
        {u"ComMoniker:NoProgIdHere", MK_E_SYNTAX, 0, nullptr, nullptr},
        {u"ComMoniker:Unregistered:a~ItemMoniker:b", CO_E_CLASSSTRING, 0, nullptr, nullptr},
        {u"ComMoniker:ItemMoniker:a~Unregistered:b", CO_E_CLASSSTRING, 0, nullptr, nullptr},
        // A network part without its fourth colon eats the tilde: no right part is left.
        {u"ComMoniker:NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:m~ItemMoniker:x", MK_E_SYNTAX, 0, nullptr,
         nullptr},
        {u"ComMoniker:NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:m:host{h}~ItemMoniker:x", S_OK, kWhole,
         u"NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:m:host{h}", u"ItemMoniker:x"},
    };
    for (const auto& c : cases) {
        ComMonikerParts parts;
        ULONG eaten = 99;
        EXPECT_EQ(ParseComMonikerDisplayName(parts, c.text, &eaten), c.hr) << N(c.text);
        EXPECT_EQ(eaten, c.eaten == kWhole ? std::u16string_view(c.text).size() : c.eaten) << N(c.text);
        // A null left column marks a row that must fail; both names are compared only when the
        // parse is expected to succeed.
        if (c.left) {
            EXPECT_EQ(DisplayName(parts.left), c.left) << N(c.text);
            EXPECT_EQ(DisplayName(parts.right), c.right) << N(c.text);
        } else {
            EXPECT_FALSE(parts.left) << "nothing is kept from a failed parse: " << N(c.text);
        }
    }
}

// The outer composite is parsed by the direct call and the inner one by m_composite, so each text
// reaches the registered class once. Both texts are 63 characters long and differ only in which
// side holds the inner composite.
TEST_F(CompositeGrammar, BothNestingsReadBack)
{
    ComMonikerParts parts;
    ULONG eaten = 0;
    const std::u16string leftNested = u"ComMoniker:ComMoniker:ItemMoniker:a~ItemMoniker:b~ItemMoniker:c";
    ASSERT_EQ(ParseComMonikerDisplayName(parts, leftNested.c_str(), &eaten), S_OK);
    // The inner composite reports 38 characters from offset 11, so the outer parser resumes at 49,
    // steps over the tilde and reads the 13 characters of the last item: 63. A wrong inner count
    // would move the start of the right part.
    EXPECT_EQ(eaten, leftNested.size());
    EXPECT_EQ(DisplayName(parts.left), u"ItemMoniker:a") << "the stand-in hands back the inner composite's left";
    EXPECT_EQ(m_composite.lastRight, u"ItemMoniker:b");
    EXPECT_EQ(DisplayName(parts.right), u"ItemMoniker:c");

    const std::u16string rightNested = u"ComMoniker:ItemMoniker:a~ComMoniker:ItemMoniker:b~ItemMoniker:c";
    ASSERT_EQ(ParseComMonikerDisplayName(parts, rightNested.c_str(), &eaten), S_OK);
    EXPECT_EQ(eaten, rightNested.size());
    EXPECT_EQ(DisplayName(parts.left), u"ItemMoniker:a");
    // Here the inner composite is the right part, so the outer right is the inner left, "b", and
    // "c" shows up in lastRight instead.
    EXPECT_EQ(DisplayName(parts.right), u"ItemMoniker:b");
    EXPECT_EQ(m_composite.lastRight, u"ItemMoniker:c");
}

// Each level of nesting is a further call through the class object, so the depth of the text sets
// the depth of the stack; the cap turns too deep a text into MK_E_SYNTAX.
TEST_F(CompositeGrammar, NestingIsCapped)
{
    // Builds a left-nested text of depth composites, 25 * depth + 13 characters long: depth 1
    // gives the 38 characters of the plain two-part text, depth 5000 gives 125013.
    auto nested = [](int depth) {
        std::u16string text;
        for (int i = 0; i < depth; ++i)
            text += u"ComMoniker:";
        text += u"ItemMoniker:a";
        for (int i = 0; i < depth; ++i)
            text += u"~ItemMoniker:b";
        return text;
    };
    // The smallest depth and the cap itself must both pass, which makes the cap inclusive; the
    // next loop starts one above it.
    for (int depth : {1, kMaxDisplayNameNesting}) {
        ComMonikerParts parts;
        ULONG eaten = 0;
        const std::u16string text = nested(depth);
        EXPECT_EQ(ParseComMonikerDisplayName(parts, text.c_str(), &eaten), S_OK) << depth;
        EXPECT_EQ(eaten, text.size()) << depth;
    }
    for (int depth : {kMaxDisplayNameNesting + 1, 5000}) {
        ComMonikerParts parts;
        const std::u16string text = nested(depth);
        EXPECT_EQ(ParseComMonikerDisplayName(parts, text.c_str(), nullptr), MK_E_SYNTAX) << depth;
    }
    // The cap belongs to one parse: a refused deep text leaves nothing behind on the thread.
    ComMonikerParts parts;
    // Runs on the same thread right after the two refusals and at the full permitted depth, so a
    // single level left counted by them would make it fail.
    const std::u16string text = nested(kMaxDisplayNameNesting);
    EXPECT_EQ(ParseComMonikerDisplayName(parts, text.c_str(), nullptr), S_OK);
}

// The last argument tells the parser that the text came from a peer. The same text is parsed with
// and without it, so the refusal can only come from the restriction.
TEST_F(CompositeGrammar, PeerTextReachesOnlyTheMonikerServersClasses)
{
    const std::u16string text = u"ComMoniker:OtherMoniker:ItemMoniker:a~ItemMoniker:b~ItemMoniker:c";
    ComMonikerParts parts;
    EXPECT_EQ(ParseComMonikerDisplayName(parts, text.c_str(), nullptr, false), S_OK);
    // OtherMoniker is served by the same factory class, which parses
    // "OtherMoniker:ItemMoniker:a~ItemMoniker:b" like a composite: the parser does not insist on
    // the word before the first colon.
    EXPECT_EQ(m_other.m_calls, 1);

    EXPECT_EQ(ParseComMonikerDisplayName(parts, text.c_str(), nullptr, true), MK_E_SYNTAX);
    EXPECT_EQ(m_other.m_calls, 1) << "the other class is never asked";

    // The restriction holds inside a nested composite too.
    const std::u16string nested = u"ComMoniker:ComMoniker:OtherMoniker:ItemMoniker:a~ItemMoniker:b~ItemMoniker:c~"
                                  u"ItemMoniker:d";
    // StandInCompositeFactory calls the parser without passing the flag, so this result needs the
    // restriction to reach the inner parse by some way other than its argument.
    EXPECT_EQ(ParseComMonikerDisplayName(parts, nested.c_str(), nullptr, true), MK_E_SYNTAX);
    EXPECT_EQ(m_other.m_calls, 1);

    ComPtr<IMoniker> part;
    // The check also sits in the function that resolves a single part, and it works without a bind
    // context.
    EXPECT_EQ(ParsePartByProgId(nullptr, u"OtherMoniker:x~y", nullptr, &part, true), MK_E_SYNTAX);
    ULONG eaten = 0;
    EXPECT_EQ(ParsePartByProgId(nullptr, u"ItemMoniker.1:x", &eaten, &part, true), S_OK);
    // The versioned ProgId passes the restriction and counts in full: 13 for "ItemMoniker.1", one
    // for the colon and one for the item.
    EXPECT_EQ(eaten, 15u);
}

}   // namespace
