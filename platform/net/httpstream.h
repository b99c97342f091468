#pragma once
// HttpStream: a GET whose answer may never end (a camera's multipart stream), read by pull.
//
// Open sends the request and returns once the answer's status line and headers are in;
// Read then hands out the body as it comes, from a buffer of about 16 KiB that libcurl
// fills (the transfer pauses while the buffer is full, so a fast server never makes the
// reader hold more than that).
//
// Every wait ends at once when one of the wake events is set (a stop, or anything else the
// owner wants to react to): the events' descriptors are polled with the transfer's
// sockets. An event is never consumed. `silenceMs` without a byte from the server ends the
// open or the read with ERROR_INTERNET_TIMEOUT; that silence is measured on the injected
// clock (on a clock other than the system's it is read every few milliseconds).
//
// No redirects are followed, no proxy is used, only http is spoken. Errors name no URL,
// so no credential in a query can reach a trace through them.
//
// Threads: one thread at a time.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

class Event;
class IClock;

struct HttpStreamOptions {
    std::string userAgent = "QVVeyra";
    int connectTimeoutMs = 5000;
    std::int64_t silenceMs = 5000;
    IClock* clock = nullptr;            // the system clock when null
    std::vector<Event*> wake;           // any of these set ends a wait at once
    std::size_t bufferBytes = 16384;
    bool noCache = true;                // asks caches on the way not to answer from their store
};

class HttpStream {
public:
    explicit HttpStream(HttpStreamOptions options);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Sends the GET; ERROR_SUCCESS once an answer's headers came (whatever its status),
    // else a WinINet-style code (ERROR_INTERNET_CANNOT_CONNECT, ERROR_INTERNET_TIMEOUT,
    // ERROR_INTERNET_OPERATION_CANCELLED when woken, ...). Once per object.
    DWORD Open(const std::string& url);

    int Status() const;
    // The last header of that name (case-insensitive), or nullptr.
    const std::string* FindHeader(std::string_view name) const;

    // Up to `size` bytes of the body; 0 at its end or on a failure (see LastError:
    // ERROR_SUCCESS at the end, ERROR_INTERNET_TIMEOUT after the silence,
    // ERROR_INTERNET_OPERATION_CANCELLED when woken, another code when the connection
    // broke). After 0 every further read gives 0.
    std::size_t Read(void* buffer, std::size_t size);
    DWORD LastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
