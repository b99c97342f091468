#pragma once
// SoapCamResponder: a loopback ONVIF camera for the ONVIF driver's tests, on top of the
// loopback HTTP camera (tools/httpcam). It answers SOAP 1.2 POSTs on its device, media and
// PTZ service paths with replies shaped as real cameras send them: other namespace
// prefixes than the driver's requests use, an XML declaration, service addresses naming
// the camera's own host and port, and elements the driver does not read.
//
// Every request must carry a WS-Security UsernameToken whose user name is the camera's
// and whose PasswordDigest is Base64(SHA-1(nonce + created + password)); any other is
// answered with HTTP 400 and a SOAP fault "ter:NotAuthorized". Unknown operations get a
// fault "ter:ActionNotSupported".
//
// Knobs (any time, from any thread):
//   constructor (user, password)   the WS-Security credentials; the same pair is the HTTP
//                                  credentials when SetHttpAuth asks for a challenge.
//   SetHttpAuth(scheme)            a 401 challenge before any SOAP is read (HttpCamAuth).
//   SetServiceHost(text)           the host[:port] written into service addresses
//                                  (default: the responder's own "127.0.0.1:port").
//   SetReply(operation, status, body)   answer that operation with this status and body
//                                  instead of the recorded reply ("" clears it).
//   SetFault(operation)            answer that operation with a SOAP fault (HTTP 500).
//   SetPresets(list)               the camera's presets, in order (name, token);
//                                  SetPreset appends one named as asked.
//   SetPosition(x, y, zoom)        what GetStatus reports (generic spaces); AbsoluteMove
//                                  moves it.
//   Http()                         the HTTP responder underneath (its knobs: silence,
//                                  garbage, delays).
// Inspection: Calls() (one entry per SOAP request received, oldest first), Operations(),
// GotoTokens(), WaitForCalls().
//
// Threads: the HTTP responder's connection threads answer; every member may be called
// from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/httpcam/httpcam.h"

struct SoapCamCall {
    std::string path;        // the HTTP path the request came to
    std::string action;      // from the Content-Type header's action parameter
    std::string operation;   // local name of the Body's first element
    std::string username;    // as the camera reads it (entities resolved)
    bool digestValid = false;
    std::string body;        // the request's body as received
};

struct SoapCamPreset {
    std::string name;
    std::string token;
};

class SoapCamResponder {
public:
    static constexpr const char* kDevicePath = "/onvif/device_service";
    static constexpr const char* kMediaPath = "/onvif/media_service";
    static constexpr const char* kPtzPath = "/onvif/ptz_service";

    SoapCamResponder(std::string user, std::string password);
    ~SoapCamResponder();
    SoapCamResponder(const SoapCamResponder&) = delete;
    SoapCamResponder& operator=(const SoapCamResponder&) = delete;

    HttpCamResponder& Http() { return m_http; }
    std::string HostPort() const { return m_http.HostPort(); }

    void SetHttpAuth(HttpCamAuth scheme);
    void SetServiceHost(std::string hostPort);
    void SetReply(const std::string& operation, int status, std::string body);
    void SetFault(const std::string& operation);
    void SetPresets(std::vector<SoapCamPreset> presets);
    void SetPosition(double x, double y, double zoom);

    std::vector<SoapCamCall> Calls() const;
    std::vector<std::string> Operations() const;
    std::vector<std::string> GotoTokens() const;
    bool WaitForCalls(std::size_t count, int timeoutMs = 5000) const;

    // Whether `body` carries a UsernameToken of `user` whose digest matches `password`;
    // `username` receives the name as read. Public for the responder's own tests.
    static bool CheckDigest(std::string_view body, const std::string& user, const std::string& password,
                            std::string& username, std::string& operation);

private:
    HttpCamReply Serve(const HttpCamRequest& request);
    HttpCamReply Recorded(const std::string& operation, const std::string& path, const std::string& body);

    const std::string m_user;
    const std::string m_password;
    HttpCamResponder m_http;

    mutable std::mutex m_lock;
    std::string m_serviceHost;                                    // guarded by m_lock
    std::map<std::string, std::pair<int, std::string>> m_replies;   // guarded by m_lock
    std::map<std::string, bool> m_faults;                         // guarded by m_lock
    std::vector<SoapCamPreset> m_presets;                         // guarded by m_lock
    double m_x = 0, m_y = 0, m_zoom = 0;                          // guarded by m_lock
    std::vector<SoapCamCall> m_calls;                             // guarded by m_lock
    std::vector<std::string> m_gotoTokens;                        // guarded by m_lock
};
