/*
 * Does the work behind the node methods: reading names, values and text, moving to neighbours,
 * editing children, cloning and serialising. A typical function clears its out parameter, then
 * enters Run and works on self.XmlNode(), turning the result into a COM object with Wrap or a
 * string with NewBstr. Edits first resolve their interface arguments to xmlNodePtr and only then
 * touch the tree. TextContent and SetCharacterValue are the common core of the value and text
 * properties and rely on the lock their caller holds.
 */
#include "platform/xml/nodeops.h"

#include "platform/com/comptr.h"
#include "platform/xml/attributemap.h"
#include "platform/xml/docobject.h"
#include "platform/xml/nodelists.h"
#include "platform/xml/nodeopsinternal.h"
#include "platform/xml/treeedit.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"
#include "platform/xml/xmlwrite.h"
#include "platform/xml/xslt.h"

namespace xmldom::nodeops {

using namespace internal;

namespace {

// These kinds keep their value in their own content field rather than in child nodes; GetNodeValue
// adds attributes to them.
bool IsCharacterNode(const xmlNode* n)
{
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE || n->type == XML_COMMENT_NODE ||
           n->type == XML_PI_NODE;
}

std::string OwnedText(xmlChar* text)
{
    std::string result(View(text));
    xmlFree(text);
    return result;
}

// Shared by InsertBefore and AppendChild; a null before means the end of the child list. The out
// result is a further reference to the caller's own object, fetched only after the insertion has
// succeeded.
HRESULT Insert(NodeBase& self, IXMLDOMNode* newChild, xmlNodePtr before, IXMLDOMNode** outNewChild)
{
    xmlNodePtr child = nullptr;
    HRESULT hr = NodeArgument(newChild, child);
    if (SUCCEEDED(hr))
        hr = InsertChild(self.XmlNode(), child, before);
    if (SUCCEEDED(hr) && outNewChild)
        hr = newChild->QueryInterface(IIDOf<IXMLDOMNode>(), reinterpret_cast<void**>(outNewChild));
    return hr;
}

}   // namespace

std::string TextContent(xmlNodePtr n)
{
    switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return std::string(View(n->content));
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
    case XML_ENTITY_REF_NODE:
        // xmlNodeGetContent joins the text of the descendants: an element holding x and a child
        // element holding y gives xy. It returns a string the caller must free, which OwnedText
        // does after copying it.
        return OwnedText(xmlNodeGetContent(n));
    default:
        return {};
    }
}

HRESULT SetCharacterValue(xmlNodePtr n, const std::string& text)
{
    switch (n->type) {
    case XML_ATTRIBUTE_NODE:
        // libxml2 gives xmlAttr the same leading fields as xmlNode, which is what makes this cast
        // work.
        SetAttributeText(reinterpret_cast<xmlAttrPtr>(n), text);
        return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        SetNodeContent(n, text);
        return S_OK;
    case XML_COMMENT_NODE:
        // XML forbids two hyphens in a row inside a comment and a hyphen right before its end:
        // a--b fails the first test, a- the second, while a-b passes.
        if (text.find("--") != std::string::npos || (!text.empty() && text.back() == '-'))
            return E_INVALIDARG;
        SetNodeContent(n, text);
        return S_OK;
    case XML_PI_NODE:
        // These two characters would end the instruction early once the tree is written out and
        // parsed again.
        if (text.find("?>") != std::string::npos)
            return E_INVALIDARG;
        // An instruction that IsDeclaration recognises must also pass IsDeclarationData; others
        // accept whatever passed the test above.
        if (IsDeclaration(n) && !IsDeclarationData(text, nullptr))
            return E_INVALIDARG;
        SetNodeContent(n, text);
        return S_OK;
    default:
        return E_FAIL;
    }
}

HRESULT GetNodeName(NodeBase& self, BSTR* name)
{
    if (!ClearOut(name))
        return E_POINTER;
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE: return NewBstr(QualifiedName(n), name);
        case XML_TEXT_NODE: return NewBstr(std::string_view("#text"), name);
        case XML_CDATA_SECTION_NODE: return NewBstr(std::string_view("#cdata-section"), name);
        case XML_COMMENT_NODE: return NewBstr(std::string_view("#comment"), name);
        case XML_DOCUMENT_NODE: return NewBstr(std::string_view("#document"), name);
        // For a processing instruction this is the target, for a DTD its name.
        default: return NewBstr(View(n->name), name);
        }
    });
}

HRESULT GetNodeValue(NodeBase& self, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    // The out value counts as uninitialised, so it is initialised and not cleared; whatever it
    // held before is not freed.
    VariantInit(value);
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        if (n->type != XML_ATTRIBUTE_NODE && !IsCharacterNode(n)) {
            // Elements, documents and the other remaining kinds have no value: VT_NULL with S_OK,
            // which is distinct from an empty string.
            value->vt = VT_NULL;
            return S_OK;
        }
        return NewBstrVariant(TextContent(n), value);
    });
}

HRESULT PutNodeValue(NodeBase& self, const VARIANT& value)
{
    // The conversion is finished before Run is entered. A number such as 5 becomes the text 5,
    // while VT_NULL has no string form and is refused.
    CComVariant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        return E_INVALIDARG;
    std::optional<std::string> utf8 = XmlTextOf(text.bstrVal);
    if (!utf8)
        return E_INVALIDARG;
    return Run([&] { return SetCharacterValue(self.XmlNode(), *utf8); });
}

HRESULT GetNodeType(NodeBase& self, DOMNodeType* type)
{
    if (!type)
        return E_POINTER;
    *type = NODE_INVALID;
    return Run([&] {
        *type = DomTypeOf(self.XmlNode());
        return S_OK;
    });
}

HRESULT GetParentNode(NodeBase& self, IXMLDOMNode** parent)
{
    if (!ClearOut(parent))
        return E_POINTER;
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        // libxml2 sets an attribute's parent to its element, but in the DOM an attribute is not a
        // child, so null is reported.
        return Wrap(n->type == XML_ATTRIBUTE_NODE ? nullptr : n->parent, parent);
    });
}

HRESULT GetChildNodes(NodeBase& self, IXMLDOMNodeList** children)
{
    if (!ClearOut(children))
        return E_POINTER;
    return Run([&] { return CreateChildList(self, children); });
}

HRESULT GetFirstChild(NodeBase& self, IXMLDOMNode** child)
{
    if (!ClearOut(child))
        return E_POINTER;
    return Run([&] { return Wrap(FirstShownChild(self.XmlNode()), child); });
}

HRESULT GetLastChild(NodeBase& self, IXMLDOMNode** child)
{
    if (!ClearOut(child))
        return E_POINTER;
    return Run([&] { return Wrap(LastShownChild(self.XmlNode()), child); });
}

HRESULT GetPreviousSibling(NodeBase& self, IXMLDOMNode** node)
{
    if (!ClearOut(node))
        return E_POINTER;
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        // libxml2 also links the attributes of an element through prev and next; without this test
        // they would appear as siblings.
        return Wrap(n->type == XML_ATTRIBUTE_NODE ? nullptr : n->prev, node);
    });
}

HRESULT GetNextSibling(NodeBase& self, IXMLDOMNode** node)
{
    if (!ClearOut(node))
        return E_POINTER;
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        return Wrap(n->type == XML_ATTRIBUTE_NODE ? nullptr : n->next, node);
    });
}

HRESULT GetAttributes(NodeBase& self, IXMLDOMNamedNodeMap** attributes)
{
    if (!ClearOut(attributes))
        return E_POINTER;
    return Run([&] {
        if (self.XmlNode()->type != XML_ELEMENT_NODE)
            return S_FALSE;
        return CreateAttributeMap(self, attributes);
    });
}

HRESULT InsertBefore(NodeBase& self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** outNewChild)
{
    // The out parameter is optional here, so the result of ClearOut is ignored.
    ClearOut(outNewChild);
    return Run([&] {
        xmlNodePtr before = nullptr;
        // VT_EMPTY, VT_NULL and a null object pointer leave before null and so append. An object
        // that XmlNodeOf cannot resolve gives E_NOINTERFACE, and other variant types, a number for
        // instance, give E_INVALIDARG.
        if (refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) {
            IUnknown* ref = refChild.vt == VT_UNKNOWN ? refChild.punkVal : reinterpret_cast<IUnknown*>(refChild.pdispVal);
            if (ref) {
                before = XmlNodeOf(ref);
                if (!before)
                    return E_NOINTERFACE;
            }
        } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL) {
            return E_INVALIDARG;
        }
        return Insert(self, newChild, before, outNewChild);
    });
}

HRESULT AppendChild(NodeBase& self, IXMLDOMNode* newChild, IXMLDOMNode** outNewChild)
{
    ClearOut(outNewChild);
    return Run([&] { return Insert(self, newChild, nullptr, outNewChild); });
}

HRESULT ReplaceChild(NodeBase& self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild)
{
    ClearOut(outOldChild);
    return Run([&] {
        xmlNodePtr fresh = nullptr;
        xmlNodePtr old = nullptr;
        HRESULT hr = NodeArgument(newChild, fresh);
        if (SUCCEEDED(hr))
            hr = NodeArgument(oldChild, old);
        // The qualifier is needed: inside this namespace the plain name finds the function being
        // defined, not the tree edit.
        if (SUCCEEDED(hr))
            hr = xmldom::ReplaceChild(self.XmlNode(), fresh, old);
        if (SUCCEEDED(hr) && outOldChild)
            hr = oldChild->QueryInterface(IIDOf<IXMLDOMNode>(), reinterpret_cast<void**>(outOldChild));
        return hr;
    });
}

HRESULT RemoveChild(NodeBase& self, IXMLDOMNode* child, IXMLDOMNode** outOldChild)
{
    ClearOut(outOldChild);
    return Run([&] {
        xmlNodePtr node = nullptr;
        HRESULT hr = NodeArgument(child, node);
        if (SUCCEEDED(hr))
            hr = CheckRemovable(self.XmlNode(), node);
        if (FAILED(hr))
            return hr;
        DetachNode(node);   // the caller's reference keeps it
        if (outOldChild)
            hr = child->QueryInterface(IIDOf<IXMLDOMNode>(), reinterpret_cast<void**>(outOldChild));
        return hr;
    });
}

HRESULT HasChildNodes(NodeBase& self, VARIANT_BOOL* has)
{
    if (!has)
        return E_POINTER;
    *has = VARIANT_FALSE;
    // Uses the same test as GetFirstChild and the child list, so that the three agree.
    return Run([&] {
        *has = FirstShownChild(self.XmlNode()) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT GetOwnerDocument(NodeBase& self, IXMLDOMDocument** document)
{
    if (!ClearOut(document))
        return E_POINTER;
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        // A document's doc field points to itself, so without this test it would be reported as
        // its own owner.
        if (n->type == XML_DOCUMENT_NODE)
            return S_FALSE;
        return Wrap(reinterpret_cast<xmlNodePtr>(n->doc), document);
    });
}

HRESULT CloneNode(NodeBase& self, VARIANT_BOOL deep, IXMLDOMNode** clone)
{
    if (!ClearOut(clone))
        return E_POINTER;
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        if (n->type == XML_DOCUMENT_NODE) {
            // A cloned document needs a DocumentObject of its own; copy holds it, so an early
            // return lets it go again.
            ComPtr<IXMLDOMDocument2> copy;
            DocumentObject* impl = nullptr;
            HRESULT hr = DocumentObject::Create(copy, &impl);
            if (FAILED(hr))
                return hr;
            auto* source = static_cast<DocumentObject*>(n->_private);
            impl->CopySettingsFrom(*source);
            xmlDocPtr tree = xmlCopyDoc(source->XmlDoc(), deep ? 1 : 0);
            if (!tree)
                return E_OUTOFMEMORY;
            // Obtain and WrapNode take a set _private for an object of that node, so the new tree
            // must start with none.
            ClearPrivate(reinterpret_cast<xmlNodePtr>(tree));
            impl->ReplaceContent(tree, "");
            return copy->QueryInterface(IIDOf<IXMLDOMNode>(), reinterpret_cast<void**>(clone));
        }
        if (n->type == XML_DTD_NODE)
            return E_NOTIMPL;
        xmlNodePtr copy = CloneNodeTree(n, deep != VARIANT_FALSE);
        HRESULT hr = Wrap(copy, clone);
        // The copy has no parent, so its object is what would keep it; if none could be made, it
        // has to be collected here.
        if (FAILED(hr))
            CollectTree(copy);
        return hr;
    });
}

HRESULT GetNodeTypeString(NodeBase& self, BSTR* text)
{
    if (!ClearOut(text))
        return E_POINTER;
    return Run([&] {
        // Stays empty for NODE_INVALID, so a kind without a DOM type yields an empty string rather
        // than an error.
        const char* name = "";
        switch (DomTypeOf(self.XmlNode())) {
        case NODE_ELEMENT: name = "element"; break;
        case NODE_ATTRIBUTE: name = "attribute"; break;
        case NODE_TEXT: name = "text"; break;
        case NODE_CDATA_SECTION: name = "cdatasection"; break;
        case NODE_ENTITY_REFERENCE: name = "entityreference"; break;
        case NODE_ENTITY: name = "entity"; break;
        case NODE_PROCESSING_INSTRUCTION: name = "processinginstruction"; break;
        case NODE_COMMENT: name = "comment"; break;
        case NODE_DOCUMENT: name = "document"; break;
        case NODE_DOCUMENT_TYPE: name = "documenttype"; break;
        case NODE_DOCUMENT_FRAGMENT: name = "documentfragment"; break;
        case NODE_NOTATION: name = "notation"; break;
        default: break;
        }
        return NewBstr(std::string_view(name), text);
    });
}

HRESULT GetText(NodeBase& self, BSTR* text)
{
    if (!ClearOut(text))
        return E_POINTER;
    return Run([&] { return NewBstr(TextContent(self.XmlNode()), text); });
}

HRESULT PutText(NodeBase& self, BSTR text)
{
    std::optional<std::string> utf8 = XmlTextOf(text);
    if (!utf8)
        return E_INVALIDARG;
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        if (n->type == XML_ELEMENT_NODE) {
            // Here put_text differs from put_nodeValue, which returns E_FAIL for an element. Other
            // kinds go through the same checks in SetCharacterValue, so a document still fails.
            ReplaceChildrenWithText(n, *utf8);
            return S_OK;
        }
        return SetCharacterValue(n, *utf8);
    });
}

HRESULT GetXml(NodeBase& self, BSTR* xml)
{
    if (!ClearOut(xml))
        return E_POINTER;
    return Run([&] {
        std::string text;
        HRESULT hr = NodeXmlText(self.XmlNode(), text);
        if (FAILED(hr))
            return hr;
        return NewBstr(text, xml);
    });
}

HRESULT TransformNode(NodeBase& self, IXMLDOMNode* stylesheet, BSTR mode, BSTR* output)
{
    if (!ClearOut(output))
        return E_POINTER;
    // Does not enter Run, so locking and catching are left to TransformToText. mode is null when
    // the call came from transformNode.
    return TransformToText(self, stylesheet, mode, output);
}

HRESULT TransformNodeToObject(NodeBase& self, IXMLDOMNode* stylesheet, const VARIANT& outputObject)
{
    return TransformToObject(self, stylesheet, outputObject);
}

}   // namespace xmldom::nodeops
