#pragma once
// CHTTPConnection: an IP camera's connection (types 2 and 9), and the unstarted
// placeholder the registry hands out for the SDK cameras (types 10 and 12). Drivers queue
// with Get, Request and Post; Send does nothing here. Drivers that put the credentials
// into their URLs read them with GetUser and GetPassword of the worker.

#include <string>
#include <vector>

#include "server/connections/connection.h"
#include "server/connections/httpthread.h"
#include "server/connections/workerconnection.h"

class CHTTPConnection : public WorkerConnection<CConnection, CHTTPThread> {
public:
    CHTTPConnection(std::string host, std::string user, std::string password);

    void Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
              std::string_view deviceName) override;

    // A GET of the URL: no extra headers, no body, no delay.
    virtual void Get(const std::string& url, int kindMask, int replyKind, int replyLength,
                     std::string_view deviceName);
    // With extra header lines and a body: a body of exactly " " makes a GET that sends the
    // headers; an empty body a plain GET without them; any other body a POST with them.
    virtual void Request(const std::string& url, const std::string& headers, const std::string& body, int kindMask,
                         int replyKind, int replyLength, std::string_view deviceName);
    // A POST of the body without extra headers; an empty body makes a plain GET.
    virtual void Post(const std::string& url, const std::string& body, int kindMask, int replyKind, int replyLength,
                      std::string_view deviceName);

    // One request of a unit, with Request's rules for headers and body.
    struct UnitPart {
        std::string url;
        std::string headers;
        std::string body;
    };
    // Requests that make one store (delete, then add; begin and end of a script): queued,
    // replaced, counted, dropped and sent as one unit, in order, never one without the
    // other. No answer is read.
    virtual void RequestUnit(const std::vector<UnitPart>& parts, int kindMask, std::string_view deviceName);

    const std::string& GetHost() const { return m_host; }

private:
    const std::string m_host;
};
