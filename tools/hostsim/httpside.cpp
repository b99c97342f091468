#include "tools/hostsim/httpside.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace hostsim {

namespace {

constexpr char kCameraServerClass[] = "{0B3EF77D-295D-11D8-823E-0008C7B3416D}";
constexpr std::size_t kMaxRequestBytes = 1 << 20;
constexpr int kReadWaitMs = 5000;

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

// The machine part of a network moniker: ASCII letters, digits and '-' only, so no name
// can change the moniker's grammar.
std::string MachinePart(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out += std::isalnum(c) ? char(c) : '-';
    return out;
}

std::string Moniker(const std::string& machine)
{
    return std::string("<moniker>NetMoniker::") + kCameraServerClass + ":" + MachinePart(machine) + ":</moniker>";
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string StatusReply(const char* status, const std::string& contentType, const std::string& body)
{
    return std::string("HTTP/1.1 ") + status + "\r\ncontent-type: " + contentType +
           "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

}   // namespace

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

std::string EnumerationBody(const std::string& computer, const std::vector<Camera>& cameras, const std::string& query)
{
    std::string body = "<host><name>" + XmlText(computer) + "</name><servers>";
    if (query.empty() || EqualsNoCase(query, kCameraServerClass)) {
        body += "<server version=\"1\">" + Moniker(computer) + "<description>" + XmlText(computer) +
                " video camera server</description><children>";
        std::vector<std::string> units;
        for (const Camera& camera : cameras)
            if (std::find(units.begin(), units.end(), camera.unit) == units.end())
                units.push_back(camera.unit);
        for (const std::string& unit : units) {
            body += "<child>" + Moniker(computer + "-" + unit) + "<description>" + XmlText(unit) +
                    "</description><grandchildren>";
            for (const Camera& camera : cameras)
                if (camera.unit == unit)
                    body += "<grandchild>" + Moniker(computer + "-" + unit + "-" + camera.name) + "<description>" +
                            XmlText(camera.name) + "</description><type>video</type><videosignal>true</videosignal>"
                            "</grandchild>";
            body += "</grandchildren></child>";
        }
        body += "</children></server>";
    }
    return body + "</servers></host>";
}

CHttpSide::CHttpSide(std::string computer, std::string machineId, std::vector<Camera> cameras)
    : m_computer(std::move(computer)), m_machineId(std::move(machineId)), m_cameras(std::move(cameras))
{
}

CHttpSide::~CHttpSide()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ReleaseHeld();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool CHttpSide::Start(const std::string& address, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
        return false;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(m_listener, 16) != 0)
        return false;
    socklen_t length = sizeof(a);
    if (::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return false;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void CHttpSide::SetMode(HttpMode mode)
{
    m_mode = mode;
    if (mode != HttpMode::kSilent)
        ReleaseHeld();
}

void CHttpSide::SetCameras(std::vector<Camera> cameras)
{
    std::lock_guard lock(m_lock);
    m_cameras = std::move(cameras);
}

LastRequest CHttpSide::Last() const
{
    std::lock_guard lock(m_lock);
    return m_last;
}

void CHttpSide::Remember(const std::string& head)
{
    LastRequest last;
    last.line = head.substr(0, head.find("\r\n"));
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

void CHttpSide::ReleaseHeld()
{
    std::lock_guard lock(m_lock);
    for (int fd : m_held)
        ::close(fd);
    m_held.clear();
}

void CHttpSide::Serve()
{
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            Answer(connection);
    }
}

void CHttpSide::Answer(int connection)
{
    // The request: its head, then as many body bytes as content-length says.
    std::string request;
    std::size_t headEnd = std::string::npos, wanted = 0;
    char buffer[4096];
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                std::string head = request.substr(0, headEnd);
                std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
                const std::size_t at = head.find("\r\ncontent-length:");
                wanted = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
                if (wanted > kMaxRequestBytes)
                    break;
            }
        }
        if (headEnd != std::string::npos && request.size() >= headEnd + 4 + wanted)
            break;
        if (m_stop || request.size() > kMaxRequestBytes)
            break;
        pollfd q{connection, POLLIN, 0};
        if (::poll(&q, 1, kReadWaitMs) <= 0)
            break;
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    if (headEnd != std::string::npos && request.size() >= headEnd + 4 + wanted)
        Remember(request.substr(0, headEnd + 2));
    const HttpMode mode = m_mode;
    if (headEnd == std::string::npos || request.size() < headEnd + 4 + wanted || mode == HttpMode::kDropped) {
        ::close(connection);
        return;
    }
    if (mode == HttpMode::kSilent) {
        std::lock_guard lock(m_lock);
        m_held.push_back(connection);
        return;
    }
    if (mode == HttpMode::kGarbage) {
        SendAll(connection, std::string("\x01\x7f garbage, no reply line\r\n\r\n\xfe\xff", 30));
        ::close(connection);
        return;
    }
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const std::size_t space = line.find(' ');
    const std::size_t space2 = line.find(' ', space == std::string::npos ? line.size() : space + 1);
    std::string reply;
    if (space == std::string::npos || space2 == std::string::npos) {
        reply = StatusReply("400 Bad Request", "text/plain", "");
    } else {
        std::string contentType;
        const std::string head = request.substr(0, headEnd + 2);
        for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
            const std::size_t end = head.find("\r\n", at + 2);
            const std::string header = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
            if (header.size() > 13 && EqualsNoCase(header.substr(0, 13), "content-type:")) {
                contentType = header.substr(13);
                contentType.erase(0, contentType.find_first_not_of(' '));
            }
        }
        std::string body = request.substr(headEnd + 4, wanted);
        if (!body.empty() && body.back() == '\0')
            body.pop_back();
        reply = Reply(line.substr(0, space), line.substr(space + 1, space2 - space - 1), contentType, body);
    }
    if (mode == HttpMode::kSlow) {
        for (std::size_t at = 0; at < reply.size() && !m_stop; at += 16) {
            SendAll(connection, reply.substr(at, 16));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else {
        SendAll(connection, reply);
    }
    ::close(connection);
}

std::string CHttpSide::Reply(const std::string& method, const std::string& path, const std::string& contentType,
                             const std::string& body)
{
    if (method == "GET") {
        const std::size_t question = path.find('?');
        if (path.substr(0, question) == "/enum/all") {
            std::vector<Camera> cameras;
            {
                std::lock_guard lock(m_lock);
                cameras = m_cameras;
            }
            return StatusReply("200 OK", "text/xml",
                               EnumerationBody(m_computer, cameras,
                                               question == std::string::npos ? "" : path.substr(question + 1)));
        }
        if (path == "/machineid")
            return StatusReply("200 OK", "text/plain", m_machineId);
        std::lock_guard lock(m_lock);
        const auto it = m_documents.find(path);
        if (it == m_documents.end())
            return StatusReply("404 Not Found", "text/plain", "");
        return StatusReply("200 OK", it->second.contentType.empty() ? "text/xml" : it->second.contentType,
                           it->second.body);
    }
    if (method == "POST") {
        std::lock_guard lock(m_lock);
        m_documents[path] = {contentType, body};
        return StatusReply("200 OK", "text/plain", "stored");
    }
    return StatusReply("405 Method Not Allowed", "text/plain", "");
}

}   // namespace hostsim
