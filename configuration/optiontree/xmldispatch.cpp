/*
 * Wraps XML DOM nodes and node lists in IDispatch objects so that script can read and query a
 * document. The two Create functions are the only place where wrappers are made, and each stores
 * its DOM pointer in the wrapper before handing it out. Query members run against the wrapped DOM
 * object and pass what they find back through the same Create functions, so a script walks from
 * wrapper to wrapper and does not receive a raw DOM interface. A null result from the DOM becomes
 * a null dispatch pointer with S_OK.
 */
#include "configuration/optiontree/xmldispatch.h"

#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/dispimpl.h"
#include "platform/xml/xmldom.h"

namespace OptionTree {

namespace XmlDispatchDetail {

// The interface names the member tables carry; no client asks for them by IID.
struct IScriptXmlNode : IDispatch {};
PTZ_DECLARE_IID(IScriptXmlNode, "{5B0C7C61-3E51-4B8A-9E55-0E7B2A1D4C01}");
struct IScriptXmlNodeList : IDispatch {};
PTZ_DECLARE_IID(IScriptXmlNodeList, "{5B0C7C61-3E51-4B8A-9E55-0E7B2A1D4C02}");

// The members use m_node without a null test, so SetNode must run with a real node before the
// object is given out; CreateNodeDispatch sees to both.
class CNodeDispatch : public ComObjectRoot, public DispatchImpl<CNodeDispatch, IScriptXmlNode> {
public:
    BEGIN_COM_MAP(CNodeDispatch)
        COM_INTERFACE_ENTRY(IScriptXmlNode)
        COM_INTERFACE_ENTRY2(IDispatch, IScriptXmlNode)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(CNodeDispatch)

    BEGIN_DISP_MAP(CNodeDispatch, IScriptXmlNode, u"XML node", true)
        DISP_PROPGET(u"xml", 1, get_xml, kDispBstr)
        DISP_PROPGET(u"text", 2, get_text, kDispBstr)
        DISP_PROPGET(u"nodeName", 3, get_nodeName, kDispBstr)
        DISP_METHOD(u"selectSingleNode", 4, selectSingleNode, kDispDispatch, kDispBstr)
        DISP_METHOD(u"selectNodes", 5, selectNodes, kDispDispatch, kDispBstr)
        DISP_METHOD(u"getAttribute", 6, getAttribute, kDispVariant, kDispBstr)
    END_DISP_MAP()

    void SetNode(IXMLDOMNode* node) { m_node = node; }

    HRESULT get_xml(BSTR* out) { return m_node->get_xml(out); }
    HRESULT get_text(BSTR* out) { return m_node->get_text(out); }
    HRESULT get_nodeName(BSTR* out) { return m_node->get_nodeName(out); }
    HRESULT selectSingleNode(BSTR query, IDispatch** out)
    {
        // When nothing matches, the DOM answers S_FALSE with a null node. That is no failure, so
        // the null goes on to CreateNodeDispatch and the script gets a null object, not an error.
        ComPtr<IXMLDOMNode> found;
        const HRESULT hr = m_node->selectSingleNode(query, &found);
        if (FAILED(hr))
            return hr;
        return CreateNodeDispatch(found.Get(), out);
    }
    HRESULT selectNodes(BSTR query, IDispatch** out)
    {
        ComPtr<IXMLDOMNodeList> found;
        const HRESULT hr = m_node->selectNodes(query, &found);
        if (FAILED(hr))
            return hr;
        return CreateNodeListDispatch(found.Get(), out);
    }
    // The attribute's value, or null when the element has no such attribute; a node that
    // is no element has no attributes to ask for (E_NOINTERFACE).
    HRESULT getAttribute(BSTR name, VARIANT* out)
    {
        // getAttribute belongs to IXMLDOMElement, not to IXMLDOMNode, hence the query first.
        ComPtr<IXMLDOMElement> element;
        HRESULT hr = m_node->QueryInterface(&element);
        if (FAILED(hr))
            return hr;
        return element->getAttribute(name, out);
    }

private:
    ComPtr<IXMLDOMNode> m_node;
};

// The same arrangement as for a node: SetList comes before any member call. Nodes are wrapped one
// at a time, when item asks for them.
class CNodeListDispatch : public ComObjectRoot, public DispatchImpl<CNodeListDispatch, IScriptXmlNodeList> {
public:
    BEGIN_COM_MAP(CNodeListDispatch)
        COM_INTERFACE_ENTRY(IScriptXmlNodeList)
        COM_INTERFACE_ENTRY2(IDispatch, IScriptXmlNodeList)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(CNodeListDispatch)

    BEGIN_DISP_MAP(CNodeListDispatch, IScriptXmlNodeList, u"XML node list", true)
        DISP_PROPGET(u"length", 1, get_length, kDispI4)
        DISP_METHOD(u"item", 2, item, kDispDispatch, kDispI4)
    END_DISP_MAP()

    void SetList(IXMLDOMNodeList* list) { m_list = list; }

    HRESULT get_length(LONG* out) { return m_list->get_length(out); }
    // Null past the end, as the DOM has it.
    HRESULT item(LONG index, IDispatch** out)
    {
        // Wrappers are not cached: asking twice for index 0 gives two dispatch objects over the
        // same node.
        ComPtr<IXMLDOMNode> node;
        const HRESULT hr = m_list->get_item(index, &node);
        if (FAILED(hr))
            return hr;
        return CreateNodeDispatch(node.Get(), out);
    }

private:
    ComPtr<IXMLDOMNodeList> m_list;
};

}   // namespace XmlDispatchDetail

namespace xdd = XmlDispatchDetail;

HRESULT CreateNodeDispatch(IXMLDOMNode* node, IDispatch** out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Null is a normal answer here, since selectSingleNode and item pass on whatever the DOM
    // found.
    if (!node)
        return S_OK;
    ComObject<xdd::CNodeDispatch>* object = nullptr;
    const HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    // No AddRef follows, so this relies on CreateComObject returning an object that already
    // carries the caller's reference.
    object->SetNode(node);
    *out = static_cast<xdd::IScriptXmlNode*>(object);
    return S_OK;
}

HRESULT CreateNodeListDispatch(IXMLDOMNodeList* list, IDispatch** out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!list)
        return S_OK;
    ComObject<xdd::CNodeListDispatch>* object = nullptr;
    const HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    // The list is set before the pointer leaves this function, as length and item would otherwise
    // use a null m_list.
    object->SetList(list);
    *out = static_cast<xdd::IScriptXmlNodeList*>(object);
    return S_OK;
}

}   // namespace OptionTree
