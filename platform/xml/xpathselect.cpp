#include "platform/xml/xpathselect.h"

#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "platform/base/textconv.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace {

// Bracket nesting an expression may use; libxml2 parses expressions recursively.
constexpr int kMaxExpressionNesting = 200;

// One XPath context per thread, kept between evaluations. A new context registers every
// XPath function in a hash table of its own, and the document's selection prefixes in
// another, which costs more than the short selections that make up most calls. A lease
// resets what an evaluation reads (document, node, position, counters) and registers the
// prefixes again only when they differ from the last evaluation's; an evaluation that starts
// while another of the same thread holds the context gets a context of its own.
class ContextLease {
public:
    ContextLease(xmlDocPtr doc, const NamespaceList& namespaces)
    {
        Slot& slot = ThreadSlot();
        if (slot.ctx == nullptr) {
            slot.ctx = xmlXPathNewContext(doc);
            // Without the engine's object cache the kept context holds a fixed amount of
            // memory, whatever its evaluations returned.
            if (slot.ctx != nullptr)
                (void)xmlXPathContextSetCache(slot.ctx, 0, -1, 0);
        }
        if (slot.ctx != nullptr && !slot.busy) {
            m_slot = &slot;
            slot.busy = true;
            m_ctx = slot.ctx;
            m_ctx->doc = doc;
            m_ctx->node = nullptr;
            m_ctx->contextSize = -1;
            m_ctx->proximityPosition = -1;
            m_ctx->opCount = 0;
            m_ctx->depth = 0;
            xmlResetError(&m_ctx->lastError);
            if (slot.registered != namespaces && !Register(namespaces))
                m_ctx = nullptr;
            else
                slot.registered = namespaces;
        } else {
            m_ctx = xmlXPathNewContext(doc);
            if (m_ctx != nullptr && !Register(namespaces)) {
                xmlXPathFreeContext(m_ctx);
                m_ctx = nullptr;
            }
        }
    }
    ~ContextLease()
    {
        if (m_slot == nullptr) {
            if (m_ctx != nullptr)
                xmlXPathFreeContext(m_ctx);
            return;
        }
        // Nothing of the document stays reachable from the kept context.
        m_slot->ctx->doc = nullptr;
        m_slot->ctx->node = nullptr;
        m_slot->busy = false;
    }
    ContextLease(const ContextLease&) = delete;
    ContextLease& operator=(const ContextLease&) = delete;

    // Null when no context could be made or the prefixes could not be registered.
    xmlXPathContextPtr Get() const { return m_ctx; }

private:
    struct Slot {
        ~Slot()
        {
            if (ctx != nullptr)
                xmlXPathFreeContext(ctx);
        }
        xmlXPathContextPtr ctx = nullptr;
        bool busy = false;
        NamespaceList registered;   // the prefixes the kept context holds
    };
    static Slot& ThreadSlot()
    {
        thread_local Slot slot;
        return slot;
    }
    bool Register(const NamespaceList& namespaces)
    {
        xmlXPathRegisteredNsCleanup(m_ctx);
        if (m_slot != nullptr)
            m_slot->registered.clear();
        for (const auto& [prefix, uri] : namespaces) {
            if (prefix == "xml")
                continue;
            if (xmlXPathRegisterNs(m_ctx, XmlChars(prefix), XmlChars(uri)) != 0) {
                xmlXPathRegisteredNsCleanup(m_ctx);
                return false;
            }
        }
        return true;
    }

    Slot* m_slot = nullptr;
    xmlXPathContextPtr m_ctx = nullptr;
};

// "text()" from an element, the selection behind every read and write of an element's text:
// its text and CDATA children in document order, as the XPath engine finds them.
bool IsTextChildrenQuery(xmlNodePtr context, const std::string& query)
{
    return context->type == XML_ELEMENT_NODE && query == "text()";
}

void CollectTextChildren(xmlNodePtr element, std::vector<xmlNodePtr>& nodes)
{
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next)
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
            nodes.push_back(child);
}

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Resolves the predefined entities and character references of an attribute value.
bool DecodeValue(std::u16string_view raw, std::u16string& out)
{
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char16_t c = raw[i];
        if (c == u'<')
            return false;
        if (c != u'&') {
            out += c;
            continue;
        }
        std::size_t end = raw.find(u';', i);
        if (end == std::u16string_view::npos)
            return false;
        std::u16string_view name = raw.substr(i + 1, end - i - 1);
        if (name == u"lt")
            out += u'<';
        else if (name == u"gt")
            out += u'>';
        else if (name == u"amp")
            out += u'&';
        else if (name == u"quot")
            out += u'"';
        else if (name == u"apos")
            out += u'\'';
        else if (name.size() > 1 && name[0] == u'#') {
            bool hex = name[1] == u'x';
            std::u16string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty() || digits.size() > 8)
                return false;
            char32_t code = 0;
            for (char16_t d : digits) {
                int v = -1;
                if (d >= u'0' && d <= u'9')
                    v = d - u'0';
                else if (hex && d >= u'a' && d <= u'f')
                    v = d - u'a' + 10;
                else if (hex && d >= u'A' && d <= u'F')
                    v = d - u'A' + 10;
                if (v < 0)
                    return false;
                code = code * (hex ? 16 : 10) + char32_t(v);
            }
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            if (code >= 0x10000) {
                code -= 0x10000;
                out += char16_t(0xD800 + (code >> 10));
                out += char16_t(0xDC00 + (code & 0x3FF));
            } else {
                out += char16_t(code);
            }
        } else {
            return false;
        }
        i = end;
    }
    return IsXmlText(out);
}

bool NestingWithinLimit(const std::string& query)
{
    int depth = 0;
    char quote = 0;
    for (char c : query) {
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"')
            quote = c;
        else if (c == '(' || c == '[') {
            if (++depth > kMaxExpressionNesting)
                return false;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}   // namespace

bool ParseSelectionNamespaces(std::u16string_view text, NamespaceList& out)
{
    NamespaceList result;
    std::size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && IsSpace(text[i]))
            ++i;
    };
    skip();
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != u'=')
            ++i;
        std::string name = Utf16ToUtf8(text.substr(start, i - start));
        if (name != "xmlns" && name.rfind("xmlns:", 0) != 0)
            return false;
        skip();
        if (i >= text.size() || text[i] != u'=')
            return false;
        ++i;
        skip();
        if (i >= text.size() || (text[i] != u'\'' && text[i] != u'"'))
            return false;
        char16_t quote = text[i++];
        std::size_t end = text.find(quote, i);
        if (end == std::u16string_view::npos)
            return false;
        std::u16string value;
        if (!DecodeValue(text.substr(i, end - i), value))
            return false;
        i = end + 1;
        if (i < text.size() && !IsSpace(text[i]))
            return false;
        skip();
        if (name == "xmlns")
            continue;
        std::string prefix = name.substr(6);
        std::string uri = Utf16ToUtf8(value);
        if (!IsNCName(prefix) || prefix == "xmlns" || uri.empty())
            return false;
        if ((prefix == "xml") != (uri == "http://www.w3.org/XML/1998/namespace"))
            return false;
        for (const auto& existing : result)
            if (existing.first == prefix)
                return false;
        result.emplace_back(std::move(prefix), std::move(uri));
    }
    out = std::move(result);
    return true;
}

HRESULT EvaluateXPath(xmlNodePtr context, const NamespaceList& namespaces, const std::string& query,
                      std::vector<xmlNodePtr>& nodes)
{
    nodes.clear();
    if (query.empty() || query.find('\0') != std::string::npos || !NestingWithinLimit(query))
        return E_FAIL;
    if (IsTextChildrenQuery(context, query)) {
        CollectTextChildren(context, nodes);
        return S_OK;
    }
    ErrorScope scope;
    const ContextLease lease(context->doc, namespaces);
    xmlXPathContextPtr ctx = lease.Get();
    if (!ctx)
        return E_OUTOFMEMORY;
    ctx->node = context;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(XmlChars(query), ctx);
    HRESULT hr = S_OK;
    if (!result || result->type != XPATH_NODESET || scope.Any()) {
        hr = E_FAIL;
    } else if (xmlNodeSetPtr set = result->nodesetval) {
        xmlXPathNodeSetSort(set);
        try {
            nodes.reserve(std::size_t(set->nodeNr));
            for (int k = 0; k < set->nodeNr; ++k) {
                xmlNodePtr n = set->nodeTab[k];
                if (n && n->type != XML_NAMESPACE_DECL)
                    nodes.push_back(n);
            }
        } catch (...) {
            xmlXPathFreeObject(result);
            throw;
        }
    }
    if (result)
        xmlXPathFreeObject(result);
    return hr;
}

}   // namespace xmldom
