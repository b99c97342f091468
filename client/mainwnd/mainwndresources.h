#pragma once
// The main window's dialogs and strings in the client's resource module "QVVeyra".
//
// Threads: any thread.

#include "platform/ui/resources.h"

inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDD_TOLVANECLI_DIALOG = 102;
inline constexpr UINT IDD_ADMINPASS = 160;
inline constexpr int IDC_PAD = 1000;
inline constexpr int IDC_DEVICE_COMBO = 1001;
inline constexpr int IDC_PASSWORD = 1017;
inline constexpr int IDC_VERSION = 1040;

inline constexpr UINT IDS_ABOUTBOX = 101;
inline constexpr UINT IDS_OPTIONS = 102;
inline constexpr UINT IDS_OPTIONS_TITLE = 144;
inline constexpr UINT IDS_MODULES_MISSING = 153;
inline constexpr UINT IDS_DISPLAY_NAME = 180;

// Adds the items to the module (once) and returns it.
HMODULE MainWndResources();
