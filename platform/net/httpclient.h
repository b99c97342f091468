#pragma once
// An HTTP client over libcurl for the camera drivers' connection workers and the video
// code: one request at a time, every wait bounded and stoppable, answers read whole up to
// a cap, and credentials offered only when the camera asks for them.
//
// Authentication: a request with a user name or password goes out first without
// credentials; when the camera answers 401, libcurl sends it once more with the scheme
// the camera offered (Digest when offered, else Basic). A second 401 is the answer.
// Credentials are never traced and never appear in an error text.
//
// Time-outs: connectTimeoutMs bounds name resolution and the TCP connect; after that,
// receiveTimeoutMs bounds each silence of the server (no byte received or sent), as a
// socket receive time-out does, so a slow answer that keeps coming is not cut.
//
// Stop: the request's stop event is watched together with the sockets; once it is set,
// Perform returns within a few milliseconds with ERROR_INTERNET_OPERATION_CANCELLED.
// The event is never consumed.
//
// Threads: an HttpClient is used by one thread at a time (its owner's worker); separate
// clients may run on separate threads at once. It keeps its connections open between
// requests, as one session does.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/hresult.h"

class Event;

inline constexpr const char* kDefaultHttpUserAgent = "QVVeyraSrv";
inline constexpr int kDefaultHttpTimeoutMs = 3000;
inline constexpr std::size_t kDefaultHttpMaxBody = 65536;

struct HttpRequest {
    std::string method = "GET";   // GET, POST, HEAD, or another verb (sent with the body)
    std::string url;              // absolute http or https URL; a URL without a scheme is http
    // Extra header lines ("Name: value"), separated by CR LF or LF; a line without a
    // colon is left out, since it would break the request.
    std::string headers;
    std::string contentType;      // sent as Content-Type when not empty
    std::string body;             // sent with every method but GET and HEAD
    std::string user;             // answered to a 401 challenge when not both empty
    std::string password;
    int connectTimeoutMs = kDefaultHttpTimeoutMs;
    int receiveTimeoutMs = kDefaultHttpTimeoutMs;
    // The answer's body is kept up to this many bytes; a longer one is cut there, the
    // rest is not read and `truncated` is set.
    std::size_t maxBodyBytes = kDefaultHttpMaxBody;
    bool followRedirects = true;  // up to five, http and https only, credentials to the first host only
    bool noCache = false;         // asks caches on the way not to answer from their store
    const Event* stop = nullptr;
};

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpResponse {
    // ERROR_SUCCESS when an answer came (whatever its status), else a WinINet-style
    // code: ERROR_INTERNET_CANNOT_CONNECT, ERROR_INTERNET_TIMEOUT,
    // ERROR_INTERNET_NAME_NOT_RESOLVED, ERROR_INTERNET_CONNECTION_ABORTED (the server
    // closed without an answer or mid-body), ERROR_INTERNET_CONNECTION_RESET,
    // ERROR_HTTP_INVALID_SERVER_RESPONSE, ERROR_INTERNET_INVALID_URL,
    // ERROR_INTERNET_UNRECOGNIZED_SCHEME, ERROR_INTERNET_OPERATION_CANCELLED (stop).
    DWORD error = ERROR_SUCCESS;
    // What failed, for traces: the method, the URL without user info or query, and the
    // reason. Empty on success.
    std::string errorText;
    int status = 0;               // of the last answer; 0 when none came
    std::string statusText;       // its reason phrase: "OK", "Unauthorized"
    std::vector<HttpHeader> headers;   // of the last answer
    std::string body;             // of the last answer, at most maxBodyBytes
    bool truncated = false;       // the body went on past maxBodyBytes

    bool Succeeded() const { return error == ERROR_SUCCESS && status >= 200 && status <= 299; }
    // The first header of that name (case-insensitive), or nullptr.
    const std::string* FindHeader(std::string_view name) const;
};

class HttpClient {
public:
    explicit HttpClient(std::string userAgent = kDefaultHttpUserAgent);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Performs one request and returns when the answer is in, the request failed, a
    // time-out passed or the stop event was set. Never throws.
    HttpResponse Perform(const HttpRequest& request);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
