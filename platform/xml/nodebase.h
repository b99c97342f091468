#pragma once
// Private to ptz_xml: what every node object of the layer shares, and the way from a
// libxml2 node to its one object.
//
// Ownership: a node object holds one reference on its DocumentObject; the document holds
// no reference on node objects. node->_private points to the node's object (weak); an
// xmlDoc's _private points to its DocumentObject. Node objects are created on demand and
// die with their last reference; a detached subtree is freed when no node in it has an
// object any more (treeedit.h). All of this runs under DomMutex().

#include <libxml/tree.h>

#include "platform/xml/xmldom.h"

namespace xmldom {

class DocumentObject;

class NodeBase {
public:
    virtual xmlNodePtr XmlNode() const = 0;
    // The object's IXMLDOMNode; no reference is added.
    virtual IXMLDOMNode* NodeInterface() = 0;

protected:
    ~NodeBase() = default;
};

// Answered by every node object of this layer, so a node a caller hands back can be
// recognised as one of ours and reached.
struct IXmlNodeAccess : IUnknown {
    STDMETHOD_(NodeBase*, Impl)() = 0;
};
PTZ_DECLARE_IID(IXmlNodeAccess, "{4E906528-D599-4150-A979-C2F599B07175}");

// The layer's node behind unk, or nullptr for null or a foreign object. Valid while the
// caller holds unk.
NodeBase* ImplOf(IUnknown* unk);
xmlNodePtr XmlNodeOf(IUnknown* unk);

// The document object that owns node (through node->doc).
DocumentObject* DocumentOf(const xmlNode* node);

// The one object of node, queried for riid: S_OK with one reference; S_FALSE and null for
// a null node; E_NOINTERFACE when the node does not have that interface.
[[nodiscard]] HRESULT WrapNode(xmlNodePtr node, REFIID riid, void** out);

template <class I>
[[nodiscard]] HRESULT Wrap(xmlNodePtr node, I** out)
{
    if (!out)
        return E_POINTER;
    return WrapNode(node, IIDOf<I>(), reinterpret_cast<void**>(out));
}

// The DOM node type of a libxml2 node.
DOMNodeType DomTypeOf(const xmlNode* node);

// Nodes whose children the DOM shows: elements and the document.
inline bool ShowsChildren(const xmlNode* node)
{
    return node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE;
}
inline xmlNodePtr FirstShownChild(const xmlNode* node) { return ShowsChildren(node) ? node->children : nullptr; }
inline xmlNodePtr LastShownChild(const xmlNode* node) { return ShowsChildren(node) ? node->last : nullptr; }

}   // namespace xmldom
