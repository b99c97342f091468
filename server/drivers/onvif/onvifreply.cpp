/*
 * Turns the SOAP reply text of a camera into plain values: service addresses, a profile token,
 * presets, a position. Each reply parser passes a lambda to ReadReply, which builds a
 * SoapReplyDocument, runs the lambda on it and turns a ReplyError or failed allocation into
 * nullopt, so a caller gets a whole result or none. Results own their strings, because the XML
 * tree is gone when the parser returns. ChoosePresetToken and ServicePath work on values already
 * extracted and touch no XML.
 */
#include "server/drivers/onvif/onvifreply.h"

#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "platform/base/numbers.h"
#include "server/drivers/onvif/onvifsoap.h"

namespace onvif {

namespace {

// No network, no entity substitution, no DTD loading, and no diagnostics on stderr.
constexpr int kOnvifParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// libxml2's global setup must be complete before several threads parse at once; call_once makes
// concurrent first callers wait for it.
void EnsureOnvifXml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XPathContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
using XPathResult = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

// The failure of a required selection; caught once per reply.
struct ReplyError {};

// The reply document and its XPath context with the driver's prefixes declared.
class SoapReplyDocument {
public:
    explicit SoapReplyDocument(std::string_view reply)
    {
        EnsureOnvifXml();
        // The parser takes its length as an int, so a larger size would be mangled by the cast
        // below.
        if (reply.empty() || reply.size() > static_cast<std::size_t>(INT_MAX))
            throw ReplyError{};
        xmlParserCtxtPtr parser = xmlNewParserCtxt();
        if (parser == nullptr)
            throw ReplyError{};
        // The length is passed along, so the view needs no terminating zero. Without the recover
        // option, XML that is not well formed yields a null document.
        m_doc.reset(xmlCtxtReadMemory(parser, reply.data(), static_cast<int>(reply.size()), nullptr, nullptr,
                                      kOnvifParseOptions));
        // Freed by hand before the checks below can throw; the tree does not need its parser
        // context any more.
        xmlFreeParserCtxt(parser);
        // A SOAP message carries no document type declaration.
        if (!m_doc || m_doc->intSubset != nullptr || m_doc->extSubset != nullptr)
            throw ReplyError{};
        m_context.reset(xmlXPathNewContext(m_doc.get()));
        if (!m_context)
            throw ReplyError{};
        const std::pair<const char*, const char*> prefixes[] = {
            {"s", kNsSoap}, {"tds", kNsDevice}, {"trt", kNsMedia}, {"tptz", kNsPtz}, {"tt", kNsSchema},
        };
        // Queries match on namespace URI, so the camera may choose other prefixes in its reply.
        for (const auto& [prefix, uri] : prefixes)
            if (xmlXPathRegisterNs(m_context.get(), reinterpret_cast<const xmlChar*>(prefix),
                                   reinterpret_cast<const xmlChar*>(uri)) != 0)
                throw ReplyError{};
    }

    // The nodes selected from `context` (the document when null), in document order.
    std::vector<xmlNodePtr> Select(const char* query, xmlNodePtr context = nullptr)
    {
        XPathResult result(context == nullptr
                               ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(query), m_context.get())
                               : xmlXPathNodeEval(context, reinterpret_cast<const xmlChar*>(query), m_context.get()));
        // Only a query that cannot be evaluated throws; one that matches nothing gives an empty
        // vector, and each caller decides what that means.
        if (!result || result->type != XPATH_NODESET)
            throw ReplyError{};
        // The pointers are borrowed from m_doc and must not outlive this object.
        std::vector<xmlNodePtr> nodes;
        if (result->nodesetval != nullptr)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i)
                nodes.push_back(result->nodesetval->nodeTab[i]);
        return nodes;
    }

    // The text of the first node selected; nullopt when none is selected.
    std::optional<std::string> Text(const char* query, xmlNodePtr context)
    {
        const std::vector<xmlNodePtr> nodes = Select(query, context);
        if (nodes.empty())
            return std::nullopt;
        xmlChar* content = xmlNodeGetContent(nodes.front());
        // A selected node without content counts as present but empty, unlike the nullopt above.
        if (content == nullptr)
            return std::string();
        std::string text(reinterpret_cast<const char*>(content));
        xmlFree(content);
        return text;
    }

    // Missing and empty look alike to the caller here.
    std::string OptionalText(const char* query, xmlNodePtr context)
    {
        return Text(query, context).value_or(std::string());
    }

    // Missing or empty text throws, which discards the entire reply, not just one entry.
    std::string RequiredText(const char* query, xmlNodePtr context)
    {
        std::optional<std::string> text = Text(query, context);
        if (!text || text->empty())
            throw ReplyError{};
        return std::move(*text);
    }

    // The limit lies just under the largest float, about 3.4e38, so the narrowing cast stays in
    // range: 1e39 is a finite double but is refused.
    float RequiredNumber(const char* query, xmlNodePtr context)
    {
        double value = 0;
        if (!ParseDouble(RequiredText(query, context), value) || !std::isfinite(value) ||
            std::fabs(value) > 3.0e38)
            throw ReplyError{};
        return static_cast<float>(value);
    }

private:
    // Declared before m_context so that it is destroyed after it: the context refers to the
    // document.
    std::unique_ptr<xmlDoc, DocFree> m_doc;
    std::unique_ptr<xmlXPathContext, XPathContextFree> m_context;
};

// The document dies on return, so `read` must return owned values, never node pointers.
template <class F>
auto ReadReply(std::string_view reply, F&& read) -> std::optional<decltype(read(std::declval<SoapReplyDocument&>()))>
{
    try {
        SoapReplyDocument document(reply);
        return read(document);
    } catch (const ReplyError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}   // namespace

// A readable reply without Capabilities gives an empty vector, not nullopt; a missing address
// becomes an empty string.
std::optional<std::vector<CapabilityAddresses>> ParseCapabilities(std::string_view reply)
{
    return ReadReply(reply, [](SoapReplyDocument& doc) {
        std::vector<CapabilityAddresses> out;
        for (xmlNodePtr node : doc.Select("/s:Envelope/s:Body/tds:GetCapabilitiesResponse/tds:Capabilities"))
            out.push_back({doc.OptionalText("./tt:Media/tt:XAddr", node), doc.OptionalText("./tt:PTZ/tt:XAddr", node)});
        return out;
    });
}

// One Service lacking its namespace or address makes the whole list nullopt.
std::optional<std::vector<ServiceAddress>> ParseServices(std::string_view reply)
{
    return ReadReply(reply, [](SoapReplyDocument& doc) {
        std::vector<ServiceAddress> out;
        for (xmlNodePtr node : doc.Select("/s:Envelope/s:Body/tds:GetServicesResponse/tds:Service"))
            out.push_back({doc.RequiredText("./tds:Namespace", node), doc.RequiredText("./tds:XAddr", node)});
        return out;
    });
}

// The outer optional is empty for an unreadable reply, the inner one when there are no profiles;
// the last line folds both into nullopt. Only the first profile is tried, even if its token is
// missing.
std::optional<std::string> ParseFirstProfileToken(std::string_view reply)
{
    const std::optional<std::optional<std::string>> token =
        ReadReply(reply, [](SoapReplyDocument& doc) -> std::optional<std::string> {
            const std::vector<xmlNodePtr> profiles =
                doc.Select("/s:Envelope/s:Body/trt:GetProfilesResponse/trt:Profiles");
            if (profiles.empty())
                return std::nullopt;
            return doc.RequiredText("@token", profiles.front());
        });
    return token ? *token : std::nullopt;
}

std::optional<std::vector<PresetEntry>> ParsePresets(std::string_view reply)
{
    return ReadReply(reply, [](SoapReplyDocument& doc) {
        std::vector<PresetEntry> out;
        // Entries without a name or token are kept, since dropping one would shift the positions
        // ChoosePresetToken counts by.
        for (xmlNodePtr node : doc.Select("/s:Envelope/s:Body/tptz:GetPresetsResponse/tptz:Preset")) {
            PresetEntry entry;
            entry.name = doc.Text("./tt:Name", node);
            std::string token = doc.OptionalText("@token", node);
            if (!token.empty())
                entry.token = std::move(token);
            out.push_back(std::move(entry));
        }
        return out;
    });
}

// A name match wins over position, and its token is returned as it stands, with no fall back to
// the position.
std::optional<std::string> ChoosePresetToken(const std::vector<PresetEntry>& presets, int presetNumber)
{
    const std::string wanted = PresetName(presetNumber);
    for (const PresetEntry& preset : presets)
        if (preset.name && *preset.name == wanted)
            return preset.token;
    // Numbers count from 1: 3 means index 2, which a list of two presets answers with nullopt.
    // Zero and negatives take index 0, and testing first avoids wrapping to a huge index.
    const std::size_t position = presetNumber <= 0 ? 0 : static_cast<std::size_t>(presetNumber) - 1;
    if (position >= presets.size())
        return std::nullopt;
    return presets[position].token;
}

// Every part is required, so a partial status never shows up as a position with default zeros. The
// space names are returned for the caller to check before it converts the numbers.
std::optional<PtzPosition> ParseStatus(std::string_view reply)
{
    return ReadReply(reply, [](SoapReplyDocument& doc) {
        const std::vector<xmlNodePtr> positions =
            doc.Select("/s:Envelope/s:Body/tptz:GetStatusResponse/tptz:PTZStatus/tt:Position");
        if (positions.empty())
            throw ReplyError{};
        const std::vector<xmlNodePtr> panTilt = doc.Select("./tt:PanTilt", positions.front());
        const std::vector<xmlNodePtr> zoom = doc.Select("./tt:Zoom", positions.front());
        if (panTilt.empty() || zoom.empty())
            throw ReplyError{};
        PtzPosition out;
        out.x = doc.RequiredNumber("@x", panTilt.front());
        out.y = doc.RequiredNumber("@y", panTilt.front());
        out.panTiltSpace = doc.RequiredText("@space", panTilt.front());
        out.zoom = doc.RequiredNumber("@x", zoom.front());
        out.zoomSpace = doc.RequiredText("@space", zoom.front());
        return out;
    });
}

std::optional<std::string> ServicePath(std::string_view xaddr)
{
    std::size_t slash = std::string_view::npos;
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        slash = xaddr.find('/', from);
        if (slash == std::string_view::npos)
            return std::nullopt;
        from = slash + 1;
    }
    const std::string_view path = xaddr.substr(slash);
    // The path becomes part of a request URL, where a space or line break would split the request
    // line. The unsigned copy keeps bytes from 0x80 up from comparing as negative and being
    // refused.
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '\\')
            return std::nullopt;
    }
    return std::string(path);
}

}   // namespace onvif
