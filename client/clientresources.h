#pragma once
// The client's resource module "QVVeyra": its dialogs and strings, in English.
//
// Threads: any thread.

#include "platform/ui/resources.h"

inline constexpr UINT IDD_MSGDLG = 163;
inline constexpr int IDC_MSG_LIST = 1029;
inline constexpr int IDC_MSG_GRIP = 1085;
inline constexpr int IDC_OK = 1;

// Registers the module on first use.
HMODULE ClientResources();
