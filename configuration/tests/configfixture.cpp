/*
 * Supplies the XML text the tests share and wraps the COM calls so that a test gets plain values
 * to compare. NewRoot, LoadRoot and RootElement build on each other, and SetUp chains the last two
 * for every fixture test. A failing step there records a test failure and carries on, so the
 * caller still has to check the pointer it gets. The readers of names, texts and XML turn a
 * failure into the marker "<failed>" instead.
 */
#include "configuration/tests/configfixture.h"

#include "configuration/configroot.h"
#include "platform/base/textconv.h"

namespace configtest {

// There is no whitespace between the elements because the tests count nodes: a line break inside
// mixed would change its two text nodes.
const char16_t kFixture[] =
    u"<?xml version='1.0' encoding='UTF-8'?>"
    u"<?xml-stylesheet type='text/xsl' href='view.xsl'?>"
    u"<!-- head -->"
    u"<config xmlns:xpt='urn:quorvel:veyra:xpt'>"
    u"<list><item name='first' id='1'>one</item><item name='second' id='2'>two</item></list>"
    u"<cams><cam>a</cam><cam>b</cam><cam>c</cam></cams>"
    u"<only><child/></only>"
    u"<mixed>alpha<b/>beta<!-- note --></mixed>"
    u"<empty a='x'/>"
    u"<xpt:opt v='1'/>"
    u"</config>";

ComPtr<IConfigRoot> NewRoot()
{
    ComPtr<IConfigRoot> root;
    EXPECT_EQ(CConfigRoot::CreateInstance(&root), S_OK);
    return root;
}

// A failed parse still returns the root, not null, so a null check on the result only catches
// failed creation.
ComPtr<IConfigRoot> LoadRoot(const char16_t* xml)
{
    ComPtr<IConfigRoot> root = NewRoot();
    if (root) {
        EXPECT_EQ(root->LoadXml(CComBSTR(xml)), S_OK);
    }
    return root;
}

ComPtr<IConfigElement> RootElement(IConfigRoot* root)
{
    ComPtr<IConfigElement> element;
    if (root) {
        EXPECT_EQ(root->GetRootElement(&element), S_OK);
    }
    return element;
}

std::vector<ComPtr<IUnknown>> SelectAll(IConfigElement* from, const char16_t* xpath)
{
    std::vector<ComPtr<IUnknown>> nodes;
    ComPtr<IEnumUnknown> enumerator;
    // A rejected expression and one without matches both end as an empty vector; tests that must
    // tell them apart call Select directly.
    if (!from || from->Select(CComBSTR(xpath), &enumerator) != S_OK || !enumerator)
        return nodes;
    for (;;) {
        ComPtr<IUnknown> node;
        if (enumerator->Next(1, &node, nullptr) != S_OK)
            break;
        nodes.push_back(node);
    }
    return nodes;
}

ComPtr<IConfigElement> SelectElement(IConfigElement* from, const char16_t* xpath)
{
    ComPtr<IConfigElement> element;
    auto nodes = SelectAll(from, xpath);
    if (!nodes.empty())
        (void)nodes.front()->QueryInterface(&element);
    return element;
}

std::u16string NameOf(IConfigAttribute* node)
{
    CComBSTR name;
    if (!node || FAILED(node->GetName(&name)))
        return u"<failed>";
    return name.Str();
}

std::u16string TextOf(IConfigText* node)
{
    CComBSTR text;
    // Stricter than NameOf: a success code other than S_OK also counts as failed.
    if (!node || node->GetText(&text) != S_OK)
        return u"<failed>";
    return text.Str();
}

std::u16string XmlOf(IConfigElement* element)
{
    CComBSTR xml;
    if (!element || FAILED(element->GetXml(&xml)))
        return u"<failed>";
    return xml.Str();
}

std::u16string XmlOf(IConfigRoot* root)
{
    CComBSTR xml;
    if (!root || FAILED(root->GetXml(&xml)))
        return u"<failed>";
    return xml.Str();
}

std::string U8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

void ConfigFixture::SetUp()
{
    m_root = LoadRoot(kFixture);
    m_config = RootElement(m_root);
    // A fatal failure here keeps the test body from running, so fixture tests use m_root and
    // m_config without checking them.
    ASSERT_TRUE(m_config);
}

}   // namespace configtest
