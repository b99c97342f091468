/*
 * Presents an element's attributes as a named node map that walks the element's own libxml2
 * attribute list on every call, so there is no copy to go stale. Lookups by name, by index and
 * through the cursor find a node in that list and end in Wrap, which fills the caller's interface
 * pointer; changes are passed on to nodeops. The factory creates the object and then calls Init,
 * which has to come before any other use because the methods rely on the element it stores. The
 * map's own changing state is just the cursor, which nextNode advances and reset returns to the
 * first attribute.
 */
#include "platform/xml/attributemap.h"

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/xml/nodequery.h"
#include "platform/xml/treeedit.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace {

class AttributeMap : public ComObjectRoot, public IXMLDOMNamedNodeMap {
public:
    BEGIN_COM_MAP(AttributeMap)
        COM_INTERFACE_ENTRY(IXMLDOMNamedNodeMap)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(AttributeMap)

    void Init(NodeBase& element)
    {
        m_owner = element.NodeInterface();
        m_impl = &element;
    }

    STDMETHODIMP getNamedItem(BSTR name, IXMLDOMNode** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        return Locked([&] {
            // The cast works because libxml2 gives xmlAttr the same leading fields as xmlNode, the
            // type among them.
            return Wrap(reinterpret_cast<xmlNodePtr>(FindAttribute(m_impl->XmlNode(), BstrToUtf8(name))), item);
        });
    }
    STDMETHODIMP setNamedItem(IXMLDOMNode* item, IXMLDOMNode** replaced) override
    {
        return nodeops::SetAttributeNode(*m_impl, item, IIDOf<IXMLDOMNode>(), reinterpret_cast<void**>(replaced));
    }
    STDMETHODIMP removeNamedItem(BSTR name, IXMLDOMNode** removed) override
    {
        return nodeops::RemoveAttributeNamed(*m_impl, name, IIDOf<IXMLDOMNode>(), reinterpret_cast<void**>(removed));
    }
    STDMETHODIMP get_item(LONG index, IXMLDOMNode** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        return Locked([&] { return Wrap(At(index), item); });
    }
    STDMETHODIMP get_length(LONG* length) override
    {
        if (!length)
            return E_POINTER;
        *length = 0;
        return Locked([&] {
            LONG n = 0;
            // Namespace declarations that libxml2 keeps in nsDef are not in this list and so are
            // not counted.
            for (xmlAttrPtr a = m_impl->XmlNode()->properties; a; a = a->next)
                ++n;
            *length = n;
            return S_OK;
        });
    }
    STDMETHODIMP nextNode(IXMLDOMNode** next) override
    {
        if (!next)
            return E_POINTER;
        *next = nullptr;
        return Locked([&] {
            xmlNodePtr node = At(m_cursor);
            // The cursor stays put at the end: with two attributes it stops at 2, and a third one
            // appended later is returned by the next call.
            if (node)
                ++m_cursor;
            return Wrap(node, next);
        });
    }
    STDMETHODIMP reset() override
    {
        return Locked([&] {
            m_cursor = 0;
            return S_OK;
        });
    }

private:
    // Null for a negative index or one past the end. Each call walks from the first attribute, so
    // index 2 follows next twice.
    xmlNodePtr At(LONG index)
    {
        if (index < 0)
            return nullptr;
        xmlAttrPtr a = m_impl->XmlNode()->properties;
        for (LONG i = 0; a && i < index; ++i)
            a = a->next;
        return reinterpret_cast<xmlNodePtr>(a);
    }

    // Holds the element alive, which is what lets m_impl be a plain pointer.
    ComPtr<IXMLDOMNode> m_owner;
    NodeBase* m_impl = nullptr;
    LONG m_cursor = 0;
};

}   // namespace

HRESULT CreateAttributeMap(NodeBase& element, IXMLDOMNamedNodeMap** out)
{
    *out = nullptr;
    ComObject<AttributeMap>* map = nullptr;
    HRESULT hr = CreateComObject(&map);
    if (FAILED(hr))
        return hr;
    map->Init(element);
    *out = map;
    return S_OK;
}

}   // namespace xmldom
