/*
 * Sets up libcurl for the process and turns its result codes into Win32 and WinINet ones, so
 * callers can report errors without exposing libcurl. The mapping keeps no state; the outcome of
 * the set-up lives in a static shared by all threads.
 */
#include "platform/net/curlsupport.h"

#include <mutex>

#include "platform/base/hresult.h"

bool EnsureCurlInitialised()
{
    static std::once_flag once;
    static bool initialised = false;
    // The outcome is kept, not just the fact of the call: later callers get the first result, so a
    // failed set-up is reported again and not retried.
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return initialised;
}

DWORD Win32ErrorFromCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return ERROR_SUCCESS;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The scheme is checked before the transfer, so here the server answered in a
        // way that is not HTTP (an HTTP/0.9 answer, that is: no status line).
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_ABORTED_BY_CALLBACK:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    // CURLE_WRITE_ERROR lands here too. A caller whose own callback ended the transfer therefore
    // tests its flags before it asks for a mapping.
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}
