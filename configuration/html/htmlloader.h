#pragma once
// CHtmlLoader: the only way pages and their images and style sheets come in.
//
// - "about:blank": an empty page.
// - http and https: through the platform HTTP client, with one deadline for the whole
//   fetch (connect, silences and a server that keeps trickling) and a cap on the body.
// - file: regular files only (no folders, devices or pipes), read up to the cap.
// - Anything else (other schemes, malformed URLs) and every failure (no answer, an HTTP
//   status other than 2xx, a body over the cap) is an error with a short text.
//
// Page text is decoded by DecodeHtmlReply: text/html (charset from the content type, a
// byte-order mark or a meta tag, else UTF-8) and text/plain (shown as preformatted text);
// other types are refused.
//
// Threads: any; one loader per thread at a time. Every wait watches the caller's stop
// event as well as the deadline.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>
#include <QUrl>

class Event;

namespace Html {

struct HtmlLoaderLimits {
    std::size_t maxBytes = 4 * 1024 * 1024;      // per page or resource
    std::chrono::milliseconds deadline{10000};   // per page with its resources
    int maxResources = 64;                       // images and style sheets of one page
};

struct SHtmlFetch {
    bool ok = false;
    QByteArray body;
    std::string contentType;   // as the server sent it; empty for files and about:blank
    QString error;             // what failed, for the error page and traces
};

struct SHtmlPage {
    bool ok = false;           // false: html is the error page
    QString html;
    QUrl url;                  // the address the page came from (relative links resolve on it)
    QString error;
};

class CHtmlLoader {
public:
    explicit CHtmlLoader(HtmlLoaderLimits limits = {});

    const HtmlLoaderLimits& Limits() const { return m_limits; }

    // Fetches one address, done by the deadline. stop may be null.
    [[nodiscard]] SHtmlFetch Fetch(const QUrl& url, std::chrono::steady_clock::time_point deadline,
                                   const Event* stop) const;
    // Fetches and decodes a page; a failure gives the error page (ok false).
    [[nodiscard]] SHtmlPage LoadPage(const QString& url, const Event* stop) const;

private:
    HtmlLoaderLimits m_limits;
};

// Whether a page from `from` may load or link to `to`: a page that came from the network
// reaches no local file.
[[nodiscard]] bool MayReach(const QUrl& from, const QUrl& to);

// Decodes a reply body into page text; false with error set for a refused type or an
// undecodable body. truncated: the body went past the cap (refused).
[[nodiscard]] bool DecodeHtmlReply(std::string_view contentType, const QByteArray& body, bool truncated,
                                   QString& html, QString& error);

// The page shown in place of one that could not be loaded (texts are escaped).
QString ErrorPage(const QString& url, const QString& reason);

}   // namespace Html
