/*
 * Turns an address into HTML that can be shown. LoadPage sets the deadline and calls Fetch, which
 * picks a handler by scheme; DecodeHtmlReply then checks the content type and converts the bytes
 * to text, and a failure at either stage yields an error page instead. Pictures and style sheets
 * use Fetch alone, with their page's deadline. HTTP fetches run under a watcher thread that merges
 * the deadline and the caller's stop event into one signal, while file reads are bound by the size
 * limit only.
 */
#include "configuration/html/htmlloader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <QRegularExpression>
#include <QStringDecoder>

#include "platform/net/httpclient.h"
#include "platform/sync/event.h"

namespace Html {

namespace HtmlLoaderDetail {

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Sets Fired() at the deadline or when the caller's stop event is set, whichever comes
// first; ends early when the fetch is done (destructor).
class CDeadline {
public:
    CDeadline(std::chrono::steady_clock::time_point deadline, const Event* stop)
        : m_thread([this, deadline, stop] { Watch(deadline, stop); })
    {
    }
    ~CDeadline()
    {
        m_done.Set();
        m_thread.join();
    }
    CDeadline(const CDeadline&) = delete;
    CDeadline& operator=(const CDeadline&) = delete;

    const Event* Fired() const { return &m_fired; }

private:
    void Watch(std::chrono::steady_clock::time_point deadline, const Event* stop)
    {
        // Without a stop event only the first entry is polled.
        pollfd fds[2] = {{m_done.Fd(), POLLIN, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            // Waits at most a minute at a time, which keeps the value within poll's int; the loop
            // then works out the rest anew. With 150 seconds left it waits 60, 60 and 30.
            const int n = ::poll(fds, stop ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
            // An interrupted wait is repeated. Any other error fires the event, so the fetch is
            // cancelled rather than left running without a deadline.
            if (n < 0 && errno != EINTR)
                break;
            // Checked before the stop event: once the fetch is done there is nothing left to
            // cancel.
            if (m_done.IsSet())
                return;
            if (stop && stop->IsSet())
                break;
        }
        m_fired.Set();
    }

    Event m_done;
    Event m_fired;
    std::thread m_thread;   // last: uses the events
};

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

SHtmlFetch Fail(QString error)
{
    SHtmlFetch fetch;
    fetch.error = std::move(error);
    return fetch;
}

SHtmlFetch FetchFile(const QUrl& url, std::size_t maxBytes)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return Fail(QStringLiteral("the file address names no local file"));
    const QByteArray native = path.toLocal8Bit();
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the check on the
    // open descriptor below then turns such files away.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Fail(QStringLiteral("the file cannot be opened"));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Fail(QStringLiteral("the address is no regular file"));
    }
    SHtmlFetch fetch;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            ::close(fd);
            return Fail(QStringLiteral("the file cannot be read"));
        }
        if (n == 0)
            break;
        // Checked before appending, so the body never exceeds the limit, and a file of exactly
        // maxBytes passes. With a limit of 100000, a first read of 65536 bytes fits and a second
        // full one, making 131072, fails.
        if (static_cast<std::size_t>(fetch.body.size()) + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return Fail(QStringLiteral("the file is larger than %1 bytes").arg(maxBytes));
        }
        fetch.body.append(buffer, static_cast<qsizetype>(n));
    }
    ::close(fd);
    // The content type stays empty, which DecodeHtmlReply accepts as HTML.
    fetch.ok = true;
    return fetch;
}

SHtmlFetch FetchHttp(const QUrl& url, std::size_t maxBytes, std::chrono::steady_clock::time_point deadline,
                     const Event* stop)
{
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0)
        return Fail(QStringLiteral("the page took too long to load"));
    // Declared before the client so that it is destroyed after it: the request holds a pointer to
    // the watcher's event.
    CDeadline watch(deadline, stop);
    HttpClient client("Veyra HTML renderer");
    HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    // Both timeouts get the whole time left, so connecting and receiving together could take twice
    // that; the watcher is what holds the total to the deadline.
    request.connectTimeoutMs = static_cast<int>(std::min<long long>(remaining.count(), 0x7FFFFFFF));
    request.receiveTimeoutMs = request.connectTimeoutMs;
    request.maxBodyBytes = maxBytes;
    request.stop = watch.Fired();
    const HttpResponse response = client.Perform(request);
    if (response.error != ERROR_SUCCESS) {
        // The client sees the same event for a stop and for a passed deadline, so the caller's own
        // event is asked first to tell which it was.
        if (stop && stop->IsSet())
            return Fail(QStringLiteral("the load was stopped"));
        if (response.error == ERROR_INTERNET_OPERATION_CANCELLED || response.error == ERROR_INTERNET_TIMEOUT)
            return Fail(QStringLiteral("the page took too long to load"));
        return Fail(QStringLiteral("the server could not be reached (%1)").arg(response.error));
    }
    if (response.status < 200 || response.status > 299)
        return Fail(QStringLiteral("the server answered %1 %2").arg(response.status).arg(FromUtf8(response.statusText)));
    // A cut-off body is refused rather than shown in part.
    if (response.truncated)
        return Fail(QStringLiteral("the page is larger than %1 bytes").arg(maxBytes));
    SHtmlFetch fetch;
    fetch.ok = true;
    fetch.body = QByteArray(response.body.data(), static_cast<qsizetype>(response.body.size()));
    if (const std::string* type = response.FindHeader("Content-Type"))
        fetch.contentType = *type;
    return fetch;
}

// The charset parameter of a content type, lower case; empty when none.
std::string CharsetOf(std::string_view contentType)
{
    // For a type of text/html; Charset="UTF-8"; x=1 the text after the equals sign is cut at the
    // semicolon and loses its quotes, giving utf-8.
    const std::string lower = Lower(contentType);
    const std::size_t at = lower.find("charset=");
    if (at == std::string::npos)
        return {};
    std::string value = lower.substr(at + 8);
    const std::size_t end = value.find_first_of("; \t");
    if (end != std::string::npos)
        value.resize(end);
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    return value;
}

// A meta charset in the first bytes of an HTML page.
std::string MetaCharset(const QByteArray& body)
{
    const QByteArray head = body.left(2048).toLower();
    // Skipping anything but a closing bracket before "charset" lets one pattern match both the
    // short form and the older one with the charset inside a content attribute. Latin-1 maps each
    // byte to one character, so the search works before the real encoding is known.
    static const QRegularExpression kMeta(QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?([a-z0-9_\\-:.]+)"));
    const QRegularExpressionMatch match = kMeta.match(QString::fromLatin1(head));
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

bool Decode(const QByteArray& body, const std::string& charset, QString& text)
{
    // A byte order mark outranks the declared charset.
    if (body.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(body.mid(3));
        return true;
    }
    if (body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF")) {
        // The decoder reads the byte order from the mark, so one branch serves both.
        QStringDecoder decoder(QStringConverter::Utf16);
        text = decoder.decode(body);
        return !decoder.hasError();
    }
    // No charset at all means UTF-8. Bad sequences become replacement characters here, so this
    // branch does not fail.
    if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii" || charset == "ascii") {
        text = QString::fromUtf8(body);
        return true;
    }
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1" || charset == "windows-1252") {
        text = QString::fromLatin1(body);
        return true;
    }
    // Other names are left to Qt; an unknown name or malformed input makes the whole page fail.
    QStringDecoder decoder(charset.c_str());
    if (!decoder.isValid())
        return false;
    text = decoder.decode(body);
    return !decoder.hasError();
}

}   // namespace HtmlLoaderDetail

namespace hld = HtmlLoaderDetail;

CHtmlLoader::CHtmlLoader(HtmlLoaderLimits limits)
    : m_limits(limits)
{
}

SHtmlFetch CHtmlLoader::Fetch(const QUrl& url, std::chrono::steady_clock::time_point deadline,
                              const Event* stop) const
{
    if (!url.isValid())
        return hld::Fail(QStringLiteral("the address is not valid"));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("about")) {
        // The blank page succeeds with an empty body and touches neither network nor disk.
        if (url.path() == QLatin1String("blank")) {
            SHtmlFetch fetch;
            fetch.ok = true;
            fetch.contentType = "text/html";
            return fetch;
        }
        return hld::Fail(QStringLiteral("the page is not available"));
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return hld::FetchHttp(url, m_limits.maxBytes, deadline, stop);
    if (scheme == QLatin1String("file"))
        return hld::FetchFile(url, m_limits.maxBytes);
    return hld::Fail(QStringLiteral("addresses of the kind \"%1\" are not shown").arg(scheme));
}

SHtmlPage CHtmlLoader::LoadPage(const QString& url, const Event* stop) const
{
    SHtmlPage page;
    page.url = QUrl(url.trimmed());
    // The deadline starts here and covers this one fetch; a document that shows the page starts
    // its own for the resources.
    const SHtmlFetch fetch = Fetch(page.url, std::chrono::steady_clock::now() + m_limits.deadline, stop);
    QString error = fetch.error;
    if (fetch.ok && DecodeHtmlReply(fetch.contentType, fetch.body, false, page.html, error)) {
        page.ok = true;
        return page;
    }
    page.error = error;
    // Shows the address as it was given, before trimming.
    page.html = ErrorPage(url, error);
    return page;
}

bool MayReach(const QUrl& from, const QUrl& to)
{
    const QString source = from.scheme().toLower();
    // Only the pair of a remote page and a local file is refused, so that a page from the network
    // cannot pull in files of this machine. Other schemes are left for Fetch to judge.
    const bool remote = source == QLatin1String("http") || source == QLatin1String("https");
    return !(remote && to.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0);
}

bool DecodeHtmlReply(std::string_view contentType, const QByteArray& body, bool truncated, QString& html,
                     QString& error)
{
    html.clear();
    error.clear();
    if (truncated) {
        error = QStringLiteral("the page is larger than the limit");
        return false;
    }
    // The type is compared without parameters, case or blanks: "Text/HTML ; charset=x" becomes
    // "text/html". An empty type passes as HTML.
    std::string type = hld::Lower(contentType);
    const std::size_t semicolon = type.find(';');
    if (semicolon != std::string::npos)
        type.resize(semicolon);
    type.erase(std::remove_if(type.begin(), type.end(), [](char c) { return c == ' ' || c == '\t'; }), type.end());
    const bool plain = type == "text/plain";
    if (!type.empty() && !plain && type != "text/html" && type != "application/xhtml+xml") {
        // The type comes from the server, so no more than 64 characters of it go into the message.
        error = QStringLiteral("pages of the type \"%1\" are not shown").arg(hld::FromUtf8(type).left(64));
        return false;
    }
    std::string charset = hld::CharsetOf(contentType);
    // The header's charset wins over the page's own. Plain text is not searched, as a meta tag in
    // it is merely content.
    if (charset.empty() && !plain)
        charset = hld::MetaCharset(body);
    QString text;
    if (!hld::Decode(body, charset, text)) {
        error = QStringLiteral("the page's character set \"%1\" cannot be read").arg(hld::FromUtf8(charset).left(64));
        return false;
    }
    // Plain text is escaped so that its angle brackets show as characters, and the pre element
    // keeps its line breaks.
    html = plain ? QStringLiteral("<pre>") + text.toHtmlEscaped() + QStringLiteral("</pre>") : text;
    return true;
}

QString ErrorPage(const QString& url, const QString& reason)
{
    // Both values are escaped because they can hold markup. Passing them in a single arg call
    // matters: with chained calls, a "%2" inside the address would be replaced by the reason.
    return QStringLiteral("<html><head><title>Page not shown</title></head><body>"
                          "<h3>The page cannot be shown</h3><p>%1</p><p>%2</p></body></html>")
        .arg(url.toHtmlEscaped(), reason.toHtmlEscaped());
}

}   // namespace Html
