/*
 * Answers ONVIF SOAP requests over HTTP as a small PTZ camera would, and logs them for the caller
 * to inspect. The handler set by the constructor passes a request to Serve, which checks its
 * password digest with CheckDigest, logs the call and hands an accepted one to Recorded. Recorded
 * prefers a configured fault, then a configured reply, then a built-in response chosen by path and
 * operation. Presets, position, configured replies and logs are shared between request handling
 * and the public accessors under m_lock.
 */
#include "tools/soapcam/soapcam.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <thread>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <openssl/evp.h>

#include "platform/base/base64.h"
#include "platform/base/numbers.h"

namespace {

// The request queries match these namespace URIs through prefixes bound in SoapCamRequestDoc, so a
// client may choose its own prefixes.
constexpr const char* kSoapCamSoapNs = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kSoapCamSecextNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kSoapCamUtilityNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* kSoapCamSchemaNs = "http://www.onvif.org/ver10/schema";
constexpr const char* kSoapCamPtzNs = "http://www.onvif.org/ver20/ptz/wsdl";

// Replies use prefixes of their own, as cameras do: the driver must go by namespace URI.
constexpr const char* kSoapCamOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:sc=\"http://www.onvif.org/ver10/schema\" xmlns:dev=\"http://www.onvif.org/ver10/device/wsdl\" "
    "xmlns:med=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:pz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
    "xmlns:ter=\"http://www.onvif.org/ver10/error\">\n"
    "<SOAP-ENV:Header></SOAP-ENV:Header>\n<SOAP-ENV:Body>";
// Closes the Body and Envelope that kSoapCamOpen leaves open; built-in responses and faults are
// placed between the two.
constexpr const char* kSoapCamClose = "</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";

// unique_ptr needs this deleter because libxml2 documents must be released with xmlFreeDoc, not
// delete.
struct SoapCamDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct SoapCamContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};

// A request body and XPath over it with the prefixes the responder reads by.
class SoapCamRequestDoc {
public:
    // Every early return leaves m_context null, which is what Valid tests. Empty, oversized or
    // malformed input therefore gives an object whose queries all return empty text.
    explicit SoapCamRequestDoc(std::string_view body)
    {
        // xmlReadMemory takes the length as an int, so a larger size must be turned away before
        // the cast.
        if (body.empty() || body.size() > static_cast<std::size_t>(INT_MAX))
            return;
        // NONET keeps the parser from fetching anything over the network; the other two flags keep
        // complaints about bad input off stderr.
        m_doc.reset(xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        // intSubset is set when the document carries a DOCTYPE, which SOAP messages may not have,
        // so such a body counts as invalid.
        if (!m_doc || m_doc->intSubset != nullptr)
            return;
        m_context.reset(xmlXPathNewContext(m_doc.get()));
        if (!m_context)
            return;
        const std::pair<const char*, const char*> prefixes[] = {
            {"s", kSoapCamSoapNs}, {"wsse", kSoapCamSecextNs}, {"wsu", kSoapCamUtilityNs},
            {"tt", kSoapCamSchemaNs}, {"tptz", kSoapCamPtzNs}};
        for (const auto& [prefix, uri] : prefixes)
            xmlXPathRegisterNs(m_context.get(), reinterpret_cast<const xmlChar*>(prefix),
                               reinterpret_cast<const xmlChar*>(uri));
    }

    bool Valid() const { return m_context != nullptr; }

    // The text of the first node selected; nullptr-safe, empty when none.
    std::string Text(const char* query, bool* found = nullptr) const
    {
        // Cleared up front so that each early return below reports "not found". With it a caller
        // can tell a missing node from one whose text is empty.
        if (found != nullptr)
            *found = false;
        if (!Valid())
            return {};
        // The result object owns only the list of nodes; the nodes belong to m_doc and stay valid
        // after it is freed.
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(query), m_context.get()), &xmlXPathFreeObject);
        // libxml2 may report an empty selection as a null node set, so both forms are tested
        // before nodeTab is read.
        if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr ||
            result->nodesetval->nodeNr == 0)
            return {};
        xmlNodePtr node = result->nodesetval->nodeTab[0];
        if (found != nullptr)
            *found = true;
        // A query ending in "*" asks which element is there rather than for its text. With
        // tptz:Stop in the Body, the Body query returns "Stop", because libxml2 keeps the prefix
        // out of the node name.
        if (node->type == XML_ELEMENT_NODE && query[std::string_view(query).size() - 1] == '*')
            return reinterpret_cast<const char*>(node->name);
        // libxml2 allocates this copy, so it is released with xmlFree once the string has its own.
        // For an attribute node it holds the attribute's value.
        xmlChar* content = xmlNodeGetContent(node);
        std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        return text;
    }

private:
    // Declared before m_context so that it is destroyed after it: the XPath context points into
    // this document.
    std::unique_ptr<xmlDoc, SoapCamDocFree> m_doc;
    std::unique_ptr<xmlXPathContext, SoapCamContextFree> m_context;
};

// Hashes the three parts as one continuous byte sequence and returns the raw digest in padded
// Base64. A failed OpenSSL step gives an empty string, which CheckDigest must not take for a
// digest.
std::string SoapCamSha1Base64(std::string_view a, std::string_view b, std::string_view c)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The chain stops at the first failing step, and the context is freed below in either case.
    const bool ok = EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, a.data(), a.size()) == 1 &&
                    EVP_DigestUpdate(context, b.data(), b.size()) == 1 &&
                    EVP_DigestUpdate(context, c.data(), c.size()) == 1 &&
                    EVP_DigestFinal_ex(context, digest, &size) == 1;
    EVP_MD_CTX_free(context);
    return ok ? EncodeBase64(std::string_view(reinterpret_cast<const char*>(digest), size), Base64Padding::Pad)
              : std::string();
}

// Makes text fit for element content and for attributes in double quotes, the only kind used in
// these replies; an apostrophe can therefore stay as it is.
std::string SoapCamEscape(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

HttpCamReply SoapCamXml(int status, std::string body)
{
    HttpCamReply reply;
    reply.status = status;
    reply.headers.push_back({"Content-Type", "application/soap+xml; charset=utf-8"});
    reply.body = std::move(body);
    return reply;
}

// Both strings go into the XML unescaped, so they must be plain literals, and the subcode's prefix
// must be one that kSoapCamOpen declares, such as ter.
HttpCamReply SoapCamFault(int status, const char* subcode, const char* reason)
{
    return SoapCamXml(status, std::string(kSoapCamOpen) +
                                  "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"
                                  "<SOAP-ENV:Subcode><SOAP-ENV:Value>" +
                                  subcode +
                                  "</SOAP-ENV:Value></SOAP-ENV:Subcode></SOAP-ENV:Code>"
                                  "<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">" +
                                  reason + "</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>" + kSoapCamClose);
}

std::string SoapCamNumber(double value)
{
    return FormatFixed(value, 6);
}

}   // namespace

// The handler is installed last, so no request can reach Serve before the host and the presets are
// set.
SoapCamResponder::SoapCamResponder(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password))
{
    // libxml2 wants its global setup done before several threads parse, and requests may be parsed
    // outside this thread.
    xmlInitParser();
    // By default the service addresses in the replies point back to this responder's own HTTP
    // server.
    m_serviceHost = m_http.HostPort();
    m_presets = {{"Home", "Preset_1"}, {"Gate", "Preset_2"}};
    m_http.AnswerWith("/", [this](const HttpCamRequest& request) { return Serve(request); });
}

SoapCamResponder::~SoapCamResponder()
{
    // The handler captures this, so the server is stopped before the members that Serve uses are
    // destroyed.
    m_http.Stop();
}

// The HTTP layer gets the same user and password that the SOAP digest is checked against.
void SoapCamResponder::SetHttpAuth(HttpCamAuth scheme)
{
    m_http.SetAuth(scheme, m_user, m_password);
}

// Changes only the host written into the GetCapabilities and GetServices replies, not the address
// listened on. It is read for each request, so the next reply already shows it.
void SoapCamResponder::SetServiceHost(std::string hostPort)
{
    std::lock_guard hold(m_lock);
    m_serviceHost = std::move(hostPort);
}

// An empty body removes the configured reply and brings the built-in one back. Any other body is
// sent exactly as given, so it must contain its own envelope.
void SoapCamResponder::SetReply(const std::string& operation, int status, std::string body)
{
    std::lock_guard hold(m_lock);
    if (body.empty())
        m_replies.erase(operation);
    else
        m_replies[operation] = {status, std::move(body)};
}

// The fault takes precedence over a reply set for the same operation, whichever of the two was set
// first.
void SoapCamResponder::SetFault(const std::string& operation)
{
    std::lock_guard hold(m_lock);
    m_faults[operation] = true;
}

void SoapCamResponder::SetPresets(std::vector<SoapCamPreset> presets)
{
    std::lock_guard hold(m_lock);
    m_presets = std::move(presets);
}

// All three values change under one lock, so GetStatus cannot report a mix of old and new.
void SoapCamResponder::SetPosition(double x, double y, double zoom)
{
    std::lock_guard hold(m_lock);
    m_x = x;
    m_y = y;
    m_zoom = zoom;
}

// Returns a copy, so the caller can walk through it while further requests are being logged.
std::vector<SoapCamCall> SoapCamResponder::Calls() const
{
    std::lock_guard hold(m_lock);
    return m_calls;
}

// Lists calls in the order they were logged, refused ones included; a name is empty when the body
// could not be read.
std::vector<std::string> SoapCamResponder::Operations() const
{
    std::lock_guard hold(m_lock);
    std::vector<std::string> out;
    for (const SoapCamCall& call : m_calls)
        out.push_back(call.operation);
    return out;
}

std::vector<std::string> SoapCamResponder::GotoTokens() const
{
    std::lock_guard hold(m_lock);
    return m_gotoTokens;
}

// Polls the log every 5 ms. The count is tested before the deadline, so a timeout of 0 still makes
// one check, and calls with a wrong digest count too.
bool SoapCamResponder::WaitForCalls(std::size_t count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            // This inner scope releases the lock before the sleep; otherwise Serve could not add
            // the call being waited for.
            std::lock_guard hold(m_lock);
            if (m_calls.size() >= count)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Recomputes the WS-Security password digest and compares it with the one sent. username and
// operation are filled in as far as the body can be read, even when the result is false, so that
// Serve can log refused calls.
bool SoapCamResponder::CheckDigest(std::string_view body, const std::string& user, const std::string& password,
                                   std::string& username, std::string& operation)
{
    const SoapCamRequestDoc doc(body);
    username.clear();
    // Read before any credential check, so a request without a token is still logged under its
    // operation.
    operation = doc.Text("/s:Envelope/s:Body/*");
    if (!doc.Valid())
        return false;
    const char* token = "/s:Envelope/s:Header/wsse:Security/wsse:UsernameToken";
    bool found = false;
    username = doc.Text((std::string(token) + "/wsse:Username").c_str(), &found);
    if (!found)
        return false;
    const std::string type = doc.Text((std::string(token) + "/wsse:Password/@Type").c_str());
    const std::string digest = doc.Text((std::string(token) + "/wsse:Password").c_str());
    const std::string nonceText = doc.Text((std::string(token) + "/wsse:Nonce").c_str());
    const std::string created = doc.Text((std::string(token) + "/wsu:Created").c_str());
    std::string nonce;
    // Only the end of the Type URI is compared, which accepts the full profile URI but refuses a
    // token of type PasswordText. The nonce is decoded because the digest covers its raw bytes,
    // not its Base64 text.
    if (!type.ends_with("#PasswordDigest") || !DecodeBase64(nonceText, nonce) || created.empty())
        return false;
    // The order is fixed by the standard: nonce, then created, then password.
    const std::string expected = SoapCamSha1Base64(nonce, created, password);
    // The test for an empty value matters when hashing fails: without it, an empty Password
    // element would match the empty result.
    return username == user && !expected.empty() && digest == expected;
}

// Turns one HTTP request into a log entry and a reply. The entry is stored before the reply is
// built, so a client that has its answer will find its call in the log.
HttpCamReply SoapCamResponder::Serve(const HttpCamRequest& request)
{
    SoapCamCall call;
    call.path = request.path;
    call.body = request.body;
    const std::string contentType = request.Header("Content-Type");
    const std::size_t action = contentType.find("action=\"");
    if (action != std::string::npos) {
        // The marker action=" is 8 characters long, so the value starts at action + 8. If the
        // header were just action="abc", action is 0, end is 11 and the length is 11 - 0 - 8 = 3.
        // Without a closing quote the rest of the header is taken.
        const std::size_t end = contentType.find('"', action + 8);
        call.action = contentType.substr(action + 8, end == std::string::npos ? std::string::npos : end - action - 8);
    }
    // Returns before the logging below, so requests with another method do not appear in Calls or
    // count for WaitForCalls.
    if (request.method != "POST")
        return SoapCamFault(400, "ter:InvalidArgVal", "SOAP requests are POSTed");
    call.digestValid = CheckDigest(request.body, m_user, m_password, call.username, call.operation);
    // Copied out because call is moved into the log before these two are used.
    const bool valid = call.digestValid;
    const std::string operation = call.operation;
    {
        // The lock ends with this scope because Recorded takes m_lock itself.
        std::lock_guard hold(m_lock);
        m_calls.push_back(std::move(call));
    }
    if (!valid)
        return SoapCamFault(400, "ter:NotAuthorized", "Sender not Authorized");
    return Recorded(operation, request.path, request.body);
}

// Chooses the reply for an accepted request and applies its effect on presets, position or the
// goto log. The lock is held to the end, so each operation sees and changes that state as one
// step.
HttpCamReply SoapCamResponder::Recorded(const std::string& operation, const std::string& path,
                                        const std::string& body)
{
    std::lock_guard hold(m_lock);
    if (m_faults.count(operation) != 0)
        return SoapCamFault(500, "ter:Action", "The requested action failed");
    // Looked up before the path is considered, so a configured reply is given on whichever path
    // the operation arrives.
    if (const auto it = m_replies.find(operation); it != m_replies.end())
        return SoapCamXml(it->second.first, it->second.second);

    const std::string host = "http://" + m_serviceHost;
    // The built-in operations are tied to their service's path: GetProfiles sent to the PTZ path,
    // for example, ends in the ActionNotSupported fault.
    const bool device = path == kDevicePath;
    const bool media = path == kMediaPath;
    const bool ptz = path == kPtzPath;
    const std::string open = kSoapCamOpen;
    const SoapCamRequestDoc doc(body);

    if (device && operation == "GetCapabilities")
        return SoapCamXml(200, open +
                                   "<dev:GetCapabilitiesResponse><dev:Capabilities>"
                                   "<sc:Analytics><sc:XAddr>" + host + "/onvif/analytics_service</sc:XAddr>"
                                   "<sc:RuleSupport>true</sc:RuleSupport></sc:Analytics>"
                                   "<sc:Device><sc:XAddr>" + host + kDevicePath + "</sc:XAddr></sc:Device>"
                                   "<sc:Media><sc:XAddr>" + host + kMediaPath + "</sc:XAddr>"
                                   "<sc:StreamingCapabilities><sc:RTPMulticast>false</sc:RTPMulticast>"
                                   "</sc:StreamingCapabilities></sc:Media>"
                                   "<sc:PTZ><sc:XAddr>" + host + kPtzPath + "</sc:XAddr></sc:PTZ>"
                                   "</dev:Capabilities></dev:GetCapabilitiesResponse>" + kSoapCamClose);
    if (device && operation == "GetServices")
        return SoapCamXml(200, open +
                                   "<dev:GetServicesResponse>"
                                   "<dev:Service><dev:Namespace>http://www.onvif.org/ver10/device/wsdl</dev:Namespace>"
                                   "<dev:XAddr>" + host + kDevicePath + "</dev:XAddr><dev:Version><sc:Major>2"
                                   "</sc:Major><sc:Minor>40</sc:Minor></dev:Version></dev:Service>"
                                   "<dev:Service><dev:Namespace>http://www.onvif.org/ver10/media/wsdl</dev:Namespace>"
                                   "<dev:XAddr>" + host + kMediaPath + "</dev:XAddr><dev:Version><sc:Major>2"
                                   "</sc:Major><sc:Minor>40</sc:Minor></dev:Version></dev:Service>"
                                   "<dev:Service><dev:Namespace>http://www.onvif.org/ver20/ptz/wsdl</dev:Namespace>"
                                   "<dev:XAddr>" + host + kPtzPath + "</dev:XAddr><dev:Version><sc:Major>2"
                                   "</sc:Major><sc:Minor>40</sc:Minor></dev:Version></dev:Service>"
                                   "</dev:GetServicesResponse>" + kSoapCamClose);
    // Only Profile_1 has a PTZConfiguration, so a client that needs PTZ has to tell the two
    // profiles apart by it.
    if (media && operation == "GetProfiles")
        return SoapCamXml(200, open +
                                   "<med:GetProfilesResponse>"
                                   "<med:Profiles token=\"Profile_1\" fixed=\"true\"><sc:Name>mainStream</sc:Name>"
                                   "<sc:VideoEncoderConfiguration token=\"VE_1\"><sc:Name>VE_1</sc:Name>"
                                   "<sc:Encoding>H264</sc:Encoding></sc:VideoEncoderConfiguration>"
                                   "<sc:PTZConfiguration token=\"PTZ_1\"><sc:Name>PTZ_1</sc:Name>"
                                   "</sc:PTZConfiguration></med:Profiles>"
                                   "<med:Profiles token=\"Profile_2\" fixed=\"true\"><sc:Name>subStream</sc:Name>"
                                   "</med:Profiles></med:GetProfilesResponse>" + kSoapCamClose);
    // Everything below belongs to the PTZ service, so the remaining branches test the operation
    // alone.
    if (!ptz)
        return SoapCamFault(400, "ter:ActionNotSupported", "Optional Action Not Implemented");

    if (operation == "GetPresets") {
        std::string list;
        // Names and tokens can come from SetPresets or from a SetPreset request, so they are
        // escaped. The position is the same constant for each preset and unrelated to m_x and m_y.
        for (const SoapCamPreset& preset : m_presets)
            list += "<pz:Preset token=\"" + SoapCamEscape(preset.token) + "\"><sc:Name>" + SoapCamEscape(preset.name) +
                    "</sc:Name><sc:PTZPosition><sc:PanTilt x=\"0.1\" y=\"0.2\" "
                    "space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace\"/>"
                    "</sc:PTZPosition></pz:Preset>";
        return SoapCamXml(200, open + "<pz:GetPresetsResponse>" + list + "</pz:GetPresetsResponse>" + kSoapCamClose);
    }
    if (operation == "SetPreset") {
        // The number is the list size plus one: with the two initial presets, the first new one
        // becomes Preset_3.
        const std::string token = "Preset_" + std::to_string(m_presets.size() + 1);
        m_presets.push_back({doc.Text("/s:Envelope/s:Body/tptz:SetPreset/tptz:PresetName"), token});
        return SoapCamXml(200, open + "<pz:SetPresetResponse><pz:PresetToken>" + token +
                                   "</pz:PresetToken></pz:SetPresetResponse>" + kSoapCamClose);
    }
    if (operation == "GotoPreset") {
        // Only the token is logged, without looking it up in m_presets. The stored position stays
        // as it was, so GetStatus does not follow a preset move.
        m_gotoTokens.push_back(doc.Text("/s:Envelope/s:Body/tptz:GotoPreset/tptz:PresetToken"));
        return SoapCamXml(200, open + "<pz:GotoPresetResponse/>" + kSoapCamClose);
    }
    if (operation == "AbsoluteMove") {
        const char* position = "/s:Envelope/s:Body/tptz:AbsoluteMove/tptz:Position";
        double x = 0, y = 0, zoom = 0;
        // The numbers are parsed into locals and stored only when all three succeed, so a partly
        // readable position never overwrites part of the old one. The reply is the same either
        // way.
        if (ParseDouble(doc.Text((std::string(position) + "/tt:PanTilt/@x").c_str()), x) &&
            ParseDouble(doc.Text((std::string(position) + "/tt:PanTilt/@y").c_str()), y) &&
            ParseDouble(doc.Text((std::string(position) + "/tt:Zoom/@x").c_str()), zoom)) {
            m_x = x;
            m_y = y;
            m_zoom = zoom;
        }
        return SoapCamXml(200, open + "<pz:AbsoluteMoveResponse/>" + kSoapCamClose);
    }
    // An AbsoluteMove takes effect at once, so the move status is always IDLE. The time is a
    // constant, not the clock.
    if (operation == "GetStatus")
        return SoapCamXml(200, open +
                                   "<pz:GetStatusResponse><pz:PTZStatus><sc:Position>"
                                   "<sc:PanTilt x=\"" + SoapCamNumber(m_x) + "\" y=\"" + SoapCamNumber(m_y) +
                                   "\" space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace\"/>"
                                   "<sc:Zoom x=\"" + SoapCamNumber(m_zoom) +
                                   "\" space=\"http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace\"/>"
                                   "</sc:Position><sc:MoveStatus><sc:PanTilt>IDLE</sc:PanTilt><sc:Zoom>IDLE"
                                   "</sc:Zoom></sc:MoveStatus><sc:UtcTime>2024-01-01T00:00:00Z</sc:UtcTime>"
                                   "</pz:PTZStatus></pz:GetStatusResponse>" + kSoapCamClose);
    // The operation name can go into the element name unescaped because it is one of these two
    // words. Neither operation changes the stored position.
    if (operation == "ContinuousMove" || operation == "Stop")
        return SoapCamXml(200, open + "<pz:" + operation + "Response/>" + kSoapCamClose);
    return SoapCamFault(400, "ter:ActionNotSupported", "Optional Action Not Implemented");
}
