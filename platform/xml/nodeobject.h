#pragma once
// Private to ptz_xml: the object of every node except the document. One class serves
// all kinds; QueryInterface answers only the interfaces of the node's kind.
//
// Lifetime: the object is reached through node->_private and made on demand. Its count
// is its own (not ComObject's) because the lookup may meet an object whose count has just
// reached zero on another thread: such an object is never revived; the lookup makes a new
// one, and the dying one leaves node->_private alone when it is no longer its own.

#include <atomic>

#include "platform/xml/nodeimpl.h"
#include "platform/xml/noderetarget.h"

namespace xmldom {

class NodeObject final
    : public NodeImpl<NodeObject, IXMLDOMElement, IXMLDOMAttribute, IXMLDOMCDATASection, IXMLDOMComment,
                      IXMLDOMProcessingInstruction>,
      public IXmlNodeAccess,
      public NodeBase {
public:
    // The object of node with one reference (made when there is none). Under the lock;
    // node is not the document node. Throws std::bad_alloc.
    static NodeObject* Obtain(xmlNodePtr node);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IXmlNodeAccess, NodeBase
    STDMETHODIMP_(NodeBase*) Impl() override { return this; }
    xmlNodePtr XmlNode() const override { return m_node; }
    IXMLDOMNode* NodeInterface() override { return static_cast<IXMLDOMElement*>(this); }
    NodeBase& Base() { return *this; }

    // The node moved to another document: hold that one instead. Under the lock.
    void Retarget(DocumentObject* doc);

    // IXMLDOMElement (elementops.cpp)
    STDMETHODIMP get_tagName(BSTR* name) override;
    STDMETHODIMP getAttribute(BSTR name, VARIANT* value) override;
    STDMETHODIMP setAttribute(BSTR name, VARIANT value) override;
    STDMETHODIMP removeAttribute(BSTR name) override;
    STDMETHODIMP getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) override;
    STDMETHODIMP setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) override;
    STDMETHODIMP removeAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** removed) override;
    STDMETHODIMP getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) override;

    // IXMLDOMAttribute (elementops.cpp)
    STDMETHODIMP get_name(BSTR* name) override;
    STDMETHODIMP get_value(VARIANT* value) override;
    STDMETHODIMP put_value(VARIANT value) override;

    // IXMLDOMCharacterData, IXMLDOMText, IXMLDOMProcessingInstruction (chardata.cpp)
    STDMETHODIMP get_data(BSTR* data) override;
    STDMETHODIMP put_data(BSTR data) override;
    STDMETHODIMP get_length(LONG* length) override;
    STDMETHODIMP substringData(LONG offset, LONG count, BSTR* data) override;
    STDMETHODIMP appendData(BSTR data) override;
    STDMETHODIMP insertData(LONG offset, BSTR data) override;
    STDMETHODIMP deleteData(LONG offset, LONG count) override;
    STDMETHODIMP replaceData(LONG offset, LONG count, BSTR data) override;
    STDMETHODIMP splitText(LONG offset, IXMLDOMText** rest) override;
    STDMETHODIMP get_target(BSTR* target) override;

private:
    NodeObject(xmlNodePtr node, DocumentObject* doc);
    ~NodeObject();
    bool TryAddRef();

    std::atomic<ULONG> m_refs{1};
    xmlNodePtr m_node;
    DocumentObject* m_doc;   // one reference; replaced by Retarget under the lock
};

}   // namespace xmldom
