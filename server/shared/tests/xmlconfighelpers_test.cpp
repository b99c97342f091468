// The binding's helpers: element comparison, key texts and XPath literals, element paths,
// flag exchange and the per-thread arguments.

#include <string>

#include <gtest/gtest.h>

#include "platform/base/textconv.h"
#include "server/shared/tests/treefixture.h"
#include "server/shared/threadarg.h"
#include "server/shared/xmlconfighelpers.h"
#include "server/shared/xpathliteral.h"

namespace {

using XmlConfig::CXmlConfig;

class Helpers : public treetest::TreeFixture {
protected:
    ComPtr<IConfigElement> Root(const char16_t* xml)
    {
        CComBSTR text(xml);
        m_configs.push_back(std::make_unique<CXmlConfig>(nullptr, text));
        // An ASSERT macro returns without a value and would not compile in this function, so a
        // document that fails to parse is only reported and a null root goes back to the caller.
        EXPECT_TRUE(m_configs.back()->m_spRootElement) << "document";
        return m_configs.back()->m_spRootElement;
    }
    // Holds each parsed document until the test ends, so that elements of two documents can be
    // compared side by side.
    std::vector<std::unique_ptr<CXmlConfig>> m_configs;
};

TEST_F(Helpers, CompareElements)
{
    // The result is 0 for equal and 1 for different, which as HRESULTs are S_OK and S_FALSE:
    // SUCCEEDED is true for both, so callers must compare the value itself. An additional
    // attribute in b goes unnoticed, but an additional child in b counts as a difference, as the
    // last row shows. With deep false the children are left out.
    const struct {
        const char16_t* a;
        const char16_t* b;
        bool deep;
        HRESULT result;
    } cases[] = {
        {u"<i n='1'/>", u"<i n='1'/>", true, 0},
        {u"<i n='1' m='2'/>", u"<i m='2' n='1'/>", true, 0},   // attribute order does not count
        {u"<i n='1'/>", u"<i n='1' extra='x'/>", true, 0},     // only b's extras are not seen
        {u"<i n='1' extra='x'/>", u"<i n='1'/>", true, 1},
        {u"<i n='1'/>", u"<i n='2'/>", true, 1},
        {u"<i n='1'/>", u"<j n='1'/>", true, 1},
        {u"<i>text</i>", u"<i>other</i>", true, 1},
        {u"<i><c v='1'/></i>", u"<i><c v='2'/></i>", true, 1},
        {u"<i><c v='1'/></i>", u"<i><c v='2'/></i>", false, 0},
        {u"<i><c/></i>", u"<i><c/><c/></i>", true, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlConfig::CompareElements(Root(c.a), Root(c.b), c.deep), c.result)
            << Utf16ToUtf8(c.a) << " vs " << Utf16ToUtf8(c.b);
    }
}

TEST_F(Helpers, ValueTextIsALiteralOrAnExpression)
{
    ComPtr<IConfigElement> item = Root(u"<item name='Gate' n='2'/>");
    CComBSTR value;
    // A leading backquote makes the rest plain text, so "`@name" gives "@name"; without it the
    // text is evaluated as XPath and gives "Gate".
    EXPECT_EQ(XmlConfig::GetValueText(item, u"`@name", value), S_OK);
    EXPECT_EQ(value.View(), u"@name");
    EXPECT_EQ(XmlConfig::GetValueText(item, u"@name", value), S_OK);
    EXPECT_EQ(value.View(), u"Gate");
    EXPECT_EQ(XmlConfig::GetValueText(item, u"concat(@name, '-', @n)", value), S_OK);
    EXPECT_EQ(value.View(), u"Gate-2");
    // Preset so that the next check can show that an expression that fails to evaluate leaves the
    // output as it was.
    value = CComBSTR(u"kept");
    EXPECT_TRUE(FAILED(XmlConfig::GetValueText(item, u"@@", value)));
    EXPECT_EQ(value.View(), u"kept");
}

TEST_F(Helpers, XPathLiteralMatchesExactlyItsValue)
{
    // XPath 1.0 literals have no escape character, so the quote is picked by content: single
    // quotes by default, double quotes if the value holds a single one, and concat if it holds
    // both.
    EXPECT_EQ(XmlConfig::XPathStringLiteral(u"plain"), u"'plain'");
    EXPECT_EQ(XmlConfig::XPathStringLiteral(u"it's"), u"\"it's\"");
    EXPECT_EQ(XmlConfig::XPathStringLiteral(u"say \"x\""), u"'say \"x\"'");
    // The value is cut at its single quote into it, ' and s "x"; the quote itself travels in
    // double quotes, the other pieces in single ones.
    EXPECT_EQ(XmlConfig::XPathStringLiteral(u"it's \"x\""), u"concat('it', \"'\", 's \"x\"')");
    EXPECT_EQ(XmlConfig::XPathStringLiteral(u"''"), u"\"''\"");
    EXPECT_EQ(XmlConfig::XPathStringLiteral(u""), u"''");

    // After parsing, "&amp;lt;" is the four characters "&lt;" while "&lt;" is the one character
    // "<", so these two items have different keys and must not match each other.
    ComPtr<IConfigElement> list = Root(u"<l><i k=\"'&quot;\"/><i k='&apos;'/><i k='&amp;lt;'/><i k='&lt;'/>"
                                       u"<i k=\"x' or '1'='1\"/><i k=''/></l>");
    // One value for each item above. Put between plain single quotes, "x' or '1'='1" would become
    // a condition that is true for all items.
    const char16_t* values[] = {u"'\"", u"'", u"&lt;", u"<", u"x' or '1'='1", u""};
    for (const char16_t* value : values) {
        const std::u16string query = u"i[@k=" + XmlConfig::XPathStringLiteral(value) + u"]";
        CComBSTR q(query);
        ComPtr<IEnumUnknown> matches;
        ASSERT_EQ(list->Select(q, &matches), S_OK) << Utf16ToUtf8(query);
        // Room for two, so that a second, wrong match shows up as count 2. With a single match
        // Next cannot fill the request, which is why its result is ignored and count is checked
        // instead.
        IUnknown* found[2] = {};
        ULONG count = 0;
        (void)matches->Next(2, found, &count);
        EXPECT_EQ(count, 1u) << Utf16ToUtf8(query);
        // Next hands over a reference with each element, and these raw pointers do not release it
        // themselves.
        for (ULONG i = 0; i < count; ++i)
            found[i]->Release();
    }
}

TEST_F(Helpers, ElementPathsCreateTheLastStepAlways)
{
    ComPtr<IConfigElement> root = Root(u"<config/>");
    // The first call creates cams and an item in it, the second reuses cams but adds another item,
    // and the third adds an item directly below the root.
    ASSERT_TRUE(XmlConfig::CreateElementPath(root, u"cams/item"));
    ASSERT_TRUE(XmlConfig::CreateElementPath(root, u"cams/item"));
    ASSERT_TRUE(XmlConfig::CreateElementPath(root, u"item"));
    CComBSTR xml;
    ASSERT_EQ(root->GetXml(&xml), S_OK);
    EXPECT_EQ(xml.View(), u"<config><cams><item/><item/></cams><item/></config>");

    // The last argument asks for creation of a missing child: net is not found, then created, then
    // found by a plain lookup.
    EXPECT_TRUE(XmlConfig::GetChildElement(root, u"cams", false));
    EXPECT_FALSE(XmlConfig::GetChildElement(root, u"net", false));
    EXPECT_TRUE(XmlConfig::GetChildElement(root, u"net", true));
    EXPECT_TRUE(XmlConfig::GetChildElement(root, u"net", false));
    EXPECT_FALSE(XmlConfig::CreateElementPath(root, u"bad name"));
}

TEST_F(Helpers, SetAttributeValueNeedsAnElement)
{
    ComPtr<IConfigElement> root = Root(u"<config a='1'/>");
    EXPECT_EQ(XmlConfig::SetAttributeValue(nullptr, u"a", std::u16string_view(u"x")), E_POINTER);
    ComPtr<IConfigAttribute> attribute;
    CComBSTR name(u"a");
    ASSERT_EQ(root->GetAttribute(name, &attribute), S_OK);
    // An attribute node is a valid object but not an element, hence an error other than the one
    // for null.
    EXPECT_EQ(XmlConfig::SetAttributeValue(attribute, u"a", std::u16string_view(u"x")), E_NOINTERFACE);
    // The value is passed as plain text; the caller does not escape the ampersand.
    EXPECT_EQ(XmlConfig::SetAttributeValue(root, u"b", std::u16string_view(u"x & y")), S_OK);
    std::string value;
    EXPECT_EQ(XmlConfig::GetAttributeText(root, u"b", value), S_OK);
    EXPECT_EQ(value, "x & y");
}

TEST_F(Helpers, ExchangeBoolReadsLikeCAndFailsToFalse)
{
    ComPtr<IConfigElement> item = Root(u"<i one='1' zero='0' hex='0x10' word='yes' tail='2x' empty=''/>");
    const XmlConfig::CXmlExchange read{0, item};
    // Except for "absent", start is the opposite of the expected flag, so a call that leaves the
    // flag untouched fails the row. Text is read as a leading number: "0x10" is 16 and "2x" is 2,
    // both true, while "yes" and "" give 0 and so false, still with S_OK. A missing attribute
    // keeps the caller's value.
    const struct {
        const char16_t* name;
        bool start;
        HRESULT result;
        bool flag;
    } cases[] = {
        {u"one", false, S_OK, true},   {u"zero", true, S_OK, false},   {u"hex", false, S_OK, true},
        {u"word", true, S_OK, false},  {u"tail", false, S_OK, true},   {u"empty", true, S_OK, false},
        {u"absent", true, kConfigNotFound, true},
    };
    for (const auto& c : cases) {
        bool flag = c.start;
        EXPECT_EQ(XmlConfig::ExchangeBool(c.name, read, flag), c.result) << Utf16ToUtf8(c.name);
        EXPECT_EQ(flag, c.flag) << Utf16ToUtf8(c.name);
    }
    const XmlConfig::CXmlExchange write{1, item};
    bool on = true;
    EXPECT_EQ(XmlConfig::ExchangeBool(u"zero", write, on), S_OK);
    std::string text;
    EXPECT_EQ(XmlConfig::GetAttributeText(item, u"zero", text), S_OK);
    EXPECT_EQ(text, "1");

    std::string kept = "kept";
    EXPECT_EQ(XmlConfig::ExchangeString(u"absent", read, kept), kConfigNotFound);
    EXPECT_EQ(kept, "kept");
}

TEST(ThreadArg, LookupWalksTheUsedSlots)
{
    EXPECT_EQ(XmlConfig::CThreadArg::Find(nullptr), nullptr);
    EXPECT_EQ(XmlConfig::CThreadArg::Find("a"), nullptr);
    // An empty name finds the first unused slot, which makes the fill level visible to the test.
    XmlConfig::CThreadArg* first = XmlConfig::CThreadArg::Find("");
    ASSERT_NE(first, nullptr);
    {
        XmlConfig::ScopedThreadArg a("a", 1);
        XmlConfig::ScopedThreadArg b("b", 2);
        XmlConfig::ScopedThreadArg a2("a", 3);
        ASSERT_NE(XmlConfig::CThreadArg::Find("a"), nullptr);
        EXPECT_EQ(XmlConfig::CThreadArg::Find("a")->value, 3);   // the last equal slot wins
        EXPECT_EQ(XmlConfig::CThreadArg::Find("b")->value, 2);
        // Three arguments are in scope, so the first unused slot has moved by three, although two
        // of them share a name.
        EXPECT_EQ(XmlConfig::CThreadArg::Find(""), first + 3);
        EXPECT_EQ(XmlConfig::CThreadArg::Find("c"), nullptr);
        EXPECT_FALSE(XmlConfig::CThreadArg::Push(std::string(100, 'n').c_str(), 0));
    }
    EXPECT_EQ(XmlConfig::CThreadArg::Find("a"), nullptr);
    EXPECT_EQ(XmlConfig::CThreadArg::Find(""), first);

    // The slots were all given back above, so exactly kSlots arguments fit. The values run from 0
    // to kSlots - 1 and the last one is found.
    std::vector<std::unique_ptr<XmlConfig::ScopedThreadArg>> all;
    for (int i = 0; i < XmlConfig::CThreadArg::kSlots; ++i)
        all.push_back(std::make_unique<XmlConfig::ScopedThreadArg>("x", i));
    EXPECT_EQ(XmlConfig::CThreadArg::Find("x")->value, XmlConfig::CThreadArg::kSlots - 1);
    EXPECT_EQ(XmlConfig::CThreadArg::Find(""), nullptr);
    EXPECT_FALSE(XmlConfig::CThreadArg::Push("y", 0));
}

TEST(ToUtf8, EndsAtTheFirstZero)
{
    EXPECT_EQ(XmlConfig::ToUtf8(u"Ворота"), "Ворота");
    // The length 5 is needed: built from the pointer alone, the view would already end at the zero
    // and the conversion would have nothing to cut.
    EXPECT_EQ(XmlConfig::ToUtf8(std::u16string_view(u"ab\0cd", 5)), "ab");
}

}   // namespace
