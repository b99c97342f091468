#pragma once
// libcurl's process-wide set-up and its error codes in the system's terms. Private to
// platform/net.

#include <curl/curl.h>

#include "platform/base/wintypes.h"

// Runs curl_global_init once per process, whichever thread comes first; true when it
// succeeded. libcurl is never torn down: other threads may still use it during exit.
bool EnsureCurlInitialised();

// The WinINet-style code for a libcurl result (ERROR_INTERNET_TIMEOUT and the like);
// ERROR_SUCCESS for CURLE_OK.
DWORD Win32ErrorFromCurl(CURLcode code);
