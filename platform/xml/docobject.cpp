/*
 * Implements the document side of the DOM over one libxml2 xmlDoc that the object owns and frees.
 * The factory calls check their input, build a detached libxml2 node in m_doc and hand it out
 * through Wrap, so it belongs to this document but has no parent yet. Replacing the content moves
 * another tree into the same xmlDoc rather than swapping the xmlDoc itself, so node->doc and the
 * back pointer in _private stay valid for old nodes a caller still holds. DTDs taken out on the
 * way are kept until the object dies. Settings are separate fields that survive a change of
 * content.
 */
#include "platform/xml/docobject.h"

#include "platform/base/textconv.h"
#include "platform/xml/nodeopsinternal.h"
#include "platform/xml/nodequery.h"
#include "platform/xml/treeedit.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace {

using nodeops::internal::Run;

// A new detached node of this document handed out as I.
template <class I>
HRESULT HandOut(xmlNodePtr node, I** out)
{
    if (!node)
        return E_OUTOFMEMORY;
    HRESULT hr = Wrap(node, out);
    // After a failed Wrap no object holds the detached node, so it must be freed here or it would
    // leak.
    if (FAILED(hr))
        CollectTree(node);
    return hr;
}

// VARIANT_TRUE is -1, so a flag that was set with 1 reads back as -1.
HRESULT GetFlag(bool flag, VARIANT_BOOL* value)
{
    if (!value)
        return E_POINTER;
    *value = flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Element or attribute named qname, in namespace uri when it is not empty.
HRESULT NewNamedNode(xmlDocPtr doc, bool element, const std::string& qname, const std::string& uri, xmlNodePtr& out)
{
    out = nullptr;
    // Declarations are kept as xmlNs records, not as attributes, so an attribute with such a name
    // is refused here.
    if (!IsQName(qname) || (!element && IsDeclarationName(qname)))
        return E_INVALIDARG;
    auto [prefix, local] = SplitQName(qname);
    // Without a URI the name is stored whole and ns stays null: "a:b" becomes a node whose name is
    // "a:b", with the prefix bound to nothing.
    if (uri.empty()) {
        out = element ? xmlNewDocNode(doc, nullptr, XmlChars(qname), nullptr)
                      : reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc, XmlChars(qname), nullptr));
        return out ? S_OK : E_OUTOFMEMORY;
    }
    // The xml prefix is bound to one fixed namespace, so "xml:lang" with "urn:x" as its URI fails.
    if (prefix == "xml" && uri != Chars(XML_XML_NAMESPACE))
        return E_INVALIDARG;
    if (!element && prefix.empty())
        return E_INVALIDARG;   // an attribute in a namespace needs a prefix
    if (element) {
        out = xmlNewDocNode(doc, nullptr, XmlChars(local), nullptr);
        if (!out)
            return E_OUTOFMEMORY;
        // xmlNewNs returns null for the xml prefix with its own namespace because that one is
        // predefined; xmlSearchNs supplies the document's copy instead. Other namespaces are
        // declared on the new element itself, so it carries its declaration wherever it is
        // inserted.
        xmlNsPtr ns = prefix == "xml" ? xmlSearchNs(doc, out, BAD_CAST "xml")
                                      : xmlNewNs(out, XmlChars(uri), prefix.empty() ? nullptr : XmlChars(prefix));
        if (!ns) {
            xmlFreeNode(out);
            out = nullptr;
            return E_OUTOFMEMORY;
        }
        // xmlNewNs only adds the declaration to the element; the element is not in that namespace
        // until ns points to it.
        out->ns = ns;
        return S_OK;
    }
    xmlAttrPtr attr = xmlNewDocProp(doc, XmlChars(local), nullptr);
    if (!attr)
        return E_OUTOFMEMORY;
    // A detached attribute has no element that could carry a declaration, so its xmlNs is kept on
    // the document.
    attr->ns = StoreNamespaceOnDocument(doc, XmlChars(uri), XmlChars(prefix));
    out = reinterpret_cast<xmlNodePtr>(attr);
    return S_OK;
}

// Accepts a type name or anything that converts to a number. Names match exactly, and a string
// that is not in the table still gets the numeric conversion: "text" and "3" both give NODE_TEXT,
// while "Text" fails. The number is not checked for range here; createNode refuses the kinds it
// cannot make.
bool NodeTypeOf(const VARIANT& type, LONG& kind)
{
    if (type.vt == VT_BSTR) {
        static const struct {
            const char16_t* name;
            LONG kind;
        } names[] = {{u"element", NODE_ELEMENT},
                     {u"attribute", NODE_ATTRIBUTE},
                     {u"text", NODE_TEXT},
                     {u"cdatasection", NODE_CDATA_SECTION},
                     {u"processinginstruction", NODE_PROCESSING_INSTRUCTION},
                     {u"comment", NODE_COMMENT}};
        for (const auto& entry : names) {
            if (BstrView(type.bstrVal) == entry.name) {
                kind = entry.kind;
                return true;
            }
        }
    }
    CComVariant number;
    if (FAILED(VariantChangeType(&number, &type, 0, VT_I4)))
        return false;
    kind = number.lVal;
    return true;
}

}   // namespace

void AddRefDocument(DocumentObject* doc)
{
    // The object reaches IUnknown through IXMLDOMDocument2 and through IXmlNodeAccess, so the cast
    // names the path to count on.
    static_cast<IXMLDOMDocument2*>(doc)->AddRef();
}

void ReleaseDocument(DocumentObject* doc)
{
    static_cast<IXMLDOMDocument2*>(doc)->Release();
}

HRESULT DocumentObject::FinalConstruct()
{
    EnsureRuntime();
    m_doc = xmlNewDoc(BAD_CAST "1.0");
    if (!m_doc)
        return E_OUTOFMEMORY;
    // DocumentOf gets from node->doc to this object through this pointer, so it must be set before
    // any node is wrapped.
    m_doc->_private = this;
    return S_OK;
}

// Each node object holds a reference on the document, so none is left by the time this runs and
// the whole tree can go. m_doc is null when FinalConstruct could not allocate it.
void DocumentObject::FinalRelease()
{
    DomLock lock(DomMutex());
    ErrorScope quiet;
    // Retired DTDs must go before m_doc: xmlFreeDtd looks up the string dictionary through the
    // DTD's doc pointer, which still points to it.
    for (xmlDtdPtr dtd : m_retiredDtds)
        xmlFreeDtd(dtd);
    m_retiredDtds.clear();
    if (m_doc) {
        m_doc->_private = nullptr;
        xmlFreeDoc(m_doc);
        m_doc = nullptr;
    }
}

// Attach takes over the object's reference without adding one. The pointer in *impl is borrowed:
// it is valid only while out or another reference keeps the object, and it is not written on
// failure.
HRESULT DocumentObject::Create(ComPtr<IXMLDOMDocument2>& out, DocumentObject** impl)
{
    out = nullptr;
    ComObject<DocumentObject>* object = nullptr;
    HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    out.Attach(object);
    if (impl)
        *impl = object;
    return S_OK;
}

void DocumentObject::CopySettingsFrom(const DocumentObject& other)
{
    // The text and the parsed list are copied together, because getProperty answers from the first
    // and selection uses the second. Content, URL and parse error are not settings and stay as
    // they are.
    m_selectionNamespacesText = other.m_selectionNamespacesText;
    m_selectionNamespaces = other.m_selectionNamespaces;
    m_preserveWhiteSpace = other.m_preserveWhiteSpace;
    m_async = other.m_async;
    m_validateOnParse = other.m_validateOnParse;
    m_resolveExternals = other.m_resolveExternals;
}

void DocumentObject::ClearContent()
{
    // Each pass must unlink the first child, or the loop would not end. A DTD is set aside instead
    // of removed, since nodes still held may refer to its entities.
    while (xmlNodePtr child = m_doc->children) {
        if (child->type == XML_DTD_NODE) {
            xmlUnlinkNode(child);
            m_retiredDtds.push_back(reinterpret_cast<xmlDtdPtr>(child));
        } else {
            RemoveNode(child);
        }
    }
    BumpTreeVersion();
}

void DocumentObject::ReplaceContent(xmlDocPtr parsed, const std::string& url)
{
    // Room for the one DTD a document can have is made before anything changes. Otherwise a failed
    // allocation in ClearContent's push_back would lose a DTD that is already unlinked.
    m_retiredDtds.reserve(m_retiredDtds.size() + 1);
    ClearContent();
    while (xmlNodePtr child = parsed->children) {
        bool isDtd = child->type == XML_DTD_NODE;
        xmlUnlinkNode(child);
        // Sets the doc pointer throughout the subtree; without it DocumentOf would go to parsed,
        // which is freed below.
        xmlSetTreeDoc(child, m_doc);
        if (child->type == XML_ELEMENT_NODE)
            MakeNamespacesSelfContained(child);   // the XML namespace lives on the document
        child->parent = reinterpret_cast<xmlNodePtr>(m_doc);
        // Appends by hand, so the children keep their order: a comment, a DTD and the root element
        // arrive in that sequence.
        child->prev = m_doc->last;
        if (m_doc->last)
            m_doc->last->next = child;
        else
            m_doc->children = child;
        m_doc->last = child;
        // Linking the DTD as a child is not enough: libxml2 looks up entities through intSubset,
        // and xmlUnlinkNode cleared only the old document's pointer.
        if (isDtd)
            m_doc->intSubset = reinterpret_cast<xmlDtdPtr>(child);
    }
    // ID tables point at the attributes that just moved here.
    std::swap(m_doc->ids, parsed->ids);
    std::swap(m_doc->refs, parsed->refs);
    // parsed has no children left, so freeing it does not touch the moved nodes. The caller must
    // not use it again.
    xmlFreeDoc(parsed);
    // m_url and m_doc->URL start out equal, but setting BaseURL later changes only the second.
    m_url = url;
    if (m_doc->URL)
        xmlFree(const_cast<xmlChar*>(m_doc->URL));
    m_doc->URL = url.empty() ? nullptr : xmlStrdup(XmlChars(url));
    BumpTreeVersion();
}

HRESULT DocumentObject::get_documentElement(IXMLDOMElement** element)
{
    if (!element)
        return E_POINTER;
    *element = nullptr;
    // With no root element, Wrap gets a null node, and the caller sees S_FALSE and null.
    return Run([&] { return Wrap(xmlDocGetRootElement(m_doc), element); });
}

HRESULT DocumentObject::putref_documentElement(IXMLDOMElement* element)
{
    return Run([&] {
        // Null and foreign objects get different errors: E_INVALIDARG for null, E_NOINTERFACE for
        // a node that is not from this layer.
        if (!element)
            return E_INVALIDARG;
        xmlNodePtr node = XmlNodeOf(element);
        if (!node)
            return E_NOINTERFACE;
        xmlNodePtr root = xmlDocGetRootElement(m_doc);
        // Setting the present root again must stop here, or the node would be asked to replace
        // itself.
        if (root == node)
            return S_OK;
        if (!root)
            return InsertChild(XmlNode(), node, nullptr);
        HRESULT hr = ReplaceChild(XmlNode(), node, root);
        // The old root is now detached, so it is freed unless an object still refers to a node in
        // it. After a failure it must be left alone, as it may still be in the tree.
        if (SUCCEEDED(hr))
            CollectTree(root);
        return hr;
    });
}

HRESULT DocumentObject::createElement(BSTR tagName, IXMLDOMElement** element)
{
    if (!element)
        return E_POINTER;
    *element = nullptr;
    return Run([&] {
        xmlNodePtr node = nullptr;
        HRESULT hr = NewNamedNode(m_doc, true, BstrToUtf8(tagName), std::string(), node);
        return FAILED(hr) ? hr : HandOut(node, element);
    });
}

HRESULT DocumentObject::createTextNode(BSTR data, IXMLDOMText** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    std::optional<std::string> utf8 = XmlTextOf(data);
    if (!utf8)
        return E_INVALIDARG;
    return Run([&] { return HandOut(xmlNewDocText(m_doc, XmlChars(*utf8)), text); });
}

HRESULT DocumentObject::createComment(BSTR data, IXMLDOMComment** comment)
{
    if (!comment)
        return E_POINTER;
    *comment = nullptr;
    std::optional<std::string> utf8 = XmlTextOf(data);
    // XML forbids "--" inside a comment, and a final hyphen would run into the closing mark: "a-"
    // would be written as <!--a--->.
    if (!utf8 || utf8->find("--") != std::string::npos || (!utf8->empty() && utf8->back() == '-'))
        return E_INVALIDARG;
    return Run([&] { return HandOut(xmlNewDocComment(m_doc, XmlChars(*utf8)), comment); });
}

HRESULT DocumentObject::createCDATASection(BSTR data, IXMLDOMCDATASection** cdata)
{
    if (!cdata)
        return E_POINTER;
    *cdata = nullptr;
    std::optional<std::string> utf8 = XmlTextOf(data);
    if (!utf8)
        return E_INVALIDARG;
    return Run([&] { return HandOut(xmlNewCDataBlock(m_doc, XmlChars(*utf8), int(utf8->size())), cdata); });
}

HRESULT DocumentObject::createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi)
{
    if (!pi)
        return E_POINTER;
    *pi = nullptr;
    std::string name = BstrToUtf8(target);
    std::optional<std::string> body = XmlTextOf(data);
    // A "?>" in the data would end the instruction early when the document is written.
    if (!body || !IsNCName(name) || body->find("?>") != std::string::npos)
        return E_INVALIDARG;
    // Other spellings of "xml" are reserved and would not load again.
    if (!IsDeclarationTarget(name) && EqualsNoCase(name, "xml"))
        return E_INVALIDARG;
    if (IsDeclarationTarget(name) && !IsDeclarationData(*body, nullptr))
        return E_INVALIDARG;
    return Run([&] { return HandOut(xmlNewDocPI(m_doc, XmlChars(name), XmlChars(*body)), pi); });
}

HRESULT DocumentObject::createAttribute(BSTR name, IXMLDOMAttribute** attribute)
{
    if (!attribute)
        return E_POINTER;
    *attribute = nullptr;
    return Run([&] {
        xmlNodePtr node = nullptr;
        HRESULT hr = NewNamedNode(m_doc, false, BstrToUtf8(name), std::string(), node);
        return FAILED(hr) ? hr : HandOut(node, attribute);
    });
}

HRESULT DocumentObject::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    LONG kind = 0;
    if (!NodeTypeOf(type, kind))
        return E_INVALIDARG;
    std::string uri = BstrToUtf8(namespaceURI);
    switch (kind) {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE:
        return Run([&] {
            xmlNodePtr created = nullptr;
            HRESULT hr = NewNamedNode(m_doc, kind == NODE_ELEMENT, BstrToUtf8(name), uri, created);
            return FAILED(hr) ? hr : HandOut(created, node);
        });
    // These kinds have no name, so name and namespaceURI are ignored and the node is made without
    // data. The typed result is then queried for IXMLDOMNode, which gives the caller its own
    // reference while created drops the first.
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT: {
        HRESULT hr = E_FAIL;
        ComPtr<IUnknown> created;
        if (kind == NODE_TEXT)
            hr = createTextNode(nullptr, reinterpret_cast<IXMLDOMText**>(&created));
        else if (kind == NODE_CDATA_SECTION)
            hr = createCDATASection(nullptr, reinterpret_cast<IXMLDOMCDATASection**>(&created));
        else
            hr = createComment(nullptr, reinterpret_cast<IXMLDOMComment**>(&created));
        return FAILED(hr) ? hr : created->QueryInterface(IIDOf<IXMLDOMNode>(), reinterpret_cast<void**>(node));
    }
    case NODE_PROCESSING_INSTRUCTION: {
        ComPtr<IXMLDOMProcessingInstruction> created;
        HRESULT hr = createProcessingInstruction(name, nullptr, &created);
        return FAILED(hr) ? hr : created->QueryInterface(IIDOf<IXMLDOMNode>(), reinterpret_cast<void**>(node));
    }
    default:
        return E_INVALIDARG;
    }
}

HRESULT DocumentObject::getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list)
{
    return nodeops::GetElementsByTagName(*this, tagName, list);
}

HRESULT DocumentObject::get_async(VARIANT_BOOL* value)
{
    return Run([&] { return GetFlag(m_async, value); });
}

HRESULT DocumentObject::put_async(VARIANT_BOOL value)
{
    return Run([&] {
        // Any nonzero value counts as true. The four flag setters only store their flag and leave
        // the present tree as it is.
        m_async = value != VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT DocumentObject::get_validateOnParse(VARIANT_BOOL* value)
{
    return Run([&] { return GetFlag(m_validateOnParse, value); });
}

HRESULT DocumentObject::put_validateOnParse(VARIANT_BOOL value)
{
    return Run([&] {
        m_validateOnParse = value != VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT DocumentObject::get_resolveExternals(VARIANT_BOOL* value)
{
    return Run([&] { return GetFlag(m_resolveExternals, value); });
}

HRESULT DocumentObject::put_resolveExternals(VARIANT_BOOL value)
{
    return Run([&] {
        m_resolveExternals = value != VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT DocumentObject::get_preserveWhiteSpace(VARIANT_BOOL* value)
{
    return Run([&] { return GetFlag(m_preserveWhiteSpace, value); });
}

HRESULT DocumentObject::put_preserveWhiteSpace(VARIANT_BOOL value)
{
    return Run([&] {
        m_preserveWhiteSpace = value != VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT DocumentObject::setProperty(BSTR name, VARIANT value)
{
    std::u16string_view property = BstrView(name);
    return Run([&] {
        if (property == u"SelectionLanguage") {
            // XPath is the only selection language, so there is nothing to store; any other value
            // is refused.
            if (value.vt != VT_BSTR || BstrView(value.bstrVal) != u"XPath")
                return E_INVALIDARG;
            return S_OK;
        }
        if (property == u"BaseURL") {
            if (value.vt != VT_BSTR)
                return E_INVALIDARG;
            const std::string url = BstrToUtf8(value.bstrVal);
            if (m_doc->URL)
                xmlFree(const_cast<xmlChar*>(m_doc->URL));
            // An empty URL is stored as null, which getProperty turns back into an empty string.
            m_doc->URL = url.empty() ? nullptr : xmlStrdup(XmlChars(url));
            return S_OK;
        }
        if (property == u"SelectionNamespaces") {
            if (value.vt != VT_BSTR)
                return E_INVALIDARG;
            // Parsed into a local first, so a malformed list leaves the old text and the old list
            // in force together.
            NamespaceList parsed;
            if (!ParseSelectionNamespaces(BstrView(value.bstrVal), parsed))
                return E_INVALIDARG;
            m_selectionNamespacesText = std::u16string(BstrView(value.bstrVal));
            m_selectionNamespaces = std::move(parsed);
            return S_OK;
        }
        return E_INVALIDARG;
    });
}

HRESULT DocumentObject::getProperty(BSTR name, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    // Overwrites the variant without releasing what it held, so the caller must pass one that owns
    // nothing.
    VariantInit(value);
    std::u16string_view property = BstrView(name);
    return Run([&] {
        std::u16string text;
        if (property == u"SelectionLanguage")
            text = u"XPath";
        else if (property == u"BaseURL")
            text = Utf8ToUtf16(m_doc->URL ? reinterpret_cast<const char*>(m_doc->URL) : "");
        else if (property == u"SelectionNamespaces")
            text = m_selectionNamespacesText;
        else
            return E_INVALIDARG;
        BSTR copy = nullptr;
        HRESULT hr = NewBstr(std::u16string_view(text), &copy);
        if (FAILED(hr))
            return hr;
        // The type is set only once the string exists, so on failure the caller finds VT_EMPTY. On
        // success the caller owns the string.
        value->vt = VT_BSTR;
        value->bstrVal = copy;
        return S_OK;
    });
}

// The reference points into the document object: it is good while the document lives and the
// SelectionNamespaces property is not set again.
const NamespaceList& SelectionNamespacesOf(const xmlNode* node)
{
    return DocumentOf(node)->SelectionNamespaces();
}

}   // namespace xmldom

HRESULT CreateXmlDocument(IXMLDOMDocument** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IXMLDOMDocument2> doc;
    HRESULT hr = xmldom::DocumentObject::Create(doc);
    if (FAILED(hr))
        return hr;
    *out = doc.Detach();
    return S_OK;
}
