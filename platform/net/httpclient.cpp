/*
 * Performs blocking HTTP requests on one libcurl easy handle, driven through a multi handle so
 * that the wait can be cut short. Perform checks the request, sets the options anew, then
 * alternates between curl_multi_perform and curl_multi_poll until the transfer ends, the stop
 * event is set or the server is silent too long. Meanwhile libcurl calls back on the same thread
 * and fills the HttpResponse through a Transfer, which also carries the time of the last activity
 * and the reasons for which a callback broke off. The verdict is formed last, from those flags and
 * libcurl's result code.
 */
#include "platform/net/httpclient.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "platform/net/curlsupport.h"
#include "platform/net/httpurl.h"
#include "platform/sync/event.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Headers beyond this are a broken or hostile server, not a camera.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// The longest poll between two checks of the server's silence.
constexpr int kPollSliceMs = 1000;
constexpr long kMaxRedirects = 5;

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The sizes are compared first, since std::equal with three iterators would read past the end of a
// shorter b.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Upper(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// A method goes into the request line as it stands, so a space or line break in it would change
// the request.
bool IsToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

// What the callbacks of one transfer share with Perform.
struct Transfer {
    HttpResponse* response = nullptr;
    std::size_t maxBody = 0;
    // Added up over the whole transfer and not reset by a new status line, so a chain of redirects
    // shares one limit of 64 KiB.
    std::size_t headerBytes = 0;
    bool headerOverflow = false;
    bool outOfMemory = false;   // a callback could not store what came
    // Set by OnConnected. Until then Perform does not look at the silence, since the connect
    // time-out covers that phase.
    bool connected = false;
    SteadyClock::time_point lastActivity = SteadyClock::now();
    // No real counter is negative, so the first progress call counts as activity.
    curl_off_t lastDownload = -1;
    curl_off_t lastUpload = -1;
};

// libcurl passes one complete header line per call, line end included. Any return value but n
// makes it end the transfer with CURLE_WRITE_ERROR; the flag set before tells Perform why.
size_t StoreHeader(Transfer& t, char* data, size_t size, size_t count)
{
    const size_t n = size * count;
    t.lastActivity = SteadyClock::now();
    t.headerBytes += n;
    if (t.headerBytes > kMaxHeaderBytes) {
        t.headerOverflow = true;
        return 0;
    }
    const std::string_view line = Trim(std::string_view(data, n));
    HttpResponse& r = *t.response;
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        // Each answer (a 401 before the retry, a redirect, 100 Continue) starts afresh,
        // so what is left is the last answer's.
        r.headers.clear();
        r.body.clear();
        r.truncated = false;
        r.statusText.clear();
        // "HTTP/1.1 401 Unauthorized" has its spaces at 8 and 12, so the text from 13 on is kept.
        // "HTTP/2 200" has one space and leaves the text empty; the number itself comes from
        // libcurl in Perform.
        const auto codeAt = line.find(' ');
        if (codeAt != std::string_view::npos) {
            const auto textAt = line.find(' ', codeAt + 1);
            if (textAt != std::string_view::npos)
                r.statusText = std::string(Trim(line.substr(textAt + 1)));
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        r.headers.push_back(
            HttpHeader{std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
    }
    return n;
}

size_t StoreBody(Transfer& t, char* data, size_t size, size_t count)
{
    const size_t n = size * count;
    t.lastActivity = SteadyClock::now();
    HttpResponse& r = *t.response;
    // With a cap of 65536, 65000 bytes stored and 1000 arriving, room is 536: those are kept and
    // the transfer ends. The comparison keeps the unsigned subtraction from wrapping.
    const size_t room = t.maxBody > r.body.size() ? t.maxBody - r.body.size() : 0;
    if (n <= room) {
        r.body.append(data, n);
        return n;
    }
    // Past the cap: keep what fits and end the transfer, so an endless answer (a video
    // stream behind a CGI name) cannot hold the worker.
    r.body.append(data, room);
    r.truncated = true;
    return 0;
}

// The callbacks run inside libcurl's C code, which no exception may cross.
size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    try {
        return StoreHeader(t, data, size, count);
    } catch (...) {
        t.outOfMemory = true;
        return 0;
    }
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    try {
        return StoreBody(t, data, size, count);
    } catch (...) {
        t.outOfMemory = true;
        return 0;
    }
}

// libcurl calls this even when nothing moves, so a call by itself is no sign of life; a changed
// counter is. This is also how bytes sent count, which the header and body callbacks do not see.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& t = *static_cast<Transfer*>(user);
    if (downloaded != t.lastDownload || uploaded != t.lastUpload) {
        t.lastDownload = downloaded;
        t.lastUpload = uploaded;
        t.lastActivity = SteadyClock::now();
    }
    return 0;
}

// Runs when a connection is ready, TLS included, and before the request goes out, on a reused
// connection as well. From here the receive time-out takes over, with a fresh start time.
int OnConnected(void* user, char*, char*, int, int)
{
    auto& t = *static_cast<Transfer*>(user);
    t.connected = true;
    t.lastActivity = SteadyClock::now();
    return CURL_PREREQFUNC_OK;
}

// Loopback never goes through a proxy, whatever the environment says for other hosts.
std::string NoProxyList()
{
    // CURLOPT_NOPROXY replaces the list libcurl would read from the environment, so that list is
    // carried over and the loopback names are appended to it.
    const char* fromEnvironment = std::getenv("no_proxy");
    if (!fromEnvironment || !*fromEnvironment)
        fromEnvironment = std::getenv("NO_PROXY");
    const std::string own = "localhost,127.0.0.1,::1";
    if (!fromEnvironment || !*fromEnvironment)
        return own;
    // libcurl takes "*" as a wildcard only when it is the whole list, so nothing may be appended.
    if (std::string_view(fromEnvironment) == "*")
        return "*";
    return std::string(fromEnvironment) + "," + own;
}

// Owns the header lines. libcurl keeps just the pointer to a CURLOPT_HTTPHEADER list, so the
// object has to outlive the transfer; that is why Perform holds it.
class HeaderList {
public:
    ~HeaderList() { curl_slist_free_all(m_list); }
    bool Add(const std::string& line)
    {
        // On failure the old list is still valid and still owned, so m_list is replaced only after
        // the check.
        curl_slist* next = curl_slist_append(m_list, line.c_str());
        if (!next)
            return false;
        m_list = next;
        return true;
    }
    curl_slist* Get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

}   // namespace

// The pointer leads into headers and is good until that vector changes or the response goes away.
const std::string* HttpResponse::FindHeader(std::string_view name) const
{
    for (const auto& header : headers) {
        if (EqualsNoCase(header.name, name))
            return &header.value;
    }
    return nullptr;
}

struct HttpClient::Impl {
    std::string userAgent;
    std::string noProxy;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;   // holds the open connections between requests

    ~Impl()
    {
        if (multi)
            curl_multi_cleanup(multi);
        if (easy)
            curl_easy_cleanup(easy);
    }

    HttpResponse Perform(const HttpRequest& request);
    [[nodiscard]] bool Configure(const HttpRequest& request, const std::string& url, const std::string& method,
                                 HeaderList& headers, Transfer& transfer);
};

// A failed set-up is not reported here: a null handle makes each later Perform return
// ERROR_INTERNET_INTERNAL_ERROR. The proxy exceptions are read once, so later changes to the
// environment do not reach this client.
HttpClient::HttpClient(std::string userAgent) : m_impl(std::make_unique<Impl>())
{
    m_impl->userAgent = std::move(userAgent);
    m_impl->noProxy = NoProxyList();
    if (EnsureCurlInitialised()) {
        m_impl->easy = curl_easy_init();
        m_impl->multi = curl_multi_init();
    }
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::Perform(const HttpRequest& request)
{
    try {
        return m_impl->Perform(request);
    } catch (...) {
        // Whatever was under way is taken out, so the next request can start.
        if (m_impl->multi && m_impl->easy)
            curl_multi_remove_handle(m_impl->multi, m_impl->easy);
        HttpResponse response;
        response.error = ERROR_NOT_ENOUGH_MEMORY;
        response.errorText = "HTTP request: out of memory";
        return response;
    }
}

// Expects a handle fresh from curl_easy_reset. libcurl does not copy the header list or the POST
// body, and it keeps the pointer to transfer, so request, headers and transfer have to live until
// the transfer is over.
bool HttpClient::Impl::Configure(const HttpRequest& request, const std::string& url, const std::string& method,
                                 HeaderList& headers, Transfer& transfer)
{
    bool ok = true;
    auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    // A stop during a name lookup that hangs must not wait for the lookup: libcurl then
    // leaves its resolver thread to finish alone instead of joining it.
    set(curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L));
    set(curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str()));
    // A URL from a camera record must not reach files or other protocols.
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L));
    set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects));
    set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(request.connectTimeoutMs, 0))));
    set(curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
    set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer));
    set(curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected));
    set(curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer));

    // A line "Expect:" with no value makes libcurl leave that header out. It is added further down
    // unless the caller brought an Expect of its own.
    bool hasExpect = false;
    std::string_view rest = request.headers;
    while (!rest.empty()) {
        // "A: 1\r\nB: 2" has its LF at 5, so 6 characters go; then find gives npos, end becomes 4
        // and the second min keeps the removal at 4 instead of 5.
        const auto end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = Trim(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 || line.find('\r') != std::string_view::npos)
            continue;
        hasExpect = hasExpect || EqualsNoCase(Trim(line.substr(0, colon)), "Expect");
        ok = ok && headers.Add(std::string(line));
    }
    if (!request.contentType.empty())
        ok = ok && headers.Add("Content-Type: " + request.contentType);
    if (request.noCache)
        ok = ok && headers.Add("Pragma: no-cache") && headers.Add("Cache-Control: no-cache");
    // Cameras that do not know "100 Continue" would hold a larger body for a second.
    if (!hasExpect)
        ok = ok && headers.Add("Expect:");
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.Get()));

    if (method == "GET") {
        set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
    } else if (method == "HEAD") {
        set(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
    } else {
        // Another verb, PUT for example, is sent the way a POST is and replaces just the word in
        // the request line. The explicit size lets a body hold zero bytes, where libcurl would
        // otherwise use strlen.
        if (method != "POST")
            set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()));
        set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
        set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
        set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()));
    }

    if (!request.user.empty() || !request.password.empty()) {
        set(curl_easy_setopt(easy, CURLOPT_USERNAME, request.user.c_str()));
        set(curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str()));
        // More than one scheme makes libcurl ask without credentials first and answer
        // the challenge with the strongest scheme the camera offers.
        set(curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST)));
    }
    return ok;
}

// Runs in three parts: checks that need no network, the wait loop, and the verdict. Once
// curl_multi_add_handle succeeded, the handle has to be taken out again, or the next request could
// not add it.
HttpResponse HttpClient::Impl::Perform(const HttpRequest& request)
{
    HttpResponse response;
    const std::string method = request.method.empty() ? std::string("GET") : Upper(request.method);
    // Writes the error into the response and leaves the rest, so a failed transfer still shows the
    // status and the part of the answer that came.
    auto fail = [&](DWORD error, std::string_view reason) {
        response.error = error;
        response.errorText = method + " " + RedactUrl(request.url) + ": " + std::string(reason);
        return response;
    };

    if (!easy || !multi)
        return fail(ERROR_INTERNET_INTERNAL_ERROR, "the HTTP library could not be set up");
    if (!IsToken(method))
        return fail(ERROR_INVALID_PARAMETER, "the method is not a valid HTTP token");
    if (!SplitHttpUrl(request.url)) {
        const auto schemeEnd = request.url.find("://");
        const std::string scheme = schemeEnd == std::string::npos ? std::string() : Upper(request.url.substr(0, schemeEnd));
        if (IsToken(scheme) && scheme != "HTTP" && scheme != "HTTPS")
            return fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME, "only http and https are supported");
        return fail(ERROR_INTERNET_INVALID_URL, "the URL is not valid");
    }
    if (request.stop && request.stop->IsSet())
        return fail(ERROR_INTERNET_OPERATION_CANCELLED, "stopped");

    std::string url = EscapeUrlForWire(request.url);
    if (url.find("://") == std::string::npos)
        url = "http://" + url;

    // Drops the last request's method, credentials and pointers to its dead Transfer. Open
    // connections and the DNS cache survive a reset.
    curl_easy_reset(easy);
    HeaderList headers;
    Transfer transfer;
    transfer.response = &response;
    transfer.maxBody = request.maxBodyBytes;
    if (!Configure(request, url, method, headers, transfer))
        return fail(ERROR_INTERNET_INTERNAL_ERROR, "the request could not be set up");
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return fail(ERROR_INTERNET_INTERNAL_ERROR, "the request could not be started");

    const auto silence = std::chrono::milliseconds(std::max(request.receiveTimeoutMs, 0));
    bool stopped = false;
    bool silent = false;
    bool multiFailed = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            multiFailed = true;
            break;
        }
        if (running == 0)
            break;
        int waitMs = kPollSliceMs;
        if (transfer.connected && request.receiveTimeoutMs > 0) {
            // Rounded up, so a remainder of 0.4 ms still waits 1 ms and does not count as run out.
            // With a time-out of 3000 ms and the last activity 2400 ms ago, the poll lasts 600 ms
            // at most. A time-out of 0 or less turns the check off.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer.lastActivity + silence -
                                                                          SteadyClock::now());
            if (left.count() <= 0) {
                silent = true;
                break;
            }
            waitMs = static_cast<int>(std::min<std::int64_t>(left.count(), kPollSliceMs));
        }
        curl_waitfd stopFd{request.stop ? request.stop->Fd() : -1, CURL_WAIT_POLLIN, 0};
        if (curl_multi_poll(multi, request.stop ? &stopFd : nullptr, request.stop ? 1 : 0, waitMs, nullptr) !=
            CURLM_OK) {
            multiFailed = true;
            break;
        }
        if ((stopFd.revents & CURL_WAIT_POLLIN) || (request.stop && request.stop->IsSet())) {
            stopped = true;
            break;
        }
    }

    CURLcode result = CURLE_OK;
    bool finished = false;
    int queued = 0;
    // Read before curl_multi_remove_handle, which invalidates the messages. After a stop or a
    // time-out there may be none, and finished stays false.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            result = message->data.result;
            finished = true;
        }
    }
    long status = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        response.status = static_cast<int>(status);
    // Taking an unfinished transfer out closes its connection, so nothing of it is left
    // for the next request.
    curl_multi_remove_handle(multi, easy);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);   // the list dies with this call

    if (stopped)
        return fail(ERROR_INTERNET_OPERATION_CANCELLED, "stopped");
    if (silent)
        return fail(ERROR_INTERNET_TIMEOUT,
                    "the server sent nothing for " + std::to_string(request.receiveTimeoutMs) + " ms");
    if (multiFailed || !finished)
        return fail(ERROR_INTERNET_INTERNAL_ERROR, "the HTTP library failed");
    // Truncated comes first because the cut is wanted: the answer goes back with ERROR_SUCCESS and
    // the part that fitted. The other two write errors are failures, and Win32ErrorFromCurl could
    // not tell them apart.
    if (result == CURLE_WRITE_ERROR && response.truncated)
        return response;
    if (result == CURLE_WRITE_ERROR && transfer.outOfMemory)
        return fail(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
    if (result == CURLE_WRITE_ERROR && transfer.headerOverflow)
        return fail(ERROR_HTTP_INVALID_SERVER_RESPONSE, "the answer's header is too long");
    if (result != CURLE_OK)
        return fail(Win32ErrorFromCurl(result), curl_easy_strerror(result));
    return response;
}
