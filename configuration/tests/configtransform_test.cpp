// XSLT from an element: Transform with a start mode, TransformToObject and ValueOf.
#include <string>

#include <gtest/gtest.h>

#include "configuration/module/classes.h"
#include "configuration/tests/configfixture.h"

using namespace configtest;

namespace {

// Both templates match the same item and differ in mode and prefix, so the output shows which one
// ran. The moded one also counts the preceding item siblings, which comes out right only if the
// item is transformed in its own place in the source tree: for the second item the count is 1.
constexpr char16_t kModeStylesheet[] =
    u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    u"<xsl:output method='text'/>"
    u"<xsl:template match='item'>D:<xsl:value-of select='@name'/></xsl:template>"
    u"<xsl:template match='item' mode='m'>M:<xsl:value-of select='@name'/>/"
    u"<xsl:value-of select='count(preceding-sibling::item)'/></xsl:template>"
    u"</xsl:stylesheet>";

// There is no text output method here, so the result is an element that can become a document
// root. The braces in name='{@name}' are an attribute value template: for the second item they
// give name="second".
constexpr char16_t kObjectStylesheet[] =
    u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    u"<xsl:template match='item'><out name='{@name}'><xsl:value-of select='.'/></out></xsl:template>"
    u"</xsl:stylesheet>";

class TransformTest : public ConfigFixture {
protected:
    // The base SetUp has to run first, because m_config is the starting point of the selection
    // below.
    void SetUp() override
    {
        ConfigFixture::SetUp();
        m_second = SelectElement(m_config, u"list/item[2]");
        // A fatal assertion in SetUp keeps the test body from running, so the tests can use
        // m_second and the two sheets without checking them again.
        ASSERT_TRUE(m_second);
        m_modeRoot = LoadRoot(kModeStylesheet);
        m_modeSheet = RootElement(m_modeRoot);
        m_objectRoot = LoadRoot(kObjectStylesheet);
        m_objectSheet = RootElement(m_objectRoot);
        ASSERT_TRUE(m_modeSheet && m_objectSheet);
    }

    // Members are destroyed in reverse order, so each sheet element is released before the root it
    // was taken from.
    ComPtr<IConfigElement> m_second;
    ComPtr<IConfigRoot> m_modeRoot;
    ComPtr<IConfigElement> m_modeSheet;
    ComPtr<IConfigRoot> m_objectRoot;
    ComPtr<IConfigElement> m_objectSheet;
};

}   // namespace

TEST_F(TransformTest, StartsFromThisElementInTheGivenMode)
{
    // A null mode and an empty mode both have to pick the template without a mode.
    const struct {
        const char16_t* mode;
        const char16_t* output;
    } cases[] = {
        {nullptr, u"D:second"},
        {u"", u"D:second"},
        {u"m", u"M:second/1"},
    };
    for (const auto& c : cases) {
        // out goes in already holding a string, to pin down that Transform treats it as output
        // only: the old pointer is overwritten, not freed. That leaves two strings, and each is
        // freed once below.
        BSTR mine = SysAllocString(u"caller's");
        BSTR out = mine;
        EXPECT_EQ(m_second->Transform(m_modeSheet, &out, c.mode ? CComBSTR(c.mode) : CComBSTR(), nullptr, nullptr), S_OK);
        EXPECT_EQ(BstrView(out), c.output) << U8(c.mode ? c.mode : u"(null)");
        SysFreeString(out);
        SysFreeString(mine);   // the callee did not free it
    }
}

TEST_F(TransformTest, TransformFailures)
{
    CComBSTR out;
    int dummy = 0;
    // Any non-null pointer will do, since E_NOTIMPL has to be decided from the pointer alone. The
    // two calls that use it put it in the last and the next-to-last argument in turn.
    auto* bag = reinterpret_cast<IPropertyBag2*>(&dummy);   // never called
    EXPECT_EQ(m_second->Transform(nullptr, &out, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m_second->Transform(m_modeSheet, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m_second->Transform(m_modeSheet, &out, nullptr, bag, nullptr), E_NOTIMPL);
    EXPECT_EQ(m_second->Transform(m_modeSheet, &out, nullptr, nullptr, bag), E_NOTIMPL);
    // Not a stylesheet, and a mode that is not a name.
    EXPECT_TRUE(FAILED(m_second->Transform(m_config, &out, nullptr, nullptr, nullptr)));
    EXPECT_TRUE(FAILED(m_second->Transform(m_modeSheet, &out, CComBSTR(u"1 bad"), nullptr, nullptr)));
    // The calls above share one out, so this single check shows that none of those failures left a
    // string behind.
    EXPECT_EQ(out.m_str, nullptr);

    // Without a node: the class factory's object, and an element after Remove.
    ComPtr<IConfigElement> empty;
    // This object has never been given a node. Its calls answer E_NOINTERFACE, which keeps a
    // missing node apart from the E_POINTER of a null argument.
    ASSERT_EQ(CreateConfigElement(nullptr, IID_IConfigElement, reinterpret_cast<void**>(&empty)), S_OK);
    EXPECT_EQ(empty->Transform(m_modeSheet, &out, nullptr, nullptr, nullptr), E_NOINTERFACE);
    EXPECT_EQ(empty->ValueOf(CComBSTR(u"@name"), &out), E_NOINTERFACE);
    // Remove takes the node away from m_second, so it has to come after the checks that need a
    // working element.
    ASSERT_EQ(m_second->Remove(), S_OK);
    EXPECT_EQ(m_second->Transform(m_modeSheet, &out, nullptr, nullptr, nullptr), E_NOINTERFACE);
    EXPECT_EQ(m_second->ValueOf(CComBSTR(u"@name"), &out), E_NOINTERFACE);
}

TEST_F(TransformTest, TransformToObjectIntoANewDocument)
{
    // The snapshot is compared after the call: a result that goes into a new document must leave
    // the source document as it was.
    const std::u16string before = XmlOf(m_root);
    ComPtr<IConfigRoot> result;
    ASSERT_EQ(m_second->TransformToObject(m_objectSheet, &result), S_OK);
    ASSERT_TRUE(result);
    EXPECT_EQ(XmlOf(RootElement(result)), u"<out name=\"second\">two</out>");
    EXPECT_EQ(XmlOf(m_root), before);

    // The pointer is emptied first, so that the later check for a null result says something about
    // the failing calls.
    result.Release();
    EXPECT_EQ(m_second->TransformToObject(nullptr, &result), E_POINTER);
    ComPtr<IConfigElement> notAnElement;
    // This is an element object without a node. Passed as the stylesheet it gives E_NOINTERFACE,
    // where a null stylesheet gives E_POINTER.
    ASSERT_EQ(CreateConfigElement(nullptr, IID_IConfigElement, reinterpret_cast<void**>(&notAnElement)), S_OK);
    EXPECT_EQ(m_second->TransformToObject(notAnElement, &result), E_NOINTERFACE);
    EXPECT_FALSE(result);
    EXPECT_TRUE(FAILED(m_second->TransformToObject(m_config, &result)));
}

TEST_F(TransformTest, TransformToObjectIntoTheOwnerDocument)
{
    // A null result pointer selects the in-place form, where the output replaces the content of
    // the document m_second belongs to. The root element is therefore fetched again below, as
    // m_config still wraps the old one.
    ASSERT_EQ(m_second->TransformToObject(m_objectSheet, nullptr), S_OK);
    ComPtr<IConfigElement> newRoot = RootElement(m_root);
    EXPECT_EQ(XmlOf(newRoot), u"<out name=\"second\">two</out>");
    // Wrappers of the replaced content keep their nodes, detached.
    EXPECT_EQ(TextOf(m_second), u"two");
    ComPtr<IConfigElement> parent;
    EXPECT_EQ(m_config->GetParent(&parent), kConfigNotFound);
}

TEST_F(TransformTest, ValueOfEvaluatesFromThisElement)
{
    // Results are converted to strings by the XPath rules: a comparison gives "true", and the
    // parent gives the joined text of both items, "one" plus "two". A missing attribute is a
    // success with an empty string, not a failure.
    const struct {
        const char16_t* xpath;
        const char16_t* value;   // nullptr: the call fails
    } cases[] = {
        {u"@name", u"second"},
        {u"concat(@name, \"<\", '&amp;')", u"second<&amp;"},   // quotes and < stay inside the attribute
        {u"@id < 3", u"true"},
        {u"current()/../item[1]", u"one"},
        {u"..", u"onetwo"},
        {u"@none", u""},
        {u"\"/><xsl:value-of select=\"'injected'", nullptr},   // no way out of the select attribute
        {u"@@", nullptr},
        {u"xpt:opt", nullptr},   // the value stylesheet declares only xsl
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        CComBSTR value;
        // The null row passes a default-constructed CComBSTR instead of building one from a null
        // pointer.
        const HRESULT hr = m_second->ValueOf(c.xpath ? CComBSTR(c.xpath) : CComBSTR(), &value);
        const std::string label = U8(c.xpath ? c.xpath : u"(null)");
        if (c.value) {
            EXPECT_EQ(hr, S_OK) << label;
            EXPECT_EQ(value.Str(), c.value) << label;
        } else {
            EXPECT_TRUE(FAILED(hr)) << label << " gave " << U8(value.View());
        }
    }
}
