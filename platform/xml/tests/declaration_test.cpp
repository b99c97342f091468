// The XML declaration seen as the processing instruction "xml".

#include <gtest/gtest.h>

#include "platform/xml/tests/domtesthelpers.h"

using namespace domtest;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A document without
// children gives a null pointer, which the caller has to check.
ComPtr<IXMLDOMProcessingInstruction> FirstAsPi(IXMLDOMDocument* doc)
{
    ComPtr<IXMLDOMNode> first;
    EXPECT_EQ(doc->get_firstChild(&first), S_OK);
    ComPtr<IXMLDOMProcessingInstruction> pi;
    if (first) {
        EXPECT_EQ(first.QueryInterface(&pi), S_OK);
    }
    return pi;
}

std::string Data(IXMLDOMProcessingInstruction* pi)
{
    CComBSTR data;
    EXPECT_EQ(pi->get_data(&data), S_OK);
    return data.Utf8();
}

}   // namespace

TEST(Declaration, LoadedDeclarationIsTheFirstChildAndIsWrittenBack)
{
    // The input has no line break between the comment and the root, yet the expected output puts
    // each top-level node on a line of its own.
    auto doc = Parse("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!--c--><r/>");
    ComPtr<IXMLDOMProcessingInstruction> pi = FirstAsPi(doc);
    ASSERT_TRUE(pi);
    CComBSTR target;
    ASSERT_EQ(pi->get_target(&target), S_OK);
    EXPECT_EQ(target.Utf8(), "xml");
    // The data is what follows the target, with the quotes as they were written.
    EXPECT_EQ(Data(pi), "version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"");
    DOMNodeType type = NODE_INVALID;
    ASSERT_EQ(pi->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_PROCESSING_INSTRUCTION);

    std::string text = Xml(doc);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!--c-->\n<r/>\n");

    // Round trip through the text form.
    auto again = Parse(text);
    // Writing must be stable: parsing the output and writing it again gives the same text.
    EXPECT_EQ(Xml(again), text);
}

TEST(Declaration, DocumentWithoutOneHasNone)
{
    auto doc = Parse("<r/>");
    ComPtr<IXMLDOMNode> first;
    ASSERT_EQ(doc->get_firstChild(&first), S_OK);
    // The first child is the root element itself, so no declaration is made up on loading or on
    // writing.
    EXPECT_EQ(Name(first), "r");
    EXPECT_EQ(Xml(doc), "<r/>\n");
}

TEST(Declaration, CreatedInsertedChangedAndRemoved)
{
    auto doc = Parse("<r/>");
    ComPtr<IXMLDOMProcessingInstruction> pi;
    // The single quotes are deliberate: the expected text further down shows that the data is kept
    // as given and not normalised to double quotes.
    ASSERT_EQ(doc->createProcessingInstruction(CComBSTR(u"xml"), CComBSTR(u"version='1.0' encoding='ISO-8859-1'"), &pi),
              S_OK);

    // Only as the first child of the document.
    EXPECT_EQ(doc->appendChild(pi, nullptr), E_INVALIDARG);
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(&root), S_OK);
    EXPECT_EQ(root->appendChild(pi, nullptr), E_INVALIDARG);

    ComPtr<IXMLDOMNode> first;
    ASSERT_EQ(doc->get_firstChild(&first), S_OK);
    // insertBefore takes its reference node as a VARIANT, here one that holds the root element.
    CComVariant before(static_cast<IUnknown*>(first.Get()));
    // The same pi was refused twice above, so this also shows that a refused insertion leaves the
    // node free to be used elsewhere.
    ASSERT_EQ(doc->insertBefore(pi, before, nullptr), S_OK);
    EXPECT_EQ(Xml(doc), "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r/>\n");

    // Nothing goes before it, and there is only one.
    ComPtr<IXMLDOMComment> comment;
    ASSERT_EQ(doc->createComment(CComBSTR(u"c"), &comment), S_OK);
    CComVariant beforeDeclaration(static_cast<IUnknown*>(pi.Get()));
    EXPECT_EQ(doc->insertBefore(comment, beforeDeclaration, nullptr), E_INVALIDARG);
    ComPtr<IXMLDOMProcessingInstruction> second;
    // Creating a second declaration succeeds because its data is valid; it is the insertion that
    // is refused.
    ASSERT_EQ(doc->createProcessingInstruction(CComBSTR(u"xml"), CComBSTR(u"version='1.0'"), &second), S_OK);
    EXPECT_EQ(doc->insertBefore(second, beforeDeclaration, nullptr), E_INVALIDARG);

    // Its data is checked when it changes.
    EXPECT_EQ(pi->put_data(CComBSTR(u"encoding='UTF-8'")), E_INVALIDARG);
    // The change refused just before lacked a version. This one has it, and the new text replaces
    // the old one whole, double quotes included.
    ASSERT_EQ(pi->put_data(CComBSTR(u"version=\"1.0\" encoding=\"UTF-8\"")), S_OK);
    EXPECT_EQ(Xml(doc), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>\n");

    ASSERT_EQ(doc->removeChild(pi, nullptr), S_OK);
    EXPECT_EQ(Xml(doc), "<r/>\n");
}

TEST(Declaration, BadDeclarationsAreRefused)
{
    auto doc = NewDocument();
    // In order: no data at all, no version, a version that is not 1.x, a standalone value other
    // than yes or no, an unknown name, encoding after standalone instead of before it, and a quote
    // that is not closed.
    const char16_t* bad[] = {u"", u"encoding='UTF-8'", u"version='2.0'", u"version='1.0' standalone='maybe'",
                             u"version='1.0' foo='bar'", u"version='1.0' standalone='yes' encoding='UTF-8'",
                             u"version='1.0"};
    for (const char16_t* data : bad) {
        ComPtr<IXMLDOMProcessingInstruction> pi;
        EXPECT_EQ(doc->createProcessingInstruction(CComBSTR(u"xml"), CComBSTR(data), &pi), E_INVALIDARG)
            << Utf16ToUtf8(data);
    }
    ComPtr<IXMLDOMProcessingInstruction> pi;
    // Only the exact lower-case target "xml" makes a declaration; XML reserves the other
    // spellings.
    EXPECT_EQ(doc->createProcessingInstruction(CComBSTR(u"XML"), CComBSTR(u"x"), &pi), E_INVALIDARG);
    // The sequence "?>" inside the data would end the instruction early when written out.
    EXPECT_EQ(doc->createProcessingInstruction(CComBSTR(u"style"), CComBSTR(u"a ?> b"), &pi), E_INVALIDARG);
}

TEST(Declaration, EmptyDocumentTakesTheDeclarationAsFirstChild)
{
    auto doc = NewDocument();
    ComPtr<IXMLDOMProcessingInstruction> pi;
    ASSERT_EQ(doc->createProcessingInstruction(CComBSTR(u"xml"), CComBSTR(u"version='1.0'"), &pi), S_OK);
    // Appending works here because the document is empty, so the last place is also the first;
    // with a root present the same call gives E_INVALIDARG.
    ASSERT_EQ(doc->appendChild(pi, nullptr), S_OK);
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc->createElement(CComBSTR(u"config"), &root), S_OK);
    ASSERT_EQ(doc->appendChild(root, nullptr), S_OK);
    EXPECT_EQ(Xml(doc), "<?xml version='1.0'?>\n<config/>\n");
}
