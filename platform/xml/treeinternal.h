#pragma once
// Private to the tree-editing files of ptz_xml: walking a tree, and the namespace helpers
// that element and attribute changes share. Callers hold DomMutex().

#include <string>

#include <libxml/tree.h>

namespace xmldom::treeinternal {

// Visits root and everything below it in document order, an element's attributes right
// after the element; f returns false to stop. Entity references are not entered (their
// children belong to the DTD), nor is anything but elements and the document.
template <class F>
bool VisitTree(xmlNodePtr root, F&& f)
{
    if (root->type == XML_ATTRIBUTE_NODE)
        return f(root);
    xmlNodePtr n = root;
    for (;;) {
        if (!f(n))
            return false;
        if (n->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = n->properties; a; a = a->next)
                if (!f(reinterpret_cast<xmlNodePtr>(a)))
                    return false;
        if (n->children && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE)) {
            n = n->children;
            continue;
        }
        while (n != root && !n->next)
            n = n->parent;
        if (n == root)
            return true;
        n = n->next;
    }
}

// The XML namespace of doc (the first entry of doc->oldNs, made when missing).
xmlNsPtr XmlNamespaceOf(xmlDocPtr doc);
bool IsXmlNamespace(const xmlNs* ns);
// xmlNewNs that throws std::bad_alloc instead of returning null.
xmlNsPtr NewNs(xmlNodePtr element, const xmlChar* href, const xmlChar* prefix);
// A prefix nothing in element's scope binds.
std::string FreePrefix(xmlNodePtr element);
// Points an attribute just put on element at a declaration in element's scope, declaring
// one on element when none fits.
void ReconcileAttributeNs(xmlNodePtr element, xmlAttrPtr attr);

}   // namespace xmldom::treeinternal
