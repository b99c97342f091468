// IXMLDOMElement and IXMLDOMAttribute methods of NodeObject.

#include "platform/xml/nodeobject.h"

#include "platform/xml/nodeopsinternal.h"
#include "platform/xml/nodequery.h"
#include "platform/xml/treeedit.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace {

using nodeops::internal::Run;

}   // namespace

STDMETHODIMP NodeObject::get_tagName(BSTR* name)
{
    return get_nodeName(name);
}

// A missing attribute is not an error: the result is S_FALSE with VT_NULL, which a caller can tell
// from an attribute that is present but empty.
STDMETHODIMP NodeObject::getAttribute(BSTR name, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    VariantInit(value);
    value->vt = VT_NULL;
    return Run([&] {
        std::string qname = BstrToUtf8(name);
        // Namespace declarations are xmlNs records outside the attribute list, so FindAttribute is
        // not the way to them; their value is the href.
        if (IsDeclarationName(qname)) {
            xmlNsPtr declaration = FindDeclaration(m_node, qname);
            if (!declaration)
                return S_FALSE;
            return NewBstrVariant(View(declaration->href), value);
        }
        xmlAttrPtr attr = FindAttribute(m_node, qname);
        if (!attr) {
            value->vt = VT_NULL;
            return S_FALSE;
        }
        // The usual attribute holds one text node: its text is the value, without a copy.
        const xmlNode* only = attr->children;
        if (only && !only->next && only->type == XML_TEXT_NODE)
            return NewBstrVariant(View(only->content), value);
        // Reached when the attribute has no child, as with an empty value, or has several, as when
        // an entity reference splits the text.
        return NewBstrVariant(nodeops::TextContent(reinterpret_cast<xmlNodePtr>(attr)), value);
    });
}

STDMETHODIMP NodeObject::setAttribute(BSTR name, VARIANT value)
{
    // Text comes as it is; other kinds are converted first.
    CComVariant converted;
    // text only borrows its string, from value or from converted, so converted has to live until
    // XmlTextOf has made the UTF-8 copy. A VT_I4 of 5 is stored as "5", while VT_NULL does not
    // convert and gives E_INVALIDARG.
    BSTR text = value.vt == VT_BSTR ? value.bstrVal : nullptr;
    if (value.vt != VT_BSTR) {
        if (FAILED(VariantChangeType(&converted, &value, 0, VT_BSTR)))
            return E_INVALIDARG;
        text = converted.bstrVal;
    }
    // Checked before SetAttribute runs, so text that is refused leaves the element unchanged.
    std::optional<std::string> utf8 = XmlTextOf(text);
    if (!utf8)
        return E_INVALIDARG;
    return Run([&] { return SetAttribute(m_node, BstrToUtf8(name), *utf8); });
}

STDMETHODIMP NodeObject::removeAttribute(BSTR name)
{
    std::string qname = BstrToUtf8(name);
    // Takes the same two ways as getAttribute: declarations are removed from the element's xmlNs
    // records, the rest as attribute nodes. The null out pointer means the removed node is not
    // handed back.
    if (IsDeclarationName(qname))
        return Run([&] { return RemoveDeclaration(m_node, qname); });
    return nodeops::RemoveAttributeNamed(*this, name, IIDOf<IXMLDOMAttribute>(), nullptr);
}

STDMETHODIMP NodeObject::getAttributeNode(BSTR name, IXMLDOMAttribute** attribute)
{
    if (!attribute)
        return E_POINTER;
    *attribute = nullptr;
    return Run([&] {
        xmlAttrPtr attr = FindAttribute(m_node, BstrToUtf8(name));
        // The cast relies on xmlAttr starting with the same fields as xmlNode. A missing attribute
        // stays null through it, and Wrap then answers S_FALSE.
        return Wrap(reinterpret_cast<xmlNodePtr>(attr), attribute);
    });
}

STDMETHODIMP NodeObject::setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced)
{
    return nodeops::SetAttributeNode(*this, attribute, IIDOf<IXMLDOMAttribute>(), reinterpret_cast<void**>(replaced));
}

STDMETHODIMP NodeObject::removeAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** removed)
{
    // Cleared first, so each failure below leaves null in *removed.
    if (removed)
        *removed = nullptr;
    return Run([&] {
        xmlNodePtr attr = XmlNodeOf(attribute);
        if (!attribute)
            return E_INVALIDARG;
        if (!attr)
            return E_NOINTERFACE;
        // The very node must sit on this element; an attribute of the same name on another
        // element, or one already detached, is refused.
        if (attr->type != XML_ATTRIBUTE_NODE || attr->parent != m_node)
            return E_INVALIDARG;
        DetachNode(attr);   // the caller's reference keeps it
        // QueryInterface adds a reference for *removed, separate from the one the caller already
        // holds on attribute.
        if (removed)
            return attribute->QueryInterface(IIDOf<IXMLDOMAttribute>(), reinterpret_cast<void**>(removed));
        return S_OK;
    });
}

STDMETHODIMP NodeObject::getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list)
{
    return nodeops::GetElementsByTagName(*this, tagName, list);
}

STDMETHODIMP NodeObject::get_name(BSTR* name)
{
    return get_nodeName(name);
}

STDMETHODIMP NodeObject::get_value(VARIANT* value)
{
    return get_nodeValue(value);
}

STDMETHODIMP NodeObject::put_value(VARIANT value)
{
    return put_nodeValue(value);
}

}   // namespace xmldom
