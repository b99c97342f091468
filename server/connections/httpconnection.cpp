/*
 * Turns the drivers' calls into entries of the HTTP worker's queue, without touching the network
 * itself. Single requests are passed down field by field, while RequestUnit builds the whole list
 * first, since the worker takes a unit in one piece.
 */
#include "server/connections/httpconnection.h"

CHTTPConnection::CHTTPConnection(std::string host, std::string user, std::string password)
    : WorkerConnection(std::move(user), std::move(password)), m_host(std::move(host))
{
    // Uses the member because the parameter has already been moved from.
    SetQueueLabel("HTTP camera " + m_host);
}

void CHTTPConnection::Send(const BYTE*, int, int, int, int, int, std::string_view)
{
}

void CHTTPConnection::Get(const std::string& url, int kindMask, int replyKind, int replyLength,
                          std::string_view deviceName)
{
    QueueGet(url, kindMask, replyKind, replyLength, deviceName, 0);
}

void CHTTPConnection::Request(const std::string& url, const std::string& headers, const std::string& body,
                              int kindMask, int replyKind, int replyLength, std::string_view deviceName)
{
    // The headers are dropped here, so they cannot make two otherwise equal GETs differ in
    // SameContent.
    if (body.empty())
        QueueGet(url, kindMask, replyKind, replyLength, deviceName, 0);
    else
        QueueRequest(url, headers, body, kindMask, replyKind, replyLength, deviceName);
}

void CHTTPConnection::Post(const std::string& url, const std::string& body, int kindMask, int replyKind,
                           int replyLength, std::string_view deviceName)
{
    QueuePost(url, body, kindMask, replyKind, replyLength, deviceName);
}

void CHTTPConnection::RequestUnit(const std::vector<UnitPart>& parts, int kindMask, std::string_view deviceName)
{
    std::vector<CHTTPRequest> unit;
    for (const UnitPart& part : parts) {
        CHTTPRequest r;
        r.kindMask = kindMask;
        r.url = part.url;
        // A body of " " is not empty, so its part keeps the headers.
        if (!part.body.empty()) {
            r.headers = part.headers;
            r.body = part.body;
        }
        // The reply fields keep their defaults of 0, which Acceptable lets pass; only an empty
        // list is turned away.
        r.deviceName = std::string(deviceName);
        unit.push_back(std::move(r));
    }
    QueueUnit(std::move(unit));
}
