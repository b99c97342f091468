/*
 * Provides two kinds of node list that react differently to edits. ChildList stores its parent and
 * finds children by index on demand, so it shows the tree as it is at the time of the call.
 * Selection holds the node objects collected when it was made, so its length and order stay fixed
 * even when nodes leave the tree. ChildList follows tree pointers and so works inside Locked,
 * whereas Selection needs that only in removeAll.
 */
#include "platform/xml/nodelists.h"

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/xml/treeedit.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace {

// Children are found by walking; the last position is remembered so that a loop over
// the indexes costs one step per item while the tree does not change.
class ChildList : public ComObjectRoot, public IXMLDOMNodeList {
public:
    BEGIN_COM_MAP(ChildList)
        COM_INTERFACE_ENTRY(IXMLDOMNodeList)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(ChildList)

    void Init(NodeBase& parent)
    {
        // This reference is what keeps m_parent valid; the raw pointer owns nothing.
        m_owner = parent.NodeInterface();
        m_parent = parent.XmlNode();
    }

    STDMETHODIMP get_item(LONG index, IXMLDOMNode** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        return Locked([&] { return Wrap(NodeAt(index), item); });
    }
    STDMETHODIMP get_length(LONG* length) override
    {
        if (!length)
            return E_POINTER;
        *length = 0;
        return Locked([&] {
            LONG n = 0;
            for (xmlNodePtr c = FirstShownChild(m_parent); c; c = c->next)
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
            xmlNodePtr node = NodeAt(m_cursor);
            // The cursor is a position, not a node, and stays put at the end: after three children
            // it rests at 3, and a fourth appended later is returned by the next call.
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
    xmlNodePtr NodeAt(LONG index)
    {
        if (index < 0)
            return nullptr;
        // The version is compared before m_cached is followed, since an edit may have freed or
        // moved that node. The walk goes forward only: from index 4 to 5 costs one step, while
        // from 5 to 3 starts over and takes three. Running off the end leaves m_cached null, which
        // also forces a restart.
        if (m_version != TreeVersion() || !m_cached || index < m_cachedIndex) {
            m_version = TreeVersion();
            m_cached = FirstShownChild(m_parent);
            m_cachedIndex = 0;
        }
        while (m_cached && m_cachedIndex < index) {
            m_cached = m_cached->next;
            ++m_cachedIndex;
        }
        return m_cached;
    }

    ComPtr<IXMLDOMNode> m_owner;
    xmlNodePtr m_parent = nullptr;
    std::uint64_t m_version = 0;
    xmlNodePtr m_cached = nullptr;
    LONG m_cachedIndex = 0;
    LONG m_cursor = 0;
};

class Selection : public ComObjectRoot, public IXMLDOMSelection {
public:
    BEGIN_COM_MAP(Selection)
        COM_INTERFACE_ENTRY(IXMLDOMSelection)
        COM_INTERFACE_ENTRY(IXMLDOMNodeList)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(Selection)

    std::vector<ComPtr<IXMLDOMNode>> m_nodes;

    STDMETHODIMP get_item(LONG index, IXMLDOMNode** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        if (index < 0 || std::size_t(index) >= m_nodes.size())
            return S_FALSE;
        return m_nodes[std::size_t(index)].CopyTo(item);
    }
    STDMETHODIMP get_length(LONG* length) override
    {
        if (!length)
            return E_POINTER;
        *length = LONG(m_nodes.size());
        return S_OK;
    }
    STDMETHODIMP nextNode(IXMLDOMNode** next) override
    {
        if (!next)
            return E_POINTER;
        *next = nullptr;
        std::size_t at = m_cursor.load();
        if (at >= m_nodes.size())
            return S_FALSE;
        m_cursor = at + 1;
        return m_nodes[at].CopyTo(next);
    }
    STDMETHODIMP reset() override
    {
        m_cursor = 0;
        return S_OK;
    }
    STDMETHODIMP removeAll() override
    {
        return Locked([&] {
            ErrorScope quiet;
            // Only the tree changes; m_nodes keeps its references, so the detached nodes stay
            // reachable through the list. If an element and its descendant were both selected, the
            // descendant still has a parent after the element is detached and is separated from it
            // too.
            for (const auto& object : m_nodes) {
                xmlNodePtr node = XmlNodeOf(object);
                if (node && node->parent && node->type != XML_DTD_NODE && node->type != XML_DOCUMENT_NODE)
                    DetachNode(node);
            }
            return S_OK;
        });
    }

private:
    // Atomic because nextNode and reset run without the lock.
    std::atomic<std::size_t> m_cursor{0};
};

}   // namespace

HRESULT CreateChildList(NodeBase& parent, IXMLDOMNodeList** out)
{
    *out = nullptr;
    ComObject<ChildList>* list = nullptr;
    HRESULT hr = CreateComObject(&list);
    if (FAILED(hr))
        return hr;
    list->Init(parent);
    *out = list;
    return S_OK;
}

HRESULT CreateSelection(const std::vector<xmlNodePtr>& nodes, IXMLDOMNodeList** out)
{
    *out = nullptr;
    ComObject<Selection>* list = nullptr;
    HRESULT hr = CreateComObject(&list);
    if (FAILED(hr))
        return hr;
    ComPtr<IXMLDOMSelection> holder;
    // holder takes over the list's first reference, so a failed Wrap frees the list and the
    // objects gathered so far. The caller sees the list only once m_nodes is complete, which lets
    // get_item read it without the lock.
    holder.Attach(list);
    list->m_nodes.reserve(nodes.size());
    for (xmlNodePtr node : nodes) {
        ComPtr<IXMLDOMNode> object;
        hr = Wrap(node, &object);
        if (FAILED(hr))
            return hr;
        list->m_nodes.push_back(std::move(object));
    }
    *out = holder.Detach();
    return S_OK;
}

}   // namespace xmldom
