// Attribute and text wrappers.
#include <gtest/gtest.h>

#include "configuration/tests/configfixture.h"
#include "platform/xml/xmldom.h"

using namespace configtest;

// Exercises the wrappers of attributes and text nodes by changing a value through the wrapper and
// reading the XML of the owning element, which shows that the change reached the document. The
// wrappers come from selections on the fixture's document or from GetAttribute. Further checks pin
// down the result codes for null out-pointers, for identity comparison and for queries to the DOM
// interfaces.
TEST_F(ConfigFixture, AttributeTextAndName)
{
    ComPtr<IConfigElement> item = SelectElement(m_config, u"list/item");
    ComPtr<IConfigAttribute> name;
    ASSERT_EQ(item->GetAttribute(CComBSTR(u"name"), &name), S_OK);
    EXPECT_EQ(NameOf(name), u"name");
    EXPECT_EQ(TextOf(name), u"first");
    EXPECT_EQ(name->SetText(CComBSTR(u"a\"<&'b")), S_OK);
    // The quote, the less-than sign and the ampersand are escaped; the apostrophe can stay, as the
    // value stands in double quotes.
    EXPECT_EQ(XmlOf(item), u"<item name=\"a&quot;&lt;&amp;'b\" id=\"1\">one</item>");
    EXPECT_EQ(name->GetText(nullptr), E_POINTER);
    EXPECT_EQ(name->GetName(nullptr), E_POINTER);

    // Out-texts are pure out: the caller's text is overwritten, never freed by the callee.
    BSTR mine = SysAllocString(u"caller's");
    // Starting from a live string makes a wrong free visible: mine is still freed at the end, so a
    // callee that freed it would cause a double free.
    BSTR out = mine;
    EXPECT_EQ(name->GetText(&out), S_OK);
    EXPECT_EQ(BstrView(out), u"a\"<&'b");
    SysFreeString(out);
    out = mine;
    EXPECT_EQ(name->GetName(&out), S_OK);
    EXPECT_EQ(BstrView(out), u"name");
    SysFreeString(out);
    SysFreeString(mine);

    ComPtr<IXMLDOMAttribute> dom;
    EXPECT_EQ(name->QueryInterface(&dom), S_OK);
    ComPtr<IConfigElement> asElement;
    EXPECT_EQ(name->QueryInterface(&asElement), E_NOINTERFACE);
}

// S_OK means "the same attribute", as for elements.
TEST_F(ConfigFixture, AttributeCompareRef)
{
    ComPtr<IConfigElement> item = SelectElement(m_config, u"list/item");
    ComPtr<IConfigAttribute> a;
    ComPtr<IConfigAttribute> sameAgain;
    ComPtr<IConfigAttribute> other;
    ASSERT_EQ(item->GetAttribute(CComBSTR(u"name"), &a), S_OK);
    ASSERT_EQ(item->GetAttribute(CComBSTR(u"name"), &sameAgain), S_OK);
    ASSERT_EQ(item->GetAttribute(CComBSTR(u"id"), &other), S_OK);
    EXPECT_EQ(a->CompareRef(a), S_OK);
    EXPECT_EQ(a->CompareRef(sameAgain), S_OK);
    // S_FALSE is a success code, so the test compares exact values; SUCCEEDED could not tell the
    // two answers apart.
    EXPECT_EQ(a->CompareRef(other), S_FALSE);
    EXPECT_EQ(a->CompareRef(item), E_NOINTERFACE);
    EXPECT_EQ(a->CompareRef(nullptr), E_NOINTERFACE);
}

TEST_F(ConfigFixture, TextWrapper)
{
    // XPath counts from 1, so this is the last of the three cams, the one holding "c".
    auto texts = SelectAll(SelectElement(m_config, u"cams/cam[3]"), u"text()");
    ASSERT_EQ(texts.size(), 1u);
    ComPtr<IConfigText> text;
    ASSERT_EQ(texts[0]->QueryInterface(&text), S_OK);
    EXPECT_EQ(TextOf(text), u"c");
    EXPECT_EQ(text->SetText(CComBSTR(u"<z>")), S_OK);
    // Selecting the element anew shows the text in the document itself, escaped on output.
    EXPECT_EQ(XmlOf(SelectElement(m_config, u"cams/cam[3]")), u"<cam>&lt;z&gt;</cam>");
    EXPECT_EQ(text->GetText(nullptr), E_POINTER);
    ComPtr<IXMLDOMText> dom;
    EXPECT_EQ(text->QueryInterface(&dom), S_OK);
}
