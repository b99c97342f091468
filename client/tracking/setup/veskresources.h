#pragma once
// Dialog templates, control ids and strings of the tracking setup (the sheets, their pages,
// the mask editors and the wait dialog), added to the client's resource module "QVVeyra".
//
// Threads: any thread.

#include "platform/ui/resources.h"

inline constexpr UINT IDD_VESK = 166;
inline constexpr UINT IDD_VESK_CONTROLLED = 181;
inline constexpr UINT IDD_VESK_CONTROLLING = 182;
inline constexpr UINT IDD_VESK_MASK = 183;
inline constexpr UINT IDD_VESK_MASK_PTZ = 187;
inline constexpr UINT IDD_VESK_WAIT = 189;
inline constexpr UINT IDD_VESK_SELFGUIDE = 192;
inline constexpr UINT IDD_VESK_AUTO = 196;

inline constexpr UINT IDS_VESK_DEVICE = 107;
inline constexpr UINT IDS_VESK_CAMERA = 130;
inline constexpr UINT IDS_VESK_CAM = 154;
inline constexpr UINT IDS_VESK_CONTROLLING = 156;
inline constexpr UINT IDS_VESK_CALIBRATION = 157;
inline constexpr UINT IDS_VESK_STATIC = 158;
inline constexpr UINT IDS_VESK_AUTO = 170;
inline constexpr UINT IDS_VESK_ZOOM_NONE = 171;
inline constexpr UINT IDS_VESK_ZOOM_FIXED = 172;
inline constexpr UINT IDS_VESK_ZOOM_VARIABLE = 173;
inline constexpr UINT IDS_VESK_SHEET = 189;
inline constexpr UINT IDS_VESK_OPTIONS = 201;

inline constexpr int IDC_VESK_OK = 1;
inline constexpr int IDC_VESK_CANCEL = 2;
inline constexpr int IDC_VESK_PAD = 1000;
inline constexpr int IDC_VESK_LIST = 1029;
inline constexpr int IDC_VESK_EDIT = 1030;
inline constexpr int IDC_VESK_DEVICE = 1033;
inline constexpr int IDC_VESK_SIZE = 1048;
inline constexpr int IDC_VESK_ADD = 1051;
inline constexpr int IDC_VESK_DELETE = 1052;
inline constexpr int IDC_VESK_CAM = 1092;
inline constexpr int IDC_VESK_CAM_BROWSE = 1093;
inline constexpr int IDC_VESK_ZOOM_TYPE = 1098;   // speed-dome sheet
inline constexpr int IDC_VESK_EXP_AUTO = 1098;    // auto page
inline constexpr int IDC_VESK_MASK_AUTO = 1098;   // camera mask editor
inline constexpr int IDC_VESK_IMP_AUTO = 1099;
inline constexpr int IDC_VESK_ZOOM_RATE = 1105;
inline constexpr int IDC_VESK_USE_ORDER = 1107;
inline constexpr int IDC_VESK_UP = 1108;
inline constexpr int IDC_VESK_DOWN = 1109;
inline constexpr int IDC_VESK_MASK = 1110;         // "Detection mask"; "Disable detection" in the editors
inline constexpr int IDC_VESK_CENTER_X = 1112;
inline constexpr int IDC_VESK_CENTER_Y = 1113;
inline constexpr int IDC_VESK_FOLLOW = 1115;
inline constexpr int IDC_VESK_SETTLE = 1116;
inline constexpr int IDC_VESK_MAX_FOLLOW = 1117;
inline constexpr int IDC_VESK_HOME_SETTLE = 1119;
inline constexpr int IDC_VESK_HOME_PRESET = 1121;
inline constexpr int IDC_VESK_MOVE_HOME = 1122;
inline constexpr int IDC_VESK_HOME_TIMEOUT = 1123;
inline constexpr int IDC_VESK_GROUP = 1124;
inline constexpr int IDC_VESK_PICTURE = 1125;
inline constexpr int IDC_VESK_RECT = 1128;
inline constexpr int IDC_VESK_BRUSH = 1129;
inline constexpr int IDC_VESK_RESOLVE = 1130;
inline constexpr int IDC_VESK_ENTIRE = 1131;
inline constexpr int IDC_VESK_LOW = 1132;          // editors
inline constexpr int IDC_VESK_DEVICE_PASS = 1132;  // speed-dome page
inline constexpr int IDC_VESK_ZOOM_SPIN = 1134;
inline constexpr int IDC_VESK_SKIP = 1136;
inline constexpr int IDC_VESK_MIN_INTERVAL = 1151;
inline constexpr int IDC_VESK_EXP_TIMEOUT = 1152;
inline constexpr int IDC_VESK_IMP_TIMEOUT = 1153;  // auto page
inline constexpr int IDC_VESK_IR = 1153;           // monitoring-camera page
inline constexpr int IDC_VESK_IR_TEMP = 1154;
// Labels without ids of their own in the templates.
inline constexpr int IDC_VESK_IR_LABEL = -10;
inline constexpr int IDC_VESK_IR_UNIT = -11;
inline constexpr int IDC_VESK_HOME_TIMEOUT_LABEL = -12;
inline constexpr int IDC_VESK_WAIT_TEXT = -13;

// The client's module with the tracking setup's resources added; the dialog id, for chaining.
HMODULE VeskResources();
UINT VeskDialog(UINT dialogId);
