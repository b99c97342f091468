// Element wrappers: text, names, identity, attributes and children, clones, removal and the
// parent.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "configuration/tests/configfixture.h"
#include "platform/xml/xmldom.h"

using namespace configtest;

// Pins down the behaviour of element wrappers: what they read and write, how they compare, and
// what happens to them when nodes are cloned, appended or removed. The tests select elements from
// the fixture's document, act through a wrapper and then compare the serialized XML, so the
// expected strings depend on the document's starting content and on earlier steps of the same
// test. Result codes are compared exactly where S_OK and S_FALSE mean different things.
TEST_F(ConfigFixture, GetTextReturnsTheFirstTextChildOnly)
{
    const struct {
        const char16_t* xpath;
        HRESULT expected;
        const char16_t* text;
    } cases[] = {
        {u"list/item", S_OK, u"one"},
        {u"mixed", S_OK, u"alpha"},   // text split by a child element: the first part only
        {u"only", S_FALSE, nullptr},
        {u"empty", S_FALSE, nullptr},
    };
    for (const auto& c : cases) {
        ComPtr<IConfigElement> element = SelectElement(m_config, c.xpath);
        ASSERT_TRUE(element) << U8(c.xpath);
        // Without a text child the caller's out-text stays as the caller left it.
        BSTR mine = SysAllocString(u"untouched");
        // Out starts as the caller's own string, so the comparison below can tell an untouched
        // pointer from one set to null.
        BSTR out = mine;
        EXPECT_EQ(element->GetText(&out), c.expected) << U8(c.xpath);
        if (c.text) {
            EXPECT_EQ(BstrView(out), c.text) << U8(c.xpath);
            // On success out is a new string that the caller owns, freed apart from mine.
            SysFreeString(out);
        } else {
            EXPECT_EQ(out, mine) << U8(c.xpath);
        }
        SysFreeString(mine);
        EXPECT_EQ(element->GetText(nullptr), E_POINTER);
    }
}

// SetText touches a single text node. In "mixed" the leading "alpha" is replaced while the b
// element, "beta" and the comment stay; in "only" and "empty" there is no text to replace, so a
// new node is added after the existing children.
TEST_F(ConfigFixture, SetTextReplacesTheFirstTextOrAppendsOne)
{
    const struct {
        const char16_t* xpath;
        const char16_t* xml;
    } cases[] = {
        {u"list/item", u"<item name=\"first\" id=\"1\">new &amp; &lt;x&gt;</item>"},
        {u"only", u"<only><child/>new &amp; &lt;x&gt;</only>"},   // children, no text: appended last
        {u"mixed", u"<mixed>new &amp; &lt;x&gt;<b/>beta<!-- note --></mixed>"},
        {u"empty", u"<empty a=\"x\">new &amp; &lt;x&gt;</empty>"},
    };
    for (const auto& c : cases) {
        ComPtr<IConfigElement> element = SelectElement(m_config, c.xpath);
        ASSERT_TRUE(element) << U8(c.xpath);
        EXPECT_EQ(element->SetText(CComBSTR(u"new & <x>")), S_OK) << U8(c.xpath);
        EXPECT_EQ(XmlOf(element), c.xml) << U8(c.xpath);
        // Reading back gives the plain characters: the escapes seen in the XML belong to
        // serialization, not to the stored text.
        EXPECT_EQ(TextOf(element), u"new & <x>");
    }
}

TEST_F(ConfigFixture, NamesAndXml)
{
    EXPECT_EQ(NameOf(m_config), u"config");
    // The name of a prefixed element includes its prefix.
    EXPECT_EQ(NameOf(SelectElement(m_config, u"xpt:opt")), u"xpt:opt");
    EXPECT_EQ(XmlOf(SelectElement(m_config, u"cams")), u"<cams><cam>a</cam><cam>b</cam><cam>c</cam></cams>");
    EXPECT_EQ(m_config->GetName(nullptr), E_POINTER);
    EXPECT_EQ(m_config->GetXml(nullptr), E_POINTER);
}

// Each selection yields its own wrapper, so pointer comparison cannot answer whether two wrappers
// mean the same element; CompareRef looks at the nodes behind them.
TEST_F(ConfigFixture, CompareRefComparesNodeIdentity)
{
    // Two different paths that lead to the same item.
    ComPtr<IConfigElement> a = SelectElement(m_config, u"list/item[2]");
    ComPtr<IConfigElement> b = SelectElement(m_config, u"//item[@name='second']");
    ComPtr<IConfigElement> other = SelectElement(m_config, u"list/item[1]");
    ASSERT_TRUE(a && b && other);
    EXPECT_NE(static_cast<IConfigElement*>(a), static_cast<IConfigElement*>(b));   // two wrappers
    EXPECT_EQ(a->CompareRef(b), S_OK);
    EXPECT_EQ(a->CompareRef(other), S_FALSE);
    // Same content is not the same node.
    ComPtr<IConfigElement> clone;
    ASSERT_EQ(a->Clone(&clone), S_OK);
    EXPECT_EQ(a->CompareRef(clone), S_FALSE);
    // Objects that are no element.
    auto attributes = SelectAll(a, u"@name");
    ASSERT_EQ(attributes.size(), 1u);
    // An object of the wrong kind gives an error, not S_FALSE, so a caller can tell "different
    // element" from "not an element"; null is answered the same way.
    EXPECT_EQ(a->CompareRef(attributes.front()), E_NOINTERFACE);
    EXPECT_EQ(a->CompareRef(nullptr), E_NOINTERFACE);
}

TEST_F(ConfigFixture, QueryInterfaceDelegatesToTheDomElement)
{
    ComPtr<IConfigAttribute> asAttribute;
    EXPECT_EQ(m_config->QueryInterface(&asAttribute), E_NOINTERFACE);
    ComPtr<IConfigText> asText;
    // An element also answers as IConfigText, while the attribute interface is refused.
    EXPECT_EQ(m_config->QueryInterface(&asText), S_OK);
    ComPtr<IXMLDOMElement> dom;
    ASSERT_EQ(m_config->QueryInterface(&dom), S_OK);
    CComBSTR tag;
    EXPECT_EQ(dom->get_tagName(&tag), S_OK);
    EXPECT_EQ(tag.Str(), u"config");
    ComPtr<IUnknown> identity;
    ASSERT_EQ(m_config->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // COM identity: a query for IUnknown has to return the wrapper itself. If this query were
    // passed on to the DOM element as well, the wrapper would show a foreign identity.
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(m_config.Get()));
}

TEST_F(ConfigFixture, AttributesCreatedAndRead)
{
    ComPtr<IConfigElement> item = SelectElement(m_config, u"list/item");
    ASSERT_TRUE(item);
    ComPtr<IConfigAttribute> attribute;
    // A missing attribute is a failure here, not S_FALSE, and the out-pointer stays empty.
    EXPECT_EQ(item->GetAttribute(CComBSTR(u"missing"), &attribute), E_FAIL);
    EXPECT_FALSE(attribute);

    // An existing attribute keeps its place and loses its value.
    ASSERT_EQ(item->CreateAttribute(CComBSTR(u"name"), &attribute), S_OK);
    EXPECT_EQ(TextOf(attribute), u"");
    EXPECT_EQ(XmlOf(item), u"<item name=\"\" id=\"1\">one</item>");
    // Emptied so that the next call starts from an empty out-pointer.
    attribute.Release();

    ASSERT_EQ(item->CreateAttribute(CComBSTR(u"added"), &attribute), S_OK);
    EXPECT_EQ(NameOf(attribute), u"added");
    EXPECT_EQ(attribute->SetText(CComBSTR(u"v")), S_OK);
    EXPECT_EQ(XmlOf(item), u"<item name=\"\" id=\"1\" added=\"v\">one</item>");

    // Without an out-pointer the change is made and E_POINTER reported.
    EXPECT_EQ(item->CreateAttribute(CComBSTR(u"bare"), nullptr), E_POINTER);
    // The attribute is there although the call reported E_POINTER, so a caller must not take that
    // code to mean that nothing changed.
    EXPECT_EQ(XmlOf(item), u"<item name=\"\" id=\"1\" added=\"v\" bare=\"\">one</item>");
    EXPECT_EQ(item->GetAttribute(CComBSTR(u"bare"), nullptr), E_POINTER);
    attribute.Release();
    // A name with spaces is no XML name; only failure is required, not a particular code.
    EXPECT_TRUE(FAILED(item->CreateAttribute(CComBSTR(u"not a name"), &attribute)));
}

TEST_F(ConfigFixture, CreateElementAppendsAChild)
{
    ComPtr<IConfigElement> only = SelectElement(m_config, u"only");
    ASSERT_TRUE(only);
    ComPtr<IConfigElement> added;
    ASSERT_EQ(only->CreateElement(CComBSTR(u"new"), &added), S_OK);
    EXPECT_EQ(NameOf(added), u"new");
    // As with CreateAttribute, the child is appended even though the null out-pointer is reported;
    // the XML below contains it.
    EXPECT_EQ(only->CreateElement(CComBSTR(u"bare"), nullptr), E_POINTER);
    EXPECT_EQ(XmlOf(only), u"<only><child/><new/><bare/></only>");
    added.Release();
    EXPECT_TRUE(FAILED(only->CreateElement(CComBSTR(u"<bad>"), &added)));
    // After a rejected name no wrapper is handed out.
    EXPECT_FALSE(added);
}

TEST_F(ConfigFixture, AppendElementCloneCopiesAndLeavesTheSource)
{
    ComPtr<IConfigElement> only = SelectElement(m_config, u"only");
    ComPtr<IConfigElement> item = SelectElement(m_config, u"list/item[2]");
    ASSERT_TRUE(only && item);
    ComPtr<IConfigElement> appended;
    ASSERT_EQ(only->AppendElementClone(item, &appended), S_OK);
    // The returned wrapper stands for the copy, not for the source.
    EXPECT_EQ(item->CompareRef(appended), S_FALSE);
    EXPECT_EQ(XmlOf(only), u"<only><child/><item name=\"second\" id=\"2\">two</item></only>");
    // Still two items in the list: the source was copied, not moved.
    EXPECT_EQ(SelectAll(m_config, u"list/item").size(), 2u);
    // The copy's wrapper is optional.
    EXPECT_EQ(only->AppendElementClone(item, nullptr), S_OK);
    // Each call adds a further copy, so the second append brings the count from one to two.
    EXPECT_EQ(SelectAll(only, u"item").size(), 2u);
    appended.Release();
    // A null source is answered with the same code as a null argument to CompareRef.
    EXPECT_EQ(only->AppendElementClone(nullptr, &appended), E_NOINTERFACE);

    // From another document.
    ComPtr<IConfigRoot> otherRoot = LoadRoot(u"<o><x k='1'/></o>");
    ComPtr<IConfigElement> x = SelectElement(RootElement(otherRoot), u"x");
    ASSERT_TRUE(x);
    // The source belongs to another document, so the copy has to become part of this one; the
    // source document keeps its own x, as the last check shows.
    ASSERT_EQ(only->AppendElementClone(x, &appended), S_OK);
    EXPECT_EQ(XmlOf(appended), u"<x k=\"1\"/>");
    EXPECT_EQ(XmlOf(otherRoot).find(u"<x k=\"1\"/>") != std::u16string::npos, true);
}

TEST_F(ConfigFixture, CloneHasNoParentAndRemoveOfItChangesNothing)
{
    ComPtr<IConfigElement> cams = SelectElement(m_config, u"cams");
    ASSERT_TRUE(cams);
    // A snapshot of the whole document, to show later that neither the clone nor its removal
    // touched it.
    const std::u16string before = XmlOf(m_root);
    ComPtr<IConfigElement> clone;
    ASSERT_EQ(cams->Clone(&clone), S_OK);
    EXPECT_EQ(XmlOf(clone), XmlOf(cams));
    ComPtr<IConfigElement> parent;
    // The clone hangs under no element until it is appended somewhere.
    EXPECT_EQ(clone->GetParent(&parent), kConfigNotFound);

    // With no parent there is nothing to remove it from. The failed call leaves the wrapper
    // usable, unlike a successful Remove, after which calls answer E_UNEXPECTED.
    EXPECT_EQ(clone->Remove(), kConfigNotFound);
    EXPECT_EQ(NameOf(clone), u"cams");   // the wrapper keeps its node
    EXPECT_EQ(XmlOf(m_root), before);
    // A parentless clone can still serve as the source of an append, which makes a second cams
    // element.
    ASSERT_EQ(m_config->AppendElementClone(clone, nullptr), S_OK);
    EXPECT_EQ(SelectAll(m_config, u"cams").size(), 2u);
}

TEST_F(ConfigFixture, GetParent)
{
    ComPtr<IConfigElement> parent;
    // The top element has no parent element, so the answer is the same as for a detached node.
    EXPECT_EQ(m_config->GetParent(&parent), kConfigNotFound);
    EXPECT_FALSE(parent);
    ComPtr<IConfigElement> item = SelectElement(m_config, u"list/item");
    ASSERT_EQ(item->GetParent(&parent), S_OK);
    EXPECT_EQ(NameOf(parent), u"list");
    EXPECT_EQ(item->GetParent(nullptr), E_POINTER);
}

TEST_F(ConfigFixture, RemoveSelection)
{
    ComPtr<IConfigElement> cams = SelectElement(m_config, u"cams");
    ASSERT_TRUE(cams);
    // Of the three cams the predicate matches the second and third, so only "a" is left.
    EXPECT_EQ(cams->RemoveSelection(CComBSTR(u"cam[position()>1]")), S_OK);
    EXPECT_EQ(XmlOf(cams), u"<cams><cam>a</cam></cams>");
    // No match is a success with S_FALSE; a malformed expression, as in the next check, is a
    // failure.
    EXPECT_EQ(cams->RemoveSelection(CComBSTR(u"nothing")), S_FALSE);
    EXPECT_TRUE(FAILED(cams->RemoveSelection(CComBSTR(u"cam[["))));
    ComPtr<IConfigElement> item = SelectElement(m_config, u"list/item");
    // The selection may name attributes as well as elements.
    EXPECT_EQ(item->RemoveSelection(CComBSTR(u"@id")), S_OK);
    EXPECT_EQ(XmlOf(item), u"<item name=\"first\">one</item>");
}

// Every call on a removed wrapper answers E_UNEXPECTED while another wrapper of the same
// node goes on reading and changing the detached element.
TEST_F(ConfigFixture, EveryCallAfterRemoveIsUnexpected)
{
    ComPtr<IConfigElement> removed = SelectElement(m_config, u"list/item[2]");
    // Taken before the removal, because afterwards the path no longer finds this node.
    ComPtr<IConfigElement> reader = SelectElement(m_config, u"list/item[2]");
    ComPtr<IConfigElement> stylesheetHolder = SelectElement(m_config, u"only");
    ASSERT_TRUE(removed && reader && stylesheetHolder);
    // Detaches the node from the list and cuts this wrapper off from it; reader, a separate
    // wrapper, keeps its own hold on the node.
    ASSERT_EQ(removed->Remove(), S_OK);
    EXPECT_EQ(SelectAll(m_config, u"list/item").size(), 1u);

    // A borrowed pointer for the lambdas, valid as long as removed holds its reference; the calls
    // run before that is released.
    IConfigElement* e = removed;
    // The calls get well-formed arguments, so E_UNEXPECTED comes from the removed state and not
    // from a bad parameter. Remove is in the table too: a second removal gives this code, not
    // kConfigNotFound.
    const struct {
        const char* name;
        std::function<HRESULT()> call;
    } calls[] = {
        {"SetText", [&] { return e->SetText(CComBSTR(u"x")); }},
        {"GetText", [&] { CComBSTR t; return e->GetText(&t); }},
        {"GetName", [&] { CComBSTR t; return e->GetName(&t); }},
        {"CompareRef", [&] { return e->CompareRef(reader); }},
        {"GetXml", [&] { CComBSTR t; return e->GetXml(&t); }},
        {"Select", [&] { ComPtr<IEnumUnknown> p; return e->Select(CComBSTR(u"*"), &p); }},
        {"SelectSingle", [&] { ComPtr<IUnknown> p; return e->SelectSingle(CComBSTR(u"*"), &p); }},
        {"GetAttribute", [&] { ComPtr<IConfigAttribute> p; return e->GetAttribute(CComBSTR(u"name"), &p); }},
        {"CreateAttribute", [&] { ComPtr<IConfigAttribute> p; return e->CreateAttribute(CComBSTR(u"n"), &p); }},
        {"CreateElement", [&] { ComPtr<IConfigElement> p; return e->CreateElement(CComBSTR(u"n"), &p); }},
        {"AppendElementClone", [&] { ComPtr<IConfigElement> p; return e->AppendElementClone(reader, &p); }},
        {"Clone", [&] { ComPtr<IConfigElement> p; return e->Clone(&p); }},
        {"TransformToObject", [&] { ComPtr<IConfigRoot> p; return e->TransformToObject(stylesheetHolder, &p); }},
        {"RemoveSelection", [&] { return e->RemoveSelection(CComBSTR(u"@name")); }},
        {"Remove", [&] { return e->Remove(); }},
        {"GetParent", [&] { ComPtr<IConfigElement> p; return e->GetParent(&p); }},
        {"GetConfigRoot", [&] { ComPtr<IConfigRoot> p; return e->GetConfigRoot(&p); }},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(c.call(), E_UNEXPECTED) << c.name;
        // The other wrapper still reaches the detached node.
        EXPECT_EQ(NameOf(reader), u"item") << c.name;
    }
    ComPtr<IXMLDOMNode> node;
    // The DOM interfaces are reached through the node, which this wrapper no longer has.
    EXPECT_EQ(removed->QueryInterface(&node), E_NOINTERFACE);

    EXPECT_EQ(TextOf(reader), u"two");
    EXPECT_EQ(reader->SetText(CComBSTR(u"detached")), S_OK);
    // The detached element can still be changed and serialized through the other wrapper.
    EXPECT_EQ(XmlOf(reader), u"<item name=\"second\" id=\"2\">detached</item>");
    ComPtr<IConfigElement> parent;
    // The node has lost its parent, but reader itself was never removed, so it reports
    // kConfigNotFound and not E_UNEXPECTED.
    EXPECT_EQ(reader->GetParent(&parent), kConfigNotFound);
    // Dropping the document object first leaves the detached node alive for its wrapper.
    m_root.Release();
    m_config.Release();
    stylesheetHolder.Release();
    removed.Release();
    // With the test's other pointers released, reader's own reference has to keep the node and its
    // text alive.
    EXPECT_EQ(TextOf(reader), u"detached");
}
