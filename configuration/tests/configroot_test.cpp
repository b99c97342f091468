// The document object: loading and saving, the document element, selection namespaces,
// node types and the processing instructions at the head of the document.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "configuration/configroot.h"
#include "configuration/module/classes.h"
#include "configuration/tests/configfixture.h"
#include "platform/com/streams.h"
#include "platform/com/variant.h"
#include "platform/xml/xmldom.h"

using namespace configtest;

namespace {

// A directory of its own for each test that writes files, deleted with its contents at the end of
// the scope. The tests declare it first so that it is destroyed last, after the documents that
// used its files.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the X characters inside this buffer, so pattern must be a writable
        // string and holds the real directory name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "configroot-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        // The overload with an error code reports a failed removal there instead of throwing,
        // which a destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::filesystem::path Path(const char* name) const { return std::filesystem::path(m_path) / name; }

private:
    std::string m_path;
};

// Reads the property from the DOM document behind the root, so the tests see what the XPath engine
// really uses. The two markers keep a missing DOM interface apart from a failed or non-string
// property.
std::u16string SelectionNamespacesOf(IConfigRoot* root)
{
    ComPtr<IXMLDOMDocument2> dom;
    if (FAILED(root->QueryInterface(&dom)))
        return u"<no document>";
    CComVariant value;
    if (FAILED(dom->getProperty(CComBSTR(u"SelectionNamespaces"), &value)) || value.vt != VT_BSTR)
        return u"<failed>";
    return std::u16string(BstrView(value.bstrVal));
}

}   // namespace

TEST(ConfigRoot, NewDocumentHasNoRootAndTakesAnInstructionAsFirstChild)
{
    ComPtr<IConfigRoot> root = NewRoot();
    ASSERT_TRUE(root);
    ComPtr<IConfigElement> element;
    // Without a document element the call fails with E_FAIL; it does not succeed with a null
    // element.
    EXPECT_EQ(root->GetRootElement(&element), E_FAIL);
    CComBSTR body;
    EXPECT_EQ(root->GetProcessingInstruction(CComBSTR(u"app"), nullptr, &body), kConfigNotFound);
    // A null body asks for removal. With nothing to remove the answer is S_FALSE, which is still a
    // success code.
    EXPECT_EQ(root->SetProcessingInstruction(CComBSTR(u"gone"), nullptr, nullptr), S_FALSE);

    // On an empty document the set has to create the instruction. A null attribute name addresses
    // the whole body, here v='3', and naming v below gives the value without its quotes, 3.
    EXPECT_EQ(root->SetProcessingInstruction(CComBSTR(u"app"), nullptr, CComBSTR(u"v='3'")), S_OK);
    EXPECT_EQ(root->GetProcessingInstruction(CComBSTR(u"app"), nullptr, &body), S_OK);
    EXPECT_EQ(body.Str(), u"v='3'");
    CComBSTR value;
    EXPECT_EQ(root->GetProcessingInstruction(CComBSTR(u"app"), CComBSTR(u"v"), &value), S_OK);
    EXPECT_EQ(value.Str(), u"3");
}

TEST(ConfigRoot, SettingsOfANewDocument)
{
    ComPtr<IConfigRoot> root = NewRoot();
    ASSERT_TRUE(root);
    // The trailing space belongs to the value: the next declaration is appended directly behind
    // it, and AppendSelectionNamespace below looks for that separating space.
    EXPECT_EQ(SelectionNamespacesOf(root),
              u"xmlns:xsl='http://www.w3.org/1999/XSL/Transform' xmlns:xpt='urn:quorvel:veyra:xpt' "
              u"xmlns:msxsl='urn:schemas-microsoft-com:xslt' ");
    ComPtr<IXMLDOMDocument2> dom;
    ASSERT_EQ(root->QueryInterface(&dom), S_OK);
    // Starts as the opposite of the expected value, so a get_async that wrote nothing would be
    // noticed.
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(dom->get_async(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(dom->get_validateOnParse(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
}

TEST_F(ConfigFixture, DomDocumentReachedThroughTheRootSeesTheSelectionNamespaces)
{
    ComPtr<IXMLDOMDocument2> dom;
    ASSERT_EQ(m_root->QueryInterface(&dom), S_OK);
    ComPtr<IXMLDOMNodeList> list;
    // XPath resolves xpt through the SelectionNamespaces property, not through the xmlns:xpt in
    // the document. The one match shows that the setting made on the root also holds for calls
    // made on the DOM.
    ASSERT_EQ(dom->selectNodes(CComBSTR(u"/config/xpt:opt"), &list), S_OK);
    LONG length = 0;
    EXPECT_EQ(list->get_length(&length), S_OK);
    EXPECT_EQ(length, 1);
    // The root answers IXMLDOMDocument with the DOM's pointer, but is no node itself.
    ComPtr<IXMLDOMNode> node;
    EXPECT_EQ(m_root->QueryInterface(&node), E_NOINTERFACE);
}

TEST(ConfigRoot, LoadResults)
{
    TempDir dir;
    const auto good = dir.Path("good.xml");
    const auto bad = dir.Path("bad.xml");
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // completely written before a Load opens them. The second lacks the end tag of a and is not
    // well-formed.
    std::ofstream(good) << "<config><a>1</a></config>";
    std::ofstream(bad) << "<config><a>1</config>";

    // Load answers S_FALSE for a missing, malformed or refused source, so a caller that tests only
    // with FAILED would take these for loaded documents.
    const struct {
        std::string name;
        HRESULT expected;
    } cases[] = {
        {good.string(), S_OK},
        {dir.Path("missing.xml").string(), S_FALSE},
        {bad.string(), S_FALSE},
        // Only local files are read; a network URL is refused, never fetched.
        {"http://127.0.0.1:0/config.xml", S_FALSE},
    };
    for (const auto& c : cases) {
        // A new root for each case, so that no result depends on a document loaded before.
        ComPtr<IConfigRoot> root = NewRoot();
        ASSERT_TRUE(root);
        EXPECT_EQ(root->Load(CComBSTR(std::string_view(c.name)), nullptr), c.expected) << c.name;
    }
}

TEST(ConfigRoot, LoadXmlOfGarbageFails)
{
    ComPtr<IConfigRoot> root = NewRoot();
    ASSERT_TRUE(root);
    // Empty text, text without markup, crossed tags and a second document element. Unlike Load,
    // which gives S_FALSE for a bad file, LoadXml reports each of them as E_FAIL.
    for (const char16_t* text : {u"", u"not xml", u"<a><b></a>", u"<a/><b/>"})
        EXPECT_EQ(root->LoadXml(CComBSTR(text)), E_FAIL) << U8(text);
    EXPECT_EQ(root->LoadXml(nullptr), E_FAIL);
}

TEST(ConfigRoot, SaveToPathAndStreamRoundTrips)
{
    TempDir dir;
    ComPtr<IConfigRoot> root = LoadRoot(kFixture);
    ASSERT_TRUE(root);
    const std::string path = dir.Path("saved.xml").string();
    // Exactly one of the two arguments is given in each call here: a path with a null stream, or
    // below a null path with a stream.
    EXPECT_EQ(root->Save(CComBSTR(std::string_view(path)), nullptr), S_OK);
    // The save goes through a temporary file that is renamed: only the target remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 1);

    ComPtr<IConfigRoot> fromFile = NewRoot();
    ASSERT_EQ(fromFile->Load(CComBSTR(std::string_view(path)), nullptr), S_OK);
    EXPECT_EQ(XmlOf(fromFile), XmlOf(root));

    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    EXPECT_EQ(root->Save(nullptr, stream), S_OK);
    // Saving has moved the stream position behind the written text. Without the seek back to the
    // start, Load would begin reading there and find no document.
    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IConfigRoot> fromStream = NewRoot();
    EXPECT_EQ(fromStream->Load(nullptr, stream), S_OK);
    EXPECT_EQ(XmlOf(fromStream), XmlOf(root));
    // The stream stays the caller's: the test holds the only reference.
    stream->AddRef();
    // AddRef makes the count two and Release returns what is left. A result of 1 shows that
    // neither Save nor Load kept a reference.
    EXPECT_EQ(stream->Release(), 1u);
}

TEST_F(ConfigFixture, GetTypeTellsTheDomNodeType)
{
    // 99 is a value no case expects; it shows that a failing call still sets the type to 0 and
    // does not leave the old content.
    DWORD type = 99;
    EXPECT_EQ(m_root->GetType(m_root, &type), E_NOINTERFACE);
    EXPECT_EQ(type, 0u);
    type = 99;
    EXPECT_EQ(m_root->GetType(nullptr, &type), E_NOINTERFACE);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(m_root->GetType(m_config, nullptr), E_POINTER);

    // Held in a variable of its own because the table below stores raw pointers; the element has
    // to outlive the loop.
    ComPtr<IConfigElement> mixed = SelectElement(m_config, u"mixed");
    ASSERT_TRUE(mixed);
    // The expected numbers are the DOM node types: 1 element, 2 attribute, 3 text, 8 comment.
    // GetType is asked about the wrapper objects and, for the comment, about the DOM node itself.
    const struct {
        IConfigElement* from;
        const char16_t* xpath;
        DWORD type;
    } cases[] = {
        {m_config, u".", 1},
        {m_config, u"list/item/@name", 2},
        {mixed, u"text()", 3},
        {mixed, u"comment()", 8},
    };
    for (const auto& c : cases) {
        auto nodes = SelectAll(c.from, c.xpath);
        // front() on an empty vector is undefined, so an expression without matches has to end the
        // test here.
        ASSERT_FALSE(nodes.empty()) << U8(c.xpath);
        EXPECT_EQ(m_root->GetType(nodes.front(), &type), S_OK) << U8(c.xpath);
        EXPECT_EQ(type, c.type) << U8(c.xpath);
    }
}

TEST(ConfigRoot, AppendSelectionNamespace)
{
    ComPtr<IConfigRoot> root = LoadRoot(u"<r xmlns:p='urn:p'><p:a/></r>");
    ComPtr<IConfigElement> r = RootElement(root);
    ASSERT_TRUE(r);
    ComPtr<IEnumUnknown> found;
    // The document declares p itself, yet the selection does not know the prefix: only
    // declarations in the selection namespaces count for XPath. The same expression finds its
    // element once the prefix is appended.
    EXPECT_EQ(r->Select(CComBSTR(u"p:a"), &found), kConfigNotFound);

    EXPECT_EQ(root->AppendSelectionNamespace(CComBSTR(u"xmlns:p"), CComBSTR(u"urn:p")), S_OK);
    EXPECT_EQ(SelectAll(r, u"p:a").size(), 1u);
    // Taken after the successful append, so the comparisons below also prove that a rejected
    // declaration does not drop p.
    const std::u16string before = SelectionNamespacesOf(root);
    EXPECT_TRUE(before.ends_with(u" xmlns:p='urn:p' ")) << U8(before);

    // A declaration the DOM rejects leaves the old value in force.
    const struct {
        const char16_t* name;
        const char16_t* uri;
    } rejected[] = {
        {u"xmlns:1q", u"urn:q"},   // not a prefix
        {u"xmlns:q", u""},         // empty URI
        {u"xmlns:q", u"urn:'q"},   // breaks the quoting
        {u"xmlns:p", u"urn:other"},   // p is declared already
        {u"garbage", u"urn:q"},
    };
    for (const auto& c : rejected) {
        EXPECT_TRUE(FAILED(root->AppendSelectionNamespace(CComBSTR(c.name), CComBSTR(c.uri))))
            << U8(c.name) << " " << U8(c.uri);
        EXPECT_EQ(SelectionNamespacesOf(root), before) << U8(c.name);
    }
    // Null arguments give E_POINTER, and they too leave the property untouched.
    EXPECT_EQ(root->AppendSelectionNamespace(nullptr, CComBSTR(u"urn:q")), E_POINTER);
    EXPECT_EQ(root->AppendSelectionNamespace(CComBSTR(u"xmlns:q"), nullptr), E_POINTER);
    EXPECT_EQ(SelectionNamespacesOf(root), before);
    // p still leads to urn:p, so the attempt to bind it to urn:other had no effect on selection
    // either.
    EXPECT_EQ(SelectAll(r, u"p:a").size(), 1u);
}

// The XML declaration is read like any other instruction, with version and encoding as its
// pseudo-attributes. An instruction that exists but lacks the attribute gives the same result as a
// missing instruction.
TEST_F(ConfigFixture, ProcessingInstructionsAtTheHead)
{
    const struct {
        const char16_t* name;
        const char16_t* attribute;
        HRESULT expected;
        const char16_t* body;
    } cases[] = {
        {u"xml", u"version", S_OK, u"1.0"},
        {u"xml", u"encoding", S_OK, u"UTF-8"},
        {u"xml-stylesheet", nullptr, S_OK, u"type='text/xsl' href='view.xsl'"},
        {u"xml-stylesheet", u"href", S_OK, u"view.xsl"},
        {u"xml-stylesheet", u"media", kConfigNotFound, nullptr},
        {u"XML-Stylesheet", nullptr, kConfigNotFound, nullptr},   // targets compare case-sensitively
        {u"other", nullptr, kConfigNotFound, nullptr},
    };
    for (const auto& c : cases) {
        CComBSTR body;
        // An empty CComBSTR passes a null string, which asks for the whole body instead of one
        // pseudo-attribute.
        const HRESULT hr = m_root->GetProcessingInstruction(CComBSTR(c.name), c.attribute ? CComBSTR(c.attribute) : CComBSTR(), &body);
        EXPECT_EQ(hr, c.expected) << U8(c.name);
        // Where nothing is found the out text has to be null, not an empty string.
        if (c.body)
            EXPECT_EQ(body.Str(), c.body) << U8(c.name);
        else
            EXPECT_EQ(body.m_str, nullptr) << U8(c.name);
    }
}

TEST(ConfigRoot, ProcessingInstructionSearchEndsAtTheFirstOtherNode)
{
    // The comment between the two instructions is what ends the search: first lies before it and
    // is found, late lies behind it and is not.
    ComPtr<IConfigRoot> root = LoadRoot(u"<?first a='1'?><!-- c --><?late b='2'?><r/>");
    ASSERT_TRUE(root);
    CComBSTR body;
    EXPECT_EQ(root->GetProcessingInstruction(CComBSTR(u"first"), CComBSTR(u"a"), &body), S_OK);
    EXPECT_EQ(body.Str(), u"1");
    // The callee overwrites an out text without freeing it, so a string still held here would leak
    // on the next call.
    body.Empty();
    EXPECT_EQ(root->GetProcessingInstruction(CComBSTR(u"late"), nullptr, &body), kConfigNotFound);
    // Not found by the search, so a new one is appended behind the document element.
    EXPECT_EQ(root->SetProcessingInstruction(CComBSTR(u"late"), nullptr, CComBSTR(u"c='3'")), S_OK);
    const std::u16string xml = XmlOf(root);
    // The old late instruction with b='2' is still in the document, so the new one is recognised
    // by its body c='3'. Its position behind <r/> shows that it was appended and not put in at the
    // head.
    EXPECT_NE(xml.rfind(u"<?late c='3'?>"), std::u16string::npos) << U8(xml);
    EXPECT_GT(xml.rfind(u"<?late c='3'?>"), xml.find(u"<r/>")) << U8(xml);
}

TEST(ConfigRoot, PseudoAttributeOfDataThatIsNoAttributeListFails)
{
    // The body "just words" is legal for an instruction but cannot be read as name='value' pairs,
    // so asking for the pseudo-attribute just fails and leaves the out text null.
    ComPtr<IConfigRoot> root = LoadRoot(u"<?note just words?><r/>");
    ASSERT_TRUE(root);
    CComBSTR body;
    EXPECT_TRUE(FAILED(root->GetProcessingInstruction(CComBSTR(u"note"), CComBSTR(u"just"), &body)));
    EXPECT_EQ(body.m_str, nullptr);
}

TEST_F(ConfigFixture, SetProcessingInstructionChangesAndRemoves)
{
    const CComBSTR name(u"xml-stylesheet");
    // A single pseudo-attribute can be read but not written. To change href, the caller passes a
    // complete new body with a null attribute name, as the next call does.
    EXPECT_EQ(m_root->SetProcessingInstruction(name, CComBSTR(u"href"), CComBSTR(u"x")), E_NOTIMPL);
    EXPECT_EQ(m_root->SetProcessingInstruction(name, nullptr, CComBSTR(u"href='other.xsl'")), S_OK);
    CComBSTR body;
    EXPECT_EQ(m_root->GetProcessingInstruction(name, CComBSTR(u"href"), &body), S_OK);
    EXPECT_EQ(body.Str(), u"other.xsl");

    EXPECT_EQ(m_root->SetProcessingInstruction(name, nullptr, nullptr), S_OK);
    body.Empty();
    EXPECT_EQ(m_root->GetProcessingInstruction(name, nullptr, &body), kConfigNotFound);
    EXPECT_EQ(XmlOf(m_root).find(u"xml-stylesheet"), std::u16string::npos);
    // The instruction is already gone, so repeating the removal is no error but S_FALSE, as on a
    // new document.
    EXPECT_EQ(m_root->SetProcessingInstruction(name, nullptr, nullptr), S_FALSE);
}

TEST_F(ConfigFixture, OutTextsArePureOut)
{
    // A text the caller owns is overwritten, never freed by the callee: the caller frees it
    // afterwards (a double free would stop the sanitizer build).
    BSTR mine = SysAllocString(u"caller's");
    // Both variables start with the same pointer and the call replaces only out. mine still names
    // the first string, so each of the two is freed exactly once.
    BSTR out = mine;
    EXPECT_EQ(m_root->GetProcessingInstruction(CComBSTR(u"xml-stylesheet"), CComBSTR(u"href"), &out), S_OK);
    EXPECT_EQ(BstrView(out), u"view.xsl");
    SysFreeString(out);
    SysFreeString(mine);
}

TEST_F(ConfigFixture, ElementsConfigRootSharesTheDocument)
{
    ComPtr<IConfigElement> item = SelectElement(m_config, u"list/item");
    ASSERT_TRUE(item);
    ComPtr<IConfigRoot> second;
    ASSERT_EQ(item->GetConfigRoot(&second), S_OK);
    // The casts give the raw interface pointers: GetConfigRoot makes a new wrapper and does not
    // hand back the one the test loaded with.
    EXPECT_NE(static_cast<IConfigRoot*>(second), static_cast<IConfigRoot*>(m_root));
    // The change is made through an element of the first root, and the second must show it.
    // Comparing the DOM pointers below proves that there is one document and no copy.
    EXPECT_EQ(item->SetText(CComBSTR(u"changed")), S_OK);
    EXPECT_EQ(XmlOf(second), XmlOf(m_root));
    ComPtr<IXMLDOMDocument> a;
    ComPtr<IXMLDOMDocument> b;
    ASSERT_EQ(m_root->QueryInterface(&a), S_OK);
    ASSERT_EQ(second->QueryInterface(&b), S_OK);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(item->GetConfigRoot(nullptr), E_POINTER);
}

// An outer object that aggregates a ConfigRoot and exposes its interfaces through it.
class Outer final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // COM requires one IUnknown for the whole aggregate, so the outer answers this interface
        // itself. Handing the request to m_inner would expose the inner object's own identity.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // m_inner holds the inner object's own IUnknown, which looks up the interface. What it
        // returns counts its references on the outer.
        return m_inner ? m_inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    ~Outer() { m_inner.Release(); }
    ComPtr<IUnknown> m_inner;

private:
    // The creator owns the first reference and gives it back with Release; the object then deletes
    // itself.
    ULONG m_refs = 1;
};

TEST(ConfigRoot, CreationByTheModulesFunctions)
{
    ComPtr<IConfigRoot> plain;
    EXPECT_EQ(CreateConfigRoot(nullptr, IID_IConfigRoot, reinterpret_cast<void**>(&plain)), S_OK);
    EXPECT_TRUE(plain);

    auto* outer = new Outer;
    void* inner = nullptr;
    // An aggregated object may be created only through IUnknown, because the outer needs the
    // inner's own IUnknown to control its lifetime. Any other interface is refused.
    EXPECT_EQ(CreateConfigRoot(outer, IID_IConfigRoot, &inner), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CreateConfigRoot(outer, IID_IUnknown, &inner), S_OK);
    // Attach takes over the reference the creation returned, without adding another one.
    outer->m_inner.Attach(static_cast<IUnknown*>(inner));
    ComPtr<IConfigRoot> aggregated;
    ASSERT_EQ(outer->QueryInterface(IID_IConfigRoot, reinterpret_cast<void**>(&aggregated)), S_OK);
    EXPECT_EQ(aggregated->LoadXml(CComBSTR(u"<a/>")), S_OK);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(aggregated->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Asking the inner's interface for IUnknown leads back to the outer, as the COM identity rule
    // demands.
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(outer));
    // Both pointers hold references on the outer, whose count is 3 here with the creator's own.
    // Released in this order it goes 2, 1, 0, and the last call deletes the outer together with
    // the inner.
    aggregated.Release();
    identity.Release();
    outer->Release();

    ComPtr<IConfigElement> element;
    ASSERT_EQ(CreateConfigElement(nullptr, IID_IConfigElement, reinterpret_cast<void**>(&element)), S_OK);
    ComPtr<IConfigAttribute> attribute;
    ASSERT_EQ(CreateConfigAttribute(nullptr, IID_IConfigAttribute, reinterpret_cast<void**>(&attribute)), S_OK);
    // Made by the class factory, they have no node.
    CComBSTR name;
    // Creation itself succeeds without a node; the missing node shows only when a method needs it,
    // as E_UNEXPECTED.
    EXPECT_EQ(element->GetName(&name), E_UNEXPECTED);
    EXPECT_EQ(attribute->GetName(&name), E_UNEXPECTED);
    ComPtr<IXMLDOMNode> node;
    EXPECT_EQ(element->QueryInterface(&node), E_NOINTERFACE);
}
