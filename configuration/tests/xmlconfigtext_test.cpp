// XmlConfig::GetElementPath and XmlConfig::EscapeXml.
#include <string>

#include <gtest/gtest.h>

#include "configuration/tests/configfixture.h"
#include "configuration/xmlconfigtext.h"

using namespace configtest;

namespace {

// Attach takes over the returned string, so it is freed with path. A null result turns into
// readable text, and a wrong null then shows up as an ordinary mismatch.
std::u16string PathOf(IConfigElement* element)
{
    CComBSTR path;
    path.Attach(XmlConfig::GetElementPath(element));
    return path ? path.Str() : u"<null>";
}

}   // namespace

TEST_F(ConfigFixture, ElementPaths)
{
    // A position is added where siblings share the name, and then the first one gets it too:
    // item[1] ends in [position()=1]. The single list element gets none.
    const struct {
        const char16_t* xpath;
        const char16_t* path;
    } cases[] = {
        {u".", u"/config"},
        {u"list", u"/config/list"},
        {u"list/item[1]", u"/config/list/item[position()=1]"},
        {u"list/item[2]", u"/config/list/item[position()=2]"},
        {u"cams/cam[2]", u"/config/cams/cam[position()=2]"},
        {u"cams/cam[3]", u"/config/cams/cam[position()=3]"},
        {u"only/child", u"/config/only/child"},
        {u"xpt:opt", u"/config/xpt:opt"},
    };
    for (const auto& c : cases) {
        ComPtr<IConfigElement> element = SelectElement(m_config, c.xpath);
        ASSERT_TRUE(element) << U8(c.xpath);
        const std::u16string path = PathOf(element);
        EXPECT_EQ(path, c.path) << U8(c.xpath);
        // The path selects the element itself.
        ComPtr<IUnknown> found;
        // The path starts with a slash, so it is resolved from the document root although the call
        // is made on m_config.
        ASSERT_EQ(m_config->SelectSingle(CComBSTR(path), &found), S_OK) << U8(path);
        EXPECT_EQ(element->CompareRef(found), S_OK) << U8(path);
    }
    ComPtr<IConfigElement> clone;
    // The clone stands outside the document. Its path therefore begins at itself and has no
    // position, although its source was the second cam.
    ASSERT_EQ(SelectElement(m_config, u"cams/cam[2]")->Clone(&clone), S_OK);
    EXPECT_EQ(PathOf(clone), u"/cam");
    EXPECT_EQ(XmlConfig::GetElementPath(nullptr), nullptr);
    // The overload with an out parameter reports a missing element as E_FAIL and a missing out
    // pointer as E_POINTER.
    BSTR out = nullptr;
    EXPECT_EQ(XmlConfig::GetElementPath(nullptr, &out), E_FAIL);
    EXPECT_EQ(XmlConfig::GetElementPath(m_config, nullptr), E_POINTER);
}

TEST(ElementPath, LongNamesAreNotCut)
{
    // The expected path has 3017 characters: 3 for "/r/", 3000 for the name and 14 for the
    // position. A shorter limit on a name or on the whole path would show up here.
    const std::u16string name(3000, u'n');
    const std::u16string xml = u"<r><" + name + u"/><" + name + u"/></r>";
    ComPtr<IConfigRoot> root = LoadRoot(xml.c_str());
    ComPtr<IConfigElement> second = SelectElement(RootElement(root), (name + u"[2]").c_str());
    ASSERT_TRUE(second);
    EXPECT_EQ(PathOf(second), u"/r/" + name + u"[position()=2]");
}

TEST(EscapeXml, ReplacesTheFiveCharacters)
{
    // Empty text gives the same null result as null text, so a caller cannot tell the two apart.
    const struct {
        const char16_t* text;
        const char16_t* escaped;   // nullptr: null result
    } cases[] = {
        {u"<>&'\"", u"&lt;&gt;&amp;&apos;&quot;"},
        {u"a < b & c", u"a &lt; b &amp; c"},
        {u"&amp;", u"&amp;amp;"},   // entities in the text are escaped again
        {u"plain", u"plain"},
        {u"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        CComBSTR escaped;
        escaped.Attach(XmlConfig::EscapeXml(c.text));
        if (c.escaped)
            EXPECT_EQ(escaped.Str(), c.escaped) << U8(c.text ? c.text : u"(null)");
        else
            EXPECT_EQ(escaped.m_str, nullptr) << U8(c.text ? c.text : u"(null)");
    }
}
