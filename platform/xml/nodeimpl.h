/*
 * Turns calls on the shared COM node methods into calls of free functions in nodeops. Each method
 * picks up the node through B(), passes its arguments on and returns the HRESULT unchanged, so
 * null checks, locking and error mapping are not done at this level. The template keeps no state
 * of its own; a call works on the NodeBase that the derived class hands out. A change to what a
 * node method does therefore belongs in nodeops, while a change here affects only the forwarding.
 */
#pragma once
// Private to ptz_xml: the IXMLDOMNode methods shared by the document and by every other
// node object. Derived provides NodeBase& Base(); Itfs are the COM interfaces the class
// implements (all derived from IXMLDOMNode), so one definition here overrides the
// IXMLDOMNode part of every one of them.

#include "platform/xml/nodeops.h"

namespace xmldom {

// Derived must be the class that inherits from this template, because B() casts down to it without
// a check. With several interfaces in Itfs the object has several IXMLDOMNode bases, so a
// conversion to IXMLDOMNode must name the interface it goes through, as NodeObject does with
// IXMLDOMElement.
template <class Derived, class... Itfs>
class NodeImpl : public Itfs... {
public:
    STDMETHODIMP get_nodeName(BSTR* name) override { return nodeops::GetNodeName(B(), name); }
    STDMETHODIMP get_nodeValue(VARIANT* value) override { return nodeops::GetNodeValue(B(), value); }
    // The VARIANT arrives by value, but nodeops takes it by const reference, so it is neither
    // copied again nor freed here.
    STDMETHODIMP put_nodeValue(VARIANT value) override { return nodeops::PutNodeValue(B(), value); }
    STDMETHODIMP get_nodeType(DOMNodeType* type) override { return nodeops::GetNodeType(B(), type); }
    STDMETHODIMP get_parentNode(IXMLDOMNode** parent) override { return nodeops::GetParentNode(B(), parent); }
    STDMETHODIMP get_childNodes(IXMLDOMNodeList** children) override { return nodeops::GetChildNodes(B(), children); }
    STDMETHODIMP get_firstChild(IXMLDOMNode** child) override { return nodeops::GetFirstChild(B(), child); }
    STDMETHODIMP get_lastChild(IXMLDOMNode** child) override { return nodeops::GetLastChild(B(), child); }
    STDMETHODIMP get_previousSibling(IXMLDOMNode** node) override { return nodeops::GetPreviousSibling(B(), node); }
    STDMETHODIMP get_nextSibling(IXMLDOMNode** node) override { return nodeops::GetNextSibling(B(), node); }
    STDMETHODIMP get_attributes(IXMLDOMNamedNodeMap** attributes) override
    {
        return nodeops::GetAttributes(B(), attributes);
    }
    STDMETHODIMP insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) override
    {
        return nodeops::InsertBefore(B(), newChild, refChild, outNewChild);
    }
    STDMETHODIMP replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) override
    {
        return nodeops::ReplaceChild(B(), newChild, oldChild, outOldChild);
    }
    STDMETHODIMP removeChild(IXMLDOMNode* child, IXMLDOMNode** outOldChild) override
    {
        return nodeops::RemoveChild(B(), child, outOldChild);
    }
    STDMETHODIMP appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override
    {
        return nodeops::AppendChild(B(), newChild, outNewChild);
    }
    STDMETHODIMP hasChildNodes(VARIANT_BOOL* has) override { return nodeops::HasChildNodes(B(), has); }
    STDMETHODIMP get_ownerDocument(IXMLDOMDocument** document) override
    {
        return nodeops::GetOwnerDocument(B(), document);
    }
    STDMETHODIMP cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override { return nodeops::CloneNode(B(), deep, clone); }
    STDMETHODIMP get_nodeTypeString(BSTR* text) override { return nodeops::GetNodeTypeString(B(), text); }
    STDMETHODIMP get_text(BSTR* text) override { return nodeops::GetText(B(), text); }
    STDMETHODIMP put_text(BSTR text) override { return nodeops::PutText(B(), text); }
    STDMETHODIMP get_xml(BSTR* xml) override { return nodeops::GetXml(B(), xml); }
    STDMETHODIMP transformNode(IXMLDOMNode* stylesheet, BSTR* output) override
    {
        // The absence of a mode is expressed as nullptr; transformNodeWithMode reaches the same
        // function with the caller's mode.
        return nodeops::TransformNode(B(), stylesheet, nullptr, output);
    }
    STDMETHODIMP selectNodes(BSTR query, IXMLDOMNodeList** list) override { return nodeops::SelectNodes(B(), query, list); }
    STDMETHODIMP selectSingleNode(BSTR query, IXMLDOMNode** node) override
    {
        return nodeops::SelectSingleNode(B(), query, node);
    }
    STDMETHODIMP get_namespaceURI(BSTR* uri) override { return nodeops::GetNamespaceUri(B(), uri); }
    STDMETHODIMP get_prefix(BSTR* prefix) override { return nodeops::GetPrefix(B(), prefix); }
    STDMETHODIMP get_baseName(BSTR* name) override { return nodeops::GetBaseName(B(), name); }
    STDMETHODIMP transformNodeToObject(IXMLDOMNode* stylesheet, VARIANT outputObject) override
    {
        return nodeops::TransformNodeToObject(B(), stylesheet, outputObject);
    }
    STDMETHODIMP transformNodeWithMode(IXMLDOMNode* stylesheet, BSTR mode, BSTR* output) override
    {
        return nodeops::TransformNode(B(), stylesheet, mode, output);
    }

private:
    // Resolved at compile time, so Base() need not be virtual, but it must be accessible from
    // here. For NodeObject the result is the object itself.
    NodeBase& B() { return static_cast<Derived*>(this)->Base(); }
};

}   // namespace xmldom
