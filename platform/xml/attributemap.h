#pragma once
// Private to ptz_xml: an element's attribute map.

#include "platform/xml/nodebase.h"

namespace xmldom {

// The live attribute map of element; it keeps element alive. Under the lock.
[[nodiscard]] HRESULT CreateAttributeMap(NodeBase& element, IXMLDOMNamedNodeMap** out);

}   // namespace xmldom
