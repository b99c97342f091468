// Generated groups: existing children are kept; without them the style sheet transforms
// the "dependson" source and the results replace the children; failures change nothing.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configuration/optiontree/generate.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"

namespace OptionTreeGenerateTest {

using namespace XmlConfig;

// The root template picks //src/item, so the result depends on a source node whose document holds
// <src>. For the items A and B it yields two sibling <cam> elements with no common root. That is a
// fragment, not a whole document, which is why the XML declaration is left out.
constexpr char16_t kStylesheet[] =
    u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    u"<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
    u"<xsl:template match=\"/\"><xsl:apply-templates select=\"//src/item\"/></xsl:template>"
    u"<xsl:template match=\"item\"><cam type=\"BSTR\"><xsl:value-of select=\".\"/></cam></xsl:template>"
    u"</xsl:stylesheet>";

class GenerateDoc : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterConfigRootClass(); }

    // The default "../src" is read from <gen>: up to <config>, then down to its <src>. The ASSERT
    // macros return only from this helper, so a test goes on even when loading has failed.
    void Load(const std::u16string& genBody, const std::u16string& dependsOn = u"../src")
    {
        CComBSTR text(u"<config xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                      u"<src><item>A</item><item>B</item></src>"
                      u"<gen dependson=\"" + dependsOn + u"\">" + genBody + u"</gen></config>");
        ASSERT_EQ(m_config.Load(nullptr, text), S_OK);
        // Cleared before the lookup, so that a failed selection cannot leave an element of the
        // previous document here.
        m_gen = nullptr;
        ComPtr<IUnknown> found;
        ASSERT_EQ(m_config.m_spRootElement->SelectSingle(CComBSTR(u"gen"), &found), S_OK);
        ASSERT_EQ(found->QueryInterface(&m_gen), S_OK);
    }
    // Serialises the whole document, not only <gen>, so a comparison also notices changes to the
    // source. Copying code unit by code unit loses nothing as long as the test documents are
    // ASCII.
    std::string Xml() const
    {
        CComBSTR xml;
        EXPECT_EQ(m_config.m_spRootElement->GetXml(&xml), S_OK);
        const std::u16string text = xml.Str();
        return std::string(text.begin(), text.end());
    }
    static std::string Text(IConfigElement* element)
    {
        CComBSTR text;
        EXPECT_EQ(element->GetText(&text), S_OK);
        const std::u16string value = text.Str();
        return std::string(value.begin(), value.end());
    }

    // Declared before m_gen, so the element reference is released before the document is
    // destroyed.
    CXmlConfig m_config;
    ComPtr<IConfigElement> m_gen;
};

TEST_F(GenerateDoc, EmptyGroupIsFilledFromTheSource)
{
    Load(kStylesheet);
    std::vector<ComPtr<IConfigElement>> items;
    ASSERT_EQ(GenerateGroupItems(m_gen.p, items), S_OK);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(Text(items[0].p), "A");
    EXPECT_EQ(Text(items[1].p), "B");
    // The style sheet stays first; a second call keeps what was generated.
    const std::string xml = Xml();
    EXPECT_LT(xml.find("<gen"), xml.find("xsl:stylesheet"));
    EXPECT_LT(xml.find("xsl:stylesheet"), xml.find("<cam"));
    // The vector goes in with two entries and must come out with two; a call that appended would
    // leave four.
    ASSERT_EQ(GenerateGroupItems(m_gen.p, items), S_FALSE);
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(Xml(), xml);
}

TEST_F(GenerateDoc, ExistingChildrenAreKept)
{
    // The style sheet is a child of <gen> as well, yet it is not counted as an item: only <old>
    // comes back.
    Load(std::u16string(kStylesheet) + u"<old type=\"BSTR\">x</old>");
    const std::string before = Xml();
    std::vector<ComPtr<IConfigElement>> items;
    ASSERT_EQ(GenerateGroupItems(m_gen.p, items), S_FALSE);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(Text(items[0].p), "x");
    EXPECT_EQ(Xml(), before);
}

TEST_F(GenerateDoc, FailuresChangeNothing)
{
    struct SCase {
        std::u16string body;
        std::u16string dependsOn;
    };
    const SCase cases[] = {
        {u"", u"../src"},                    // no style sheet
        {kStylesheet, u"../missing"},        // no source
        {kStylesheet, u""},                  // no path
    };
    // Every case loads its own document, so the text taken before the call belongs to that case
    // alone.
    for (const SCase& c : cases) {
        Load(c.body, c.dependsOn);
        const std::string before = Xml();
        std::vector<ComPtr<IConfigElement>> items;
        EXPECT_TRUE(FAILED(GenerateGroupItems(m_gen.p, items)));
        EXPECT_TRUE(items.empty());
        EXPECT_EQ(Xml(), before);
    }
}

}   // namespace OptionTreeGenerateTest
