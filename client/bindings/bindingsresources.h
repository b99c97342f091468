#pragma once
// Dialog templates, control ids and strings of the binding pages, the host key page and
// their dialogs, added to the client's resource module "QVVeyra".
//
// Threads: any thread.

#include "platform/ui/resources.h"

// Pages and dialogs.
inline constexpr UINT IDD_NIVOKEYS = 139;
inline constexpr UINT IDD_MHKEYS = 151;
inline constexpr UINT IDD_JOYSTICK = 152;
inline constexpr UINT IDD_JOYBUTTON = 153;
inline constexpr UINT IDD_HOTKEYS = 154;
inline constexpr UINT IDD_HOTKEY = 155;
inline constexpr UINT IDD_MHKEY = 159;
inline constexpr UINT IDD_NIVOKEY = 161;
inline constexpr UINT IDD_MOUSE = 171;
inline constexpr UINT IDD_MOUSEBUTTON = 172;

// Strings.
inline constexpr UINT IDS_NO_JOYSTICK = 115;
inline constexpr UINT IDS_KEY_USED = 128;
inline constexpr UINT IDS_BUTTON_USED = 131;
inline constexpr UINT IDS_COL_KEY = 136;
inline constexpr UINT IDS_HOTKEY_USED = 142;
inline constexpr UINT IDS_INPUT_NUMBER = 2101;   // "Input %1": a key console's key by number
inline constexpr UINT IDS_COL_HOTKEY = 2102;     // "Hot key": the hot keys list's column
inline constexpr UINT IDS_WHEEL_FIRST = 162;   // 162..165: "Do not use", "Zoom in", "Turn", "Tilt"

// Controls of the action chooser.
inline constexpr int IDC_ACT_PRESET = 1046;
inline constexpr int IDC_ACT_PRESET_NUMBER = 1028;
inline constexpr int IDC_ACT_PRESET_DEVICE = 1034;
inline constexpr int IDC_ACT_KEY = 1047;
inline constexpr int IDC_ACT_KEY_COMBO = 1036;
inline constexpr int IDC_ACT_KEY_DEVICE = 1037;
inline constexpr int IDC_ACT_DEVICE = 1049;
inline constexpr int IDC_ACT_DEVICE_COMBO = 1033;
inline constexpr int IDC_ACT_PROGRAM = 1050;
inline constexpr int IDC_ACT_PROGRAM_COMBO = 1035;
inline constexpr int IDC_ACT_COMMAND = 1110;
inline constexpr int IDC_ACT_COMMAND_COMBO = 1051;

// Controls of the pages and dialogs.
inline constexpr int IDC_BIND_LIST = 1029;
inline constexpr int IDC_BIND_ADD = 1051;
inline constexpr int IDC_BIND_EDIT = 1030;
inline constexpr int IDC_BIND_EDIT2 = 1086;   // "Edit" of the joystick and mouse pages
inline constexpr int IDC_BIND_DELETE = 1052;
inline constexpr int IDC_POLL_PERIOD = 1035;
inline constexpr int IDC_NIVO_USE = 1032;
inline constexpr int IDC_MHKEYS_USE = 1083;
inline constexpr int IDC_KEY_NAME = 1061;      // the host key's name; the console key's number
inline constexpr int IDC_KEY_SEARCH = 1158;
inline constexpr int IDC_HOTKEY = 1087;
inline constexpr int IDC_CAPTURE = 1085;
inline constexpr int IDC_JOY_DEVICE = 1048;
inline constexpr int IDC_JOY_INVERT_Y = 1027;
inline constexpr int IDC_JOY_KEY_SPEED = 1030;
inline constexpr int IDC_JOY_THRESHOLD = 1024;
inline constexpr int IDC_WHEEL_FUNC = 1048;
inline constexpr int IDC_WHEEL_TIME = 1099;
inline constexpr int IDC_MOUSE_LOCAL = 1095;
inline constexpr int IDC_BIND_OK = 1;
inline constexpr int IDC_BIND_CANCEL = 2;

// Registers the templates and strings on first use (with the options sheet's and the
// actions' own); returns the client's module.
HMODULE BindingsResources();
