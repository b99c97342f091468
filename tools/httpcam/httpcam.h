#pragma once
// HttpCamResponder: a loopback HTTP camera for the tests of every HTTP driver and of the
// HTTP client. It listens on 127.0.0.1 with a port of the system's choosing, records each
// request (method, target, headers, body), checks credentials when told to, and answers
// from a table of routes.
//
// Routes: Answer(target) matches the whole request target ("/a/b.cgi?x=1"), or its path
// alone when the route has no "?". AnswerPrefix(prefix) matches targets that start with
// the prefix; the longest prefix wins. AnswerWith(prefix, function) computes the reply
// from the request (a SOAP action, a body). Exact routes win over prefixes. Anything
// else gets the default reply, 404 "Not Found" unless SetDefaultReply says otherwise.
//
// Authentication (SetAuth): None, Basic, Digest (MD5, qop "auth", a nonce per responder)
// or BasicOrDigest (both challenges, either answer). A request without valid credentials
// is recorded with authorized = false and answered 401 with the challenge.
//
// Knobs (SetKnobs, any time, from any thread); they apply to every request, before the
// credentials are checked:
//   behaviour      Answer: normal replies. Silent: read the request, never answer, keep
//                  the connection open. Garbage: send `garbage` and close. Drop: close
//                  without a word. CutBody: send the header with the full
//                  Content-Length and half the body, then close.
//   replyDelayMs   wait this long before each reply (a slow camera)
//   trickleBytes, trickleGapMs   send replies in pieces of trickleBytes with a pause of
//                  trickleGapMs after each (a slow line that keeps sending)
//   closeAfterReply  answer with "Connection: close" and close; otherwise connections
//                  are kept open for further requests
// A reply's own behaviour (HttpCamReply::behaviour) applies after the credentials check
// when the knobs say Answer.
//
// Threads: one accepting thread and one thread per connection, all owned and joined by
// Stop() or the destructor; every wait in them watches the responder's stop event.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/socket.h"
#include "platform/sync/event.h"

enum class HttpCamBehaviour { Answer, Silent, Garbage, Drop, CutBody };
enum class HttpCamAuth { None, Basic, Digest, BasicOrDigest };

struct HttpCamRequest {
    std::string method;
    std::string target;   // path and query as received
    std::string path;     // without the query
    std::string query;    // after "?", empty when none
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string authScheme;   // "basic", "digest" or empty: what the request carried
    bool authorized = false;  // credentials were not needed, or were right

    // The first header of that name (case-insensitive); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

struct HttpCamReply {
    int status = 200;
    std::string reason;   // empty: the usual phrase for the status
    std::vector<std::pair<std::string, std::string>> headers;   // Content-Length is added
    std::string body;
    int delayMs = 0;      // added to the knobs' replyDelayMs
    HttpCamBehaviour behaviour = HttpCamBehaviour::Answer;

    static HttpCamReply Text(std::string body, int status = 200, std::string contentType = "text/plain");
};

class HttpCamResponder {
public:
    struct Knobs {
        HttpCamBehaviour behaviour = HttpCamBehaviour::Answer;
        int replyDelayMs = 0;
        int trickleBytes = 0;
        int trickleGapMs = 0;
        std::string garbage = "\x01\x02 this is no HTTP\r\n\r\n";
        bool closeAfterReply = false;
    };
    using ReplyFunction = std::function<HttpCamReply(const HttpCamRequest&)>;

    // Listens at once. Throws std::system_error when no loopback socket can be had.
    HttpCamResponder();
    ~HttpCamResponder();
    HttpCamResponder(const HttpCamResponder&) = delete;
    HttpCamResponder& operator=(const HttpCamResponder&) = delete;

    std::uint16_t Port() const { return m_port; }
    // "127.0.0.1:port", as a camera record's address holds it.
    std::string HostPort() const;
    // "http://127.0.0.1:port" followed by the target.
    std::string Url(std::string_view target = "/") const;

    void SetAuth(HttpCamAuth scheme, std::string user, std::string password, std::string realm = "HttpCam");
    void SetKnobs(const Knobs& knobs);
    Knobs GetKnobs() const;

    void Answer(std::string target, HttpCamReply reply);
    void AnswerPrefix(std::string prefix, HttpCamReply reply);
    void AnswerWith(std::string prefix, ReplyFunction function);
    void SetDefaultReply(HttpCamReply reply);
    void ClearRoutes();

    std::vector<HttpCamRequest> Requests() const;
    std::size_t RequestCount() const;
    void ClearRequests();
    // Polls until at least `count` requests arrived or timeoutMs of real time passed.
    bool WaitForRequests(std::size_t count, int timeoutMs = 5000) const;
    // Connections accepted so far.
    int Connections() const;
    // Stops accepting, wakes every connection and joins all threads. Safe to call twice.
    void Stop();

private:
    struct RouteEntry {
        std::string key;
        bool prefix = false;
        HttpCamReply reply;
        ReplyFunction function;
    };
    struct Connection {
        std::shared_ptr<bool> finished;   // set by the connection's thread, under m_lock
        std::jthread thread;
    };

    void AcceptLoop();
    void Serve(UniqueSocket socket);
    [[nodiscard]] bool ReadRequest(int fd, std::string& pending, HttpCamRequest& request);
    [[nodiscard]] bool SendReply(int fd, const HttpCamRequest& request, const HttpCamReply& reply,
                                 HttpCamBehaviour behaviour, bool close, const Knobs& knobs);
    bool Pause(int ms) const;   // false on stop
    bool CheckCredentials(HttpCamRequest& request) const;   // under m_lock
    HttpCamReply Challenge() const;                          // under m_lock
    HttpCamReply FindReply(const HttpCamRequest& request);

    mutable Event m_stop{true, false};   // Wait is not const; the event is never reset
    UniqueSocket m_listen;
    std::uint16_t m_port = 0;
    std::string m_nonce;
    std::string m_opaque;

    mutable std::mutex m_lock;
    Knobs m_knobs;                        // guarded by m_lock
    HttpCamAuth m_auth = HttpCamAuth::None;   // guarded by m_lock
    std::string m_user, m_password, m_realm;   // guarded by m_lock
    std::vector<RouteEntry> m_routes;       // guarded by m_lock
    HttpCamReply m_default;               // guarded by m_lock
    std::vector<HttpCamRequest> m_requests;   // guarded by m_lock
    int m_connections = 0;                // guarded by m_lock
    std::list<Connection> m_serving;      // guarded by m_lock
    std::jthread m_acceptThread;
};
