// CXmlConfig::Merge: the four modes, refusals that change nothing, and keyed lists whose
// key values hold quotes and ampersands.

#include <string>

#include <gtest/gtest.h>

#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"

namespace OptionTreeMergeTest {

using XmlConfig::CXmlConfig;

// Keeps the low byte of each code unit, which is enough for ASCII, and lets a failed comparison
// print readable text.
std::string Narrow(std::u16string_view text)
{
    return std::string(text.begin(), text.end());
}

class MergeDoc : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterConfigRootClass(); }

    // Loads <config> with the two elements <l> and <r> (any names under the root's first
    // and second child).
    void Load(const std::u16string& left, const std::u16string& right)
    {
        CComBSTR text(u"<config>" + left + right + u"</config>");
        ASSERT_EQ(m_config.Load(nullptr, text), S_OK);
        m_left = Child(1);
        m_right = Child(2);
        ASSERT_TRUE(m_left && m_right);
    }
    // The position becomes a single digit, so 2 gives "*[2]" and only 1 to 9 work. A selection
    // without a match gives a null pointer, which Load turns into a test failure.
    ComPtr<IConfigElement> Child(int position)
    {
        ComPtr<IUnknown> found;
        const std::u16string path = u"*[" + std::u16string(1, static_cast<char16_t>(u'0' + position)) + u"]";
        (void)m_config.m_spRootElement->SelectSingle(CComBSTR(path), &found);
        ComPtr<IConfigElement> element;
        if (found)
            (void)found->QueryInterface(&element);
        return element;
    }
    // Static, so that it can serialise any element: either side, the root, or a detached copy.
    static std::u16string Xml(IConfigElement* element)
    {
        CComBSTR xml;
        EXPECT_EQ(element->GetXml(&xml), S_OK);
        return xml.Str();
    }

    CXmlConfig m_config;
    ComPtr<IConfigElement> m_left;
    ComPtr<IConfigElement> m_right;
};

// Both sides are compared, because the modes differ in what they leave on the right as well. In
// mode 1 the right <c> is used up by the match and disappears, while <d> is copied to the left and
// also stays on the right. Mode 2 leaves <d> on the right only.
TEST_F(MergeDoc, ModesTable)
{
    const std::u16string left = u"<a x=\"1\" type=\"T\"><b>1</b><c>left</c></a>";
    const std::u16string right = u"<a y=\"2\" type=\"T\"><c>right</c><d>new</d></a>";
    struct SCase {
        int mode;
        std::u16string left;
        std::u16string right;
    };
    const SCase cases[] = {
        // 0: attributes, no child matching, every right child appended.
        {0, u"<a x=\"1\" type=\"T\" y=\"2\"><b>1</b><c>left</c><c>right</c><d>new</d></a>",
         u"<a y=\"2\" type=\"T\"><c>right</c><d>new</d></a>"},
        // 1: matching children merged and removed on the right, the rest appended.
        {1, u"<a x=\"1\" type=\"T\" y=\"2\"><b>1</b><c>right</c><d>new</d></a>",
         u"<a y=\"2\" type=\"T\"><d>new</d></a>"},
        // 2: matching children merged only.
        {2, u"<a x=\"1\" type=\"T\" y=\"2\"><b>1</b><c>right</c></a>", u"<a y=\"2\" type=\"T\"><d>new</d></a>"},
        // 3: a differing text is marked, not overwritten.
        {3, u"<a x=\"1\" type=\"T\" y=\"2\"><b>1</b><c conflict=\"true\">left</c><d>new</d></a>",
         u"<a y=\"2\" type=\"T\"><d>new</d></a>"},
    };
    for (const SCase& c : cases) {
        // Merge changes both elements, so each mode needs a freshly loaded pair.
        Load(left, right);
        EXPECT_EQ(CXmlConfig::Merge(m_left.p, m_right.p, c.mode), S_OK) << c.mode;
        EXPECT_EQ(Narrow(Xml(m_left.p)), Narrow(c.left)) << c.mode;
        EXPECT_EQ(Narrow(Xml(m_right.p)), Narrow(c.right)) << c.mode;
    }
}

// An empty <v/> on the right does not erase "keep". In <g>, which has child elements, the stray
// text "loose" is dropped, while the matching <x> still takes over the 2.
TEST_F(MergeDoc, EmptyRightTextKeepsLeftTextAndContainersKeepChildren)
{
    Load(u"<a><v>keep</v><g><x>1</x></g></a>", u"<a><v/><g>loose<x>2</x></g></a>");
    ASSERT_EQ(CXmlConfig::Merge(m_left.p, m_right.p, 2), S_OK);
    EXPECT_EQ(Narrow(Xml(m_left.p)), "<a><v>keep</v><g><x>2</x></g></a>");
}

TEST_F(MergeDoc, RefusalsChangeNothing)
{
    struct SCase {
        const char16_t* left;
        const char16_t* right;
        int mode;
        HRESULT result;
    };
    // Each right side carries an attribute n, and the first three also a changed <b>, so a merge
    // that began writing before it had checked everything would show. In the third case only the
    // left list names a key path, which gives E_NOTIMPL. In the last one the mode 4 lies outside 0
    // to 3.
    const SCase cases[] = {
        {u"<a type=\"INT8\"><b>1</b></a>", u"<a type=\"UINT8\" n=\"x\"><b>2</b></a>", 1, E_INVALIDARG},
        // A clash deep down refuses the whole merge before anything above it is written.
        {u"<a><b>1</b><c type=\"bool\">true</c></a>", u"<a n=\"x\"><b>2</b><c type=\"BSTR\">x</c></a>", 1,
         E_INVALIDARG},
        {u"<a><list KeyXPath=\"@id\"><i id=\"1\">a</i></list><b>1</b></a>",
         u"<a n=\"x\"><b>2</b><list><i id=\"1\">b</i></list></a>", 2, E_NOTIMPL},
        {u"<a/>", u"<a n=\"x\"/>", 4, E_INVALIDARG},
    };
    for (const SCase& c : cases) {
        Load(c.left, c.right);
        // Taken from the root, so one comparison covers the left and the right element.
        const std::u16string before = Xml(m_config.m_spRootElement.p);
        EXPECT_EQ(CXmlConfig::Merge(m_left.p, m_right.p, c.mode), c.result) << Narrow(c.left);
        EXPECT_EQ(Narrow(Xml(m_config.m_spRootElement.p)), Narrow(before));
    }
    // The right element is still the one of the last case; a null left side must be refused before
    // anything is read from it.
    EXPECT_EQ(CXmlConfig::Merge(nullptr, m_right.p, 1), E_POINTER);
}

// The key path sits on the list element whose items are matched, so a detached copy of a
// list merges like the list itself.
TEST_F(MergeDoc, KeyedListsMatchByKeyValueWithQuotesAndAmpersands)
{
    // The right items stand in reverse order, so pairing by position would give wrong values: 50
    // would land on the item that holds 1. The key with both an apostrophe and a double quote is
    // the hard one, since an XPath 1.0 string literal has no escape and cannot hold both kinds of
    // quote.
    Load(u"<list KeyXPath=\"@id\">"
         u"<i id=\"a&amp;b\">1</i><i id=\"it's\">2</i><i id=\"say &quot;hi&quot;\">3</i>"
         u"<i id=\"both '&quot;\">4</i><i id=\"&lt;x&gt;\">5</i></list>",
         u"<list KeyXPath=\"@id\">"
         u"<i id=\"&lt;x&gt;\">50</i><i id=\"both '&quot;\">40</i><i id=\"say &quot;hi&quot;\">30</i>"
         u"<i id=\"it's\">20</i><i id=\"a&amp;b\">10</i><i id=\"new\">60</i></list>");
    ComPtr<IConfigElement> copy;
    ASSERT_EQ(m_right->Clone(&copy), S_OK);
    // The copy has no parent, so the key path has to come from the list element itself. Mode 1
    // takes the five matched items out of the copy, and the left list keeps its own order with
    // "new" added at the end.
    ASSERT_EQ(CXmlConfig::Merge(m_left.p, copy.p, 1), S_OK);
    EXPECT_EQ(Narrow(Xml(m_left.p)),
              "<list KeyXPath=\"@id\"><i id=\"a&amp;b\">10</i><i id=\"it's\">20</i>"
              "<i id=\"say &quot;hi&quot;\">30</i><i id=\"both '&quot;\">40</i><i id=\"&lt;x&gt;\">50</i>"
              "<i id=\"new\">60</i></list>");
    EXPECT_EQ(Narrow(Xml(copy.p)), "<list KeyXPath=\"@id\"><i id=\"new\">60</i></list>");
}

TEST_F(MergeDoc, LiteralKeyPathAndRepeatedNamesPairInOrder)
{
    // With no key path, elements of the same name pair by order: x replaces 1, y replaces 2, and
    // the third left item has no partner and stays as it is.
    Load(u"<a><i>1</i><i>2</i><i>3</i></a>", u"<a><i>x</i><i>y</i></a>");
    ASSERT_EQ(CXmlConfig::Merge(m_left.p, m_right.p, 1), S_OK);
    EXPECT_EQ(Narrow(Xml(m_left.p)), "<a><i>x</i><i>y</i><i>3</i></a>");

    // The left path "`k" stands for the key k itself, so the item is paired with the right one
    // whose n is "k", although "z" comes first. KeyXPath is also merged like any other attribute
    // and ends up as "@n". Mode 2 appends nothing, so "z" does not reach the left.
    Load(u"<a KeyXPath=\"`k\"><i n=\"k\">1</i></a>", u"<a KeyXPath=\"@n\"><i n=\"z\">2</i><i n=\"k\">3</i></a>");
    ASSERT_EQ(CXmlConfig::Merge(m_left.p, m_right.p, 2), S_OK);
    EXPECT_EQ(Narrow(Xml(m_left.p)), "<a KeyXPath=\"@n\"><i n=\"k\">3</i></a>");
}

}   // namespace OptionTreeMergeTest
