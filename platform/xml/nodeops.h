#pragma once
// Private to ptz_xml: the bodies of the IXMLDOMNode methods, shared by all node classes.
// Each takes the lock and catches everything.

#include <string>

#include "platform/xml/nodebase.h"

namespace xmldom::nodeops {

HRESULT GetNodeName(NodeBase& self, BSTR* name);
HRESULT GetNodeValue(NodeBase& self, VARIANT* value);
HRESULT PutNodeValue(NodeBase& self, const VARIANT& value);
HRESULT GetNodeType(NodeBase& self, DOMNodeType* type);
HRESULT GetParentNode(NodeBase& self, IXMLDOMNode** parent);
HRESULT GetChildNodes(NodeBase& self, IXMLDOMNodeList** children);
HRESULT GetFirstChild(NodeBase& self, IXMLDOMNode** child);
HRESULT GetLastChild(NodeBase& self, IXMLDOMNode** child);
HRESULT GetPreviousSibling(NodeBase& self, IXMLDOMNode** node);
HRESULT GetNextSibling(NodeBase& self, IXMLDOMNode** node);
HRESULT GetAttributes(NodeBase& self, IXMLDOMNamedNodeMap** attributes);
HRESULT InsertBefore(NodeBase& self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** outNewChild);
HRESULT ReplaceChild(NodeBase& self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild);
HRESULT RemoveChild(NodeBase& self, IXMLDOMNode* child, IXMLDOMNode** outOldChild);
HRESULT AppendChild(NodeBase& self, IXMLDOMNode* newChild, IXMLDOMNode** outNewChild);
HRESULT HasChildNodes(NodeBase& self, VARIANT_BOOL* has);
HRESULT GetOwnerDocument(NodeBase& self, IXMLDOMDocument** document);
HRESULT CloneNode(NodeBase& self, VARIANT_BOOL deep, IXMLDOMNode** clone);
HRESULT GetNodeTypeString(NodeBase& self, BSTR* text);
HRESULT GetText(NodeBase& self, BSTR* text);
HRESULT PutText(NodeBase& self, BSTR text);
HRESULT GetXml(NodeBase& self, BSTR* xml);
HRESULT TransformNode(NodeBase& self, IXMLDOMNode* stylesheet, BSTR mode, BSTR* output);
HRESULT SelectNodes(NodeBase& self, BSTR query, IXMLDOMNodeList** list);
HRESULT SelectSingleNode(NodeBase& self, BSTR query, IXMLDOMNode** node);
HRESULT GetNamespaceUri(NodeBase& self, BSTR* uri);
HRESULT GetPrefix(NodeBase& self, BSTR* prefix);
HRESULT GetBaseName(NodeBase& self, BSTR* name);
HRESULT TransformNodeToObject(NodeBase& self, IXMLDOMNode* stylesheet, const VARIANT& outputObject);

// Sets the value of an attribute, text, CDATA, comment or processing-instruction node
// after the checks its kind needs (E_INVALIDARG); E_FAIL for other nodes. Under the lock.
HRESULT SetCharacterValue(xmlNodePtr node, const std::string& text);
// The text content of a node (see IXMLDOMNode::get_text). Under the lock.
std::string TextContent(xmlNodePtr node);

}   // namespace xmldom::nodeops
