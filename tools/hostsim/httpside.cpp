/*
 * Answers one HTTP request per connection from a small in-memory model of a host's servers, units,
 * cameras and keys, plus documents stored by POST. A connection enters through the stream sink,
 * which calls Answer and then closes the stream. Answer gathers the request, records it through
 * Remember, lets the current mode decide how to misbehave, and otherwise sends what Reply builds.
 * Connections may run on several threads: m_lock guards the model, the documents and the last
 * request, while the atomic mode and stop flag are also read without it. SetMode and Stop wake
 * requests parked in Hold.
 */
#include "tools/hostsim/httpside.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "monikers/displayname.h"
#include "platform/base/textconv.h"
#include "platform/com/comobject.h"

namespace hostsim {

namespace {

// The text is compared with a query and the id goes into monikers, so both spellings in a constant
// must stay equal.
struct ServerClass {
    const char* text;
    CLSID id;
};
constexpr ServerClass kCameraServerClass{"{0B3EF77D-295D-11D8-823E-0008C7B3416D}",
                                         MakeGuid("{0B3EF77D-295D-11D8-823E-0008C7B3416D}")};
constexpr ServerClass kDeviceServerClass{"{0B3EF741-295D-11D8-823E-0008C7B3416D}",
                                         MakeGuid("{0B3EF741-295D-11D8-823E-0008C7B3416D}")};
// Bounds both the body length a request declares and the bytes gathered while it is still
// incomplete.
constexpr std::size_t kMaxRequestBytes = 1 << 20;

// Goes through the input once and never rescans its output, so the ampersands it adds are not
// escaped again.
std::string XmlText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The machine part of a network moniker: ASCII letters, digits, '-' and braces only, so no
// text can change the moniker's grammar.
std::string MachinePart(const std::string& text)
{
    // Works byte by byte and keeps the length: "PC_1.local" becomes "PC-1-local".
    std::string out;
    for (unsigned char c : text)
        out += std::isalnum(c) || c == '{' || c == '}' ? char(c) : '-';
    return out;
}

std::string ServerMoniker(const CLSID& clsid, const std::string& machine)
{
    NetMonikerFields fields;
    fields.protocols = u",MHOLT";
    fields.clsid = clsid;
    fields.machineId = Utf8ToUtf16(machine);
    return Utf16ToUtf8(FormatNetMonikerDisplayName(fields));
}

// The composite of left and an item moniker of name.
std::string ItemOf(const std::string& left, const std::string& name)
{
    // For a camera, left is already the unit's composite, so the prefix nests:
    // "ComMoniker:ComMoniker:", the server, "~", the unit's item, "~", the camera's item.
    return "ComMoniker:" + left + "~" + Utf16ToUtf8(FormatItemMonikerDisplayName(Utf8ToUtf16(name)));
}

// Both loops of ServerElement ask this, so a unit is listed only when at least one of its entries
// passes.
bool Nameable(const Camera& entry)
{
    return !entry.unit.empty() && !entry.name.empty() && entry.unit.find('~') == std::string::npos &&
           entry.name.find('~') == std::string::npos;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// One server element: its units in first-seen order, each with its entries.
std::string ServerElement(const CLSID& clsid, const std::string& machine, const std::string& description,
                          const std::vector<Camera>& entries, const char* entryElements)
{
    const std::string server = ServerMoniker(clsid, machine);
    std::string body = "<server version=\"1\"><moniker>" + XmlText(server) + "</moniker><description>" +
                       XmlText(description) + "</description><children>";
    // Entries of one unit need not be adjacent: (A,1), (B,2), (A,3) gives unit A with 1 and 3,
    // then unit B with 2.
    std::vector<std::string> units;
    for (const Camera& entry : entries)
        if (Nameable(entry) && std::find(units.begin(), units.end(), entry.unit) == units.end())
            units.push_back(entry.unit);
    for (const std::string& unit : units) {
        const std::string unitMoniker = ItemOf(server, unit);
        body += "<child><moniker>" + XmlText(unitMoniker) + "</moniker><description>" + XmlText(unit) +
                "</description><grandchildren>";
        // entryElements goes in as ready-made XML, unlike the names, which are escaped.
        for (const Camera& entry : entries)
            if (Nameable(entry) && entry.unit == unit)
                body += "<grandchild><moniker>" + XmlText(ItemOf(unitMoniker, entry.name)) +
                        "</moniker><description>" + XmlText(entry.name) + "</description>" + entryElements +
                        "</grandchild>";
        body += "</grandchildren></child>";
    }
    return body + "</children></server>";
}

std::string StatusReply(const char* status, const std::string& contentType, const std::string& body)
{
    return std::string("HTTP/1.1 ") + status + "\r\ncontent-type: " + contentType +
           "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool SendAll(ISocketStream* stream, const std::string& bytes)
{
    return SUCCEEDED(stream->Write(reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()), nullptr));
}

// Hands each connection the transport's listener passes on to the side.
class CHttpStreamSink : public ComObjectRoot, public IStreamConnectionSink {
public:
    BEGIN_COM_MAP(CHttpStreamSink)
        COM_INTERFACE_ENTRY(IStreamConnectionSink)
    END_COM_MAP()

    void Init(std::shared_ptr<CHttpSide> side) { m_side = std::move(side); }
    // The whole exchange runs on the caller's thread, so the silent and slow modes occupy that
    // thread until Answer returns. Init must have come first, since m_side is used as it is.
    STDMETHODIMP OnStreamConnection(ISocketStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        m_side->Answer(stream);
        return stream->Close();
    }

private:
    std::shared_ptr<CHttpSide> m_side;
};

}   // namespace

// Names match exactly, case included. On false, mode keeps its old value.
bool ParseHttpMode(const std::string& text, HttpMode& mode)
{
    static constexpr struct {
        const char* name;
        HttpMode mode;
    } kModes[] = {{"normal", HttpMode::kNormal},   {"silent", HttpMode::kSilent}, {"garbage", HttpMode::kGarbage},
                  {"slow", HttpMode::kSlow},       {"dropped", HttpMode::kDropped}};
    for (const auto& m : kModes) {
        if (text == m.name) {
            mode = m.mode;
            return true;
        }
    }
    return false;
}

std::string EnumerationBody(const Enumeration& what, const std::string& query)
{
    const std::string machine = MachinePart(what.machineId.empty() ? what.computer : what.machineId);
    std::string body = "<host><name>" + XmlText(what.computer) + "</name><servers>";
    if (query.empty() || EqualsNoCase(query, kCameraServerClass.text))
        body += ServerElement(kCameraServerClass.id, machine, what.computer + " video camera server", what.cameras,
                              "<type>video</type><videosignal>true</videosignal>");
    // The device server appears only when there are keys, while the camera server above is listed
    // even without cameras. A query for another class passes neither test and leaves the list
    // empty.
    if (!what.keys.empty() && (query.empty() || EqualsNoCase(query, kDeviceServerClass.text)))
        body += ServerElement(kDeviceServerClass.id, machine, what.computer + " device server", what.keys, "");
    return body + "</servers></host>";
}

HRESULT CreateHttpStreamSink(std::shared_ptr<CHttpSide> side, IStreamConnectionSink** sink)
{
    if (!sink)
        return E_POINTER;
    *sink = nullptr;
    ComObject<CHttpStreamSink>* object = nullptr;
    const HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    object->Init(std::move(side));
    *sink = object;
    return S_OK;
}

CHttpSide::CHttpSide(Enumeration what) : m_what(std::move(what)) {}

void CHttpSide::Stop()
{
    {
        // The flag is atomic, yet it is set under the lock: otherwise Hold could test its
        // condition, miss the notification and sleep on. SetMode does the same.
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
}

void CHttpSide::SetMode(HttpMode mode)
{
    {
        std::lock_guard lock(m_lock);
        m_mode = mode;
    }
    m_changed.notify_all();
}

void CHttpSide::SetCameras(std::vector<Camera> cameras)
{
    std::lock_guard lock(m_lock);
    m_what.cameras = std::move(cameras);
}

LastRequest CHttpSide::Last() const
{
    std::lock_guard lock(m_lock);
    return m_last;
}

void CHttpSide::Hold()
{
    std::unique_lock lock(m_lock);
    // The wait gives up m_lock while asleep, so SetMode, Stop and other requests can proceed.
    m_changed.wait(lock, [&] { return m_stop || m_mode != HttpMode::kSilent; });
}
void CHttpSide::Remember(const std::string& head)
{
    LastRequest last;
    last.line = head.substr(0, head.find("\r\n"));
    // Each line break opens the next header, so the request line is not tested as one. head ends
    // with a line break, and the empty text after it matches nothing. If the header repeats, the
    // last one with something after its colon wins.
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        const std::size_t end = head.find("\r\n", at + 2);
        const std::string header = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        if (header.size() > 8 && EqualsNoCase(header.substr(0, 8), "qv-auth:")) {
            last.auth = header.substr(8);
            last.auth.erase(0, last.auth.find_first_not_of(' '));
        }
    }
    std::lock_guard lock(m_lock);
    m_last = std::move(last);
}

void CHttpSide::Answer(ISocketStream* stream)
{
    // The request: its head, then as many body bytes as content-length says. The stream's
    // own deadline ends a peer that stops sending.
    std::string request;
    std::size_t headEnd = std::string::npos, wanted = 0;
    BYTE buffer[4096];
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                std::string head = request.substr(0, headEnd);
                // Only this copy is lowercased; request keeps its case for later parsing. The
                // leading line break in the search ties the name to the start of a header, 17 is
                // the length of the searched text, and strtoul skips the spaces that follow.
                std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
                const std::size_t at = head.find("\r\ncontent-length:");
                wanted = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
                if (wanted > kMaxRequestBytes)
                    break;
            }
        }
        // Example: a head ending at 100 with content-length 20 needs 100 + 4 + 20 = 124 bytes, the
        // 4 being the blank line's "\r\n\r\n".
        if (headEnd != std::string::npos && request.size() >= headEnd + 4 + wanted)
            break;
        if (m_stop || request.size() > kMaxRequestBytes)
            break;
        DWORD n = 0;
        if (FAILED(stream->Read(buffer, sizeof(buffer), &n)) || n == 0)
            break;
        request.append(reinterpret_cast<const char*>(buffer), n);
    }
    // The loop also ends on a stop, a failed or empty read, or too large a request, so
    // completeness is worked out afresh.
    const bool whole = headEnd != std::string::npos && wanted <= kMaxRequestBytes &&
                       request.size() >= headEnd + 4 + wanted;
    // Done before the mode is looked at, so Last also reports requests that are then dropped or
    // held.
    if (whole)
        Remember(request.substr(0, headEnd + 2));
    // Read once, so a SetMode during the reply affects later requests and not this one.
    const HttpMode mode = m_mode;
    if (!whole || m_stop || mode == HttpMode::kDropped)
        return;
    if (mode == HttpMode::kSilent) {
        // Once released, the request still ends unanswered, even if the mode is normal by then.
        Hold();
        return;
    }
    if (mode == HttpMode::kGarbage) {
        (void)SendAll(stream, std::string("\x01\x7f garbage, no reply line\r\n\r\n\xfe\xff", 30));
        return;
    }
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const std::size_t space = line.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving method "GET" and path "/a". With no
    // first space the search starts at the end and finds nothing, so the answer is 400.
    const std::size_t space2 = line.find(' ', space == std::string::npos ? line.size() : space + 1);
    std::string reply;
    if (space == std::string::npos || space2 == std::string::npos) {
        reply = StatusReply("400 Bad Request", "text/plain", "");
    } else {
        std::string contentType;
        const std::string head = request.substr(0, headEnd + 2);
        // The same walk as in Remember, here with the 13 characters of "content-type:". The value
        // keeps the case it was sent in.
        for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
            const std::size_t end = head.find("\r\n", at + 2);
            const std::string header = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
            if (header.size() > 13 && EqualsNoCase(header.substr(0, 13), "content-type:")) {
                contentType = header.substr(13);
                contentType.erase(0, contentType.find_first_not_of(' '));
            }
        }
        std::string body = request.substr(headEnd + 4, wanted);
        // Just one zero byte is removed: "abc" plus a zero arrives as 4 bytes and is stored as 3.
        if (!body.empty() && body.back() == '\0')
            body.pop_back();
        reply = Reply(line.substr(0, space), line.substr(space + 1, space2 - space - 1), contentType, body);
    }
    if (mode == HttpMode::kSlow) {
        // A 160-byte reply goes out as 10 pieces over at least 200 ms. The flag is tested before
        // each piece, so Stop cuts the reply short.
        for (std::size_t at = 0; at < reply.size() && !m_stop; at += 16) {
            if (!SendAll(stream, reply.substr(at, 16)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else {
        (void)SendAll(stream, reply);
    }
}

std::string CHttpSide::Reply(const std::string& method, const std::string& path, const std::string& contentType,
                             const std::string& body)
{
    if (method == "GET") {
        const std::size_t question = path.find('?');
        // The fixed paths are tested before the stored documents, so they win over a document
        // posted under the same path.
        if (path.substr(0, question) == "/enum/all") {
            Enumeration what;
            {
                std::lock_guard lock(m_lock);
                // Copied so that the text is built without holding the lock.
                what = m_what;
            }
            return StatusReply("200 OK", "text/xml",
                               EnumerationBody(what, question == std::string::npos ? "" : path.substr(question + 1)));
        }
        std::lock_guard lock(m_lock);
        if (path == "/machineid")
            return StatusReply("200 OK", "text/plain", m_what.machineId);
        // The key is the whole path, query included, exactly as it was posted.
        const auto it = m_documents.find(path);
        if (it == m_documents.end())
            return StatusReply("404 Not Found", "text/plain", "");
        return StatusReply("200 OK", it->second.contentType.empty() ? "text/xml" : it->second.contentType,
                           it->second.body);
    }
    if (method == "POST") {
        std::lock_guard lock(m_lock);
        // A second POST to the same path replaces the first document and its content type.
        m_documents[path] = {contentType, body};
        return StatusReply("200 OK", "text/plain", "stored");
    }
    return StatusReply("405 Method Not Allowed", "text/plain", "");
}

}   // namespace hostsim
