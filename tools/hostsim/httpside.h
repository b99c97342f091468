#pragma once
// CHttpSide: the HTTP side of a host video system server, as the search component talks to
// it. It shares the port of the server's remote object transport: the transport's listener
// hands every connection that does not open with the message preamble to the stream sink of
// CreateHttpStreamSink, which answers one request on it, then closes it:
//     GET /enum/all[?{CLSID}]   the enumeration reply (EnumerationBody). A query naming a
//                               class hostsim does not serve answers an empty server list.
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
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/protocol/mhpinterfaces.h"

namespace hostsim {

// A unit's entry: a camera of the video camera server, or a key of the device server.
struct Camera {
    std::string unit;
    std::string name;
};

// What the enumeration lists. Servers, units, cameras and keys carry monikers: a server is
// a network moniker of its class (protocols ",MHOLT", the machine id, no bind text: the
// searcher adds the connection bar it reached the server by); a unit is the composite of
// its server's moniker and an item moniker of the unit's name, a camera or key the
// composite of its unit's moniker and an item of its own name. The machine id is the
// machine part of every moniker; empty, the computer name stands in (letters, digits and
// '-' only). Names holding '~' (which would end an item) are left out.
struct Enumeration {
    std::string computer;
    std::string machineId;
    std::vector<Camera> cameras;   // the video camera server's units and cameras
    std::vector<Camera> keys;      // the device server's units and keys; none: no device server
};

enum class HttpMode { kNormal, kSilent, kGarbage, kSlow, kDropped };

// The mode named by text ("normal", "silent", "garbage", "slow", "dropped"); false if none.
bool ParseHttpMode(const std::string& text, HttpMode& mode);

// The enumeration reply body for the query text after "?" (may be empty): host > name,
// servers > server (version, moniker, description) > children > child (unit) >
// grandchildren > grandchild (camera of type video with a signal, or key).
std::string EnumerationBody(const Enumeration& what, const std::string& query);

// The request line and the "QV-Auth" header value of the last request read whole.
struct LastRequest {
    std::string line;
    std::string auth;
};

class CHttpSide {
public:
    explicit CHttpSide(Enumeration what);
    CHttpSide(const CHttpSide&) = delete;
    CHttpSide& operator=(const CHttpSide&) = delete;

    // Reads one request from the stream and answers it, on the caller's thread; returns
    // when the stream may be closed.
    void Answer(ISocketStream* stream);
    // Ends held connections and slow replies; later requests are closed unanswered.
    void Stop();
    void SetMode(HttpMode mode);
    // Replaces the cameras the enumeration lists (from any thread).
    void SetCameras(std::vector<Camera> cameras);
    LastRequest Last() const;

private:
    struct Document {
        std::string contentType;
        std::string body;
    };
    std::string Reply(const std::string& method, const std::string& path, const std::string& contentType,
                      const std::string& body);
    void Remember(const std::string& head);
    // Waits while the side is silent and running.
    void Hold();

    std::atomic<bool> m_stop{false};
    std::atomic<HttpMode> m_mode{HttpMode::kNormal};
    mutable std::mutex m_lock;   // guards m_what, m_documents and m_last
    std::condition_variable m_changed;
    Enumeration m_what;
    std::map<std::string, Document> m_documents;
    LastRequest m_last;
};

// The transport's stream sink answering on side; the sink keeps the side alive.
HRESULT CreateHttpStreamSink(std::shared_ptr<CHttpSide> side, IStreamConnectionSink** sink);

}   // namespace hostsim
