#pragma once
// Private to ptz_xml: changes to libxml2 trees that keep node objects valid.
//
// Rules kept here:
// - libxml2 functions that merge or free nodes on their own (xmlAddChild and its
//   siblings merge adjacent text, xmlNodeSetContent on elements frees children) are not
//   used on trees that node objects may point into; linking is done by hand.
// - A node leaving its parent declares on itself every namespace it uses from outside,
//   so freeing its old ancestors never leaves it pointing at a freed declaration.
// - A detached tree is freed as soon as no node in it has an object (CollectTree).
// - Callers hold DomMutex(). Functions returning HRESULT change nothing on failure.

#include <cstdint>
#include <string>

#include <libxml/tree.h>

#include "platform/base/hresult.h"

namespace xmldom {

// Changes with every structural change; live lists compare it to drop their caches.
std::uint64_t TreeVersion();
void BumpTreeVersion();

// The root of the tree holding node: an xmlDoc for a node in a document.
xmlNodePtr TopOf(xmlNodePtr node);
bool IsInDocument(xmlNodePtr node);
// True when node or anything below it (attributes included) has a node object.
bool HasObjectInTree(xmlNodePtr node);
// Frees the tree holding node when that tree is detached and holds no node object.
void CollectTree(xmlNodePtr node);

// Takes node out of its parent (an attribute out of its element), keeping its namespaces
// declared, and collects the tree it left. node itself is neither freed nor collected.
void DetachNode(xmlNodePtr node);
// DetachNode, then frees node unless an object still refers into it.
void RemoveNode(xmlNodePtr node);

// Element nesting: levels of elements from node up (node counted when an element), and
// levels of elements within node's subtree.
int ElementDepth(xmlNodePtr node);
int ElementHeight(xmlNodePtr node);

// Inserts child into parent before `before` (nullptr: at the end), moving it from where it
// is (also from another document). E_INVALIDARG for a change the DOM does not allow.
[[nodiscard]] HRESULT InsertChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before);
// Puts newChild in oldChild's place; oldChild is detached (not collected).
[[nodiscard]] HRESULT ReplaceChild(xmlNodePtr parent, xmlNodePtr newChild, xmlNodePtr oldChild);
// Checks that child may be taken out of parent.
[[nodiscard]] HRESULT CheckRemovable(xmlNodePtr parent, xmlNodePtr child);

// Replaces all children of an element by one text node (none for empty text).
void ReplaceChildrenWithText(xmlNodePtr element, const std::string& text);
// Sets the character data of a text, CDATA, comment or processing-instruction node.
void SetNodeContent(xmlNodePtr node, const std::string& text);

// The attribute with that qualified name, or nullptr.
xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& qname);
// The namespace declaration an "xmlns"/"xmlns:p" name stands for on element, or nullptr.
xmlNsPtr FindDeclaration(xmlNodePtr element, const std::string& qname);
bool IsDeclarationName(const std::string& qname);
// setAttribute: see IXMLDOMElement::setAttribute.
[[nodiscard]] HRESULT SetAttribute(xmlNodePtr element, const std::string& qname, const std::string& value);
// removeAttribute of a namespace declaration: S_FALSE when absent, E_INVALIDARG while used.
[[nodiscard]] HRESULT RemoveDeclaration(xmlNodePtr element, const std::string& qname);
// Sets an attribute's value (attached or not).
void SetAttributeText(xmlAttrPtr attr, const std::string& value);
// Attaches a detached attribute; an attribute of the same name is detached into
// *replaced (not collected). E_INVALIDARG when attr belongs to another element.
[[nodiscard]] HRESULT AttachAttribute(xmlNodePtr element, xmlAttrPtr attr, xmlAttrPtr* replaced);

// A namespace kept on the document for detached attributes (freed with the document).
xmlNsPtr StoreNamespaceOnDocument(xmlDocPtr doc, const xmlChar* href, const xmlChar* prefix);
// Declares on root (an element or a detached attribute) the namespaces its subtree uses
// from outside itself, and points references to the XML namespace at root->doc's.
void MakeNamespacesSelfContained(xmlNodePtr root);

// A detached copy in the same document; deep copies the subtree. Attributes of an
// element are always copied.
xmlNodePtr CloneNodeTree(xmlNodePtr node, bool deep);
// Clears _private throughout a tree copied by libxml2.
void ClearPrivate(xmlNodePtr node);

// Moves a detached root into another document: node->doc pointers, namespaces and the
// document references of the node objects in it.
void AdoptIntoDocument(xmlNodePtr root, xmlDocPtr doc);

}   // namespace xmldom
