#pragma once
// Private to ptz_xml: the attribute and tag-name operations shared by elements, the
// attribute map and the document (nodequery.cpp).

#include "platform/xml/nodebase.h"

namespace xmldom::nodeops {

HRESULT SetAttributeNode(NodeBase& element, IUnknown* attribute, REFIID riid, void** replaced);
HRESULT RemoveAttributeNamed(NodeBase& element, BSTR name, REFIID riid, void** removed);
HRESULT GetElementsByTagName(NodeBase& self, BSTR tagName, IXMLDOMNodeList** list);

}   // namespace xmldom::nodeops
