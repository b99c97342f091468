#pragma once
// The server-info record a caller hands to CoGetClassObject for local- or remote-server
// activation: the name of the computer that serves the class (empty: this computer).
// Callers of this system set only the name; the authentication data stays null.

#include "platform/base/wintypes.h"

struct COSERVERINFO {
    DWORD dwReserved1 = 0;
    LPWSTR pwszName = nullptr;
    void* pAuthInfo = nullptr;
    DWORD dwReserved2 = 0;
};
