/*
 * Reads one HTTP answer piece by piece, where HttpClient collects it whole. Open starts the
 * transfer and drives it until the header is in; Read drives it further when the buffer is empty
 * and hands out what came. Both do so through Pump on the caller's thread, so libcurl takes in
 * nothing between two calls. OnBody fills the buffer and pauses the transfer when it is full, and
 * Read resumes it. Open comes first and works once per object; after the end or a failed read,
 * Read gives 0.
 */
#include "platform/net/httpstream.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/net/curlsupport.h"
#include "platform/sync/event.h"

namespace {

// Headers beyond this are a broken or hostile server.
constexpr std::size_t kStreamMaxHeaderBytes = 64 * 1024;
// The longest poll between two looks at the clock: on the system clock the silence is
// waited for in slices of this size, on another clock far shorter ones.
constexpr int kStreamSliceMs = 1000;
constexpr int kStreamManualSliceMs = 10;

std::string_view StreamTrim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool StreamEqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}   // namespace

// libcurl holds a pointer to this object as callback data, so it must not move; the unique_ptr
// keeps it in place.
struct HttpStream::Impl {
    HttpStreamOptions options;
    IClock* clock = nullptr;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    // True once the easy handle sits in the multi handle: the destructor then takes it out first,
    // and Read refuses to work without it.
    bool added = false;
    bool opened = false;

    // Body bytes that came and were not read yet: [readPos, data.size()).
    std::vector<char> data;
    std::size_t readPos = 0;
    bool paused = false;

    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t headerBytes = 0;
    bool headerOverflow = false;
    bool headersDone = false;
    int status = 0;

    bool finished = false;           // the transfer ended (CURLMSG_DONE)
    CURLcode result = CURLE_OK;
    DWORD error = ERROR_SUCCESS;     // sticky once a read failed
    // Set on a normal end as well, with error left at ERROR_SUCCESS; from then on Read no longer
    // drives the transfer.
    bool failed = false;
    // Measured on the clock from the options. Open sets it before the first Pump, so the silence
    // limit covers connecting too.
    std::int64_t lastByteMs = 0;

    ~Impl()
    {
        if (added)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }

    std::size_t Pending() const { return data.size() - readPos; }

    static size_t OnHeader(char* text, size_t size, size_t count, void* self)
    {
        auto& s = *static_cast<Impl*>(self);
        const size_t n = size * count;
        s.lastByteMs = s.clock->NowMs();
        s.headerBytes += n;
        if (s.headerBytes > kStreamMaxHeaderBytes) {
            s.headerOverflow = true;
            return 0;
        }
        const std::string_view line = StreamTrim(std::string_view(text, n));
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
            s.headers.clear();
            const auto space = line.find(' ');
            s.status = 0;
            if (space != std::string_view::npos) {
                // "HTTP/1.1 200 OK": space is 8, the digits at 9 to 11 give 200 and i stops at 12,
                // which is space + 4. Fewer than three digits leave the status at 0.
                int value = 0;
                std::size_t i = space + 1;
                for (; i < line.size() && i < space + 4 && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
                    value = value * 10 + (line[i] - '0');
                s.status = i == space + 4 ? value : 0;
            }
            return n;
        }
        if (line.empty()) {
            // An interim answer (100 Continue) is followed by the real one.
            if (s.status < 100 || s.status >= 200)
                s.headersDone = true;
            return n;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos)
            s.headers.emplace_back(std::string(StreamTrim(line.substr(0, colon))),
                                   std::string(StreamTrim(line.substr(colon + 1))));
        return n;
    }

    static size_t OnBody(char* bytes, size_t size, size_t count, void* self)
    {
        auto& s = *static_cast<Impl*>(self);
        const size_t n = size * count;
        s.lastByteMs = s.clock->NowMs();
        s.headersDone = true;
        // With bufferBytes 16384, 10000 unread and 8000 arriving, the sum 18000 is too much:
        // libcurl keeps the piece and offers it again after the pause. An empty buffer takes a
        // piece of any size, since otherwise one larger than the limit could never get in.
        if (s.Pending() > 0 && s.Pending() + n > s.options.bufferBytes) {
            s.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (s.readPos == s.data.size()) {
            s.data.clear();
            s.readPos = 0;
        }
        try {
            s.data.insert(s.data.end(), bytes, bytes + n);
        } catch (...) {
            return 0;
        }
        return n;
    }

    bool Woken() const
    {
        for (Event* e : options.wake)
            if (e && e->IsSet())
                return true;
        return false;
    }

    // libcurl gives out the end message once, so it is kept in finished and result; a later Pump
    // relies on them to see that the transfer is over.
    void Collect()
    {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                finished = true;
                result = msg->data.result;
            }
        }
    }

    // Drives the transfer until `ready` holds, the transfer ended, a wake event is set or
    // the server was silent too long. ERROR_SUCCESS when ready or ended normally.
    template <class Ready>
    DWORD Pump(Ready ready)
    {
        std::vector<curl_waitfd> extra;
        for (Event* e : options.wake)
            if (e)
                extra.push_back(curl_waitfd{e->Fd(), CURL_WAIT_POLLIN, 0});
        const bool systemClock = clock == &SystemClock::Instance();
        for (;;) {
            int running = 0;
            // Runs before the silence is judged, so bytes that reached the socket while the caller
            // was busy elsewhere are taken in first and refresh lastByteMs.
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                return ERROR_INTERNET_INTERNAL_ERROR;
            Collect();
            // Asked before finished, so the last bytes are still handed out when they came
            // together with the end or an error.
            if (ready())
                return ERROR_SUCCESS;
            if (finished) {
                // An oversized header shows as CURLE_WRITE_ERROR, whose mapping would be the
                // vaguer internal error.
                if (headerOverflow)
                    return ERROR_HTTP_INVALID_SERVER_RESPONSE;
                return result == CURLE_OK ? ERROR_SUCCESS : Win32ErrorFromCurl(result);
            }
            if (Woken())
                return ERROR_INTERNET_OPERATION_CANCELLED;
            const std::int64_t quiet = clock->NowMs() - lastByteMs;
            if (quiet >= options.silenceMs)
                return ERROR_INTERNET_TIMEOUT;
            // With silenceMs 3000 and 2600 ms quiet, the poll lasts 400 ms at most.
            // curl_multi_poll sleeps in real time, which says nothing about how another clock
            // moves, so that one is looked at in steps of 10 ms.
            const std::int64_t slice = systemClock ? std::min<std::int64_t>(kStreamSliceMs, options.silenceMs - quiet)
                                                   : kStreamManualSliceMs;
            if (curl_multi_poll(multi, extra.data(), static_cast<unsigned>(extra.size()), static_cast<int>(slice),
                                nullptr) != CURLM_OK)
                return ERROR_INTERNET_INTERNAL_ERROR;
        }
    }
};

HttpStream::HttpStream(HttpStreamOptions options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
    m_impl->clock = m_impl->options.clock ? m_impl->options.clock : &SystemClock::Instance();
    // The number serves twice: as the pause limit in OnBody and, capped in Open, as the receive
    // buffer size asked of libcurl.
    if (m_impl->options.bufferBytes == 0)
        m_impl->options.bufferBytes = 16384;
}

HttpStream::~HttpStream() = default;

DWORD HttpStream::Open(const std::string& url)
{
    Impl& s = *m_impl;
    if (s.opened)
        return ERROR_INVALID_PARAMETER;
    s.opened = true;
    if (!EnsureCurlInitialised())
        return ERROR_INTERNET_INTERNAL_ERROR;
    s.multi = curl_multi_init();
    s.easy = curl_easy_init();
    if (!s.multi || !s.easy)
        return ERROR_NOT_ENOUGH_MEMORY;

    // Narrower than HttpClient: plain http, no redirects, so a 302 shows up in Status, and no
    // proxy, since "*" exempts every host. A single failed option stops Open before the transfer
    // starts.
    bool ok = true;
    auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(curl_easy_setopt(s.easy, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(s.easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(s.easy, CURLOPT_QUICK_EXIT, 1L));
    set(curl_easy_setopt(s.easy, CURLOPT_USERAGENT, s.options.userAgent.c_str()));
    set(curl_easy_setopt(s.easy, CURLOPT_PROTOCOLS_STR, "http"));
    set(curl_easy_setopt(s.easy, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(s.easy, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(s.easy, CURLOPT_NOPROXY, "*"));
    set(curl_easy_setopt(s.easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(s.options.connectTimeoutMs, 1))));
    set(curl_easy_setopt(s.easy, CURLOPT_BUFFERSIZE, static_cast<long>(std::min<std::size_t>(s.options.bufferBytes, CURL_MAX_READ_SIZE))));
    set(curl_easy_setopt(s.easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader));
    set(curl_easy_setopt(s.easy, CURLOPT_HEADERDATA, &s));
    set(curl_easy_setopt(s.easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody));
    set(curl_easy_setopt(s.easy, CURLOPT_WRITEDATA, &s));
    curl_slist* extraHeaders = nullptr;
    if (s.options.noCache) {
        extraHeaders = curl_slist_append(extraHeaders, "Pragma: no-cache");
        extraHeaders = curl_slist_append(extraHeaders, "Cache-Control: no-cache");
    }
    set(curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, extraHeaders));
    struct ListGuard {
        curl_slist* list;
        ~ListGuard() { curl_slist_free_all(list); }
    };
    // libcurl reads the list while the request goes out, that is during Pump below.
    ListGuard guard{extraHeaders};
    if (!ok)
        return ERROR_INTERNET_INVALID_URL;
    if (curl_multi_add_handle(s.multi, s.easy) != CURLM_OK)
        return ERROR_INTERNET_INTERNAL_ERROR;
    s.added = true;
    s.lastByteMs = s.clock->NowMs();
    // Any status counts as success here, 404 too; the caller has to look at Status. The first body
    // bytes may already be buffered on return.
    const DWORD rc = s.Pump([&s] { return s.headersDone; });
    if (rc != ERROR_SUCCESS) {
        s.failed = true;
        s.error = rc;
        return rc;
    }
    if (!s.headersDone) {
        // The transfer ended without an answer.
        s.failed = true;
        s.error = ERROR_INTERNET_CONNECTION_ABORTED;
        return s.error;
    }
    // The header list is no longer needed once the request went out; libcurl keeps a
    // pointer to it, so point it elsewhere before the guard frees it.
    curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, nullptr);
    return ERROR_SUCCESS;
}

int HttpStream::Status() const
{
    return m_impl->status;
}

// The last match wins, unlike in HttpResponse::FindHeader: of two headers with one name, the later
// value is returned.
const std::string* HttpStream::FindHeader(std::string_view name) const
{
    const std::string* found = nullptr;
    for (const auto& [n, v] : m_impl->headers)
        if (StreamEqualsNoCase(n, name))
            found = &v;
    return found;
}

// Once Open succeeded, this blocks until a byte is there and may return fewer than asked. 0 for a
// size above 0 means the end or a failure; LastError gives ERROR_SUCCESS for the normal end. Of
// 1000 buffered bytes, reads of 400 give 400, 400 and 200 without touching the network.
std::size_t HttpStream::Read(void* buffer, std::size_t size)
{
    Impl& s = *m_impl;
    if (size == 0 || !s.added)
        return 0;
    if (s.Pending() == 0 && !s.failed) {
        if (s.paused) {
            // Cleared first, because curl_easy_pause can call OnBody at once with the kept piece,
            // and that may pause again.
            s.paused = false;
            curl_easy_pause(s.easy, CURLPAUSE_CONT);
        }
        const DWORD rc = s.Pump([&s] { return s.Pending() > 0; });
        if (s.Pending() == 0) {
            s.failed = true;
            s.error = rc;
        }
    }
    const std::size_t n = std::min(size, s.Pending());
    if (n > 0) {
        std::memcpy(buffer, s.data.data() + s.readPos, n);
        s.readPos += n;
    }
    return n;
}

DWORD HttpStream::LastError() const
{
    return m_impl->error;
}
