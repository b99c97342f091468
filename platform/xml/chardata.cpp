// IXMLDOMCharacterData, IXMLDOMText and IXMLDOMProcessingInstruction methods of
// NodeObject. Offsets count UTF-16 units, as callers of these interfaces do.

#include "platform/xml/nodeobject.h"

#include "platform/base/textconv.h"
#include "platform/xml/nodeopsinternal.h"
#include "platform/xml/treeedit.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace {

using nodeops::internal::Run;

// Decodes the UTF-8 content afresh on each call, because offsets cannot be applied to bytes: "é"
// is two bytes but one unit, and a character beyond U+FFFF is two units.
std::u16string WideContent(xmlNodePtr node)
{
    return Utf8ToUtf16(View(node->content));
}

// Applies edit to the node's text as UTF-16 and stores the result with the checks of
// its kind.
template <class F>
HRESULT EditText(xmlNodePtr node, F&& edit)
{
    // The edit works on a copy, so a failed edit or a result with characters XML does not allow
    // leaves the node as it was.
    std::u16string text = WideContent(node);
    HRESULT hr = edit(text);
    if (FAILED(hr))
        return hr;
    if (!IsXmlText(text))
        return E_INVALIDARG;
    return nodeops::SetCharacterValue(node, Utf16ToUtf8(text));
}

// The signs are tested before the cast, which would turn a negative offset into a huge one. A
// count that runs past the end is accepted, and the callers cut it short: on "hello", offset 3
// with count 10 means "lo". Offset 5 is still valid and means the end; offset 6 is not.
bool ValidRange(const std::u16string& text, LONG offset, LONG count)
{
    return offset >= 0 && count >= 0 && std::size_t(offset) <= text.size();
}

}   // namespace

STDMETHODIMP NodeObject::get_data(BSTR* data)
{
    return get_text(data);
}

STDMETHODIMP NodeObject::put_data(BSTR data)
{
    return put_text(data);
}

STDMETHODIMP NodeObject::get_length(LONG* length)
{
    if (!length)
        return E_POINTER;
    *length = 0;
    return Run([&] {
        *length = LONG(WideContent(m_node).size());
        return S_OK;
    });
}

STDMETHODIMP NodeObject::substringData(LONG offset, LONG count, BSTR* data)
{
    if (!data)
        return E_POINTER;
    *data = nullptr;
    return Run([&] {
        std::u16string text = WideContent(m_node);
        if (!ValidRange(text, offset, count))
            return E_INVALIDARG;
        // substr cuts the count at the end of the text, and would throw for an offset beyond it,
        // which the check above rules out.
        return NewBstr(std::u16string_view(text).substr(std::size_t(offset), std::size_t(count)), data);
    });
}

STDMETHODIMP NodeObject::appendData(BSTR data)
{
    return Run([&] {
        return EditText(m_node, [&](std::u16string& text) {
            text += BstrView(data);
            return S_OK;
        });
    });
}

STDMETHODIMP NodeObject::insertData(LONG offset, BSTR data)
{
    return Run([&] {
        return EditText(m_node, [&](std::u16string& text) {
            // Count 0 leaves just the offset to check; an offset equal to the length inserts at
            // the end.
            if (!ValidRange(text, offset, 0))
                return E_INVALIDARG;
            text.insert(std::size_t(offset), BstrView(data));
            return S_OK;
        });
    });
}

STDMETHODIMP NodeObject::deleteData(LONG offset, LONG count)
{
    return Run([&] {
        return EditText(m_node, [&](std::u16string& text) {
            if (!ValidRange(text, offset, count))
                return E_INVALIDARG;
            // erase stops at the end of the text by itself when count is larger than what is left.
            text.erase(std::size_t(offset), std::size_t(count));
            return S_OK;
        });
    });
}

STDMETHODIMP NodeObject::replaceData(LONG offset, LONG count, BSTR data)
{
    return Run([&] {
        return EditText(m_node, [&](std::u16string& text) {
            if (!ValidRange(text, offset, count))
                return E_INVALIDARG;
            // For "hello", offset 3 and count 10, min(10, 5 - 3) gives 2, so "lo" is replaced.
            text.replace(std::size_t(offset), std::min<std::size_t>(std::size_t(count), text.size() - std::size_t(offset)),
                         BstrView(data));
            return S_OK;
        });
    });
}

STDMETHODIMP NodeObject::splitText(LONG offset, IXMLDOMText** rest)
{
    if (rest)
        *rest = nullptr;
    return Run([&] {
        std::u16string text = WideContent(m_node);
        if (offset < 0 || std::size_t(offset) > text.size())
            return E_INVALIDARG;
        // Splitting "hello" at 2 leaves "he" in this node and puts "llo" in the new one; at 5 the
        // new node is empty.
        std::string tail = Utf16ToUtf8(std::u16string_view(text).substr(std::size_t(offset)));
        // The new piece is of the same kind as the node, so a split CDATA section gives two CDATA
        // sections.
        xmlNodePtr created = m_node->type == XML_CDATA_SECTION_NODE
                                 ? xmlNewCDataBlock(m_node->doc, XmlChars(tail), int(tail.size()))
                                 : xmlNewDocText(m_node->doc, XmlChars(tail));
        if (!created)
            return E_OUTOFMEMORY;
        // Shortened only once the second node exists, so running out of memory there does not lose
        // the tail.
        SetNodeContent(m_node, Utf16ToUtf8(std::u16string_view(text).substr(0, std::size_t(offset))));
        // Linked by hand because xmlAddNextSibling would merge adjacent text nodes again. The old
        // next pointer is used for the new node and its neighbour before it is overwritten.
        if (m_node->parent) {
            created->parent = m_node->parent;
            created->prev = m_node;
            created->next = m_node->next;
            if (m_node->next)
                m_node->next->prev = created;
            else
                m_node->parent->last = created;
            m_node->next = created;
            BumpTreeVersion();
        }
        HRESULT hr = rest ? Wrap(created, rest) : S_OK;
        CollectTree(created);   // a detached piece nobody took goes at once
        return hr;
    });
}

STDMETHODIMP NodeObject::get_target(BSTR* target)
{
    return get_nodeName(target);
}

}   // namespace xmldom
