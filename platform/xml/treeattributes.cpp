// Attributes and namespace declarations of elements.

#include "platform/xml/treeedit.h"

#include <new>

#include "platform/xml/treeinternal.h"
#include "platform/xml/xmltext.h"

namespace xmldom {

using namespace treeinternal;

// Compares names as they are written, prefix included, and not namespace URIs. Callers that must
// also find the same attribute under another prefix do a second search by URI.
xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& qname)
{
    if (element->type != XML_ELEMENT_NODE)
        return nullptr;
    // Compared in place: QualifiedName would build a string for every attribute passed.
    const std::string_view wanted(qname);
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        const std::string_view local = View(a->name);
        if (a->ns && a->ns->prefix) {
            const std::string_view prefix = View(a->ns->prefix);
            // The length test comes first: it turns away "p:ab" for p:a (4 against 1 + 1 + 1) and
            // keeps the index of the colon within the string.
            if (wanted.size() == prefix.size() + 1 + local.size() && wanted.substr(0, prefix.size()) == prefix &&
                wanted[prefix.size()] == ':' && wanted.substr(prefix.size() + 1) == local)
                return a;
        } else if (wanted == local) {
            return a;
        }
    }
    return nullptr;
}

bool IsDeclarationName(const std::string& qname)
{
    // rfind with position 0 looks at the start of the name and nowhere else, so "xmlns:p" matches
    // and "xmlnsp" does not.
    return qname == "xmlns" || qname.rfind("xmlns:", 0) == 0;
}

xmlNsPtr FindDeclaration(xmlNodePtr element, const std::string& qname)
{
    if (element->type != XML_ELEMENT_NODE || !IsDeclarationName(qname))
        return nullptr;
    // 6 is the length of "xmlns:", so "xmlns:p" gives "p". An empty prefix stands for the default
    // declaration, whose prefix is null in libxml2.
    std::string prefix = qname == "xmlns" ? std::string() : qname.substr(6);
    for (xmlNsPtr d = element->nsDef; d; d = d->next) {
        bool match = prefix.empty() ? d->prefix == nullptr : (d->prefix && View(d->prefix) == prefix);
        if (match)
            return d;
    }
    return nullptr;
}

namespace {

// Accepts a declaration only if no name already in the tree changes its meaning. Success can also
// mean that nothing had to be added.
HRESULT SetDeclaration(xmlNodePtr element, const std::string& qname, const std::string& value)
{
    bool isDefault = qname == "xmlns";
    std::string prefix = isDefault ? std::string() : qname.substr(6);
    if (!isDefault && (!IsNCName(prefix) || prefix == "xmlns"))
        return E_INVALIDARG;
    // The prefix xml is bound for good. Stating that binding again is accepted but adds no
    // declaration.
    if (prefix == "xml")
        return value == Chars(XML_XML_NAMESPACE) ? S_OK : E_INVALIDARG;
    if (value == Chars(XML_XML_NAMESPACE) || value == "http://www.w3.org/2000/xmlns/")
        return E_INVALIDARG;
    // Namespaces in XML 1.0 cannot undeclare a prefix; an empty URI is possible for the default
    // namespace alone.
    if (!isDefault && value.empty())
        return E_INVALIDARG;
    if (xmlNsPtr existing = FindDeclaration(element, qname))
        return View(existing->href) == value ? S_OK : E_INVALIDARG;
    const xmlChar* prefixChars = isDefault ? nullptr : XmlChars(prefix);
    // Searches the element and its ancestors. If a parent binds p to urn:p, the same binding is
    // added here again, while urn:other is refused.
    xmlNsPtr inScope = xmlSearchNs(element->doc, element, prefixChars);
    if (inScope) {
        // A new binding would move the nodes that use the old one on the next load.
        if (View(inScope->href) != value)
            return E_INVALIDARG;
    } else if (isDefault) {
        // Without a default in scope, unprefixed names (this one among them) are in no
        // namespace; declaring one would move them.
        if (!value.empty())
            return E_INVALIDARG;
        return S_OK;
    }
    NewNs(element, XmlChars(value), prefixChars);
    return S_OK;
}

}   // namespace

// Tries the cheapest match first: a declaration, then an attribute with the same written name,
// then one with the same namespace and local name. Only when none fits is an attribute added.
HRESULT SetAttribute(xmlNodePtr element, const std::string& qname, const std::string& value)
{
    if (element->type != XML_ELEMENT_NODE || !IsQName(qname))
        return E_INVALIDARG;
    if (IsDeclarationName(qname))
        return SetDeclaration(element, qname, value);
    if (xmlAttrPtr existing = FindAttribute(element, qname)) {
        SetAttributeText(existing, value);
        return S_OK;
    }
    // Only a prefixed name needs its parts: the usual unprefixed one is taken as it is.
    xmlNsPtr ns = nullptr;
    std::string local;
    if (qname.find(':') != std::string::npos) {
        auto [prefix, localName] = SplitQName(qname);
        local = std::move(localName);
        // With no binding for the prefix, ns stays null and the attribute is created in no
        // namespace under its full name, colon included.
        ns = prefix.empty() ? nullptr : xmlSearchNs(element->doc, element, XmlChars(prefix));
    }
    if (ns) {
        // Another prefix for the same namespace names the same attribute.
        for (xmlAttrPtr a = element->properties; a; a = a->next) {
            // With p and q both bound to urn:n, setting q:a changes an existing p:a. XML
            // namespaces do not allow two such attributes on one element.
            if (a->ns && xmlStrEqual(a->ns->href, ns->href) && View(a->name) == local) {
                SetAttributeText(a, value);
                return S_OK;
            }
        }
    }
    xmlAttrPtr created = ns ? xmlNewNsProp(element, ns, XmlChars(local), XmlChars(value))
                            : xmlNewProp(element, XmlChars(qname), XmlChars(value));
    if (!created)
        throw std::bad_alloc();
    BumpTreeVersion();
    return S_OK;
}

// Returns S_FALSE if the element itself has no such declaration; those of its ancestors are not
// considered.
HRESULT RemoveDeclaration(xmlNodePtr element, const std::string& qname)
{
    xmlNsPtr d = FindDeclaration(element, qname);
    if (!d)
        return S_FALSE;
    bool used = false;
    // Nodes point straight at the declaration, so freeing one in use would leave them with a
    // dangling ns. The walk ends at the first user found.
    VisitTree(element, [&](xmlNodePtr n) {
        if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns == d)
            used = true;
        return !used;
    });
    if (used)
        return E_INVALIDARG;
    if (element->nsDef == d) {
        element->nsDef = d->next;
    } else {
        xmlNsPtr prev = element->nsDef;
        // The loop needs no end test, as FindDeclaration took d from this very list.
        while (prev->next != d)
            prev = prev->next;
        prev->next = d->next;
    }
    d->next = nullptr;
    xmlFreeNs(d);
    return S_OK;
}

void SetAttributeText(xmlAttrPtr attr, const std::string& value)
{
    if (attr->parent) {
        // Replaces the value in place (kept position, ID bookkeeping); the text is taken
        // as it is, not parsed for entity references.
        if (!xmlSetNsProp(attr->parent, attr->ns, attr->name, XmlChars(value)))
            throw std::bad_alloc();
        return;
    }
    // The new text is allocated before the old value is freed, so a failed allocation leaves the
    // attribute as it was.
    xmlNodePtr text = xmlNewDocText(attr->doc, XmlChars(value));
    if (!text)
        throw std::bad_alloc();
    if (attr->children)
        xmlFreeNodeList(attr->children);
    text->parent = reinterpret_cast<xmlNodePtr>(attr);
    attr->children = attr->last = text;
}

// The attribute must be free or already on this element. A replaced one is handed back detached
// and not freed, so the caller decides what becomes of it.
HRESULT AttachAttribute(xmlNodePtr element, xmlAttrPtr attr, xmlAttrPtr* replaced)
{
    *replaced = nullptr;
    if (element->type != XML_ELEMENT_NODE || attr->type != XML_ATTRIBUTE_NODE)
        return E_INVALIDARG;
    if (attr->parent == element)
        return S_OK;
    // An attribute still on another element is not moved silently; it has to be removed there
    // first.
    if (attr->parent)
        return E_INVALIDARG;
    std::string qname = QualifiedName(reinterpret_cast<xmlNodePtr>(attr));
    if (IsDeclarationName(qname))
        return E_INVALIDARG;
    if (attr->doc != element->doc)
        AdoptIntoDocument(reinterpret_cast<xmlNodePtr>(attr), element->doc);

    // Looks first for the written name, then for the same namespace and local name under another
    // prefix, since either kind has to give way.
    xmlAttrPtr existing = FindAttribute(element, qname);
    if (!existing && attr->ns) {
        for (xmlAttrPtr a = element->properties; a; a = a->next)
            if (a->ns && xmlStrEqual(a->ns->href, attr->ns->href) && xmlStrEqual(a->name, attr->name))
                existing = a;
    }
    // Linked by hand: xmlAddChild would free an attribute of the same name, and that one still has
    // to be returned.
    attr->parent = element;
    if (existing) {
        // The new attribute goes in just ahead of the old one, which is unlinked later. From a, b,
        // c with b replaced the list becomes a, new, b, c and then a, new, c.
        attr->prev = existing->prev;
        attr->next = existing;
        if (existing->prev)
            existing->prev->next = attr;
        else
            element->properties = attr;
        existing->prev = attr;
    } else {
        attr->next = nullptr;
        attr->prev = nullptr;
        if (!element->properties) {
            element->properties = attr;
        } else {
            xmlAttrPtr last = element->properties;
            while (last->next)
                last = last->next;
            last->next = attr;
            attr->prev = last;
        }
    }
    ReconcileAttributeNs(element, attr);
    if (existing) {
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(existing));
        // Its namespace may be declared on this element or further up, and the detached attribute
        // must not depend on those nodes.
        MakeNamespacesSelfContained(reinterpret_cast<xmlNodePtr>(existing));
    }
    BumpTreeVersion();
    *replaced = existing;
    return S_OK;
}

}   // namespace xmldom
