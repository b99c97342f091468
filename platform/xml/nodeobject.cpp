/*
 * Connects tree nodes with the COM objects that represent them, in both directions. WrapNode goes
 * from node to interface: it reuses the object stored in node->_private or makes one, then queries
 * it. ImplOf and XmlNodeOf go back from an interface to the node through IXmlNodeAccess. Each
 * object holds a reference to its document, and the last Release unhooks the object from its node
 * before it drops that reference. The _private field and m_doc are shared state that is changed
 * under the DOM lock.
 */
#include "platform/xml/nodeobject.h"

#include "platform/com/module.h"
#include "platform/xml/docobject.h"
#include "platform/xml/treeedit.h"
#include "platform/xml/xmlruntime.h"

namespace xmldom {

NodeObject::NodeObject(xmlNodePtr node, DocumentObject* doc) : m_node(node), m_doc(doc)
{
    AddRefDocument(m_doc);
    ModuleLock();
}

NodeObject::~NodeObject()
{
    ModuleUnlock();
}

NodeObject* NodeObject::Obtain(xmlNodePtr node)
{
    auto* existing = static_cast<NodeObject*>(node->_private);
    // Touching a dying object is still valid here: its Release must take the lock and clear
    // _private before it deletes the object.
    if (existing && existing->TryAddRef())
        return existing;
    auto* created = new NodeObject(node, DocumentOf(node));
    node->_private = created;
    return created;
}

bool NodeObject::TryAddRef()
{
    // A plain fetch_add could raise 0 to 1 and revive a dying object. With count 1 the exchange
    // writes 2; if another thread drops it to 0 first, the exchange fails, reloads count as 0 and
    // the loop ends with false.
    ULONG count = m_refs.load(std::memory_order_relaxed);
    while (count != 0) {
        if (m_refs.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

STDMETHODIMP_(ULONG) NodeObject::AddRef()
{
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

STDMETHODIMP_(ULONG) NodeObject::Release()
{
    ULONG count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count != 0)
        return count;
    DocumentObject* doc = nullptr;
    {
        DomLock lock(DomMutex());
        ErrorScope quiet;
        if (m_node->_private == this)
            m_node->_private = nullptr;
        CollectTree(m_node);
        // Copied under the lock because Retarget may change m_doc, and kept in a local because it
        // is needed after delete this.
        doc = m_doc;
    }
    delete this;
    ReleaseDocument(doc);
    return 0;
}

STDMETHODIMP NodeObject::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The answers depend only on the node's type, so an object keeps giving the same answer for an
    // interface, as COM requires.
    xmlElementType type = m_node->type;
    bool text = type == XML_TEXT_NODE || type == XML_CDATA_SECTION_NODE;
    // The same base is used for every kind of node, since COM compares object identity by the
    // IUnknown pointer.
    if (riid == IID_IUnknown)
        *ppv = static_cast<IUnknown*>(static_cast<IXMLDOMElement*>(this));
    else if (riid == IIDOf<IXMLDOMNode>())
        *ppv = static_cast<IXMLDOMNode*>(static_cast<IXMLDOMElement*>(this));
    else if (riid == IIDOf<IXmlNodeAccess>())
        *ppv = static_cast<IXmlNodeAccess*>(this);
    else if (riid == IIDOf<IXMLDOMElement>() && type == XML_ELEMENT_NODE)
        *ppv = static_cast<IXMLDOMElement*>(this);
    else if (riid == IIDOf<IXMLDOMAttribute>() && type == XML_ATTRIBUTE_NODE)
        *ppv = static_cast<IXMLDOMAttribute*>(this);
    else if (riid == IIDOf<IXMLDOMCharacterData>() && text)
        *ppv = static_cast<IXMLDOMCharacterData*>(static_cast<IXMLDOMCDATASection*>(this));
    else if (riid == IIDOf<IXMLDOMCharacterData>() && type == XML_COMMENT_NODE)
        *ppv = static_cast<IXMLDOMCharacterData*>(static_cast<IXMLDOMComment*>(this));
    else if (riid == IIDOf<IXMLDOMText>() && text)
        *ppv = static_cast<IXMLDOMText*>(static_cast<IXMLDOMCDATASection*>(this));
    else if (riid == IIDOf<IXMLDOMCDATASection>() && type == XML_CDATA_SECTION_NODE)
        *ppv = static_cast<IXMLDOMCDATASection*>(this);
    else if (riid == IIDOf<IXMLDOMComment>() && type == XML_COMMENT_NODE)
        *ppv = static_cast<IXMLDOMComment*>(this);
    else if (riid == IIDOf<IXMLDOMProcessingInstruction>() && type == XML_PI_NODE)
        *ppv = static_cast<IXMLDOMProcessingInstruction*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

void NodeObject::Retarget(DocumentObject* doc)
{
    if (doc == m_doc)
        return;
    // The new reference is taken and m_doc switched before the old one is dropped, so m_doc never
    // names a document that is not held.
    AddRefDocument(doc);
    DocumentObject* old = m_doc;
    m_doc = doc;
    ReleaseDocument(old);
}

void RetargetNodeObject(void* object, DocumentObject* doc)
{
    // object must be the pointer that Obtain stored; a document node keeps a DocumentObject in
    // _private and must not come here.
    static_cast<NodeObject*>(object)->Retarget(doc);
}

// Gives null for null and for objects that do not answer IXmlNodeAccess. The result is borrowed
// and lasts only as long as the caller's reference to unk.
NodeBase* ImplOf(IUnknown* unk)
{
    if (!unk)
        return nullptr;
    IXmlNodeAccess* access = nullptr;
    if (FAILED(unk->QueryInterface(IIDOf<IXmlNodeAccess>(), reinterpret_cast<void**>(&access))) || !access)
        return nullptr;
    NodeBase* impl = access->Impl();
    access->Release();   // the caller's reference keeps the object
    return impl;
}

xmlNodePtr XmlNodeOf(IUnknown* unk)
{
    NodeBase* impl = ImplOf(unk);
    return impl ? impl->XmlNode() : nullptr;
}

DocumentObject* DocumentOf(const xmlNode* node)
{
    return static_cast<DocumentObject*>(node->doc->_private);
}

HRESULT WrapNode(xmlNodePtr node, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // S_FALSE counts as success, so callers must test the pointer and not just SUCCEEDED.
    if (!node)
        return S_FALSE;
    if (node->type == XML_DOCUMENT_NODE)
        return static_cast<DocumentObject*>(node->_private)->NodeInterface()->QueryInterface(riid, out);
    NodeObject* object = NodeObject::Obtain(node);
    HRESULT hr = object->QueryInterface(riid, out);
    // Drops the reference from Obtain: on success the one added by QueryInterface remains, on
    // failure an object without other holders goes away again.
    object->Release();
    return hr;
}

DOMNodeType DomTypeOf(const xmlNode* node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL: return NODE_ENTITY;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE: return NODE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE: return NODE_NOTATION;
    // Element and attribute declarations inside a DTD, for example, have no DOM kind and end here.
    default: return NODE_INVALID;
    }
}

}   // namespace xmldom
