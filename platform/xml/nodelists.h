#pragma once
// Private to ptz_xml: node lists.

#include <vector>

#include "platform/xml/nodebase.h"

namespace xmldom {

// A live list of parent's children; it keeps parent alive. Under the lock.
[[nodiscard]] HRESULT CreateChildList(NodeBase& parent, IXMLDOMNodeList** out);
// A snapshot list (IXMLDOMSelection) that holds the objects of nodes. Under the lock.
[[nodiscard]] HRESULT CreateSelection(const std::vector<xmlNodePtr>& nodes, IXMLDOMNodeList** out);

}   // namespace xmldom
