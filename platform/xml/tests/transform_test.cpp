// XSLT from a given node and mode, output forms, and the stylesheet's limits.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/com/streams.h"
#include "platform/xml/tests/domtesthelpers.h"
#include "testsupport/tempdir.h"

using namespace domtest;

namespace {

const char kXslNs[] = "http://www.w3.org/1999/XSL/Transform";

// The second argument is pasted into the start tag right after a closing quote, so it must begin
// with a space.
std::string Sheet(const std::string& body, const std::string& extraNamespaces = "")
{
    return std::string("<xsl:stylesheet version='1.0' xmlns:xsl='") + kXslNs + "'" + extraNamespaces + ">" + body +
           "</xsl:stylesheet>";
}

const char kTransformConfig[] = "<config><list><item name='a'/><item name='b'/></list></config>";

// The three templates give different output, so the result tells which one ran. In show mode an
// item also prints its position among its siblings and the name of the root element, which come
// out right only if the node is still seen inside its whole document.
const std::string kModes = Sheet(
    "<xsl:output method='text'/>"
    "<xsl:template match='/'>ROOT</xsl:template>"
    "<xsl:template match='item'>default:<xsl:value-of select='@name'/></xsl:template>"
    "<xsl:template match='item' mode='show'>show:<xsl:value-of select='@name'/>"
    ",pos=<xsl:value-of select='count(preceding-sibling::item)+1'/>"
    ",root=<xsl:value-of select='name(/*)'/>;</xsl:template>");

// Without a mode this calls transformNode; with one, even an empty one, it calls
// transformNodeWithMode. The output is returned on failure too, so callers can check that nothing
// was produced.
std::string Apply(IXMLDOMNode* node, IXMLDOMNode* sheet, const char16_t* mode = nullptr, HRESULT expected = S_OK)
{
    CComBSTR output;
    HRESULT hr = mode ? node->transformNodeWithMode(sheet, CComBSTR(mode), &output) : node->transformNode(sheet, &output);
    EXPECT_EQ(hr, expected);
    return output.Utf8();
}

}   // namespace

TEST(Transform, StartsAtTheSecondOfTwoElementsInANamedMode)
{
    auto doc = Parse(kTransformConfig);
    auto sheet = Parse(kModes);
    ComPtr<IXMLDOMNode> second = SelectOne(doc, "/config/list/item[2]");
    // One item precedes the second, so count(...)+1 gives 2. A copy of the item on its own would
    // print pos=1 and root=item.
    EXPECT_EQ(Apply(second, sheet, u"show"), "show:b,pos=2,root=config;");
    EXPECT_EQ(Apply(second, sheet), "default:b");
    // An empty mode means the same as no mode, so the item template without a mode runs.
    EXPECT_EQ(Apply(second, sheet, u""), "default:b");
    // Started at the document node, the root template matches first and never applies templates to
    // the items.
    EXPECT_EQ(Apply(doc, sheet), "ROOT");
    // From the document in a mode without a root template: the built-in rules carry the
    // mode down to both items.
    EXPECT_EQ(Apply(doc, sheet, u"show"), "show:a,pos=1,root=config;show:b,pos=2,root=config;");
    // The caller's document is untouched by the run.
    EXPECT_EQ(Xml(doc), "<config><list><item name=\"a\"/><item name=\"b\"/></list></config>\n");
    CComBSTR output;
    // A mode must be a valid XML name. The space makes this one a bad argument, reported as
    // E_INVALIDARG and not as a failed run.
    EXPECT_EQ(second->transformNodeWithMode(sheet, CComBSTR(u"bad mode"), &output), E_INVALIDARG);
}

TEST(Transform, ValueTemplateOnAnElement)
{
    // The form the configuration store uses to evaluate an expression on an element.
    auto doc = Parse(kTransformConfig);
    // The %s is a plain marker inside a double-quoted attribute. An expression put there must use
    // single quotes and write a double quote or a less-than sign as an entity.
    std::string templ = std::string("<?xml version='1.0' encoding='UTF-8'?><xsl:stylesheet version='1.0'\t"
                                    "xmlns:xsl='") + kXslNs + "'>\t<xsl:output method='text' version='1.0' encoding='UTF-8'/>"
                        "\t<xsl:template match='*'>\t\t<xsl:value-of select=\"%s\"/>\t</xsl:template></xsl:stylesheet>";
    auto withExpression = [&](const std::string& expression) {
        std::string text = templ;
        // Replaces the two characters of the marker; the copy in text leaves templ ready for the
        // next expression.
        text.replace(text.find("%s"), 2, expression);
        return Parse(text);
    };
    ComPtr<IXMLDOMNode> second = SelectOne(doc, "/config/list/item[2]");
    ComPtr<IXMLDOMElement> sheetRoot;
    auto sheet = withExpression("@name");
    ASSERT_EQ(sheet->get_documentElement(&sheetRoot), S_OK);
    // The stylesheet element itself serves as well as its document.
    EXPECT_EQ(Apply(second, sheetRoot), "b");
    // The XML parser turns the entities into plain characters before XPath sees them, and the text
    // method writes them without escaping again, so the result ends in a bare less-than sign and
    // quote.
    EXPECT_EQ(Apply(second, withExpression("concat(/config/list/item[position()=2]/@name, '&lt;&quot;')")), "b<\"");
    // An expression that selects nothing has the string value "", so the run succeeds with empty
    // output.
    EXPECT_EQ(Apply(second, withExpression("nothing")), "");
}

TEST(Transform, OutputHonoursXslOutput)
{
    auto doc = Parse("<r>\xC3\xA9</r>");
    auto xmlSheet = Parse(Sheet("<xsl:output method='xml' encoding='ISO-8859-1'/>"
                                "<xsl:template match='/'><out><xsl:value-of select='r'/></out></xsl:template>"));
    // The output is a wide string, so the declared encoding appears in the declaration but does
    // not change the characters. The two bytes expected here come from converting that string to
    // UTF-8.
    EXPECT_EQ(Apply(doc, xmlSheet), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<out>\xC3\xA9</out>\n");
    auto bare = Parse(Sheet("<xsl:output method='xml' omit-xml-declaration='yes' indent='no'/>"
                            "<xsl:template match='/'><out a='1'><in/></out></xsl:template>"));
    // With no declaration and no indentation the result also has no line break at its end, unlike
    // the other two forms.
    EXPECT_EQ(Apply(doc, bare), "<out a=\"1\"><in/></out>");
    auto html = Parse(Sheet("<xsl:output method='html'/><xsl:template match='/'><p><br/></p></xsl:template>"));
    EXPECT_EQ(Apply(doc, html), "<p><br></p>\n");

    // Into a stream: the bytes in the declared encoding.
    ComPtr<IStream> stream;
    // The same stylesheet into a stream must yield real ISO-8859-1, where the accented letter is
    // the single byte E9 and not the pair C3 A9.
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    ASSERT_EQ(doc->transformNodeToObject(xmlSheet, ObjectVariant(stream)), S_OK);
    std::vector<BYTE> bytes;
    ASSERT_EQ(ReadAllFromStream(stream, bytes), S_OK);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<out>\xE9</out>\n");

    // Into a document: its content is replaced.
    auto target = Parse("<old/>");
    // The old root is held across the call to show that replacing the content leaves a node still
    // in use readable.
    ComPtr<IXMLDOMNode> old = SelectOne(target, "/old");
    ASSERT_EQ(doc->transformNodeToObject(xmlSheet, ObjectVariant(target)), S_OK);
    EXPECT_EQ(Text(SelectOne(target, "/out")), "\xC3\xA9");
    EXPECT_EQ(Xml(old), "<old/>");
    // Into the source's own document, starting at its element.
    auto fromElement = Parse(Sheet("<xsl:template match='r'><out><xsl:value-of select='.'/></out></xsl:template>"));
    // Source and target are the same document here, so the result has to be complete before the
    // old content is dropped.
    ASSERT_EQ(SelectOne(doc, "/r")->transformNodeToObject(fromElement, ObjectVariant(doc)), S_OK);
    EXPECT_EQ(Xml(SelectOne(doc, "/out")), "<out>\xC3\xA9</out>");

    // Text that is no document leaves the target alone.
    auto text = Parse(Sheet("<xsl:output method='text'/><xsl:template match='/'>not xml</xsl:template>"));
    // "not xml" cannot be parsed as a document. The target still has the out element from the
    // earlier run, which shows that its content is replaced only after the result has parsed.
    EXPECT_EQ(doc->transformNodeToObject(text, ObjectVariant(target)), E_FAIL);
    EXPECT_TRUE(SelectOne(target, "/out"));
    // A number is neither a stream nor a document, so the target itself is refused as an argument.
    EXPECT_EQ(doc->transformNodeToObject(text, CComVariant(LONG(1))), E_INVALIDARG);
}

TEST(Transform, StylesheetInsideALargerDocument)
{
    auto doc = Parse(kTransformConfig);
    auto holder = Parse(std::string("<holder xmlns:xsl='") + kXslNs + "'><xsl:stylesheet version='1.0'>"
                        "<xsl:output method='text'/><xsl:template match='/'>"
                        "<xsl:value-of select='count(//item)'/></xsl:template></xsl:stylesheet></holder>");
    // The xsl prefix is declared on holder, outside the stylesheet element, so the stylesheet
    // works only if namespaces in scope from its ancestors are taken along. Selecting it with an
    // asterisk avoids having to declare the prefix for the query.
    ComPtr<IXMLDOMNode> sheet = SelectOne(holder, "/holder/*");
    EXPECT_EQ(Apply(doc, sheet), "2");
}

TEST(Transform, FailuresAreReportedQuietly)
{
    auto doc = Parse(kTransformConfig);
    StderrCapture stderrText;
    // Well-formed XML that is not a stylesheet. This and the cases below give E_FAIL with empty
    // output, whether the fault shows when the sheet is prepared or while it runs.
    EXPECT_EQ(Apply(doc, Parse("<notxslt/>"), nullptr, E_FAIL), "");
    EXPECT_EQ(Apply(doc, Parse(Sheet("<xsl:template match='/'><xsl:value-of select='(('/></xsl:template>")), nullptr,
                  E_FAIL),
              "");
    // Here the stylesheet itself asks to stop. Its message must not reach stderr, which is checked
    // after all the cases have run.
    EXPECT_EQ(Apply(doc, Parse(Sheet("<xsl:template match='/'><xsl:message terminate='yes'>stop</xsl:message>"
                                   "</xsl:template>")),
                  nullptr, E_FAIL),
              "");
    // Endless recursion ends at the template depth limit.
    EXPECT_EQ(Apply(doc, Parse(Sheet("<xsl:template match='/'><xsl:call-template name='loop'/></xsl:template>"
                                   "<xsl:template name='loop'><xsl:call-template name='loop'/></xsl:template>")),
                  nullptr, E_FAIL),
              "");
    EXPECT_EQ(stderrText.Finish(), "");
    CComBSTR output;
    // A missing stylesheet is a caller's mistake, so it gives E_INVALIDARG and not the E_FAIL of a
    // faulty sheet.
    EXPECT_EQ(doc->transformNode(nullptr, &output), E_INVALIDARG);
}

TEST(Transform, WritingFilesIsRefused)
{
    TempDir dir;
    std::string target = dir.File("written.txt");
    auto doc = Parse(kTransformConfig);
    // Listing the prefix in extension-element-prefixes makes exsl:document an instruction to be
    // carried out; without it the element would be treated as literal output.
    auto sheet = Parse(Sheet("<xsl:template match='/'><exsl:document href='" + target +
                                 "' method='text'>data</exsl:document></xsl:template>",
                             " xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'"));
    StderrCapture stderrText;
    // E_ACCESSDENIED tells a refused write apart from a faulty stylesheet, which gives E_FAIL.
    EXPECT_EQ(Apply(doc, sheet, nullptr, E_ACCESSDENIED), "");
    EXPECT_EQ(stderrText.Finish(), "");
    struct stat st {};
    // A non-zero result from stat means that the file does not exist, so nothing was created, not
    // even an empty file.
    EXPECT_NE(stat(target.c_str(), &st), 0) << "the stylesheet wrote " << target;

    // The folder sub does not exist, so this also checks that the refusal comes before any missing
    // folder is created for the output.
    auto folder = Parse(Sheet("<xsl:template match='/'><exsl:document href='" + dir.File("sub/x.txt") +
                                  "' method='text'>data</exsl:document></xsl:template>",
                              " xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'"));
    EXPECT_EQ(Apply(doc, folder, nullptr, E_ACCESSDENIED), "");
    EXPECT_NE(stat(dir.File("sub").c_str(), &st), 0);
}

// A stylesheet file in <dir>/sheets, with files beside it, below it and outside it.
class StylesheetReads : public ::testing::Test {
protected:
    // Builds the tree anew for each test. Each file holds a different word, so the output tells
    // which one was read. The link lies inside sheets but leads to secret.xml one level up.
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(m_dir.File("sheets").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(m_dir.File("sheets/sub").c_str(), 0755), 0);
        std::ofstream(m_dir.File("sheets/side.xml")) << "<side>beside</side>";
        std::ofstream(m_dir.File("sheets/sub/deep.xml")) << "<side>below</side>";
        std::ofstream(m_dir.File("secret.xml")) << "<side>secret</side>";
        std::ofstream(m_dir.File("sheets/part.xsl"))
            << Sheet("<xsl:template name='part'>part</xsl:template>");
        std::ofstream(m_dir.File("outside.xsl")) << Sheet("<xsl:template name='part'>outside</xsl:template>");
        ASSERT_EQ(::symlink(m_dir.File("secret.xml").c_str(), m_dir.File("sheets/link.xml").c_str()), 0);
    }

    // The stylesheet loaded from sheets/main.xsl.
    ComPtr<IXMLDOMDocument2> FromFile(const std::string& text)
    {
        // Each call overwrites the same file. Loading it by path is what gives the stylesheet a
        // folder, which Parse does not do.
        const std::string path = m_dir.File("sheets/main.xsl");
        std::ofstream(path) << text;
        auto doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(doc->load(CComVariant(W(path).c_str()), &ok), S_OK);
        return doc;
    }

    // Builds a sheet whose output is the text of the side element in the file at uri, so a
    // successful read shows up as that file's word.
    static std::string Reading(const std::string& uri)
    {
        return Sheet("<xsl:output method='text'/><xsl:template match='/'>"
                     "<xsl:value-of select=\"document('" + uri + "')/side\"/></xsl:template>");
    }

    TempDir m_dir;
};

TEST_F(StylesheetReads, FilesBelowTheStylesheetsFolderOnly)
{
    auto doc = Parse(kTransformConfig);
    // Relative paths, absolute paths and file URLs are judged by where they end up. For example,
    // sub/../../secret.xml begins with a folder that is allowed but ends one level above sheets.
    const struct {
        std::string uri;
        const char* text;   // nullptr: refused
    } cases[] = {
        {"side.xml", "beside"},
        {"sub/deep.xml", "below"},
        {m_dir.File("sheets/side.xml"), "beside"},
        {"file://" + m_dir.File("sheets/sub/deep.xml"), "below"},
        {"../secret.xml", nullptr},
        {m_dir.File("secret.xml"), nullptr},
        {"sub/../../secret.xml", nullptr},
        {"link.xml", nullptr},   // a link inside that leads outside
        {"/etc/passwd", nullptr},
    };
    for (const auto& c : cases) {
        auto sheet = FromFile(Reading(c.uri));
        if (c.text)
            EXPECT_EQ(Apply(doc, sheet), c.text) << c.uri;
        else
            EXPECT_EQ(Apply(doc, sheet, nullptr, E_ACCESSDENIED), "") << c.uri;
    }
}

TEST_F(StylesheetReads, ImportAndIncludeBelowTheFolderOnly)
{
    auto doc = Parse(kTransformConfig);
    for (const char* element : {"import", "include"}) {
        const std::string call =
            "<xsl:output method='text'/><xsl:template match='/'><xsl:call-template name='part'/></xsl:template>";
        // Both part.xsl and outside.xsl define a template named part, so the output would show
        // which one was used.
        auto inside = FromFile(Sheet(std::string("<xsl:") + element + " href='part.xsl'/>" + call));
        EXPECT_EQ(Apply(doc, inside), "part") << element;
        auto outside = FromFile(Sheet(std::string("<xsl:") + element + " href='../outside.xsl'/>" + call));
        CComBSTR output;
        // Only failure is asked for, not a particular code, and the output must stay empty.
        EXPECT_TRUE(FAILED(doc->transformNode(outside, &output))) << element;
        EXPECT_TRUE(output.IsEmpty()) << element;
    }
}

TEST_F(StylesheetReads, StylesheetWithoutAFileReadsNothing)
{
    auto doc = Parse(kTransformConfig);
    // Loaded from text, whatever the path: no folder, no reads.
    auto sheet = Parse(Reading(m_dir.File("sheets/side.xml")));
    // The same file is readable in the test above from a sheet loaded out of that folder, so what
    // is missing here is the folder and not the file.
    EXPECT_EQ(Apply(doc, sheet, nullptr, E_ACCESSDENIED), "");
    auto import = Parse(Sheet("<xsl:import href='" + m_dir.File("sheets/part.xsl") +
                              "'/><xsl:template match='/'><xsl:call-template name='part'/></xsl:template>"));
    CComBSTR output;
    EXPECT_TRUE(FAILED(doc->transformNode(import, &output)));

    // A base URL given to a stylesheet made from text lends it that folder.
    ASSERT_EQ(sheet->setProperty(CComBSTR(u"BaseURL"), CComVariant(W(m_dir.File("sheets/x.xsl")).c_str())), S_OK);
    // No x.xsl is ever created. The URL serves only to name the folder, and the sheet that was
    // refused before can now read side.xml there.
    EXPECT_EQ(Apply(doc, sheet), "beside");
    CComVariant base;
    ASSERT_EQ(sheet->getProperty(CComBSTR(u"BaseURL"), &base), S_OK);
    EXPECT_EQ(BstrToUtf8(base.bstrVal), m_dir.File("sheets/x.xsl"));
}

TEST(Transform, NodeSetExtensionOfConfigurationStylesheets)
{
    auto doc = Parse(kTransformConfig);
    // In XSLT 1.0 a variable with element content is a tree fragment, and a path such as $v/a is
    // not allowed on it. The node-set function turns it into nodes, so its two a elements can be
    // counted.
    auto sheet = Parse(Sheet("<xsl:output method='text'/><xsl:variable name='v'><a>1</a><a>2</a></xsl:variable>"
                             "<xsl:template match='/'><xsl:value-of select='count(msxsl:node-set($v)/a)'/>"
                             "</xsl:template>",
                             " xmlns:msxsl='urn:schemas-microsoft-com:xslt'"));
    EXPECT_EQ(Apply(doc, sheet), "2");
}

TEST(Transform, FromDetachedAndTextNodes)
{
    auto doc = NewDocument();
    // Must be set before loading, since it decides whether the parser keeps the blank text that
    // the last part needs.
    ASSERT_EQ(doc->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
    ASSERT_TRUE(LoadXml(doc, "<r><a>  </a><b>x</b></r>"));
    auto sheet = Parse(Sheet("<xsl:strip-space elements='*'/><xsl:output method='text'/>"
                             "<xsl:template match='text()'>[<xsl:value-of select='.'/>]</xsl:template>"
                             "<xsl:template match='b'>B<xsl:value-of select='name(..)'/></xsl:template>"));
    ComPtr<IXMLDOMNode> b = SelectOne(doc, "/r/b");
    // The pointer b keeps the element alive after it has left the document.
    ASSERT_EQ(SelectOne(doc, "/r")->removeChild(b, nullptr), S_OK);
    // Once detached, b has no parent element, so name(..) is empty. If it were still seen under r,
    // the output would be "Br".
    EXPECT_EQ(Apply(b, sheet), "B");   // a detached element is the whole tree
    ComPtr<IXMLDOMNode> text;
    ASSERT_EQ(b->get_firstChild(&text), S_OK);
    // The start node can be a text node: the text() template matches it directly and puts its
    // value in brackets.
    EXPECT_EQ(Apply(text, sheet), "[x]");
    // A blank text node that xsl:strip-space removes from the copy gives no output.
    ComPtr<IXMLDOMNode> blank;
    ASSERT_EQ(SelectOne(doc, "/r/a")->get_firstChild(&blank), S_OK);
    ASSERT_TRUE(blank) << "blank text is kept in the document itself";
    // If the blank text were kept in the copy, the text() template would print it in brackets.
    // Having no node left to start from is a success with empty output, not an error.
    EXPECT_EQ(Apply(blank, sheet), "");
}
