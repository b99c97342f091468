/*
 * Serializes nodes and whole documents through libxml2 into a caller's byte sink. NodeXmlText
 * collects UTF-8 in a string, while WriteDocument uses the encoding named by the document's
 * declaration; both go through Serialize, whose callbacks pass each block on and remember a
 * refusal.
 */
#include "platform/xml/xmlwrite.h"

#include <libxml/xmlsave.h>

#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace {

struct SinkState {
    const ByteSink* sink;
    bool failed = false;
};

int WriteToSink(void* context, const char* buffer, int length)
{
    auto* state = static_cast<SinkState*>(context);
    // After one refusal the sink is not called again, even if libxml2 still has buffered output to
    // flush.
    if (state->failed)
        return -1;
    if (length > 0 && !(*state->sink)(buffer, std::size_t(length))) {
        state->failed = true;
        return -1;
    }
    return length;
}

int CloseSink(void*)
{
    return 0;
}

// The declaration is a node of its own, so libxml2 must not write one.
constexpr int kSaveOptions = XML_SAVE_NO_DECL | XML_SAVE_NO_XHTML;

// Writes node through libxml2's serializer in encoding; false on any failure.
HRESULT Serialize(xmlNodePtr node, const char* encoding, const ByteSink& sink)
{
    ErrorScope scope;
    SinkState state{&sink};
    xmlSaveCtxtPtr save = xmlSaveToIO(WriteToSink, CloseSink, &state, encoding, kSaveOptions);
    if (!save)
        return E_INVALIDARG;   // unknown encoding
    long written = node->type == XML_DOCUMENT_NODE ? xmlSaveDoc(save, reinterpret_cast<xmlDocPtr>(node))
                                                   : xmlSaveTree(save, node);
    // Closing flushes the remaining bytes through WriteToSink and frees the context. It therefore
    // runs after a failed write too, and state.failed is read only afterwards.
    int closed = xmlSaveClose(save);
    if (state.failed)
        return E_FAIL;
    if (written < 0 || closed < 0 || scope.Any())
        return E_FAIL;
    return S_OK;
}

}   // namespace

HRESULT NodeXmlText(xmlNodePtr node, std::string& utf8)
{
    utf8.clear();
    ByteSink sink = [&](const char* data, std::size_t size) {
        utf8.append(data, size);
        return true;
    };
    HRESULT hr = Serialize(node, "UTF-8", sink);
    if (FAILED(hr))
        return hr;
    // libxml2 writes an attribute with the space that separates it from the tag name, as in '
    // a="1"'; the property text starts at the name.
    if (node->type == XML_ATTRIBUTE_NODE && !utf8.empty() && utf8[0] == ' ')
        utf8.erase(0, 1);
    return S_OK;
}

std::string DocumentEncoding(xmlDocPtr doc)
{
    xmlNodePtr first = doc->children;
    std::string encoding;
    // An empty document has null children, which IsDeclaration accepts and answers with false.
    if (IsDeclaration(first) && IsDeclarationData(View(first->content), &encoding) && !encoding.empty())
        return encoding;
    return "UTF-8";
}

HRESULT WriteDocument(xmlDocPtr doc, const ByteSink& sink)
{
    std::string encoding = DocumentEncoding(doc);
    return Serialize(reinterpret_cast<xmlNodePtr>(doc), encoding.c_str(), sink);
}

}   // namespace xmldom
