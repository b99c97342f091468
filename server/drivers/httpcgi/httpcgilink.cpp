/*
 * Decides once, in the constructor, whether a camera may be sent requests, and then forwards the
 * drivers' URLs to its HTTP connection. IsPlainCameraHost checks the configured address, and the
 * result together with the connection's type sets m_usable. Status and the request methods test
 * that flag before they touch m_connection, which may be null.
 */
#include "server/drivers/httpcgi/httpcgilink.h"

#include <algorithm>

#include <charconv>

#include "trace/trace.h"
#include "server/config/camconfig.h"
#include "server/connections/connection.h"
#include "server/connections/httpconnection.h"
#include "server/connections/statustext.h"

namespace httpcgi_link {

// Explicit ranges keep the result independent of the locale, unlike isalnum.
bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

bool IsPort(std::string_view text)
{
    // Five digits are enough for 65535 and keep the value far from overflowing an unsigned.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars succeeds on "80x" and stops at the x, so the end must be compared as well.
    return ec == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 65535;
}

}   // namespace httpcgi_link

bool IsPlainCameraHost(std::string_view address)
{
    namespace hl = httpcgi_link;
    std::string_view rest;
    if (!address.empty() && address.front() == '[') {
        const std::size_t close = address.find(']');
        // A bracket closing at index 1 means "[]", an empty address.
        if (close == std::string_view::npos || close == 1)
            return false;
        for (const char c : address.substr(1, close - 1))
            if (!hl::IsHostChar(c) && c != ':')
                return false;
        rest = address.substr(close + 1);
    } else {
        // The first colon ends the host, so an IPv6 address needs its brackets: "fe80::1" splits
        // into "fe80" and "::1", and ":1" is no port.
        const std::size_t colon = address.find(':');
        const std::string_view host = address.substr(0, colon);
        if (host.empty())
            return false;
        for (const char c : host)
            if (!hl::IsHostChar(c))
                return false;
        rest = colon == std::string_view::npos ? std::string_view() : address.substr(colon);
    }
    if (rest.empty())
        return true;
    return rest.front() == ':' && hl::IsPort(rest.substr(1));
}

HttpCgiLink::HttpCgiLink(const CCamConfig& record, CConnection* connection)
    : m_connection(dynamic_cast<CHTTPConnection*>(connection)), m_address(record.addrINet)
{
    // The cast gives null for a null connection as well as for one of another type.
    m_usable = m_connection != nullptr && IsPlainCameraHost(m_address);
    if (m_connection != nullptr && !m_usable)
        TRACE_MESSAGE("error",
                      "HTTP camera \"%s\": its address is no host name or address with an optional port; "
                      "no request is sent\n",
                      record.name.c_str());
}

std::string HttpCgiLink::Status() const
{
    return m_usable ? m_connection->GetStatus() : StatusNotConnected();
}

void HttpCgiLink::Get(const std::string& url, int kindMask) const
{
    if (m_usable && !url.empty())
        m_connection->Get(url, kindMask, 0, 0, std::string_view());
}

void HttpCgiLink::GetUnit(const std::vector<std::string>& urls, int kindMask) const
{
    // One empty URL drops the whole unit, since sending the others would leave the store half
    // done.
    if (!m_usable || urls.empty() || std::any_of(urls.begin(), urls.end(), [](const std::string& u) { return u.empty(); }))
        return;
    std::vector<CHTTPConnection::UnitPart> parts;
    for (const std::string& url : urls)
        parts.push_back({url, std::string(), std::string()});
    m_connection->RequestUnit(parts, kindMask, std::string_view());
}

void HttpCgiLink::Post(const std::string& url, const std::string& body, int kindMask) const
{
    if (m_usable && !url.empty())
        m_connection->Post(url, body, kindMask, 0, 0, std::string_view());
}

void HttpCgiLink::Query(const std::string& url, int kindMask, int replyKind, std::string_view deviceName) const
{
    if (m_usable && !url.empty())
        m_connection->Get(url, kindMask, replyKind, kHttpTextReply, deviceName);
}
