#pragma once
// CHttpSide: the HTTP side of a host video system server, as the search component talks to
// it. Listens on one loopback address (port 0: any) and answers one request per connection,
// then closes it:
//     GET /enum/all[?{CLSID}]   the enumeration reply: host > name, servers > server (the video
//                               camera server) > children > child (unit) > grandchildren >
//                               grandchild (camera). A query naming another server class
//                               answers an empty server list.
//     GET /machineid            the machine id (text/plain).
//     POST <path>               stores the document (without its terminating zero byte) and
//                               its content type under that path; answers 200 with the
//                               text/plain body "stored".
//     GET <path>                the document stored under that path, or 404.
// Modes (SetMode, from any thread) make the peer misbehave for the requests that follow:
// silent (reads the request and never answers; the connection stays open until the mode
// changes or the side stops), garbage (answers bytes that are no HTTP reply), slow (the
// reply in small pieces with a pause between them), dropped (closes without an answer).

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostsim {

struct Camera {
    std::string unit;
    std::string name;
};

enum class HttpMode { kNormal, kSilent, kGarbage, kSlow, kDropped };

// The mode named by text ("normal", "silent", "garbage", "slow", "dropped"); false if none.
bool ParseHttpMode(const std::string& text, HttpMode& mode);

// The enumeration reply body for the query text after "?" (may be empty).
std::string EnumerationBody(const std::string& computer, const std::vector<Camera>& cameras, const std::string& query);

// The request line and the "QV-Auth" header value of the last request read whole.
struct LastRequest {
    std::string line;
    std::string auth;
};

class CHttpSide {
public:
    CHttpSide(std::string computer, std::string machineId, std::vector<Camera> cameras);
    ~CHttpSide();
    CHttpSide(const CHttpSide&) = delete;
    CHttpSide& operator=(const CHttpSide&) = delete;

    // Binds address (loopback IPv4 only) and port and starts answering; false on failure.
    bool Start(const std::string& address, std::uint16_t port);
    std::uint16_t Port() const { return m_port; }
    void SetMode(HttpMode mode);
    // Replaces the cameras the enumeration lists (from any thread).
    void SetCameras(std::vector<Camera> cameras);
    LastRequest Last() const;

private:
    struct Document {
        std::string contentType;
        std::string body;
    };
    void Serve();
    void Answer(int connection);
    std::string Reply(const std::string& method, const std::string& path, const std::string& contentType,
                      const std::string& body);
    void ReleaseHeld();
    void Remember(const std::string& head);

    const std::string m_computer;
    const std::string m_machineId;
    std::vector<Camera> m_cameras;              // guarded by m_lock
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<HttpMode> m_mode{HttpMode::kNormal};
    mutable std::mutex m_lock;                  // guards m_cameras, m_documents, m_held and m_last
    std::map<std::string, Document> m_documents;
    std::vector<int> m_held;                    // connections a silent peer keeps open
    LastRequest m_last;
    std::thread m_thread;
};

}   // namespace hostsim
