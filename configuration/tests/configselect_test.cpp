// Selection: what Select and SelectSingle hand out, "current()", and the enumerator.
#include <string>

#include <gtest/gtest.h>

#include "configuration/tests/configfixture.h"
#include "platform/xml/xmldom.h"

using namespace configtest;

namespace {

enum class Kind { Element, Attribute, Text, RawNode };

// Classifies a node by the interfaces it answers. Element and attribute are asked for before text
// because the tests pass pointers of both where an IConfigText is expected; an answer to
// IConfigText alone would not prove a text node. What answers none of the three is a raw DOM node.
Kind KindOf(IUnknown* node)
{
    ComPtr<IConfigElement> element;
    ComPtr<IConfigAttribute> attribute;
    ComPtr<IConfigText> text;
    if (SUCCEEDED(node->QueryInterface(&element)))
        return Kind::Element;
    if (SUCCEEDED(node->QueryInterface(&attribute)))
        return Kind::Attribute;
    if (SUCCEEDED(node->QueryInterface(&text)))
        return Kind::Text;
    return Kind::RawNode;
}

}   // namespace

TEST_F(ConfigFixture, SelectWrapsEachKindOfNode)
{
    // The counts follow from the fixture: two items with name and id give 4 attributes, and the b
    // element splits the text of mixed into 2 nodes. In the case with count 0 the kind is never
    // compared.
    const struct {
        const char16_t* from;
        const char16_t* xpath;
        std::size_t count;
        Kind kind;
    } cases[] = {
        {u"list", u"item", 2, Kind::Element},
        {u"list", u"item/@*", 4, Kind::Attribute},
        {u"mixed", u"text()", 2, Kind::Text},
        {u"mixed", u"comment()", 1, Kind::RawNode},   // comments reach the caller unwrapped
        {u"list", u"nothing", 0, Kind::Element},
        {u".", u"xpt:opt", 1, Kind::Element},   // the xpt prefix is declared for selection
    };
    for (const auto& c : cases) {
        ComPtr<IConfigElement> from = SelectElement(m_config, c.from);
        ASSERT_TRUE(from) << U8(c.from);
        auto nodes = SelectAll(from, c.xpath);
        EXPECT_EQ(nodes.size(), c.count) << U8(c.xpath);
        for (auto& node : nodes)
            EXPECT_EQ(KindOf(node), c.kind) << U8(c.xpath);
    }
    auto texts = SelectAll(SelectElement(m_config, u"mixed"), u"text()");
    ASSERT_EQ(texts.size(), 2u);
    ComPtr<IConfigText> second;
    // Results come in document order, so index 1 is the text behind the b element.
    ASSERT_EQ(texts[1]->QueryInterface(&second), S_OK);
    EXPECT_EQ(TextOf(second), u"beta");
    auto comments = SelectAll(SelectElement(m_config, u"mixed"), u"comment()");
    ASSERT_EQ(comments.size(), 1u);
    // The entry answers the DOM's own comment interface, which is how a caller can work with a
    // node that has no wrapper.
    ComPtr<IXMLDOMComment> comment;
    EXPECT_EQ(comments[0]->QueryInterface(&comment), S_OK);
}

TEST_F(ConfigFixture, SelectWithoutMatchAndWithMalformedExpressions)
{
    ComPtr<IEnumUnknown> enumerator;
    // A valid expression without a match still succeeds and gives an enumerator, one that is empty
    // from the start.
    ASSERT_EQ(m_config->Select(CComBSTR(u"nothing/here"), &enumerator), S_OK);
    // A made-up non-null address, kept in a raw pointer because a ComPtr would try to release it.
    // It must not be used after the call.
    IUnknown* entry = reinterpret_cast<IUnknown*>(1);
    ULONG fetched = 7;
    EXPECT_EQ(enumerator->Next(1, &entry, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // Two syntax errors, a prefix that is not declared, and a valid expression whose result is a
    // number and not a set of nodes. All give kConfigNotFound without an enumerator, unlike the
    // empty selection above.
    for (const char16_t* bad : {u"item[", u"][", u"undeclared:prefix", u"count(*)"}) {
        ComPtr<IEnumUnknown> none;
        EXPECT_EQ(m_config->Select(CComBSTR(bad), &none), kConfigNotFound) << U8(bad);
        EXPECT_FALSE(none);
        ComPtr<IUnknown> single;
        EXPECT_EQ(m_config->SelectSingle(CComBSTR(bad), &single), kConfigNotFound) << U8(bad);
    }
    EXPECT_EQ(m_config->Select(CComBSTR(u"*"), nullptr), E_POINTER);
    EXPECT_EQ(m_config->SelectSingle(CComBSTR(u"*"), nullptr), E_POINTER);
}

TEST_F(ConfigFixture, SelectSingleGivesTheFirstMatch)
{
    ComPtr<IUnknown> node;
    ASSERT_EQ(m_config->SelectSingle(CComBSTR(u"cams/cam"), &node), S_OK);
    ComPtr<IConfigElement> cam;
    ASSERT_EQ(node->QueryInterface(&cam), S_OK);
    EXPECT_EQ(TextOf(cam), u"a");
    // Emptied first, so that the null check after the next call tells something about that call.
    node.Release();
    EXPECT_EQ(m_config->SelectSingle(CComBSTR(u"cams/none"), &node), kConfigNotFound);
    EXPECT_FALSE(node);
    // SelectSingle takes the expression as it is: "current()" is no function there.
    EXPECT_EQ(m_config->SelectSingle(CComBSTR(u"current()/list"), &node), kConfigNotFound);
}

TEST_F(ConfigFixture, CurrentNamesTheElementSelectIsCalledOn)
{
    ComPtr<IConfigElement> second = SelectElement(m_config, u"list/item[2]");
    ASSERT_TRUE(second);
    auto self = SelectAll(second, u"current()");
    ASSERT_EQ(self.size(), 1u);
    // The selection hands out a wrapper of its own, so the nodes behind the two are compared with
    // CompareRef and not the pointers.
    EXPECT_EQ(second->CompareRef(self.front()), S_OK);

    // A union is returned in document order, not in the order it is written: the name of item 1
    // comes first although its path stands second.
    auto names = SelectAll(second, u"current()/@name | current()/../item[1]/@name");
    ASSERT_EQ(names.size(), 2u);
    ComPtr<IConfigAttribute> first;
    ComPtr<IConfigAttribute> own;
    ASSERT_EQ(names[0]->QueryInterface(&first), S_OK);
    ASSERT_EQ(names[1]->QueryInterface(&own), S_OK);
    EXPECT_EQ(TextOf(first), u"first");
    EXPECT_EQ(TextOf(own), u"second");

    // Inside a predicate it names the element too, not the node the predicate tests.
    auto siblings = SelectAll(second, u"../item[@id != current()/@id]");
    ASSERT_EQ(siblings.size(), 1u);
    ComPtr<IConfigElement> other;
    ASSERT_EQ(siblings[0]->QueryInterface(&other), S_OK);
    EXPECT_EQ(TextOf(other), u"one");
}

TEST_F(ConfigFixture, CurrentOnADetachedElementNeverReadsTheSourceDocument)
{
    // A clone of the document element: "/config" would name the original.
    ComPtr<IConfigElement> clone;
    // The clone is not part of the document tree, so an absolute path cannot lead to it. Select
    // refuses current() there instead of returning nodes of the original.
    ASSERT_EQ(m_config->Clone(&clone), S_OK);
    ComPtr<IConfigElement> clonedList = SelectElement(clone, u"list");
    ASSERT_TRUE(clonedList);
    ASSERT_EQ(clonedList->SetText(CComBSTR(u"changed")), S_OK);
    ComPtr<IEnumUnknown> found;
    EXPECT_EQ(clone->Select(CComBSTR(u"current()/list"), &found), kConfigNotFound);
    EXPECT_FALSE(found);

    // A removed element and its subtree.
    ComPtr<IConfigElement> cams = SelectElement(m_config, u"cams");
    ComPtr<IConfigElement> cam = SelectElement(cams, u"cam[2]");
    // cam was selected before the removal and stays usable: its parent cams and the siblings a, b
    // and c are still linked to it.
    ASSERT_EQ(cams->Remove(), S_OK);
    EXPECT_EQ(cam->Select(CComBSTR(u"current()"), &found), kConfigNotFound);
    // Relative expressions still work inside the subtree.
    EXPECT_EQ(SelectAll(cam, u"../cam").size(), 3u);

    // ValueOf evaluates it inside the subtree.
    CComBSTR value;
    ASSERT_EQ(cam->ValueOf(CComBSTR(u"current()"), &value), S_OK);
    EXPECT_EQ(value.Str(), u"b");
    value.Empty();
    // SetText left both items in place, so the value is "one", "two" and the new "changed" in a
    // row. The original list would give only "onetwo".
    ASSERT_EQ(clone->ValueOf(CComBSTR(u"current()/list"), &value), S_OK);
    EXPECT_EQ(value.Str(), u"onetwochanged") << "the clone's own list, not the original's";
}

TEST_F(ConfigFixture, EnumeratorNextSkipResetClone)
{
    ComPtr<IConfigElement> cams = SelectElement(m_config, u"cams");
    ComPtr<IEnumUnknown> enumerator;
    ASSERT_EQ(cams->Select(CComBSTR(u"cam"), &enumerator), S_OK);

    // Passes a, so the next call starts at b.
    EXPECT_EQ(enumerator->Skip(1), S_OK);
    IUnknown* entries[3] = {};
    ULONG fetched = 0;
    // A short batch still delivers what is left, b and c, and only the result code and fetched
    // tell that it is incomplete. The third entry must not be used.
    EXPECT_EQ(enumerator->Next(3, entries, &fetched), S_FALSE);   // 3 asked, 2 left
    EXPECT_EQ(fetched, 2u);
    ASSERT_TRUE(entries[0] && entries[1]);
    ComPtr<IConfigElement> b;
    ASSERT_EQ(entries[0]->QueryInterface(&b), S_OK);
    EXPECT_EQ(TextOf(b), u"b");
    // Raw pointers are filled here, so each delivered entry carries a reference the caller has to
    // release.
    entries[0]->Release();
    entries[1]->Release();

    EXPECT_EQ(enumerator->Skip(1), S_FALSE);   // already at the end
    EXPECT_EQ(enumerator->Reset(), S_OK);
    // Skipping 5 of 3 entries does not fail with an error; the position stays at the end, as the
    // following Next shows.
    EXPECT_EQ(enumerator->Skip(5), S_FALSE);   // past the end stops at the end
    IUnknown* none = nullptr;
    EXPECT_EQ(enumerator->Next(1, &none, nullptr), S_FALSE);
    EXPECT_EQ(none, nullptr);

    EXPECT_EQ(enumerator->Reset(), S_OK);
    // The count may be left out even for two entries, since S_OK already says that all requested
    // ones were delivered.
    EXPECT_EQ(enumerator->Next(2, entries, nullptr), S_OK);
    entries[0]->Release();
    entries[1]->Release();

    ComPtr<IEnumUnknown> copy;
    // The enumerator cannot be copied; to go through the entries again, use Reset or a new Select.
    EXPECT_EQ(enumerator->Clone(&copy), E_NOTIMPL);
    EXPECT_FALSE(copy);
}
