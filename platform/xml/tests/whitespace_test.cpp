// White-space-only text nodes on load.

#include <gtest/gtest.h>

#include "platform/xml/tests/domtesthelpers.h"

using namespace domtest;

namespace {

// Loaded unchanged this holds 9 text nodes: 4 between the children of r, 1 in a, 3 in b with its
// child c, and 1 in d.
const char kIndented[] =
    "<r>\n"
    "  <a> </a>\n"
    "  <b xml:space='preserve'> <c>  </c> </b>\n"
    "  <d>  x  </d>\n"
    "</r>";

LONG TextNodeCount(IXMLDOMNode* context)
{
    return LONG(SelectAll(context, "//text()").size());
}

}   // namespace

TEST(WhiteSpace, DroppedByDefaultExceptWherePreserved)
{
    auto doc = NewDocument();
    VARIANT_BOOL preserve = VARIANT_TRUE;
    ASSERT_EQ(doc->get_preserveWhiteSpace(&preserve), S_OK);
    EXPECT_EQ(preserve, VARIANT_FALSE);
    ASSERT_TRUE(LoadXml(doc, kIndented));
    // Left: the three blanks inside <b> (xml:space) and the text of <d>.
    EXPECT_EQ(TextNodeCount(doc), 4);
    // One blank before c, two in it and one after it make four.
    EXPECT_EQ(Text(SelectOne(doc, "/r/b")), "    ");
    EXPECT_EQ(Text(SelectOne(doc, "/r/d")), "  x  ");
    VARIANT_BOOL has = VARIANT_TRUE;
    ASSERT_EQ(SelectOne(doc, "/r/a")->hasChildNodes(&has), S_OK);
    EXPECT_EQ(has, VARIANT_FALSE);
    EXPECT_EQ(Xml(SelectOne(doc, "/r")),
              "<r><a/><b xml:space=\"preserve\"> <c>  </c> </b><d>  x  </d></r>");
}

TEST(WhiteSpace, PreserveKeepsEverything)
{
    auto doc = NewDocument();
    ASSERT_EQ(doc->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
    ASSERT_TRUE(LoadXml(doc, kIndented));
    EXPECT_EQ(TextNodeCount(doc), 9);
    // The writer uses double quotes and ends a document with a newline. The 10 characters replaced
    // are the 8 letters of the word and its two quotes.
    EXPECT_EQ(Xml(doc), std::string(kIndented).replace(std::string(kIndented).find("'preserve'"), 10, "\"preserve\"") + "\n");
}

TEST(WhiteSpace, XmlSpaceDefaultEndsPreservation)
{
    // The inner default switches preservation off for a and its descendants, so the blanks in a
    // and b go. Those directly below r stay.
    auto doc = Parse("<r xml:space='preserve'> <a xml:space='default'> <b> </b></a> </r>");
    EXPECT_EQ(Xml(SelectOne(doc, "/r")), "<r xml:space=\"preserve\"> <a xml:space=\"default\"><b/></a> </r>");
}
