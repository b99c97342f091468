/*
 * Runs a small HTTP/1.x server on plain sockets and threads. The constructor opens the listener
 * and starts AcceptLoop, which gives each accepted socket to a thread of its own running Serve.
 * Serve repeats one round per request: ReadRequest parses it, the credentials are checked and the
 * request recorded in one locked step, then FindReply picks an answer and SendReply writes it.
 * Settings, routes and recorded requests are shared under m_lock, which is let go before sending,
 * pausing or calling a route's function. Stop sets m_stop to wake the waits, then joins the
 * accepting thread before the connection threads.
 */
#include "tools/httpcam/httpcam.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <random>
#include <system_error>

#include "platform/base/hresult.h"
#include "tools/httpcam/httpauth.h"

namespace {

// Tested before each read while the blank line is still missing, so a head can overshoot this by
// up to one 4096-byte read.
constexpr std::size_t kMaxHead = 64 * 1024;
// A larger Content-Length makes ReadRequest fail before it waits for the body, and the connection
// closes without a reply.
constexpr std::size_t kMaxBody = 1024 * 1024;
// A client that keeps a connection open without a word is let go after this.
constexpr int kIdleMs = 30'000;
constexpr int kSendTimeoutMs = 10'000;

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // The size test comes first because this form of std::equal takes no end for b and would read
    // past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, hence the casts for
               // bytes above 0x7F.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The result is a view into the caller's characters and must not outlive them. Text made only of
// blanks gives an empty view.
std::string_view TrimInHttpcam(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

// Each byte becomes two digits, high half first: 0xA7 gives "a7", so RandomHex(16) is 32
// characters long.
std::string RandomHex(std::size_t bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device device;
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned value = device() & 0xFF;
        out += kHex[value >> 4];
        out += kHex[value & 15];
    }
    return out;
}

bool HasHeaderIn(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name)
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return EqualsNoCase(h.first, name); });
}

}   // namespace

std::string HttpCamRequest::Header(std::string_view name) const
{
    // The first match wins when a header is repeated. An absent header and one with an empty value
    // look the same here; HasHeader tells them apart.
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name))
            return value;
    }
    return std::string();
}

bool HttpCamRequest::HasHeader(std::string_view name) const
{
    return HasHeaderIn(headers, name);
}

HttpCamReply HttpCamReply::Text(std::string body, int status, std::string contentType)
{
    HttpCamReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.emplace_back("Content-Type", std::move(contentType));
    return reply;
}

// Nonce and opaque are drawn once and stay fixed for the responder's life, so a challenge given on
// one connection can be answered on another.
HttpCamResponder::HttpCamResponder() : m_nonce(RandomHex(16)), m_opaque(RandomHex(8))
{
    m_default = HttpCamReply::Text("Not Found", 404);
    if (const DWORD error = ListenTcp("127.0.0.1", 0, 16, m_listen); error != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(error), std::system_category(), "httpcam: cannot listen on 127.0.0.1");
    // Port 0 above leaves the choice to the system, so the real number has to be read back from
    // the bound socket.
    m_port = LocalPort(m_listen.Get());
    // Started last, because AcceptLoop uses the listener and the members set above at once.
    m_acceptThread = std::jthread([this] { AcceptLoop(); });
}

HttpCamResponder::~HttpCamResponder()
{
    // The jthread destructors would only raise their own stop tokens, which no loop here looks at,
    // and then block in join. Setting m_stop first is what lets the threads end.
    Stop();
}

std::string HttpCamResponder::HostPort() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

std::string HttpCamResponder::Url(std::string_view target) const
{
    // The target is appended as it stands, so it has to bring its own leading "/".
    return "http://" + HostPort() + std::string(target);
}

void HttpCamResponder::SetAuth(HttpCamAuth scheme, std::string user, std::string password, std::string realm)
{
    // All four change under one lock, so a request is never checked against a new user with an old
    // password.
    std::lock_guard guard(m_lock);
    m_auth = scheme;
    m_user = std::move(user);
    m_password = std::move(password);
    m_realm = std::move(realm);
}

void HttpCamResponder::SetKnobs(const Knobs& knobs)
{
    std::lock_guard guard(m_lock);
    // Serve copies the knobs once per request; one that is already past that copy finishes with
    // the old values.
    m_knobs = knobs;
}

HttpCamResponder::Knobs HttpCamResponder::GetKnobs() const
{
    std::lock_guard guard(m_lock);
    return m_knobs;
}

void HttpCamResponder::Answer(std::string target, HttpCamReply reply)
{
    std::lock_guard guard(m_lock);
    // FindReply takes the first exact match, so a second reply for the same target has no effect
    // until ClearRoutes.
    m_routes.push_back(RouteEntry{std::move(target), false, std::move(reply), nullptr});
}

void HttpCamResponder::AnswerPrefix(std::string prefix, HttpCamReply reply)
{
    std::lock_guard guard(m_lock);
    m_routes.push_back(RouteEntry{std::move(prefix), true, std::move(reply), nullptr});
}

void HttpCamResponder::AnswerWith(std::string prefix, ReplyFunction function)
{
    std::lock_guard guard(m_lock);
    // The function runs on the connection's thread without m_lock. Two connections can be inside
    // it at once, so any state it shares needs its own guard.
    m_routes.push_back(RouteEntry{std::move(prefix), true, HttpCamReply(), std::move(function)});
}

void HttpCamResponder::SetDefaultReply(HttpCamReply reply)
{
    std::lock_guard guard(m_lock);
    m_default = std::move(reply);
}

void HttpCamResponder::ClearRoutes()
{
    std::lock_guard guard(m_lock);
    m_routes.clear();
}

std::vector<HttpCamRequest> HttpCamResponder::Requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

std::size_t HttpCamResponder::RequestCount() const
{
    std::lock_guard guard(m_lock);
    return m_requests.size();
}

void HttpCamResponder::ClearRequests()
{
    std::lock_guard guard(m_lock);
    m_requests.clear();
}

// A request counts once it is recorded, which is before its reply is sent. The count is that of
// the current list, so ClearRequests lowers it.
bool HttpCamResponder::WaitForRequests(std::size_t count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked at before the deadline, so a timeout of 0 still gives one check.
        if (RequestCount() >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int HttpCamResponder::Connections() const
{
    std::lock_guard guard(m_lock);
    return m_connections;
}

void HttpCamResponder::Stop()
{
    m_stop.Set();
    // Joined first: once the accepting thread is gone, nothing can add to m_serving after the swap
    // below.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<Connection> serving;
    {
        // The list is taken out under the lock but joined outside it, because each connection's
        // thread needs m_lock to set its flag and joining with the lock held would deadlock.
        std::lock_guard guard(m_lock);
        serving.swap(m_serving);
    }
    serving.clear();   // joins each connection's thread
}

bool HttpCamResponder::Pause(int ms) const
{
    // A wait of zero or less returns true without looking at m_stop; noticing a stop is then left
    // to the next socket call.
    return ms <= 0 || !m_stop.Wait(ms);
}

void HttpCamResponder::AcceptLoop()
{
    for (;;) {
        UniqueSocket socket;
        const DWORD error = AcceptConnection(m_listen.Get(), -1, &m_stop, socket);
        if (error == ERROR_OPERATION_ABORTED || error == WSAEBADF)
            return;
        if (error != ERROR_SUCCESS) {
            // Other accept errors are retried after a short pause, so one that persists does not
            // spin the thread.
            if (!Pause(10))
                return;
            continue;
        }
        [[maybe_unused]] const bool noDelay = SetNoDelay(socket.Get());
        std::lock_guard guard(m_lock);
        // Threads whose connection ended have set their flag last; joining them is quick.
        m_serving.remove_if([](const Connection& c) { return *c.finished; });
        // Counts accepted connections and is not lowered when one ends.
        ++m_connections;
        auto finished = std::make_shared<bool>(false);
        // The thread takes over the released descriptor, and Serve's socket object is gone before
        // the flag is set. Since m_lock is held here, the flag cannot be set before the entry is
        // in the list.
        m_serving.push_back(Connection{finished, std::jthread([this, fd = socket.Release(), finished] {
                                           Serve(UniqueSocket(fd));
                                           std::lock_guard done(m_lock);
                                           *finished = true;
                                       })});
    }
}

// Bytes beyond this request stay in pending for the next call, so requests sent back to back are
// not lost. False covers a closed peer, a timeout, a stop and malformed or oversized input alike;
// Serve then closes without an error reply.
bool HttpCamResponder::ReadRequest(int fd, std::string& pending, HttpCamRequest& request)
{
    char buffer[4096];
    std::size_t headEnd;
    // Searches all of pending each time, so a blank line split across two reads is still found.
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        if (pending.size() > kMaxHead)
            return false;
        std::size_t received = 0;
        if (ReceiveSome(fd, buffer, sizeof buffer, kIdleMs, &m_stop, received) != ERROR_SUCCESS || received == 0)
            return false;
        pending.append(buffer, received);
    }
    const std::string head = pending.substr(0, headEnd);
    pending.erase(0, headEnd + 4);

    // The views below point into head, which therefore has to stay alive and unchanged while the
    // lines are parsed.
    std::string_view rest = head;
    auto nextLine = [&rest] {
        // The last line has no CRLF, as head was cut before it. The clamp turns npos into the
        // remaining length, and the one below keeps the skip of two from running past the end.
        const auto end = std::min(rest.find("\r\n"), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 2, rest.size()));
        return line;
    };
    const std::string_view requestLine = nextLine();
    const auto first = requestLine.find(' ');
    // The target lies between the first and the last space. In "GET /a HTTP/1.1" these are at 3
    // and 6, giving "/a" and the version from 7 on. A line with a single space is refused.
    const auto second = requestLine.rfind(' ');
    if (first == std::string_view::npos || second == first)
        return false;
    request.method = std::string(requestLine.substr(0, first));
    request.target = std::string(requestLine.substr(first + 1, second - first - 1));
    request.version = std::string(requestLine.substr(second + 1));
    const auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    while (!rest.empty()) {
        const std::string_view line = nextLine();
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        request.headers.emplace_back(std::string(TrimInHttpcam(line.substr(0, colon))), std::string(TrimInHttpcam(line.substr(colon + 1))));
    }

    std::size_t length = 0;
    if (const std::string text = request.Header("Content-Length"); !text.empty()) {
        // Requiring the number to end where the text ends refuses "12abc"; "-1" fails to parse as
        // unsigned. Without the header the length stays 0.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
        if (ec != std::errc() || end != text.data() + text.size() || length > kMaxBody)
            return false;
    }
    // The interim reply goes out only while part of the body is missing; a client that has already
    // sent it all is not waiting for one.
    if (length > pending.size() && EqualsNoCase(request.Header("Expect"), "100-continue") &&
        SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", kSendTimeoutMs, &m_stop) != ERROR_SUCCESS)
        return false;
    while (pending.size() < length) {
        std::size_t received = 0;
        if (ReceiveSome(fd, buffer, sizeof buffer, kIdleMs, &m_stop, received) != ERROR_SUCCESS || received == 0)
            return false;
        pending.append(buffer, received);
    }
    request.body = pending.substr(0, length);
    pending.erase(0, length);
    return true;
}

bool HttpCamResponder::CheckCredentials(HttpCamRequest& request) const
{
    const std::string header = request.Header("Authorization");
    // Noted even when no authentication is asked for, so the recorded request shows what the
    // client sent.
    if (!header.empty())
        request.authScheme = SplitAuthorization(header).first;
    if (m_auth == HttpCamAuth::None)
        return true;
    const bool basic = m_auth == HttpCamAuth::Basic || m_auth == HttpCamAuth::BasicOrDigest;
    const bool digest = m_auth == HttpCamAuth::Digest || m_auth == HttpCamAuth::BasicOrDigest;
    if (basic && request.authScheme == "basic") {
        const auto credentials = DecodeBasic(header);
        return credentials && credentials->first == m_user && credentials->second == m_password;
    }
    if (digest && request.authScheme == "digest")
        return CheckDigest(header, DigestCheck{request.method, request.target, m_user, m_password, m_realm, m_nonce});
    return false;
}

HttpCamReply HttpCamResponder::Challenge() const
{
    HttpCamReply reply = HttpCamReply::Text("<html><body><h1>401 Unauthorized</h1></body></html>", 401, "text/html");
    // With BasicOrDigest both conditions hold and the reply carries two WWW-Authenticate headers,
    // Digest first.
    if (m_auth == HttpCamAuth::Digest || m_auth == HttpCamAuth::BasicOrDigest)
        reply.headers.emplace_back("WWW-Authenticate", "Digest realm=\"" + m_realm + "\", qop=\"auth\", nonce=\"" +
                                                           m_nonce + "\", opaque=\"" + m_opaque + "\", algorithm=MD5");
    if (m_auth == HttpCamAuth::Basic || m_auth == HttpCamAuth::BasicOrDigest)
        reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + m_realm + "\"");
    return reply;
}

HttpCamReply HttpCamResponder::FindReply(const HttpCamRequest& request)
{
    ReplyFunction function;
    {
        std::lock_guard guard(m_lock);
        for (const auto& route : m_routes) {
            // A route "/a" also answers "/a?x=1" through the path, while a route "/a?x=1" answers
            // just that target.
            if (!route.prefix && (route.key == request.target ||
                                  (route.key.find('?') == std::string::npos && route.key == request.path)))
                return route.reply;
        }
        const RouteEntry* best = nullptr;
        for (const auto& route : m_routes) {
            // The match is by characters, not path segments: "/axis" also takes "/axis-cgi/x".
            // Between prefixes of equal length the one added first stays.
            if (route.prefix && request.target.compare(0, route.key.size(), route.key) == 0 &&
                (!best || route.key.size() > best->key.size()))
                best = &route;
        }
        if (!best)
            return m_default;
        if (!best->function)
            return best->reply;
        // Copied out because best points into m_routes, which another thread may change once the
        // lock is released.
        function = best->function;
    }
    return function(request);
}

// Returns true only when the whole reply went out and the connection may be used again; CutBody
// therefore gives false even if sending worked.
bool HttpCamResponder::SendReply(int fd, const HttpCamRequest& request, const HttpCamReply& reply,
                                 HttpCamBehaviour behaviour, bool close, const Knobs& knobs)
{
    std::string message = request.version == "HTTP/1.0" ? "HTTP/1.0 " : "HTTP/1.1 ";
    message += std::to_string(reply.status) + " " + (reply.reason.empty() ? ReasonPhrase(reply.status) : reply.reason);
    message += "\r\n";
    for (const auto& [name, value] : reply.headers)
        message += name + ": " + value + "\r\n";
    // A Content-Length set by the reply itself goes out unchanged, even if it differs from the
    // body.
    if (!HasHeaderIn(reply.headers, "Content-Length"))
        message += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (close)
        message += "Connection: close\r\n";
    message += "\r\n";
    // HEAD gets the same headers, length included, but no body. With CutBody a 9-byte body is
    // announced as 9 and 4 bytes are sent.
    if (request.method != "HEAD")
        message += behaviour == HttpCamBehaviour::CutBody ? reply.body.substr(0, reply.body.size() / 2) : reply.body;

    if (knobs.trickleBytes <= 0)
        return SendAll(fd, message, kSendTimeoutMs, &m_stop) == ERROR_SUCCESS && behaviour != HttpCamBehaviour::CutBody;
    const auto piece = static_cast<std::size_t>(knobs.trickleBytes);
    // Head and body are cut alike: a 10-byte message in pieces of 4 goes out as 4, 4 and 2, with
    // two pauses and none after the last.
    for (std::size_t at = 0; at < message.size(); at += piece) {
        if (SendAll(fd, std::string_view(message).substr(at, piece), kSendTimeoutMs, &m_stop) != ERROR_SUCCESS)
            return false;
        if (at + piece < message.size() && !Pause(knobs.trickleGapMs))
            return false;
    }
    return behaviour != HttpCamBehaviour::CutBody;
}

void HttpCamResponder::Serve(UniqueSocket socket)
{
    const int fd = socket.Get();
    std::string pending;
    for (;;) {
        HttpCamRequest request;
        if (!ReadRequest(fd, pending, request))
            return;
        Knobs knobs;
        bool authorized;
        HttpCamReply challenge;
        {
            // Check, record and challenge share one lock, so SetAuth cannot fall between them.
            // Recording comes before the behaviour is chosen, so requests that are dropped or left
            // unanswered are listed too.
            std::lock_guard guard(m_lock);
            knobs = m_knobs;
            authorized = CheckCredentials(request);
            request.authorized = authorized;
            m_requests.push_back(request);
            if (!authorized)
                challenge = Challenge();
        }
        HttpCamBehaviour behaviour = knobs.behaviour;
        HttpCamReply reply;
        if (behaviour == HttpCamBehaviour::Answer || behaviour == HttpCamBehaviour::CutBody) {
            reply = authorized ? FindReply(request) : challenge;
            // The reply's own behaviour is used only for authorized requests, so a 401 goes out
            // whole, and a CutBody from the knobs is not overridden.
            if (behaviour == HttpCamBehaviour::Answer && authorized)
                behaviour = reply.behaviour;
        }

        switch (behaviour) {
        case HttpCamBehaviour::Silent: {
            // Hold the connection without a word until the client gives up or we stop.
            char sink[1024];
            std::size_t received = 0;
            // Reads only to notice the close; what arrives is thrown away and not recorded.
            while (ReceiveSome(fd, sink, sizeof sink, -1, &m_stop, received) == ERROR_SUCCESS && received > 0) {
            }
            return;
        }
        case HttpCamBehaviour::Drop:
            return;
        case HttpCamBehaviour::Garbage: {
            [[maybe_unused]] const DWORD sent = SendAll(fd, knobs.garbage, kSendTimeoutMs, &m_stop);
            return;
        }
        case HttpCamBehaviour::Answer:
        case HttpCamBehaviour::CutBody:
            break;
        }

        if (!Pause(knobs.replyDelayMs + reply.delayMs))
            return;
        // An HTTP/1.0 connection is closed after one reply, whatever its Connection header asks
        // for.
        const bool close = knobs.closeAfterReply || EqualsNoCase(request.Header("Connection"), "close") ||
                           request.version == "HTTP/1.0";
        if (!SendReply(fd, request, reply, behaviour, close, knobs) || close)
            return;
    }
}
