/*
 * Changes libxml2 trees on behalf of the DOM objects and decides when detached nodes are freed. An
 * insertion or replacement first runs its checks, then takes the node out of its old place, brings
 * it into the target document and links it, so a refused call changes nothing. A node's _private
 * field ties it to its DOM object: a detached tree lives while some node in it has one and can be
 * collected after that. Nodes that leave a tree are given their own namespace declarations before
 * the old tree may go. Structural changes raise a shared version counter.
 */
#include "platform/xml/treeedit.h"

#include <new>

#include "platform/xml/nodebase.h"
#include "platform/xml/noderetarget.h"
#include "platform/xml/treeinternal.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"

namespace xmldom {

using namespace treeinternal;

namespace {

std::uint64_t g_treeVersion = 0;   // guarded by DomMutex()

// Does not unlink anything, so top must already be detached; otherwise its old neighbours would
// keep pointers to freed memory.
void FreeTree(xmlNodePtr top)
{
    if (top->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(top));
    else
        xmlFreeNode(top);
}

// Links child (detached, same document) into parent before `before` (nullptr: last).
void Link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before)
{
    // Done by hand because xmlAddChild merges adjacent text nodes and frees the one added, which
    // may have an object pointing to it.
    child->parent = parent;
    if (before) {
        child->next = before;
        child->prev = before->prev;
        if (before->prev)
            before->prev->next = child;
        else
            parent->children = child;
        before->prev = child;
    } else {
        child->next = nullptr;
        child->prev = parent->last;
        if (parent->last)
            parent->last->next = child;
        else
            parent->children = child;
        parent->last = child;
    }
}

// Decides by node kinds whether child may stand in front of before (null: at the end). The child
// itself and the node it replaces are left out of the counts, so moving or replacing the document
// element does not look like having two.
HRESULT CheckChildKind(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before, xmlNodePtr replaced)
{
    bool toDocument = parent->type == XML_DOCUMENT_NODE;
    if (parent->type != XML_ELEMENT_NODE && !toDocument)
        return E_INVALIDARG;
    switch (child->type) {
    case XML_ELEMENT_NODE:
        if (toDocument) {
            for (xmlNodePtr c = parent->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE && c != child && c != replaced)
                    return E_INVALIDARG;
            for (xmlNodePtr c = before; c; c = c->next)   // the element follows the DTD
                if (c->type == XML_DTD_NODE)
                    return E_INVALIDARG;
        }
        break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
        if (toDocument)
            return E_INVALIDARG;
        break;
    case XML_COMMENT_NODE:
        break;
    case XML_PI_NODE:
        if (IsDeclaration(child)) {
            if (!toDocument)
                return E_INVALIDARG;
            // A declaration has to come first, so a node that stays ahead of the insertion point
            // rules it out. The second loop refuses a second declaration wherever it stands.
            for (xmlNodePtr c = parent->children; c && c != before; c = c->next)
                if (c != child && c != replaced)
                    return E_INVALIDARG;
            for (xmlNodePtr c = parent->children; c; c = c->next)
                if (IsDeclaration(c) && c != child && c != replaced)
                    return E_INVALIDARG;
        }
        break;
    // Attributes, documents and document types end up here; none of them can be inserted as a
    // child.
    default:
        return E_INVALIDARG;
    }
    if (toDocument) {
        xmlNodePtr first = parent->children;
        if (first && IsDeclaration(first) && first != child && first != replaced && before == first)
            return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CheckPlacement(xmlNodePtr parent, xmlNodePtr child)
{
    // Starts at parent itself, so a node below itself and a node below its own descendant are both
    // caught.
    for (xmlNodePtr p = parent; p; p = p->parent)
        if (p == child)
            return E_INVALIDARG;
    // The depth counts parent and the height counts child, so a parent at depth 3 and a child of
    // height 2 give 5 levels.
    if (ElementDepth(parent) + ElementHeight(child) > kMaxDepth)
        return E_INVALIDARG;
    return S_OK;
}

// Brings child, wherever it is, into parent's document as a detached root.
void TakeForInsert(xmlNodePtr parent, xmlNodePtr child)
{
    // Detaching comes first: adoption rewrites the subtree's document pointers but does not unlink
    // it from its old siblings.
    if (child->parent)
        DetachNode(child);
    if (child->doc != parent->doc)
        AdoptIntoDocument(child, parent->doc);
}

}   // namespace

std::uint64_t TreeVersion()
{
    return g_treeVersion;
}

void BumpTreeVersion()
{
    ++g_treeVersion;
}

xmlNodePtr TopOf(xmlNodePtr node)
{
    while (node->parent)
        node = node->parent;
    return node;
}

bool IsInDocument(xmlNodePtr node)
{
    return TopOf(node)->type == XML_DOCUMENT_NODE;
}

// The document node is skipped, as its _private does not stand for a node object.
bool HasObjectInTree(xmlNodePtr node)
{
    bool found = false;
    VisitTree(node, [&](xmlNodePtr n) {
        if (n->_private && n->type != XML_DOCUMENT_NODE)
            found = true;
        return !found;
    });
    return found;
}

// May free the whole tree that node belongs to, so callers must not touch node afterwards unless
// an object holds the tree. Content of a document is never freed here.
void CollectTree(xmlNodePtr node)
{
    xmlNodePtr top = TopOf(node);
    if (top->type == XML_DOCUMENT_NODE || top->type == XML_HTML_DOCUMENT_NODE || top->type == XML_DTD_NODE)
        return;
    if (HasObjectInTree(top))
        return;
    FreeTree(top);
}

void DetachNode(xmlNodePtr node)
{
    xmlNodePtr parent = node->parent;
    if (!parent)
        return;
    xmlUnlinkNode(node);
    // Must come before CollectTree below: until then the ns pointers may lead to declarations on
    // the old ancestors, which that call can free.
    MakeNamespacesSelfContained(node);
    BumpTreeVersion();
    // The tree left behind may have lost its last node object; a parent with an object
    // (the usual case: the node the caller works on) keeps it, and saves the walk.
    if (!parent->_private && parent->type != XML_DOCUMENT_NODE)
        CollectTree(parent);
}

// What happens depends on who still holds the node: with an object somewhere in it, it lives on
// detached; without one it is freed at once. A node that is already detached goes only if its
// whole tree is unheld.
void RemoveNode(xmlNodePtr node)
{
    if (!node->parent) {
        CollectTree(node);
        return;
    }
    if (HasObjectInTree(node)) {
        DetachNode(node);
        return;
    }
    xmlNodePtr parent = node->parent;
    xmlUnlinkNode(node);
    FreeTree(node);
    BumpTreeVersion();
    if (!parent->_private && parent->type != XML_DOCUMENT_NODE)
        CollectTree(parent);
}

// Counts node itself if it is an element: b in /r/a/b has depth 3, and the document has 0.
int ElementDepth(xmlNodePtr node)
{
    int depth = 0;
    for (xmlNodePtr n = node; n; n = n->parent)
        if (n->type == XML_ELEMENT_NODE)
            ++depth;
    return depth;
}

// Walks with the tree's own links and without recursion, so a deep tree cannot exhaust the stack.
// For <r><a/><b><c/></b></r> the best value goes 1, 2, 2, 3.
int ElementHeight(xmlNodePtr root)
{
    if (root->type != XML_ELEMENT_NODE)
        return 0;
    int above = 0;   // elements between root (included) and the current node's parent
    int best = 0;
    xmlNodePtr n = root;
    for (;;) {
        if (n->type == XML_ELEMENT_NODE && above + 1 > best)
            best = above + 1;
        // Goes down into elements only. The children of an entity reference belong to the entity
        // in the document type, and their parent links would not lead back here.
        if (n->type == XML_ELEMENT_NODE && n->children) {
            ++above;
            n = n->children;
            continue;
        }
        while (n != root && !n->next) {
            n = n->parent;
            --above;
        }
        if (n == root)
            return best;
        n = n->next;
    }
}

HRESULT InsertChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before)
{
    if (!parent || !child)
        return E_INVALIDARG;
    if (before && (before->parent != parent || before->type == XML_ATTRIBUTE_NODE))
        return E_INVALIDARG;
    // The child is already in place. Going on would detach it and then use it as its own
    // neighbour.
    if (before == child)
        return S_OK;
    HRESULT hr = CheckChildKind(parent, child, before, nullptr);
    if (SUCCEEDED(hr))
        hr = CheckPlacement(parent, child);
    if (FAILED(hr))
        return hr;
    TakeForInsert(parent, child);
    Link(parent, child, before);
    BumpTreeVersion();
    return S_OK;
}

// Also covers a null child. The document type counts as fixed and is refused although it is a
// child of the document.
HRESULT CheckRemovable(xmlNodePtr parent, xmlNodePtr child)
{
    if (!child || child->parent != parent || child->type == XML_ATTRIBUTE_NODE || child->type == XML_DTD_NODE)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT ReplaceChild(xmlNodePtr parent, xmlNodePtr newChild, xmlNodePtr oldChild)
{
    if (!parent || !newChild)
        return E_INVALIDARG;
    HRESULT hr = CheckRemovable(parent, oldChild);
    if (FAILED(hr))
        return hr;
    // Tested after CheckRemovable, so a node that is no child of parent is an error even when both
    // arguments are the same.
    if (newChild == oldChild)
        return S_OK;
    // The old child is both the insertion point and the node to ignore, which lets a new document
    // element pass while the old one is still linked.
    hr = CheckChildKind(parent, newChild, oldChild, oldChild);
    if (SUCCEEDED(hr))
        hr = CheckPlacement(parent, newChild);
    if (FAILED(hr))
        return hr;
    TakeForInsert(parent, newChild);
    // The old child marks the position until the new one is linked. It is then cut loose but not
    // freed, so the caller can hand it back.
    Link(parent, newChild, oldChild);
    xmlUnlinkNode(oldChild);
    MakeNamespacesSelfContained(oldChild);
    BumpTreeVersion();
    return S_OK;
}

void ReplaceChildrenWithText(xmlNodePtr element, const std::string& text)
{
    xmlNodePtr created = nullptr;
    if (!text.empty()) {
        // Allocated before the children go, so running out of memory leaves the element unchanged.
        created = xmlNewDocText(element->doc, XmlChars(text));
        if (!created)
            throw std::bad_alloc();
    }
    // Each call unlinks the first child. Children with an object survive as detached trees, the
    // others are freed.
    while (element->children)
        RemoveNode(element->children);
    if (created)
        Link(element, created, nullptr);
    BumpTreeVersion();
}

void SetNodeContent(xmlNodePtr node, const std::string& text)
{
    // For character and processing-instruction nodes libxml2 copies the text as it is.
    xmlNodeSetContent(node, XmlChars(text));
}

void ClearPrivate(xmlNodePtr node)
{
    VisitTree(node, [](xmlNodePtr n) {
        n->_private = nullptr;
        return true;
    });
}

xmlNodePtr CloneNodeTree(xmlNodePtr node, bool deep)
{
    // For libxml2, 1 copies the whole subtree, while 2 copies the node with its attributes and
    // namespaces but no children.
    xmlNodePtr copy = xmlDocCopyNode(node, node->doc, deep ? 1 : 2);
    if (!copy)
        throw std::bad_alloc();
    // The copy starts out with no node object attached to any of its nodes.
    ClearPrivate(copy);
    if (node->type == XML_ATTRIBUTE_NODE && node->ns) {
        // libxml2 drops the namespace of an attribute copied without a target element.
        copy->ns = IsXmlNamespace(node->ns) ? XmlNamespaceOf(node->doc)
                                            : StoreNamespaceOnDocument(node->doc, node->ns->href, node->ns->prefix);
    }
    MakeNamespacesSelfContained(copy);
    return copy;
}

// Expects a detached root. The entity links are cut first, while the nodes still belong to the old
// document, so that later steps do not run into its entities.
void AdoptIntoDocument(xmlNodePtr root, xmlDocPtr doc)
{
    // An entity reference's children are the old document's entity; the new document
    // does not have it.
    VisitTree(root, [](xmlNodePtr n) {
        if (n->type == XML_ENTITY_REF_NODE)
            n->children = n->last = nullptr;
        return true;
    });
    xmlSetTreeDoc(root, doc);
    MakeNamespacesSelfContained(root);
    // Read after xmlSetTreeDoc, so this is the new document's object. Node objects already handed
    // out are then pointed at it and stay valid across the move.
    DocumentObject* target = DocumentOf(root);
    VisitTree(root, [&](xmlNodePtr n) {
        if (n->_private)
            RetargetNodeObject(n->_private, target);
        return true;
    });
    BumpTreeVersion();
}

}   // namespace xmldom
