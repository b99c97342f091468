// XPath selection, the selection properties, and errors that stay off stderr.

#include <gtest/gtest.h>

#include "platform/xml/tests/domtesthelpers.h"

using namespace domtest;

namespace {

// The root declares xpt itself, which lets the tests show that a declaration in the document does
// not make the prefix usable in a query.
const char kConfig[] =
    "<config xmlns:xpt='urn:test:xpt'>"
    "<xpt:cams><xpt:cam id='1'/><xpt:cam id='2'/></xpt:cams>"
    "<!--note--><?hint data?><plain>text</plain>"
    "</config>";

// Reads a property that must come back as a string, and returns it as UTF-8 for comparison with
// plain literals.
std::string Property(IXMLDOMDocument2* doc, const char16_t* name)
{
    CComVariant value;
    EXPECT_EQ(doc->getProperty(CComBSTR(name), &value), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    return BstrToUtf8(value.bstrVal);
}

}   // namespace

TEST(Selection, DeclaredPrefixSelectsAndUndeclaredFails)
{
    auto doc = Parse(kConfig);
    EXPECT_EQ(Property(doc, u"SelectionLanguage"), "XPath");
    EXPECT_EQ(Property(doc, u"SelectionNamespaces"), "");

    StderrCapture stderrText;
    ComPtr<IXMLDOMNodeList> list;
    // The prefix is declared in the document but not in SelectionNamespaces, so the query is an
    // error, E_FAIL, and not an empty result.
    EXPECT_EQ(doc->selectNodes(CComBSTR(u"//xpt:cam"), &list), E_FAIL);
    EXPECT_EQ(list.Get(), nullptr);
    ComPtr<IXMLDOMNode> node;
    EXPECT_EQ(doc->selectSingleNode(CComBSTR(u"/config/xpt:cams"), &node), E_FAIL);
    EXPECT_EQ(node.Get(), nullptr);
    // An unclosed predicate. Syntax errors, results of the wrong type and unknown functions share
    // the same error code, and none of them may print to stderr.
    EXPECT_EQ(doc->selectNodes(CComBSTR(u"//cam["), &list), E_FAIL);
    EXPECT_EQ(doc->selectNodes(CComBSTR(u"count(//plain)"), &list), E_FAIL);   // not a node-set
    EXPECT_EQ(doc->selectNodes(CComBSTR(u"nosuch(1)"), &list), E_FAIL);
    EXPECT_EQ(stderrText.Finish(), "");

    // Declarations that the query does not use, such as xsl here, do no harm, and neither does the
    // trailing space.
    ASSERT_EQ(SetProperty(doc, u"SelectionNamespaces", "xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
                                                       "xmlns:xpt='urn:test:xpt' "),
              S_OK);
    auto cams = SelectAll(doc, "//xpt:cam");
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_EQ(Xml(cams[1]), "<xpt:cam id=\"2\"/>");
    // A different prefix bound to the same URI selects the same nodes.
    ASSERT_EQ(SetProperty(doc, u"SelectionNamespaces", "xmlns:p=\"urn:test:xpt\""), S_OK);
    // Comparing identities shows that this is the very node found before, which equal XML text
    // would not prove.
    EXPECT_EQ(Identity(SelectOne(doc, "/config/p:cams/p:cam[@id='2']")).Get(), Identity(cams[1]).Get());
}

TEST(Selection, SelectionNamespacesText)
{
    // The accepted texts cover the empty value, tabs and spaces, both quote styles, references and
    // a default namespace. The refused ones cover broken quoting, a missing space between
    // declarations, an empty URI, a repeated prefix, invalid or reserved prefixes, a raw less-than
    // sign and an unknown entity.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"", true},
        {"  xmlns:a='urn:a'\txmlns:b=\"urn:b\"  ", true},
        {"xmlns:a='urn:&amp;a&#x41;'", true},
        {"xmlns='urn:default' xmlns:a='urn:a'", true},
        {"xmlns:a='urn:a", false},
        {"xmlns:a=urn:a", false},
        {"xmlns:a='urn:a'xmlns:b='urn:b'", false},
        {"xmlns:a=''", false},
        {"xmlns:a='urn:a' xmlns:a='urn:b'", false},
        {"xmlns:1a='urn:a'", false},
        {"xmlns:xmlns='urn:a'", false},
        {"xmlns:xml='urn:a'", false},
        {"xmln:a='urn:a'", false},
        {"xmlns:a='urn:<a'", false},
        {"xmlns:a='urn:&bogus;'", false},
    };
    auto doc = NewDocument();
    // A known value is in place before the first case, so a refused text can be shown to leave it
    // unchanged.
    ASSERT_EQ(SetProperty(doc, u"SelectionNamespaces", "xmlns:keep='urn:keep'"), S_OK);
    for (const auto& c : cases) {
        HRESULT hr = SetProperty(doc, u"SelectionNamespaces", c.text);
        EXPECT_EQ(hr, c.ok ? S_OK : E_INVALIDARG) << c.text;
        std::string now = Property(doc, u"SelectionNamespaces");
        if (c.ok) {
            // The property returns the text exactly as it was set, with its outer spaces and
            // undecoded references, not a rebuilt form.
            EXPECT_EQ(now, c.text);
            // An accepted case has replaced the known value, so it is put back for the next
            // refused case to be compared with.
            ASSERT_EQ(SetProperty(doc, u"SelectionNamespaces", "xmlns:keep='urn:keep'"), S_OK);
        } else {
            EXPECT_EQ(now, "xmlns:keep='urn:keep'") << "the old value stays after " << c.text;
        }
    }
    // Unknown languages and unknown property names are refused with E_INVALIDARG instead of being
    // ignored.
    EXPECT_EQ(SetProperty(doc, u"SelectionLanguage", "XSLPattern"), E_INVALIDARG);
    EXPECT_EQ(SetProperty(doc, u"SelectionLanguage", "XPath"), S_OK);
    EXPECT_EQ(SetProperty(doc, u"NoSuchProperty", "x"), E_INVALIDARG);
}

TEST(Selection, EscapedUriIsDecoded)
{
    auto doc = Parse("<r/>");
    ComPtr<IXMLDOMNode> x;
    // The URI is passed through the API as plain characters, so the node's namespace holds a bare
    // ampersand. The property below has to spell it as an entity, and the two match only if the
    // property's value is decoded. The prefixes q and z differ because only the URI counts.
    ASSERT_EQ(doc->createNode(CComVariant(LONG(NODE_ELEMENT)), CComBSTR(u"q:x"), CComBSTR(u"urn:a&b"), &x), S_OK);
    ASSERT_EQ(SelectOne(doc, "/r")->appendChild(x, nullptr), S_OK);
    ASSERT_EQ(SetProperty(doc, u"SelectionNamespaces", "xmlns:z='urn:a&amp;b'"), S_OK);
    EXPECT_TRUE(SelectOne(doc, "/r/z:x"));
}

TEST(Selection, EveryKindOfNodeInDocumentOrder)
{
    auto doc = Parse(kConfig);
    ASSERT_EQ(SetProperty(doc, u"SelectionNamespaces", "xmlns:xpt='urn:test:xpt'"), S_OK);
    // A union given out of order comes back in document order.
    auto nodes = SelectAll(doc, "//plain/text() | //processing-instruction() | //comment() | //@id | /config/xpt:cams");
    std::vector<DOMNodeType> types;
    for (auto& n : nodes) {
        DOMNodeType type = NODE_INVALID;
        EXPECT_EQ(n->get_nodeType(&type), S_OK);
        types.push_back(type);
    }
    // In document order: the cams element, the two id attributes, the comment, the processing
    // instruction and the text. That fixes the indexes used below, so nodes[2] is the id of the
    // second cam.
    std::vector<DOMNodeType> expected = {NODE_ELEMENT, NODE_ATTRIBUTE, NODE_ATTRIBUTE, NODE_COMMENT,
                                         NODE_PROCESSING_INSTRUCTION, NODE_TEXT};
    EXPECT_EQ(types, expected);
    EXPECT_EQ(Text(nodes[2]), "2");
    EXPECT_EQ(Text(nodes[5]), "text");

    // Relative to a node; no match is S_FALSE and null.
    ComPtr<IXMLDOMNode> cams = nodes[0];
    EXPECT_EQ(SelectAll(cams, "xpt:cam").size(), 2u);
    ComPtr<IXMLDOMNode> none;
    // The plain element is a child of config, not of cams. The expression is valid but matches
    // nothing, which is S_FALSE and not the E_FAIL of a bad query.
    EXPECT_EQ(cams->selectSingleNode(CComBSTR(u"plain"), &none), S_FALSE);
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(SelectAll(cams, "nothing").size(), 0u);
    // An attribute as the context node.
    EXPECT_EQ(Name(SelectOne(nodes[1], "..")), "xpt:cam");
}

TEST(Selection, DeeplyNestedExpressionFailsCleanly)
{
    auto doc = Parse("<r/>");
    // The brackets balance, so there is no early syntax error to stop at. The call has to return
    // an error instead of using up the stack on 100000 levels.
    std::string deep(100000, '(');
    deep += "1";
    deep += std::string(100000, ')');
    ComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(doc->selectNodes(CComBSTR(W(deep)), &list), E_FAIL);
}

TEST(Selection, LiveChildListAndAttributeMap)
{
    auto doc = Parse("<r a='1' b='2'><x/><y/></r>");
    ComPtr<IXMLDOMNode> r = SelectOne(doc, "/r");
    ComPtr<IXMLDOMNodeList> children;
    ASSERT_EQ(r->get_childNodes(&children), S_OK);
    LONG length = 0;
    ASSERT_EQ(children->get_length(&length), S_OK);
    EXPECT_EQ(length, 2);
    ComPtr<IXMLDOMElement> z;
    ASSERT_EQ(doc->createElement(CComBSTR(u"z"), &z), S_OK);
    ASSERT_EQ(r->appendChild(z, nullptr), S_OK);
    // The list was fetched before z was appended, yet its length goes from 2 to 3 without fetching
    // it again.
    ASSERT_EQ(children->get_length(&length), S_OK);
    EXPECT_EQ(length, 3);
    ComPtr<IXMLDOMNode> item;
    ASSERT_EQ(children->get_item(2, &item), S_OK);
    EXPECT_EQ(Identity(item).Get(), Identity(z).Get());
    // The pointer is reused as an output argument, so the reference it holds is given up first.
    item.Release();
    // Indexes start at zero, so with three children 3 is the first one past the end, which gives
    // S_FALSE and not an error code.
    EXPECT_EQ(children->get_item(3, &item), S_FALSE);
    std::string names;
    // The get_item calls above do not move the position of nextNode, so the walk starts at the
    // first child and includes the appended z.
    while (children->nextNode(&item) == S_OK) {
        names += Name(item);
        item.Release();
    }
    EXPECT_EQ(names, "xyz");

    ComPtr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(r->get_attributes(&attributes), S_OK);
    ASSERT_EQ(attributes->get_length(&length), S_OK);
    EXPECT_EQ(length, 2);
    ComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(attributes->removeNamedItem(CComBSTR(u"a"), &removed), S_OK);
    // The removed attribute lives on through the returned pointer and still has its name and
    // value.
    EXPECT_EQ(Xml(removed), "a=\"1\"");
    EXPECT_EQ(attributes->removeNamedItem(CComBSTR(u"a"), nullptr), S_FALSE);
    // The map is live as well: once a is gone, b moves to index 0.
    ASSERT_EQ(attributes->get_item(0, &item), S_OK);
    EXPECT_EQ(Name(item), "b");
    item.Release();
    ComPtr<IXMLDOMNamedNodeMap> none;
    ASSERT_EQ(SelectOne(doc, "/r")->get_firstChild(&item), S_OK);
    EXPECT_EQ(item->get_attributes(&none), S_OK);   // an element: an empty map
    ASSERT_EQ(none->get_length(&length), S_OK);
    EXPECT_EQ(length, 0);
    none.Release();
    ComPtr<IXMLDOMText> created;
    ASSERT_EQ(doc->createTextNode(CComBSTR(u"t"), &created), S_OK);
    // A text node cannot have attributes, so it gives S_FALSE and no map, unlike the element
    // above, which gives an empty one.
    EXPECT_EQ(created->get_attributes(&none), S_FALSE);
}

TEST(Selection, PrefixesNeverCarryOverBetweenDocuments)
{
    // Evaluations share their engine state within a thread; each document still sees its own
    // prefixes only, whatever was evaluated before.
    auto declared = Parse(kConfig);
    auto plain = Parse(kConfig);
    ASSERT_EQ(SetProperty(declared, u"SelectionNamespaces", "xmlns:xpt='urn:test:xpt'"), S_OK);
    StderrCapture stderrText;
    // Two rounds put each document's query after the other's, so a prefix left registered by one,
    // or a failure left behind by the other, would show.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(SelectAll(declared, "//xpt:cam").size(), 2u);
        ComPtr<IXMLDOMNodeList> list;
        EXPECT_EQ(plain->selectNodes(CComBSTR(u"//xpt:cam"), &list), E_FAIL);
    }
    // Setting an empty text withdraws the prefixes, so the query that worked in the loop now
    // fails.
    ASSERT_EQ(SetProperty(declared, u"SelectionNamespaces", ""), S_OK);
    ComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(declared->selectNodes(CComBSTR(u"//xpt:cam"), &list), E_FAIL);
    EXPECT_EQ(stderrText.Finish(), "");
}

TEST(Selection, TextChildrenOfAnElementOnly)
{
    auto doc = Parse("<config><v a='attr'>one<b>inner</b><![CDATA[two]]>three</v><empty/></config>");
    const auto texts = SelectAll(SelectOne(doc, "/config/v"), "text()");
    // The CDATA section counts as text in XPath, while "inner" belongs to the b element and is not
    // a child of v.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(Text(texts[0]), "one");
    EXPECT_EQ(Text(texts[1]), "two");
    EXPECT_EQ(Text(texts[2]), "three");
    EXPECT_TRUE(SelectAll(SelectOne(doc, "/config/empty"), "text()").empty());
    // The child axis of an attribute is empty, although the tree keeps its value as a child.
    EXPECT_TRUE(SelectAll(SelectOne(doc, "/config/v/@a"), "text()").empty());
    // The child of the document node is the config element, and the text lies further down.
    EXPECT_TRUE(SelectAll(doc, "text()").empty());
}
