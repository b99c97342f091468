#pragma once
// The texts of the server's options sheets: strings and the dialogs' captions and control
// texts, filed in the server program's resource table ("QVVeyraSrv") under the numbers the
// program has always used. Only English texts are carried; other languages fall back to
// English.
//
// A dialog's items are its controls' texts by control identifier; the label in front of a
// control is filed under kLabelOf + that control's identifier.
//
// Threads: any thread (registration happens once, on the first lookup).

#include <string>

#include "platform/base/wintypes.h"

// Strings.
inline constexpr UINT IDS_OPTIONS = 103;              // "Options"
inline constexpr UINT IDS_COLUMN_NAME = 104;          // "Name"
inline constexpr UINT IDS_COLUMN_CONNECTING = 106;    // "Connecting"
inline constexpr UINT IDS_CAMERA_PROPERTIES = 107;    // "Camera properties"
inline constexpr UINT IDS_PASSWORDS_DIFFER = 108;     // "Passwords do not match!"
inline constexpr UINT IDS_WRONG_PARAMETER = 109;      // "Wrong parameter value"
inline constexpr UINT IDS_COLUMN_INTERFACE = 114;     // "Interface"
inline constexpr UINT IDS_COLUMN_PORT = 115;          // "Port"
inline constexpr UINT IDS_COLUMN_PROTOCOL = 129;      // "Protocol"
// The connection types' display texts are strings too (connectiontexts.h).

// Dialogs (the pages' captions are the dialogs' captions).
inline constexpr UINT IDD_CAMS = 130;          // "Cameras"
inline constexpr UINT IDD_CAM_NAME = 131;      // "Basic"
inline constexpr UINT IDD_CAM_ACCESS = 133;    // "Access"
inline constexpr UINT IDD_CAM_NIVO = 135;      // "NIVO"
inline constexpr UINT IDD_CAM_MISC = 136;      // "Advanced"
inline constexpr UINT IDD_NET = 137;           // "Network"
inline constexpr UINT IDD_BINDING = 138;       // "Associating"
inline constexpr UINT IDD_CAM_NAME_GROUP = 140;     // "Basic"
inline constexpr UINT IDD_CAM_ACCESS_GROUP = 141;   // "Access"

// Controls of the list pages.
inline constexpr int IDC_LIST = 1000;
inline constexpr int IDC_ADD = 1001;
inline constexpr int IDC_EDIT = 1002;
inline constexpr int IDC_DELETE = 1003;

// Controls of the Basic page.
inline constexpr int IDC_CAM_NAME = 1007;
inline constexpr int IDC_CAM_TYPE = 1002;
inline constexpr int IDC_CONNECTION = 1003;
inline constexpr int IDC_COM_PORT = 1004;
inline constexpr int IDC_SPEED = 1010;
inline constexpr int IDC_ADDR485 = 1005;
inline constexpr int IDC_SEARCH = 1031;
inline constexpr int IDC_IP_ADDRESS = 1006;
inline constexpr int IDC_INET_USER = 1008;
inline constexpr int IDC_INET_PASS = 1009;
inline constexpr int IDC_MODEL = 1032;
inline constexpr int IDC_CHECK_WORK = 1021;
inline constexpr int IDC_RESET = 1022;
inline constexpr int IDC_RESET_MINUTES = 1023;

// Controls of the Access page.
inline constexpr int IDC_USER_PASS = 1012;
inline constexpr int IDC_USER_PASS_CONFIRM = 1009;
inline constexpr int IDC_ADMIN_PASS = 1010;
inline constexpr int IDC_ADMIN_PASS_CONFIRM = 1011;
inline constexpr int IDC_RELEASE_TIME = 1013;

// Controls of the NIVO and Advanced pages.
inline constexpr int IDC_SET_NIVO = 1009;
inline constexpr int IDC_NIVO_SENSOR = 1014;
inline constexpr int IDC_OFF_TIME = 1007;

// Controls of the binding dialog.
inline constexpr int IDC_BIND_ADDRESS = 1016;
inline constexpr int IDC_BIND_PORT = 1017;

// The label in front of a control.
inline constexpr int kLabelOf = 10000;

// A string of the table; empty when it has none.
std::u16string LoadOptionsString(UINT id);
// A dialog's caption; empty when unknown.
std::u16string LoadOptionsDialogCaption(UINT dialogId);
// The text of one control (or, with kLabelOf added, of its label); empty when none.
std::u16string LoadOptionsDialogText(UINT dialogId, int itemId);
