#pragma once
// HttpCgiLink: the camera's HTTP connection as the HTTP CGI drivers of this folder use it.
// Every request URL starts "http://<address>/", the address being the record's addrINet.
// That text comes from the configuration file, so it is checked once here: only a host
// name, an IPv4 address or a bracketed IPv6 address, with an optional ":port", may reach
// a URL. Anything else ("/", "?", "#", "@", "%", spaces...) could move the request to
// another path or host; such a camera gets no request at all, its status says
// "Not connected" and the refusal is traced once, with the camera's name.
//
// Requests go out with CHTTPConnection::Get, Post or RequestUnit, no answer and no device name unless
// a driver asks for one (Query). The connection belongs to the device list and outlives
// the driver; a record whose connection is not an HTTP connection sends nothing either.
//
// Threads: called under the device lock of the driver that owns it; the connection's
// queue locks itself.

#include <string>
#include <string_view>
#include <vector>

#include "server/devices/ptzbits.h"

class CConnection;
class CHTTPConnection;
struct CCamConfig;

// The held bits a driver's OnTick sends again: directions and lens moves. Power and light
// are switches, not moves: repeating them would only switch the host sensor again.
inline constexpr int kHttpCgiRepeatBits = kPtzDirections | kPtzZoom | kPtzFocus | kPtzIris;

// True for "host", "host:port", "[v6]" and "[v6]:port" made of letters, digits and
// ". - _" (":" inside the brackets), with a port of 1..65535 when one is given.
bool IsPlainCameraHost(std::string_view address);

class HttpCgiLink {
public:
    HttpCgiLink(const CCamConfig& record, CConnection* connection);

    // The connection's status text; "Not connected" without a usable connection.
    std::string Status() const;
    // True when requests can be queued (an HTTP connection and a plain address).
    bool Usable() const { return m_usable; }
    CHTTPConnection* Connection() const { return m_connection; }
    const std::string& Address() const { return m_address; }

    void Get(const std::string& url, int kindMask) const;
    // GETs that make one store (CHTTPConnection::RequestUnit): queued and sent whole.
    void GetUnit(const std::vector<std::string>& urls, int kindMask) const;
    void Post(const std::string& url, const std::string& body, int kindMask) const;
    // A GET whose text answer goes to the driver's OnReply with `replyKind`.
    void Query(const std::string& url, int kindMask, int replyKind, std::string_view deviceName) const;

private:
    CHTTPConnection* const m_connection;
    const std::string m_address;
    bool m_usable = false;
};
