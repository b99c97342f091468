#pragma once
// Moving a node's wrapper to another document, for the tree edits that adopt nodes; the
// wrapper class implements it (nodeobject.cpp).

namespace xmldom {

class DocumentObject;

// Retarget for a node->_private taken from a tree: the wrapper holds `doc` instead of its
// old document. Under the lock.
void RetargetNodeObject(void* object, DocumentObject* doc);

}   // namespace xmldom
