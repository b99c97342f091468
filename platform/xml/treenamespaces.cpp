// Namespaces of detached, moved and newly attached nodes.

#include "platform/xml/treeedit.h"

#include <new>

#include "platform/xml/treeinternal.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace treeinternal {

// libxml2 answers the prefix "xml" from doc->oldNs and creates that entry on first use, so null
// here means memory ran out. The document owns the result.
xmlNsPtr XmlNamespaceOf(xmlDocPtr doc)
{
    xmlNsPtr ns = xmlSearchNs(doc, reinterpret_cast<xmlNodePtr>(doc), BAD_CAST "xml");
    if (!ns)
        throw std::bad_alloc();
    return ns;
}

bool IsXmlNamespace(const xmlNs* ns)
{
    return ns && xmlStrEqual(ns->href, XML_XML_NAMESPACE);
}

// xmlNewNs also returns null when element already declares prefix, which would surface here as
// bad_alloc, so callers rule out that clash first.
xmlNsPtr NewNs(xmlNodePtr element, const xmlChar* href, const xmlChar* prefix)
{
    xmlNsPtr ns = xmlNewNs(element, href, prefix);
    if (!ns)
        throw std::bad_alloc();
    return ns;
}

// A prefix no declaration on element or in its scope uses.
std::string FreePrefix(xmlNodePtr element)
{
    for (int i = 0;; ++i) {
        std::string candidate = "ns" + std::to_string(i);
        if (!xmlSearchNs(element->doc, element, XmlChars(candidate)))
            return candidate;
    }
}

}   // namespace treeinternal

namespace {

using namespace treeinternal;

// Compares pointers, not URIs: an equal declaration above root does not count, because it can be
// freed with the old ancestors. root's own declarations are included.
bool DeclaredWithin(xmlNsPtr ns, xmlNodePtr at, xmlNodePtr root)
{
    for (xmlNodePtr n = at; n; n = n->parent) {
        if (n->type == XML_ELEMENT_NODE)
            for (xmlNsPtr d = n->nsDef; d; d = d->next)
                if (d == ns)
                    return true;
        if (n == root)
            break;
    }
    return false;
}

// The declaration on root that stands for (href, prefix), made when needed. An attribute
// needs a prefix; a default namespace is not put on an unprefixed root that is in no
// namespace, because that would move the root itself into it.
xmlNsPtr DeclareOnRoot(xmlNodePtr root, const xmlChar* href, const xmlChar* prefix, bool forAttribute)
{
    bool conflict = false;
    for (xmlNsPtr d = root->nsDef; d; d = d->next) {
        if (xmlStrEqual(d->prefix, prefix)) {
            if (xmlStrEqual(d->href, href))
                return d;
            // An element can declare a prefix only once. If root binds p to urn:a and a node needs
            // p for urn:b, the node gets another prefix already bound to urn:b on root, or else a
            // fresh one such as ns0.
            conflict = true;
            break;
        }
    }
    // A name like "p:a" with no bound namespace carries its colon in root->name, so a default
    // declaration would not capture it.
    bool rootUnprefixedWithoutNamespace = !root->ns && !xmlStrchr(root->name, ':');
    if (!prefix && (forAttribute || rootUnprefixedWithoutNamespace))
        conflict = true;
    if (!conflict)
        return NewNs(root, href, prefix);
    for (xmlNsPtr d = root->nsDef; d; d = d->next)
        if (xmlStrEqual(d->href, href) && d->prefix)
            return d;
    std::string fresh = FreePrefix(root);
    return NewNs(root, href, XmlChars(fresh));
}

xmlNsPtr SelfContainedRef(xmlNodePtr root, xmlNodePtr at, xmlNsPtr ns, bool forAttribute)
{
    if (!ns)
        return ns;
    // Tested before DeclaredWithin because this namespace sits on the document, not in an nsDef
    // list, and would otherwise be redeclared on root.
    if (IsXmlNamespace(ns))
        return XmlNamespaceOf(root->doc);
    if (DeclaredWithin(ns, at, root))
        return ns;
    return DeclareOnRoot(root, ns->href, ns->prefix, forAttribute);
}

// An in-scope declaration with a prefix for href, not shadowed at element.
xmlNsPtr PrefixedInScope(xmlNodePtr element, const xmlChar* href)
{
    for (xmlNodePtr n = element; n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (xmlNsPtr d = n->nsDef; d; d = d->next)
            if (d->prefix && xmlStrEqual(d->href, href) && xmlSearchNs(element->doc, element, d->prefix) == d)
                return d;
    return nullptr;
}

}   // namespace

namespace treeinternal {

void ReconcileAttributeNs(xmlNodePtr element, xmlAttrPtr attr)
{
    xmlNsPtr ns = attr->ns;
    if (!ns)
        return;
    if (IsXmlNamespace(ns)) {
        attr->ns = XmlNamespaceOf(element->doc);
        return;
    }
    if (ns->prefix) {
        xmlNsPtr same = xmlSearchNs(element->doc, element, ns->prefix);
        if (same && xmlStrEqual(same->href, ns->href)) {
            attr->ns = same;
            return;
        }
    }
    if (xmlNsPtr found = PrefixedInScope(element, ns->href)) {
        attr->ns = found;
        return;
    }
    // The old prefix is declared only while unbound in scope, since rebinding it here would shadow
    // an outer declaration that nodes below may use. With p already bound to urn:b, an attribute p
    // for urn:a ends up under a prefix such as ns0.
    if (ns->prefix && !xmlSearchNs(element->doc, element, ns->prefix)) {
        attr->ns = NewNs(element, ns->href, ns->prefix);
        return;
    }
    std::string fresh = FreePrefix(element);
    attr->ns = NewNs(element, ns->href, XmlChars(fresh));
}

}   // namespace treeinternal

using namespace treeinternal;

xmlNsPtr StoreNamespaceOnDocument(xmlDocPtr doc, const xmlChar* href, const xmlChar* prefix)
{
    xmlNsPtr xmlns = XmlNamespaceOf(doc);   // keeps the XML namespace first in the list
    if (xmlStrEqual(href, XML_XML_NAMESPACE))
        return xmlns;
    xmlNsPtr last = xmlns;
    for (xmlNsPtr ns = doc->oldNs; ns; ns = ns->next) {
        if (xmlStrEqual(ns->href, href) && xmlStrEqual(ns->prefix, prefix))
            return ns;
        last = ns;
    }
    xmlNsPtr created = xmlNewNs(nullptr, href, prefix);
    if (!created)
        throw std::bad_alloc();
    // Until this link is made nothing owns the new namespace; afterwards it is freed with the
    // document.
    last->next = created;
    return created;
}

// Must run while the old declarations are still alive, because their href and prefix are read
// here. A detached attribute has no nsDef of its own, so its namespace goes on the document.
void MakeNamespacesSelfContained(xmlNodePtr root)
{
    if (root->type == XML_ATTRIBUTE_NODE) {
        xmlNsPtr ns = root->ns;
        if (ns)
            root->ns = IsXmlNamespace(ns) ? XmlNamespaceOf(root->doc)
                                          : StoreNamespaceOnDocument(root->doc, ns->href, ns->prefix);
        return;
    }
    if (root->type != XML_ELEMENT_NODE)
        return;
    // Declarations added to root for one node are found again for later ones, so ten elements
    // sharing an outer p add one declaration.
    VisitTree(root, [&](xmlNodePtr n) {
        if (n->type == XML_ELEMENT_NODE)
            n->ns = SelfContainedRef(root, n, n->ns, false);
        else if (n->type == XML_ATTRIBUTE_NODE)
            n->ns = SelfContainedRef(root, n->parent, n->ns, true);
        return true;
    });
}

}   // namespace xmldom
