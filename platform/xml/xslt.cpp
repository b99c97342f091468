/*
 * Runs XSLT transforms with libxslt on private copies of the source tree and the stylesheet, and
 * delivers the result as a string, to a stream or into another document. Both entry points go
 * through Transform, which makes the copies under the lock and passes them to RunTransform. When
 * the start is not the document, or a mode is given, a template is added to the stylesheet copy
 * that leads libxslt to the start node. The Copies object carries that node to the extension
 * function that returns it.
 */
#include "platform/xml/xslt.h"

#include <memory>
#include <string>
#include <vector>

#include <libxml/encoding.h>
#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include "platform/base/textconv.h"
#include "platform/com/comptr.h"
#include "platform/com/objidl.h"
#include "platform/xml/docobject.h"
#include "platform/xml/treeedit.h"
#include "platform/xml/xmlparse.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace {

// The entry template lives in a mode of this namespace, so it never meets the
// stylesheet's own templates; it applies templates to the start node in the caller's mode.
constexpr const char* kEntryNamespace = "urn:x-ptz-xmldom:transform-entry";
// AddEntryTemplate writes this name into the template, and RunTransform sets the same name and
// namespace on the context. The two must agree, or the entry template is not chosen.
constexpr const char* kEntryMode = "entry";
constexpr const char* kStartFunction = "start-node";
// Template recursion libxslt allows before it stops (its own default is deeper than
// the stack allows with sanitizers).
constexpr int kMaxTemplateDepth = 1000;

int g_startMarker;   // its address marks a text start node in the source copy

// The trees of one transform. source and style are owned here; start only points into source.
// RunTransform sets style to null once the compiled stylesheet has taken the tree over, so that it
// is not freed twice. Copying is deleted for the same reason.
struct Copies {
    xmlDocPtr source = nullptr;
    xmlNodePtr start = nullptr;
    bool startMarked = false;
    xmlDocPtr style = nullptr;

    Copies() = default;
    Copies(const Copies&) = delete;
    Copies& operator=(const Copies&) = delete;
    ~Copies()
    {
        if (source)
            xmlFreeDoc(source);
        if (style)
            xmlFreeDoc(style);
    }
};

// One move down the tree. attribute tells which list index counts in, the element's attributes or
// the children, both from 0.
struct Step {
    bool attribute;
    std::size_t index;
};

// Describes node by its position, so that the same place can be found in a copy. The walk goes
// upwards and the steps are reversed at the end. For c in a document with a declaration followed
// by <a><b/><c/></a>, the path is child 1, child 1. node equal to top gives an empty path. top
// must be node itself or one of its ancestors, or the walk runs past the root.
std::vector<Step> PathFrom(xmlNodePtr top, xmlNodePtr node)
{
    std::vector<Step> path;
    for (xmlNodePtr n = node; n != top; n = n->parent) {
        std::size_t index = 0;
        if (n->type == XML_ATTRIBUTE_NODE) {
            for (xmlAttrPtr a = n->parent->properties; a && reinterpret_cast<xmlNodePtr>(a) != n; a = a->next)
                ++index;
            path.push_back({true, index});
        } else {
            for (xmlNodePtr c = n->parent->children; c && c != n; c = c->next)
                ++index;
            path.push_back({false, index});
        }
    }
    return {path.rbegin(), path.rend()};
}

// Replays the steps of PathFrom in another tree of the same shape. Returns null when a step finds
// no such sibling, and top itself for an empty path.
xmlNodePtr Follow(xmlNodePtr top, const std::vector<Step>& path)
{
    xmlNodePtr n = top;
    for (const Step& step : path) {
        if (!n)
            return nullptr;
        if (step.attribute) {
            xmlAttrPtr a = n->type == XML_ELEMENT_NODE ? n->properties : nullptr;
            for (std::size_t i = 0; a && i < step.index; ++i)
                a = a->next;
            n = reinterpret_cast<xmlNodePtr>(a);
        } else {
            xmlNodePtr c = n->children;
            for (std::size_t i = 0; c && i < step.index; ++i)
                c = c->next;
            n = c;
        }
    }
    return n;
}

// The declaration is an ordinary processing instruction in these trees, and XSLT would see it as
// one although the XPath data model has no such node. It stays when it is the start node itself,
// since freeing it would leave the caller's pointer dangling.
void DropDeclaration(xmlDocPtr doc, xmlNodePtr keep)
{
    xmlNodePtr first = doc->children;
    if (IsDeclaration(first) && first != keep) {
        xmlUnlinkNode(first);
        xmlFreeNode(first);
    }
}

// The URL is the base for relative references and, for a stylesheet, gives the folder it may read
// from. xmlCopyDoc already copies it, so only a document made here by xmlNewDoc needs it set.
void TakeUrl(xmlDocPtr copy, const xmlDoc* original)
{
    if (original->URL && !copy->URL)
        copy->URL = xmlStrdup(original->URL);
}

// A document holding a copy of the tree around node (the whole document, or the detached
// subtree as document element), and the copy of node in it.
HRESULT CopyTree(xmlNodePtr node, xmlDocPtr& copy, xmlNodePtr& mapped)
{
    copy = nullptr;
    mapped = nullptr;
    xmlNodePtr top = TopOf(node);
    xmlNodePtr copyTop = nullptr;
    if (top->type == XML_DOCUMENT_NODE) {
        copy = xmlCopyDoc(reinterpret_cast<xmlDocPtr>(top), 1);
        if (!copy)
            return E_OUTOFMEMORY;
        copyTop = reinterpret_cast<xmlNodePtr>(copy);
    } else if (top->type == XML_ELEMENT_NODE || top->type == XML_TEXT_NODE || top->type == XML_CDATA_SECTION_NODE ||
               top->type == XML_COMMENT_NODE || top->type == XML_PI_NODE) {
        copy = xmlNewDoc(BAD_CAST "1.0");
        if (!copy)
            return E_OUTOFMEMORY;
        copyTop = xmlDocCopyNode(top, copy, 1);
        if (!copyTop) {
            xmlFreeDoc(copy);
            copy = nullptr;
            return E_OUTOFMEMORY;
        }
        // The new document is empty, so xmlAddChild has no neighbouring text node to merge a text
        // copy into, and copyTop stays valid.
        xmlAddChild(reinterpret_cast<xmlNodePtr>(copy), copyTop);
    } else {
        return E_INVALIDARG;
    }
    ClearPrivate(reinterpret_cast<xmlNodePtr>(copy));
    TakeUrl(copy, node->doc);
    // The path must be followed before the declaration is dropped: removing the first child would
    // shift each later index at document level by one.
    mapped = Follow(copyTop, PathFrom(top, node));
    DropDeclaration(copy, mapped);
    return mapped ? S_OK : E_FAIL;
}

HRESULT CopyStylesheet(xmlNodePtr node, xmlDocPtr& copy)
{
    copy = nullptr;
    if (node->type == XML_DOCUMENT_NODE) {
        copy = xmlCopyDoc(reinterpret_cast<xmlDocPtr>(node), 1);
    } else if (node->type == XML_ELEMENT_NODE) {
        copy = xmlNewDoc(BAD_CAST "1.0");
        if (copy) {
            xmlNodePtr root = xmlDocCopyNode(node, copy, 1);
            if (!root) {
                xmlFreeDoc(copy);
                return E_OUTOFMEMORY;
            }
            xmlAddChild(reinterpret_cast<xmlNodePtr>(copy), root);
        }
    } else {
        // Only a document or an element can be a stylesheet; other node types are refused before
        // anything is allocated.
        return E_INVALIDARG;
    }
    if (!copy)
        return E_OUTOFMEMORY;
    ClearPrivate(reinterpret_cast<xmlNodePtr>(copy));
    TakeUrl(copy, node->doc);
    DropDeclaration(copy, nullptr);
    return S_OK;
}

HRESULT TakeCopies(NodeBase& source, IXMLDOMNode* stylesheet, Copies& copies)
{
    if (!stylesheet)
        return E_INVALIDARG;
    // Both trees are copied in one locked section, so they show the same moment even when the
    // stylesheet and the source belong to one document. libxslt changes the trees it works on, for
    // instance by stripping white space, and must not do so in the caller's.
    return Locked([&] {
        ErrorScope quiet;
        xmlNodePtr styleNode = XmlNodeOf(stylesheet);
        if (!styleNode)
            return E_NOINTERFACE;
        HRESULT hr = CopyStylesheet(styleNode, copies.style);
        if (SUCCEEDED(hr))
            hr = CopyTree(source.XmlNode(), copies.source, copies.start);
        // Only text nodes can be stripped, so for other node types the start pointer itself stays
        // good.
        if (SUCCEEDED(hr) && (copies.start->type == XML_TEXT_NODE || copies.start->type == XML_CDATA_SECTION_NODE)) {
            // White-space stripping may free text nodes of the copy; the mark is found
            // again afterwards instead of trusting the pointer.
            copies.start->_private = &g_startMarker;
            copies.startMarked = true;
        }
        return hr;
    });
}

// Depth-first search for the node that TakeCopies marked. Null means that stripping has removed
// it.
xmlNodePtr FindMarked(xmlNodePtr node)
{
    if (node->_private == &g_startMarker)
        return node;
    // Only elements and documents are entered. The children pointer of an entity reference leads
    // to the entity's declaration, outside the normal tree.
    for (xmlNodePtr c = node->children; c && (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE);
         c = c->next)
        if (xmlNodePtr found = FindMarked(c))
            return found;
    return nullptr;
}

// The XPath function behind the entry template's select. It finds the Copies object through the
// context's _private, which RunTransform sets before the transform starts.
void StartNodeFunction(xmlXPathParserContextPtr ctxt, int nargs)
{
    if (nargs != 0) {
        xmlXPathSetArityError(ctxt);
        return;
    }
    xsltTransformContextPtr tctxt = xsltXPathGetTransformContext(ctxt);
    auto* copies = tctxt ? static_cast<Copies*>(tctxt->_private) : nullptr;
    xmlNodePtr start = nullptr;
    if (copies)
        start = copies->startMarked ? FindMarked(reinterpret_cast<xmlNodePtr>(copies->source)) : copies->start;
    // A null start gives an empty node-set, so for a stripped text node the apply-templates has
    // nothing to process and the output comes out empty.
    valuePush(ctxt, xmlXPathNewNodeSet(start));
}

// Appends a new element as the last child; parent's document owns it. An allocation failure is
// thrown and becomes E_OUTOFMEMORY in Guarded.
xmlNodePtr NewChild(xmlNodePtr parent, xmlNsPtr ns, const char* name)
{
    xmlNodePtr child = xmlNewDocNode(parent->doc, ns, BAD_CAST name, nullptr);
    if (!child)
        throw std::bad_alloc();
    xmlAddChild(parent, child);
    return child;
}

// For freshly made nodes only: xmlNewProp does not look for an existing attribute of the same
// name.
void SetProp(xmlNodePtr node, const char* name, const std::string& value)
{
    if (!xmlNewProp(node, BAD_CAST name, XmlChars(value)))
        throw std::bad_alloc();
}

// The stylesheet's root as xsl:stylesheet: a literal result element used as the
// stylesheet becomes the template for "/" of an equivalent stylesheet.
xmlNodePtr FullStylesheetRoot(xmlDocPtr style)
{
    // The result is null for a document without a root element, and for a root that is neither a
    // stylesheet element nor carries xsl:version.
    xmlNodePtr root = xmlDocGetRootElement(style);
    if (!root)
        return nullptr;
    bool isXslt = root->ns && xmlStrEqual(root->ns->href, XSLT_NAMESPACE);
    if (isXslt && (xmlStrEqual(root->name, BAD_CAST "stylesheet") || xmlStrEqual(root->name, BAD_CAST "transform")))
        return root;
    xmlChar* version = xmlGetNsProp(root, BAD_CAST "version", XSLT_NAMESPACE);
    if (!version)
        return nullptr;
    std::string versionText(View(version));
    xmlFree(version);
    // Made without a namespace, because the declaration needs an element to sit on; ns is set once
    // xmlNewNs has created it.
    xmlNodePtr sheet = xmlNewDocNode(style, nullptr, BAD_CAST "stylesheet", nullptr);
    if (!sheet)
        throw std::bad_alloc();
    xmlNsPtr xsl = xmlNewNs(sheet, XSLT_NAMESPACE, BAD_CAST "xsl");
    if (!xsl) {
        xmlFreeNode(sheet);
        throw std::bad_alloc();
    }
    sheet->ns = xsl;
    SetProp(sheet, "version", versionText);
    // The old root moves out before the new one goes in, then becomes the template's content.
    // <html xsl:version="1.0"> ends up as xsl:stylesheet, xsl:template match="/", html, with its
    // own namespace declarations still on it.
    xmlUnlinkNode(root);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(style), sheet);
    xmlNodePtr tmpl = NewChild(sheet, xsl, "template");
    SetProp(tmpl, "match", "/");
    xmlAddChild(tmpl, root);
    return sheet;
}

// Adds <xsl:template match="/" mode="entry:entry"><xsl:apply-templates
// select="entry:start-node()" mode="..."/></xsl:template>.
HRESULT AddEntryTemplate(xmlDocPtr style, const std::string& mode)
{
    xmlNodePtr root = FullStylesheetRoot(style);
    if (!root)
        return E_FAIL;
    // Appended as the last child, which keeps xsl:import elements in front of all others as XSLT
    // requires.
    xmlNodePtr tmpl = NewChild(root, root->ns, "template");
    // Declared on the template, so the prefix is in scope for its mode and for the select of the
    // child below.
    xmlNsPtr entry = xmlNewNs(tmpl, BAD_CAST kEntryNamespace, BAD_CAST "ptzentry");
    if (!entry)
        throw std::bad_alloc();
    SetProp(tmpl, "match", "/");
    SetProp(tmpl, "mode", std::string("ptzentry:") + kEntryMode);
    xmlNodePtr apply = NewChild(tmpl, root->ns, "apply-templates");
    SetProp(apply, "select", std::string("ptzentry:") + kStartFunction + "()");
    // Without this attribute the start node is processed in the default mode. A prefixed mode is
    // resolved through the declarations on the stylesheet root.
    if (!mode.empty())
        SetProp(apply, "mode", mode);
    return S_OK;
}

struct Output {
    std::string bytes;
    std::string encoding;   // empty: UTF-8
};

// Compiles the stylesheet copy, runs it on the source copy and leaves the serialized bytes, with
// their encoding name, in output. The holders are declared in order of dependence, so the result
// is freed first, then the context, then the stylesheet. copies must outlive them all, because the
// context refers to its source tree.
HRESULT RunTransform(Copies& copies, const std::string& mode, Output& output)
{
    ErrorScope scope;
    // A transform from the document in the default mode is what libxslt does anyway, so the
    // stylesheet is then left as it is. Otherwise the template has to be in the tree before it is
    // compiled.
    bool entry = !mode.empty() || copies.start != reinterpret_cast<xmlNodePtr>(copies.source);
    if (entry) {
        HRESULT hr = AddEntryTemplate(copies.style, mode);
        if (FAILED(hr))
            return hr;
    }
    xsltStylesheetPtr style = xsltParseStylesheetDoc(copies.style);
    if (!style)
        return scope.Refused() ? E_ACCESSDENIED : E_FAIL;
    copies.style = nullptr;   // the stylesheet owns it now
    std::unique_ptr<xsltStylesheet, decltype(&xsltFreeStylesheet)> styleHolder(style, xsltFreeStylesheet);
    if (style->errors != 0)
        return E_FAIL;

    xsltTransformContextPtr tctxt = xsltNewTransformContext(style, copies.source);
    if (!tctxt)
        return E_OUTOFMEMORY;
    std::unique_ptr<xsltTransformContext, decltype(&xsltFreeTransformContext)> ctxtHolder(tctxt,
                                                                                         xsltFreeTransformContext);
    xsltSetCtxtSecurityPrefs(xsltGetDefaultSecurityPrefs(), tctxt);
    // For documents loaded during the transform: names go into the shared dictionary, and CDATA
    // sections are read as plain text.
    xsltSetCtxtParseOptions(tctxt, (kParseOptions & ~XML_PARSE_NODICT) | XML_PARSE_NOCDATA);
    tctxt->maxTemplateDepth = kMaxTemplateDepth;
    if (entry) {
        if (xsltRegisterExtFunction(tctxt, BAD_CAST kStartFunction, BAD_CAST kEntryNamespace, StartNodeFunction) != 0)
            return E_OUTOFMEMORY;
        tctxt->_private = &copies;
        // Template modes are compared as strings of the stylesheet's dictionary.
        tctxt->mode = xmlDictLookup(style->dict, BAD_CAST kEntryMode, -1);
        tctxt->modeURI = xmlDictLookup(style->dict, BAD_CAST kEntryNamespace, -1);
    }
    xmlDocPtr result = xsltApplyStylesheetUser(style, copies.source, nullptr, nullptr, nullptr, tctxt);
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> resultHolder(result, xmlFreeDoc);
    // A refused read fails the whole call, even when libxslt went on and produced a result.
    if (!result || tctxt->state != XSLT_STATE_OK || scope.Refused())
        return scope.Refused() ? E_ACCESSDENIED : E_FAIL;

    xmlChar* text = nullptr;
    int length = 0;
    if (xsltSaveResultToString(&text, &length, result, style) != 0)
        return E_FAIL;
    try {
        // A result without content may come back as null text and length 0, which becomes an empty
        // string, not an error.
        output.bytes.assign(text ? Chars(text) : "", std::size_t(length > 0 ? length : 0));
    } catch (...) {
        xmlFree(text);
        throw;
    }
    xmlFree(text);
    const xmlChar* encoding = nullptr;
    // Takes the encoding from the stylesheet or, if it names none, from the first one in its
    // import chain that does. A main stylesheet without xsl:output that imports one with
    // ISO-8859-1 yields ISO-8859-1.
    XSLT_GET_IMPORT_PTR(encoding, style, encoding)
    output.encoding = encoding ? Chars(encoding) : "";
    return S_OK;
}

// The output as UTF-8.
HRESULT DecodeOutput(const Output& output, std::string& utf8)
{
    if (output.encoding.empty() || EqualsNoCase(output.encoding, "UTF-8") || EqualsNoCase(output.encoding, "UTF8")) {
        utf8 = output.bytes;
        return S_OK;
    }
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(output.encoding.c_str());
    if (!handler)
        return E_FAIL;
    xmlBufferPtr in = xmlBufferCreate();
    xmlBufferPtr out = xmlBufferCreate();
    HRESULT hr = E_OUTOFMEMORY;
    if (in && out && xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(output.bytes.data()), int(output.bytes.size())) == 0) {
        // Empty output skips the converter; out is still empty, so utf8 becomes empty too.
        hr = output.bytes.empty() || xmlCharEncInFunc(handler, out, in) >= 0 ? S_OK : E_FAIL;
        if (SUCCEEDED(hr))
            utf8.assign(Chars(xmlBufferContent(out)), std::size_t(xmlBufferLength(out)));
    }
    if (in)
        xmlBufferFree(in);
    if (out)
        xmlBufferFree(out);
    // Handlers may hold conversion descriptors, so each one found has to be closed, after a failed
    // conversion as well.
    xmlCharEncCloseFunc(handler);
    if (SUCCEEDED(hr) && utf8.compare(0, 3, "\xEF\xBB\xBF") == 0)
        utf8.erase(0, 3);   // the byte-order mark of UTF-16 output
    return hr;
}

HRESULT Transform(NodeBase& source, IXMLDOMNode* stylesheet, const std::string& mode, Output& output)
{
    // Checked before any copying, because the mode becomes an attribute value that must be a
    // QName. An empty mode means the default one.
    if (!mode.empty() && !IsQName(mode))
        return E_INVALIDARG;
    Copies copies;
    HRESULT hr = TakeCopies(source, stylesheet, copies);
    if (FAILED(hr))
        return hr;
    // A stylesheet reads only below its own folder; one made from text has none and reads
    // nothing (the generated ValueOf stylesheet among them).
    XsltReadScope reads(FolderOfDocumentUrl(reinterpret_cast<const char*>(copies.style->URL)));
    return RunTransform(copies, mode, output);
}

// Runs the body of an entry point and turns exceptions into HRESULTs, since none may cross a COM
// boundary. bad_alloc, which the tree helpers above throw, is told apart from the rest.
template <class F>
HRESULT Guarded(F&& f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}   // namespace

HRESULT TransformToText(NodeBase& source, IXMLDOMNode* stylesheet, BSTR mode, BSTR* output)
{
    *output = nullptr;
    return Guarded([&] {
        Output result;
        HRESULT hr = Transform(source, stylesheet, BstrToUtf8(mode), result);
        std::string utf8;
        // The bytes are in the stylesheet's output encoding, so they go through UTF-8 before
        // becoming a BSTR.
        if (SUCCEEDED(hr))
            hr = DecodeOutput(result, utf8);
        if (FAILED(hr))
            return hr;
        return NewBstr(utf8, output);
    });
}

HRESULT TransformToObject(NodeBase& source, IXMLDOMNode* stylesheet, const VARIANT& target)
{
    return Guarded([&]() -> HRESULT {
        IUnknown* object = target.vt == VT_UNKNOWN    ? target.punkVal
                           : target.vt == VT_DISPATCH ? reinterpret_cast<IUnknown*>(target.pdispVal)
                                                      : nullptr;
        if (!object)
            return E_INVALIDARG;
        ComPtr<IXMLDOMDocument> document;
        ComPtr<ISequentialStream> stream;
        // The document interface is asked for first, and the stream only if that fails, so an
        // object offering both is loaded as a document.
        if (FAILED(object->QueryInterface(IIDOf<IXMLDOMDocument>(), reinterpret_cast<void**>(&document))) &&
            FAILED(object->QueryInterface(IIDOf<ISequentialStream>(), reinterpret_cast<void**>(&stream))))
            return E_INVALIDARG;
        NodeBase* targetImpl = document ? ImplOf(document) : nullptr;
        if (document && !targetImpl)
            return E_NOINTERFACE;

        Output result;
        HRESULT hr = Transform(source, stylesheet, std::string(), result);
        if (FAILED(hr))
            return hr;
        // A stream receives the bytes as serialized, in the stylesheet's output encoding; only the
        // document path decodes them.
        if (stream) {
            const char* data = result.bytes.data();
            std::size_t left = result.bytes.size();
            while (left > 0) {
                ULONG written = 0;
                // One call passes at most 1 GiB, which fits in a ULONG. A short write is
                // continued: if 300 of 1000 bytes are taken, the next round offers the other 700.
                hr = stream->Write(data, ULONG(std::min<std::size_t>(left, 1u << 30)), &written);
                if (FAILED(hr))
                    return hr;
                // Success with nothing written would otherwise repeat this loop forever.
                if (written == 0)
                    return STG_E_WRITEFAULT;
                data += written;
                left -= written;
            }
            return S_OK;
        }
        std::string utf8;
        hr = DecodeOutput(result, utf8);
        if (FAILED(hr))
            return hr;
        auto* targetDoc = static_cast<DocumentObject*>(targetImpl->XmlNode()->_private);
        bool preserve = false;
        // The setting is read under the lock, but the parse below stands outside this section. The
        // lock is taken again only to swap the content in.
        hr = Locked([&] {
            preserve = targetDoc->PreservesWhiteSpace();
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
        ParseFailure failure;
        // Parsed before the target is touched, so output that is not well-formed returns E_FAIL
        // and the target keeps its old content.
        xmlDocPtr parsed = ParseForLoad(utf8, std::string(), true, preserve, failure);
        if (!parsed)
            return E_FAIL;
        return Locked([&] {
            ErrorScope quiet;
            targetDoc->ReplaceContent(parsed, std::string());
            return S_OK;
        });
    });
}

}   // namespace xmldom
