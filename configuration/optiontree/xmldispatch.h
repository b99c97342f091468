#pragma once
// Script access to DOM nodes and node lists: IDispatch objects over a node (members "xml",
// "text", "nodeName", "selectSingleNode", "selectNodes", "getAttribute") and over a node
// list ("length", "item"). Rules reach the document only through these members; every
// other name is unknown (DISP_E_UNKNOWNNAME) and fails the script.
//
// Each call makes a new dispatch object that holds one reference to its node or list; the
// objects are free-threaded as far as the DOM layer is.

#include "platform/com/dispatch.h"

struct IXMLDOMNode;
struct IXMLDOMNodeList;

namespace OptionTree {

// A dispatch object for the node; *out null and S_OK for a null node. E_POINTER for a
// null out.
[[nodiscard]] HRESULT CreateNodeDispatch(IXMLDOMNode* node, IDispatch** out) noexcept;
// The same for a node list.
[[nodiscard]] HRESULT CreateNodeListDispatch(IXMLDOMNodeList* list, IDispatch** out) noexcept;

}   // namespace OptionTree
