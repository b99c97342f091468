/*
 * Looks up nodes and parts of their names: XPath selections, prefixes and base names, attribute
 * nodes and elements by tag name. The functions first clear a result pointer they were given, then
 * do their tree work inside Run, so libxml2 is called under the lock. Node results leave through
 * CreateSelection or a wrapper call, and strings through NewBstr. Attributes taken off an element
 * are wrapped for the caller before CollectTree gets them.
 */
#include "platform/xml/nodequery.h"

// Selection, names of namespaced nodes and attribute nodes: the IXMLDOMNode and
// shared element methods that look things up.

#include "platform/xml/nodelists.h"
#include "platform/xml/nodeops.h"
#include "platform/xml/nodeopsinternal.h"
#include "platform/xml/treeedit.h"
#include "platform/xml/xmltext.h"
#include "platform/xml/xpathselect.h"

namespace xmldom::nodeops {

using namespace internal;

namespace {

// Takes no lock itself, so it must be called from inside Run, as both selection functions do.
HRESULT Select(NodeBase& self, BSTR query, std::vector<xmlNodePtr>& nodes)
{
    xmlNodePtr n = self.XmlNode();
    return EvaluateXPath(n, SelectionNamespacesOf(n), BstrToUtf8(query), nodes);
}

}   // namespace

HRESULT SelectNodes(NodeBase& self, BSTR query, IXMLDOMNodeList** list)
{
    if (!ClearOut(list))
        return E_POINTER;
    return Run([&] {
        std::vector<xmlNodePtr> nodes;
        HRESULT hr = Select(self, query, nodes);
        if (FAILED(hr))
            return hr;
        return CreateSelection(nodes, list);
    });
}

HRESULT SelectSingleNode(NodeBase& self, BSTR query, IXMLDOMNode** node)
{
    if (!ClearOut(node))
        return E_POINTER;
    return Run([&] {
        std::vector<xmlNodePtr> nodes;
        HRESULT hr = Select(self, query, nodes);
        if (FAILED(hr))
            return hr;
        // The first entry of the result is handed out; with no match Wrap receives null and
        // decides the return code.
        return Wrap(nodes.empty() ? nullptr : nodes.front(), node);
    });
}

namespace {

// Must be checked before ns is read: in libxml2 other node kinds, such as documents and DTDs, have
// a different layout after the common fields.
bool HasNamespacePart(const xmlNode* n)
{
    return n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
}

}   // namespace

HRESULT GetNamespaceUri(NodeBase& self, BSTR* uri)
{
    if (!ClearOut(uri))
        return E_POINTER;
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        // A node without a namespace yields an empty string, not an error.
        return NewBstr(HasNamespacePart(n) && n->ns ? View(n->ns->href) : std::string_view(), uri);
    });
}

HRESULT GetPrefix(NodeBase& self, BSTR* prefix)
{
    if (!ClearOut(prefix))
        return E_POINTER;
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        if (!HasNamespacePart(n))
            return NewBstr(std::string_view(), prefix);
        // The prefix comes from the qualified name, so "p:item" gives "p" here and "item" in
        // GetBaseName.
        return NewBstr(SplitQName(QualifiedName(n)).first, prefix);
    });
}

HRESULT GetBaseName(NodeBase& self, BSTR* name)
{
    if (!ClearOut(name))
        return E_POINTER;
    return Run([&] {
        xmlNodePtr n = self.XmlNode();
        if (HasNamespacePart(n))
            return NewBstr(SplitQName(QualifiedName(n)).second, name);
        if (n->type == XML_PI_NODE || n->type == XML_ENTITY_REF_NODE || n->type == XML_DTD_NODE)
            return NewBstr(View(n->name), name);
        return NewBstr(std::string_view(), name);
    });
}

HRESULT SetAttributeNode(NodeBase& element, IUnknown* attribute, REFIID riid, void** replaced)
{
    // The result is optional here, so a null pointer is accepted where the lookups return
    // E_POINTER.
    if (replaced)
        *replaced = nullptr;
    return Run([&] {
        xmlNodePtr attr = nullptr;
        HRESULT hr = NodeArgument(attribute, attr);
        if (FAILED(hr))
            return hr;
        // The cast to xmlAttrPtr below is valid only after this check.
        if (attr->type != XML_ATTRIBUTE_NODE)
            return E_INVALIDARG;
        xmlAttrPtr old = nullptr;
        hr = AttachAttribute(element.XmlNode(), reinterpret_cast<xmlAttrPtr>(attr), &old);
        if (FAILED(hr) || !old)
            return hr;
        auto* oldNode = reinterpret_cast<xmlNodePtr>(old);
        if (replaced)
            hr = WrapNode(oldNode, riid, replaced);
        CollectTree(oldNode);
        return hr;
    });
}

HRESULT RemoveAttributeNamed(NodeBase& element, BSTR name, REFIID riid, void** removed)
{
    if (removed)
        *removed = nullptr;
    return Run([&] {
        xmlAttrPtr attr = FindAttribute(element.XmlNode(), BstrToUtf8(name));
        if (!attr)
            return S_FALSE;
        auto* node = reinterpret_cast<xmlNodePtr>(attr);
        // Wrapping comes before detaching, so a failure here returns with the attribute still on
        // the element.
        HRESULT hr = removed ? WrapNode(node, riid, removed) : S_OK;
        if (FAILED(hr))
            return hr;
        DetachNode(node);
        CollectTree(node);
        return S_OK;
    });
}

HRESULT GetElementsByTagName(NodeBase& self, BSTR tagName, IXMLDOMNodeList** list)
{
    if (!ClearOut(list))
        return E_POINTER;
    return Run([&] {
        std::string wanted = BstrToUtf8(tagName);
        bool all = wanted == "*";
        std::vector<xmlNodePtr> found;
        xmlNodePtr root = self.XmlNode();
        // Walks the descendants in document order without recursion, leaving out the root itself.
        // For <r><a><b/></a><c/></r> it visits a, goes down to b, climbs to a, moves on to c, then
        // climbs to r and stops.
        xmlNodePtr n = FirstShownChild(root);
        while (n) {
            if (n->type == XML_ELEMENT_NODE && (all || QualifiedName(n) == wanted))
                found.push_back(n);
            // Only elements are entered. The child pointer of an entity reference leads to the
            // entity's declaration, whose parents do not lead back to root.
            if (n->type == XML_ELEMENT_NODE && n->children) {
                n = n->children;
                continue;
            }
            while (n != root && !n->next)
                n = n->parent;
            n = n == root ? nullptr : n->next;
        }
        return CreateSelection(found, list);
    });
}

}   // namespace xmldom::nodeops
