// Changing trees: insertion rules, moves between documents, namespaces of moved nodes,
// attributes, text and character data.

#include <gtest/gtest.h>

#include "platform/xml/tests/domtesthelpers.h"

using namespace domtest;

namespace {

// A document without a document element fails the S_OK check here. EXPECT does not stop the test,
// so the caller then goes on with a null pointer.
ComPtr<IXMLDOMElement> Root(IXMLDOMDocument* doc)
{
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc->get_documentElement(&root), S_OK);
    return root;
}

// The element belongs to doc but hangs in no tree until a test inserts it, so it has no parent at
// first.
ComPtr<IXMLDOMElement> NewElement(IXMLDOMDocument* doc, const char16_t* name)
{
    ComPtr<IXMLDOMElement> element;
    EXPECT_EQ(doc->createElement(CComBSTR(name), &element), S_OK);
    return element;
}

// insertBefore takes its reference child as a VARIANT, so the node has to be wrapped before the
// call.
CComVariant Ref(IUnknown* node)
{
    return CComVariant(node);
}

// Keeps a missing attribute apart from an empty one: S_FALSE with VT_NULL becomes "(none)", while
// an attribute with no text gives "". For a found attribute the value is read as a BSTR without a
// look at its type.
std::string Attribute(IXMLDOMElement* element, const char16_t* name)
{
    CComVariant value;
    HRESULT hr = element->getAttribute(CComBSTR(name), &value);
    if (hr == S_FALSE) {
        EXPECT_EQ(value.vt, VT_NULL);
        return "(none)";
    }
    EXPECT_EQ(hr, S_OK);
    return BstrToUtf8(value.bstrVal);
}

}   // namespace

TEST(TreeEdit, InsertReplaceRemove)
{
    auto doc = Parse("<r><a/><b/></r>");
    auto root = Root(doc);
    ComPtr<IXMLDOMNode> a = SelectOne(doc, "/r/a");
    ComPtr<IXMLDOMNode> b = SelectOne(doc, "/r/b");

    auto c = NewElement(doc, u"c");
    ComPtr<IXMLDOMNode> inserted;
    // The node handed back must be c itself and not a copy. The two pointers have different
    // interface types, so they are compared through Identity.
    ASSERT_EQ(root->insertBefore(c, Ref(b), &inserted), S_OK);
    EXPECT_EQ(Identity(inserted).Get(), Identity(c).Get());
    EXPECT_EQ(Xml(root), "<r><a/><c/><b/></r>");

    // Moving within the tree, and inserting a node before itself.
    ASSERT_EQ(root->appendChild(a, nullptr), S_OK);
    EXPECT_EQ(Xml(root), "<r><c/><b/><a/></r>");
    ASSERT_EQ(root->insertBefore(a, Ref(a), nullptr), S_OK);
    EXPECT_EQ(Xml(root), "<r><c/><b/><a/></r>");

    ComPtr<IXMLDOMNode> old;
    auto d = NewElement(doc, u"d");
    // b leaves the tree but is still held here and through old, so it lives on as a detached node.
    // The missing parent is then reported as S_FALSE with no error.
    ASSERT_EQ(root->replaceChild(d, b, &old), S_OK);
    EXPECT_EQ(Identity(old).Get(), Identity(b).Get());
    EXPECT_EQ(Xml(root), "<r><c/><d/><a/></r>");
    ComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(b->get_parentNode(&parent), S_FALSE);

    // b is no longer a child; a is not a child of c.
    EXPECT_EQ(root->removeChild(b, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->removeChild(a, nullptr), E_INVALIDARG);
    // old is b, which has left root, so the reference child is not a child of root and there is no
    // place to insert at.
    EXPECT_EQ(root->insertBefore(b, Ref(old), nullptr), E_INVALIDARG);
    // A reference that holds a number is refused; it does not fall back to appending at the end.
    EXPECT_EQ(root->insertBefore(b, CComVariant(LONG(1)), nullptr), E_INVALIDARG);
    EXPECT_EQ(root->appendChild(nullptr, nullptr), E_INVALIDARG);
}

TEST(TreeEdit, ShapeRulesOfTheDom)
{
    auto doc = Parse("<r><a><b/></a></r>");
    auto root = Root(doc);
    ComPtr<IXMLDOMNode> a = SelectOne(doc, "/r/a");
    ComPtr<IXMLDOMNode> b = SelectOne(doc, "/r/a/b");
    // a is the parent of b, so the move would close a cycle and cut both off from the root.
    EXPECT_EQ(b->appendChild(a, nullptr), E_INVALIDARG) << "a node below itself";
    EXPECT_EQ(a->appendChild(a, nullptr), E_INVALIDARG);
    EXPECT_EQ(doc->appendChild(NewElement(doc, u"second"), nullptr), E_INVALIDARG) << "two document elements";
    ComPtr<IXMLDOMText> text;
    ASSERT_EQ(doc->createTextNode(CComBSTR(u"t"), &text), S_OK);
    EXPECT_EQ(doc->appendChild(text, nullptr), E_INVALIDARG) << "text under the document";
    EXPECT_EQ(text->appendChild(NewElement(doc, u"x"), nullptr), E_INVALIDARG) << "children of text";
    ComPtr<IXMLDOMAttribute> attribute;
    ASSERT_EQ(doc->createAttribute(CComBSTR(u"x"), &attribute), S_OK);
    EXPECT_EQ(root->appendChild(attribute, nullptr), E_INVALIDARG);
    // A document node is no valid child of an element, not even of an element in that same
    // document.
    EXPECT_EQ(root->appendChild(doc, nullptr), E_INVALIDARG);
    // The refused calls above must leave no trace: the checks run before a node is unlinked from
    // its old place.
    EXPECT_EQ(Xml(doc), "<r><a><b/></a></r>\n");

    // Replacing the document element is allowed, also through putref_documentElement.
    auto fresh = NewElement(doc, u"fresh");
    // root still points at the old document element, so the replaced tree stays alive and can be
    // serialized below.
    ASSERT_EQ(doc->putref_documentElement(fresh), S_OK);
    EXPECT_EQ(Xml(doc), "<fresh/>\n");
    EXPECT_EQ(Xml(root), "<r><a><b/></a></r>");
}

TEST(TreeEdit, NamesAndTextsAreChecked)
{
    auto doc = Parse("<r/>");
    auto root = Root(doc);
    ComPtr<IXMLDOMElement> element;
    // Each name breaks another rule: empty, a digit first, a blank inside, two colons, markup
    // characters.
    const char16_t* badNames[] = {u"", u"1a", u"a b", u"a:b:c", u"<a>"};
    for (const char16_t* name : badNames)
        EXPECT_EQ(doc->createElement(CComBSTR(name), &element), E_INVALIDARG) << Utf16ToUtf8(name);
    ComPtr<IXMLDOMComment> comment;
    // XML forbids "--" inside a comment, and a hyphen at the end would run into the closing mark
    // as "--->".
    EXPECT_EQ(doc->createComment(CComBSTR(u"a--b"), &comment), E_INVALIDARG);
    EXPECT_EQ(doc->createComment(CComBSTR(u"ends-"), &comment), E_INVALIDARG);
    // U+0001 is no legal character in XML 1.0, not even as a character reference, so the text
    // could not be written out in a form that parses.
    std::u16string control = u"a";
    control += char16_t(1);
    EXPECT_EQ(root->put_text(CComBSTR(control)), E_INVALIDARG);
    // 0xD800 is the first half of a surrogate pair. With no second half after it, it stands for no
    // character.
    std::u16string loneSurrogate = u"a";
    loneSurrogate += char16_t(0xD800);
    EXPECT_EQ(root->setAttribute(CComBSTR(u"x"), CComVariant(loneSurrogate.c_str())), E_INVALIDARG);
    // Neither the refused text nor the refused attribute may have changed the element.
    EXPECT_EQ(Xml(doc), "<r/>\n");
}

TEST(TreeEdit, DetachedNodesKeepTheirNamespaces)
{
    auto doc = Parse("<r xmlns:p='urn:p' xmlns='urn:d'><p:a p:x='1' xml:lang='de'><b/></p:a></r>");
    ComPtr<IXMLDOMNode> a;
    // The elements are in namespaces, and an unprefixed name in XPath 1.0 means no namespace, so
    // the path uses wildcards and needs no prefix bindings.
    ASSERT_EQ(doc->selectSingleNode(CComBSTR(u"/*/*"), &a), S_OK);
    ComPtr<IXMLDOMNode> b;
    ASSERT_EQ(a->get_firstChild(&b), S_OK);
    // Namespace declarations are not attributes in XPath, so the first one is p:x.
    ComPtr<IXMLDOMNode> attribute = SelectOne(a, "@*[1]");
    // Both declarations sit on r. Once p:a is cut off it needs its own copies, or its names would
    // point into a tree that is about to be freed.
    ASSERT_EQ(Root(doc)->removeChild(a, nullptr), S_OK);
    // The old parent and its declarations go away with the old content.
    ASSERT_TRUE(LoadXml(doc, "<other/>"));
    // p is declared for the element and p:x, the default namespace for b. The prefix xml is bound
    // by definition and gets no declaration.
    EXPECT_EQ(Xml(a), "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:x=\"1\" xml:lang=\"de\"><b/></p:a>");
    CComBSTR uri;
    ASSERT_EQ(b->get_namespaceURI(&uri), S_OK);
    EXPECT_EQ(uri.Utf8(), "urn:d");

    // A lone attribute keeps its namespace too, and takes it along to its new element.
    ComPtr<IXMLDOMAttribute> x;
    ASSERT_EQ(attribute.QueryInterface(&x), S_OK);
    ComPtr<IXMLDOMElement> aElement;
    ASSERT_EQ(a.QueryInterface(&aElement), S_OK);
    ASSERT_EQ(aElement->removeAttributeNode(x, nullptr), S_OK);
    // After these releases the test holds no pointer to the old element, so the URI read below has
    // to come from what the attribute keeps for itself.
    a.Release();
    aElement.Release();
    b.Release();
    // The next call overwrites the pointer, so the string from before is let go first.
    uri.Empty();
    ASSERT_EQ(x->get_namespaceURI(&uri), S_OK);
    EXPECT_EQ(uri.Utf8(), "urn:p");
    auto other = Root(doc);
    ASSERT_EQ(other->setAttributeNode(x, nullptr), S_OK);
    // <other> has no binding for p, so attaching the attribute must add the declaration as well.
    EXPECT_EQ(Xml(doc), "<other xmlns:p=\"urn:p\" p:x=\"1\"/>\n");
}

TEST(TreeEdit, NodesMoveBetweenDocuments)
{
    auto target = Parse("<t/>");
    ComPtr<IXMLDOMNode> moved;
    {
        // source lives in an inner block, so the checks after it run when the test no longer holds
        // the document the node came from.
        auto source = Parse("<s xmlns:q='urn:q'><q:item q:v='1'>text<?pi x?></q:item></s>");
        moved = SelectOne(source, "/s/*");
        ASSERT_EQ(Root(target)->appendChild(moved, nullptr), S_OK);
        // The declaration of q stays on s although nothing there uses it any more; the moved node
        // got its own.
        EXPECT_EQ(Xml(source), "<s xmlns:q=\"urn:q\"/>\n");
    }
    ComPtr<IXMLDOMDocument> owner;
    ASSERT_EQ(moved->get_ownerDocument(&owner), S_OK);
    // The node object was made for source, yet it must now answer with target as its owner.
    EXPECT_EQ(Identity(owner).Get(), Identity(target).Get());
    EXPECT_EQ(Xml(target), "<t><q:item xmlns:q=\"urn:q\" q:v=\"1\">text<?pi x?></q:item></t>\n");
    // XPath compares namespace URIs, not prefixes: z in the query finds the element written with
    // q. The same node object comes back, so the move kept its identity.
    ASSERT_EQ(SetProperty(target, u"SelectionNamespaces", "xmlns:z='urn:q'"), S_OK);
    EXPECT_EQ(Identity(SelectOne(target, "/t/z:item")).Get(), Identity(moved).Get());

    // A deep copy from another document, as configuration code appends clones.
    auto defaults = Parse("<d><entry k='v'/></d>");
    ComPtr<IXMLDOMNode> clone;
    ASSERT_EQ(SelectOne(defaults, "/d/entry")->cloneNode(VARIANT_TRUE, &clone), S_OK);
    // The clone is a detached tree in the document of defaults and has to outlive the last pointer
    // the test holds to that document.
    defaults.Release();
    ASSERT_EQ(Root(target)->appendChild(clone, nullptr), S_OK);
    EXPECT_EQ(Xml(SelectOne(target, "/t/entry")), "<entry k=\"v\"/>");
}

TEST(TreeEdit, Attributes)
{
    auto doc = Parse("<r xmlns:p='urn:p' a='1'/>");
    auto root = Root(doc);
    EXPECT_EQ(Attribute(root, u"a"), "1");
    EXPECT_EQ(Attribute(root, u"missing"), "(none)");
    // libxml2 keeps declarations in a list apart from the attributes, but the DOM calls still read
    // them by their xmlns names.
    EXPECT_EQ(Attribute(root, u"xmlns:p"), "urn:p");

    // A number is turned into its text, so the long 42 is stored as "42".
    ASSERT_EQ(root->setAttribute(CComBSTR(u"a"), CComVariant(LONG(42))), S_OK);
    // The value is plain text and not markup. The special characters are escaped when the tree is
    // written, as the expected string shows.
    ASSERT_EQ(root->setAttribute(CComBSTR(u"b"), CComVariant(u"x & <y> \"z\"")), S_OK);
    ASSERT_EQ(root->setAttribute(CComBSTR(u"p:c"), CComVariant(u"in p")), S_OK);
    ASSERT_EQ(root->setAttribute(CComBSTR(u"xml:space"), CComVariant(u"preserve")), S_OK);
    // a keeps its place with the new value, while new attributes follow in the order they were
    // set.
    EXPECT_EQ(Xml(root), "<r xmlns:p=\"urn:p\" a=\"42\" b=\"x &amp; &lt;y&gt; &quot;z&quot;\" p:c=\"in p\" "
                         "xml:space=\"preserve\"/>");
    CComBSTR uri;
    // A null out pointer gives E_POINTER, unlike the E_INVALIDARG for bad names and nodes.
    ASSERT_EQ(root->getAttributeNode(CComBSTR(u"p:c"), nullptr), E_POINTER);
    ComPtr<IXMLDOMAttribute> c;
    ASSERT_EQ(root->getAttributeNode(CComBSTR(u"p:c"), &c), S_OK);
    ASSERT_EQ(c->get_namespaceURI(&uri), S_OK);
    EXPECT_EQ(uri.Utf8(), "urn:p");

    // Declarations: the same binding again is fine, a different one or one in use is not.
    EXPECT_EQ(root->setAttribute(CComBSTR(u"xmlns:p"), CComVariant(u"urn:p")), S_OK);
    EXPECT_EQ(root->setAttribute(CComBSTR(u"xmlns:p"), CComVariant(u"urn:other")), E_INVALIDARG);
    // root is in no namespace. A default declaration on it would put it into urn:default when the
    // text is parsed again.
    EXPECT_EQ(root->setAttribute(CComBSTR(u"xmlns"), CComVariant(u"urn:default")), E_INVALIDARG);
    // p:c still uses the binding of p; the unused n below can be removed.
    EXPECT_EQ(root->removeAttribute(CComBSTR(u"xmlns:p")), E_INVALIDARG);
    ASSERT_EQ(root->setAttribute(CComBSTR(u"xmlns:n"), CComVariant(u"urn:n")), S_OK);
    EXPECT_EQ(root->removeAttribute(CComBSTR(u"xmlns:n")), S_OK);

    EXPECT_EQ(root->removeAttribute(CComBSTR(u"a")), S_OK);
    // Removing what is not there is no error, but S_FALSE tells the caller that nothing happened.
    EXPECT_EQ(root->removeAttribute(CComBSTR(u"a")), S_FALSE);

    // setAttributeNode replaces an attribute of the same name in its place.
    ComPtr<IXMLDOMAttribute> fresh;
    ASSERT_EQ(doc->createAttribute(CComBSTR(u"b"), &fresh), S_OK);
    ASSERT_EQ(fresh->put_value(CComVariant(u"new")), S_OK);
    ComPtr<IXMLDOMAttribute> replaced;
    // fresh takes the position of the old b, ahead of p:c. The old attribute comes back detached
    // with its value intact.
    ASSERT_EQ(root->setAttributeNode(fresh, &replaced), S_OK);
    EXPECT_EQ(Xml(replaced), "b=\"x &amp; &lt;y&gt; &quot;z&quot;\"");
    auto other = NewElement(doc, u"o");
    EXPECT_EQ(other->setAttributeNode(fresh, nullptr), E_INVALIDARG) << "it belongs to root";
    EXPECT_EQ(Xml(root), "<r xmlns:p=\"urn:p\" b=\"new\" p:c=\"in p\" xml:space=\"preserve\"/>");
    ComPtr<IXMLDOMAttribute> xmlns;
    // Declarations cannot be made as attribute nodes; they go through setAttribute with an xmlns
    // name.
    EXPECT_EQ(doc->createAttribute(CComBSTR(u"xmlns:q"), &xmlns), E_INVALIDARG);
}

TEST(TreeEdit, TextOfElementsAndCharacterData)
{
    auto doc = Parse("<r>one<b>two</b>three<!--c--></r>");
    auto root = Root(doc);
    // The text of an element joins that of its descendants in document order and leaves out the
    // comment.
    EXPECT_EQ(Text(root), "onetwothree");
    ComPtr<IXMLDOMNode> b = SelectOne(doc, "/r/b");
    ASSERT_EQ(root->put_text(CComBSTR(u"all new")), S_OK);
    EXPECT_EQ(Xml(root), "<r>all new</r>");
    EXPECT_EQ(Xml(b), "<b>two</b>") << "a replaced child stays usable";
    // Empty text leaves no child at all, not a text node of length zero.
    ASSERT_EQ(root->put_text(CComBSTR(u"")), S_OK);
    VARIANT_BOOL has = VARIANT_TRUE;
    ASSERT_EQ(root->hasChildNodes(&has), S_OK);
    EXPECT_EQ(has, VARIANT_FALSE);

    // Offsets count UTF-16 units: the clef takes two.
    ComPtr<IXMLDOMText> text;
    // One unit for a, two for the clef and one for b make a length of 4. Offset 1 with count 2
    // therefore covers exactly the clef.
    ASSERT_EQ(doc->createTextNode(CComBSTR(u"a\U0001D11Eb"), &text), S_OK);
    LONG length = 0;
    ASSERT_EQ(text->get_length(&length), S_OK);
    EXPECT_EQ(length, 4);
    CComBSTR part;
    ASSERT_EQ(text->substringData(1, 2, &part), S_OK);
    EXPECT_EQ(part.Str(), u"\U0001D11E");
    // The steps build on each other. With "<" in front the clef moves to offset 2, so replacing
    // two units there turns "<a", clef, "b>" into "<a-b>". Deleting the first unit leaves "a-b>".
    ASSERT_EQ(text->insertData(0, CComBSTR(u"<")), S_OK);
    ASSERT_EQ(text->appendData(CComBSTR(u">")), S_OK);
    ASSERT_EQ(text->replaceData(2, 2, CComBSTR(u"-")), S_OK);
    ASSERT_EQ(text->deleteData(0, 1), S_OK);
    EXPECT_EQ(Text(text), "a-b>");
    // The text has 4 units, so offset 99 lies past its end. The refused calls must leave the text
    // as it was for the split below.
    EXPECT_EQ(text->insertData(99, CComBSTR(u"x")), E_INVALIDARG);
    EXPECT_EQ(text->insertData(1, CComBSTR(u"\xD800")), E_INVALIDARG);
    ASSERT_EQ(root->appendChild(text, nullptr), S_OK);
    ComPtr<IXMLDOMText> rest;
    // The first node keeps the 2 units "a-", and "b>" becomes a new sibling. The written XML looks
    // the same, so the node count below proves that the two texts were not merged.
    ASSERT_EQ(text->splitText(2, &rest), S_OK);
    EXPECT_EQ(Xml(root), "<r>a-b&gt;</r>");
    EXPECT_EQ(Text(rest), "b>");
    EXPECT_EQ(SelectAll(root, "text()").size(), 2u);

    ComPtr<IXMLDOMComment> comment;
    ASSERT_EQ(doc->createComment(CComBSTR(u"note"), &comment), S_OK);
    // "note-" would end in a hyphen, which createComment refuses too: edits keep to the same rules
    // as creation.
    EXPECT_EQ(comment->appendData(CComBSTR(u"-")), E_INVALIDARG);
    EXPECT_EQ(comment->put_data(CComBSTR(u"x--y")), E_INVALIDARG);
    ComPtr<IXMLDOMCDATASection> cdata;
    // "]]>" would end a CDATA section early, so it cannot be written in one piece. Parsing the
    // output again shows that the text survives: "a-b>" from the two text nodes, then "a]]>b<".
    ASSERT_EQ(doc->createCDATASection(CComBSTR(u"a]]>b<"), &cdata), S_OK);
    ASSERT_EQ(root->appendChild(cdata, nullptr), S_OK);
    auto reread = Parse(Xml(doc));
    EXPECT_EQ(Text(Root(reread)), "a-b>a]]>b<");
}

TEST(TreeEdit, ClonesAndNodeFacts)
{
    auto doc = Parse("<r a='1'><c>t</c></r>");
    // The property is set before the document is cloned, so that the copy can be checked for it
    // further down.
    ASSERT_EQ(SetProperty(doc, u"SelectionNamespaces", "xmlns:k='urn:k'"), S_OK);
    ASSERT_EQ(doc->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
    auto root = Root(doc);
    ComPtr<IXMLDOMNode> shallow, deep;
    // A shallow clone drops the children but keeps the attributes.
    ASSERT_EQ(root->cloneNode(VARIANT_FALSE, &shallow), S_OK);
    ASSERT_EQ(root->cloneNode(VARIANT_TRUE, &deep), S_OK);
    EXPECT_EQ(Xml(shallow), "<r a=\"1\"/>");
    EXPECT_EQ(Xml(deep), "<r a=\"1\"><c>t</c></r>");
    ComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(deep->get_parentNode(&parent), S_FALSE);

    ComPtr<IXMLDOMNode> docCopy;
    ASSERT_EQ(doc->cloneNode(VARIANT_TRUE, &docCopy), S_OK);
    ComPtr<IXMLDOMDocument2> copy;
    ASSERT_EQ(docCopy.QueryInterface(&copy), S_OK);
    EXPECT_NE(Identity(copy).Get(), Identity(doc).Get());
    EXPECT_EQ(Xml(copy), Xml(doc));
    CComVariant namespaces;
    ASSERT_EQ(copy->getProperty(CComBSTR(u"SelectionNamespaces"), &namespaces), S_OK);
    EXPECT_EQ(BstrToUtf8(namespaces.bstrVal), "xmlns:k='urn:k'");

    // One row for each kind of node: the path that finds it, then the name and type it must
    // report. Nodes without a name of their own have fixed ones that start with "#".
    const struct {
        const char* xpath;
        const char* name;
        const char* typeString;
        DOMNodeType type;
    } facts[] = {
        {"/", "#document", "document", NODE_DOCUMENT},
        {"/r", "r", "element", NODE_ELEMENT},
        {"/r/@a", "a", "attribute", NODE_ATTRIBUTE},
        {"/r/c/text()", "#text", "text", NODE_TEXT},
    };
    for (const auto& fact : facts) {
        ComPtr<IXMLDOMNode> node = SelectOne(doc, fact.xpath);
        ASSERT_TRUE(node) << fact.xpath;
        EXPECT_EQ(Name(node), fact.name);
        CComBSTR typeString;
        ASSERT_EQ(node->get_nodeTypeString(&typeString), S_OK);
        EXPECT_EQ(typeString.Utf8(), fact.typeString);
        // Starts from a value no row expects, so a call that succeeds without writing the type is
        // noticed.
        DOMNodeType type = NODE_INVALID;
        ASSERT_EQ(node->get_nodeType(&type), S_OK);
        EXPECT_EQ(type, fact.type);
    }
    // Interfaces follow the kind of node.
    ComPtr<IXMLDOMElement> asElement;
    EXPECT_EQ(SelectOne(doc, "/r/@a").QueryInterface(&asElement), E_NOINTERFACE);
    ComPtr<IXMLDOMAttribute> asAttribute;
    EXPECT_EQ(SelectOne(doc, "/r/@a").QueryInterface(&asAttribute), S_OK);
    CComVariant value;
    // Elements have no value of their own. The call still succeeds and reports this through
    // VT_NULL.
    ASSERT_EQ(root->get_nodeValue(&value), S_OK);
    EXPECT_EQ(value.vt, VT_NULL);
}

TEST(TreeEdit, ElementsByTagNameAndNamespacedCreation)
{
    auto doc = Parse("<r><a/><x><a/></x><b/></r>");
    ComPtr<IXMLDOMNodeList> list;
    // Both elements count, the one directly below r and the one inside x.
    ASSERT_EQ(doc->getElementsByTagName(CComBSTR(u"a"), &list), S_OK);
    LONG length = 0;
    ASSERT_EQ(list->get_length(&length), S_OK);
    EXPECT_EQ(length, 2);
    // The pointer is reused as an out parameter, so it has to give up the first list before.
    list.Release();
    // The wildcard finds a, x, the inner a and b. The element the search starts from is not
    // counted, which makes 4.
    ASSERT_EQ(Root(doc)->getElementsByTagName(CComBSTR(u"*"), &list), S_OK);
    ASSERT_EQ(list->get_length(&length), S_OK);
    EXPECT_EQ(length, 4);

    ComPtr<IXMLDOMNode> element, attribute;
    // The node type can be given as a number or, as in the next call, by its name.
    ASSERT_EQ(doc->createNode(CComVariant(LONG(NODE_ELEMENT)), CComBSTR(u"n:e"), CComBSTR(u"urn:n"), &element), S_OK);
    ASSERT_EQ(doc->createNode(CComVariant(u"attribute"), CComBSTR(u"m:at"), CComBSTR(u"urn:m"), &attribute), S_OK);
    ComPtr<IXMLDOMElement> e;
    ASSERT_EQ(element.QueryInterface(&e), S_OK);
    ComPtr<IXMLDOMAttribute> at;
    ASSERT_EQ(attribute.QueryInterface(&at), S_OK);
    ASSERT_EQ(e->setAttributeNode(at, nullptr), S_OK);
    ASSERT_EQ(Root(doc)->appendChild(element, nullptr), S_OK);
    // The attribute brought in its own declaration, for m differs from the prefix of the element.
    // Its value is empty as none was set.
    EXPECT_EQ(Xml(element), "<n:e xmlns:n=\"urn:n\" xmlns:m=\"urn:m\" m:at=\"\"/>");
    CComBSTR prefix, base;
    ASSERT_EQ(element->get_prefix(&prefix), S_OK);
    ASSERT_EQ(element->get_baseName(&base), S_OK);
    EXPECT_EQ(prefix.Utf8() + "|" + base.Utf8(), "n|e");
    ComPtr<IXMLDOMNode> bad;
    // Documents are not made through createNode.
    EXPECT_EQ(doc->createNode(CComVariant(LONG(NODE_DOCUMENT)), CComBSTR(u"d"), nullptr, &bad), E_INVALIDARG);
}

TEST(TreeEdit, InternalEntitiesAndTheDocumentType)
{
    auto doc = Parse("<!DOCTYPE r [<!ENTITY e 'val'>]><r>a&e;b</r>");
    auto root = Root(doc);
    // The entity is replaced by its text: "a", "val" and "b" give "avalb".
    EXPECT_EQ(Text(root), "avalb");
    ComPtr<IXMLDOMNode> type;
    ASSERT_EQ(doc->get_firstChild(&type), S_OK);
    DOMNodeType kind = NODE_INVALID;
    ASSERT_EQ(type->get_nodeType(&kind), S_OK);
    EXPECT_EQ(kind, NODE_DOCUMENT_TYPE);
    // The document type stays where it is for as long as the document keeps this content.
    EXPECT_EQ(doc->removeChild(type, nullptr), E_INVALIDARG);
    ComPtr<IXMLDOMNode> reference;
    // This first child is the text "a"; the entity reference is its next sibling.
    ASSERT_EQ(SelectOne(doc, "/r")->get_firstChild(&reference), S_OK);
    ComPtr<IXMLDOMNode> next;
    ASSERT_EQ(reference->get_nextSibling(&next), S_OK);
    ASSERT_EQ(next->get_nodeType(&kind), S_OK);
    EXPECT_EQ(kind, NODE_ENTITY_REFERENCE);
    EXPECT_EQ(Xml(next), "&e;");

    // Held parts of replaced content, the document type among them, stay readable.
    ASSERT_TRUE(LoadXml(doc, "<x/>"));
    EXPECT_EQ(Name(next), "e");
    EXPECT_EQ(Name(type), "r");
    auto other = Parse("<o/>");
    // The other document has no entity e, so the reference moves without its replacement text. It
    // is still written as "&e;", but its text is empty at the end.
    ASSERT_EQ(Root(other)->appendChild(next, nullptr), S_OK);
    EXPECT_EQ(Xml(other), "<o>&e;</o>\n");
    doc.Release();
    EXPECT_EQ(Text(next), "");
}

TEST(TreeEdit, AttributeNamesMatchPrefixAndLocalNameWhole)
{
    // The names are near misses of each other: pa is p:a without the colon, and p:ab begins like
    // p:a. A comparison that stops early or skips the colon would return the wrong value.
    auto doc = Parse("<!DOCTYPE r [<!ENTITY e 'ent'>]>"
                     "<r xmlns:p='urn:p' p:a='1' a='2' pa='3' p:ab='4' amp='x&amp;y' ref='a&e;b' empty=''/>");
    auto root = Root(doc);
    // Names with an empty part, an unknown prefix or extra letters must find nothing. In ref the
    // entity text joins its neighbours to "aentb", and empty must give "" and not "(none)".
    const struct {
        const char16_t* name;
        const char* value;
    } cases[] = {
        {u"p:a", "1"},      {u"a", "2"},          {u"pa", "3"},       {u"p:ab", "4"},
        {u"p:", "(none)"},  {u":a", "(none)"},    {u"q:a", "(none)"}, {u"p:abc", "(none)"},
        {u"amp", "x&y"},    {u"ref", "aentb"},    {u"empty", ""},     {u"ab", "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Attribute(root, c.name), c.value) << BstrToUtf8(CComBSTR(c.name));

    // The unprefixed name changes only its own attribute, the prefixed one only its own.
    ASSERT_EQ(root->setAttribute(CComBSTR(u"a"), CComVariant(u"two")), S_OK);
    ASSERT_EQ(root->setAttribute(CComBSTR(u"p:a"), CComVariant(u"one")), S_OK);
    EXPECT_EQ(Attribute(root, u"a"), "two");
    EXPECT_EQ(Attribute(root, u"p:a"), "one");
    // pa must not be hit by either of the two changes.
    EXPECT_EQ(Attribute(root, u"pa"), "3");
}
