#pragma once
// Dialog templates, control ids and strings of the options sheet and its pages, added to
// the client's resource module "QVVeyra".
//
// Threads: any thread.

#include "platform/ui/resources.h"

// Pages and dialogs.
inline constexpr UINT IDD_NETWORK = 130;
inline constexpr UINT IDD_ASSOCIATE = 131;
inline constexpr UINT IDD_SERVER = 132;
inline constexpr UINT IDD_SPEED = 142;
inline constexpr UINT IDD_PROG = 146;
inline constexpr UINT IDD_PROGCMD = 147;
inline constexpr UINT IDD_PROGRAMS = 156;
inline constexpr UINT IDD_ACCESS = 157;
inline constexpr UINT IDD_MISC = 175;
inline constexpr UINT IDD_PRESETNAMES = 193;
inline constexpr UINT IDD_PRESETNAME = 194;
inline constexpr UINT IDD_VJ = 195;

// The "Toolbar" page and its button dialog.
inline constexpr UINT IDD_TOOLBAR = 179;
inline constexpr UINT IDD_TOOLBUTTON = 180;
inline constexpr UINT IDS_ICON_FILTER = 190;
inline constexpr int IDC_TB_PICTURE = 1118;
inline constexpr int IDC_TB_LOAD = 1119;
inline constexpr int IDC_TB_RESTORE = 1120;
inline constexpr int IDC_TB_NONE = 1117;
inline constexpr int IDC_TB_PRESET = 1046;
inline constexpr int IDC_TB_PRESET_NUMBER = 1028;
inline constexpr int IDC_TB_PRESET_DEVICE = 1034;
inline constexpr int IDC_TB_DEVICE = 1049;
inline constexpr int IDC_TB_DEVICE_COMBO = 1033;
inline constexpr int IDC_TB_PROGRAM = 1050;
inline constexpr int IDC_TB_PROGRAM_COMBO = 1035;
inline constexpr int IDC_TB_COMMAND = 1110;
inline constexpr int IDC_TB_COMMAND_COMBO = 1051;
inline constexpr int IDC_TB_ROUND = 1098;

// Strings.
inline constexpr UINT IDS_COL_DEVICE = 107;
inline constexpr UINT IDS_STEP_BUTTON = 109;
inline constexpr UINT IDS_STEP_PRESET = 110;
inline constexpr UINT IDS_STEP_COLUMNS = 120;
inline constexpr UINT IDS_BAD_PROGRAM_NAME = 121;
inline constexpr UINT IDS_EMPTY_PROGRAM = 122;
inline constexpr UINT IDS_REPETITION = 127;
inline constexpr UINT IDS_COL_ACTION = 137;
inline constexpr UINT IDS_PASSWORDS_DIFFER = 138;
inline constexpr UINT IDS_WRONG_PARAMETER = 143;
inline constexpr UINT IDS_NO_SOCKS_SERVER = 146;
inline constexpr UINT IDS_COL_PRESET = 200;
inline constexpr UINT IDS_COL_NAME = 203;
inline constexpr UINT IDS_PRESET_EXISTS = 204;
inline constexpr UINT IDS_NAME_EXISTS = 205;

// Controls.
inline constexpr int IDC_BINDINGS = 1002;
inline constexpr int IDC_SERVERS = 1003;
inline constexpr int IDC_BINDING_EDIT = 1004;
inline constexpr int IDC_BINDING_ADD = 1005;
inline constexpr int IDC_BINDING_DELETE = 1006;
inline constexpr int IDC_SERVER_EDIT = 1007;
inline constexpr int IDC_SERVER_ADD = 1008;
inline constexpr int IDC_SERVER_DELETE = 1009;
inline constexpr int IDC_AUTOSEARCH = 1010;
inline constexpr int IDC_AUTOSEARCH_PORT = 1011;
inline constexpr int IDC_AUTOSEARCH_PORT_LABEL = 1012;
inline constexpr int IDC_ADDRESS = 1014;
inline constexpr int IDC_PORT = 1015;
inline constexpr int IDC_ADMIN_PASS = 1017;
inline constexpr int IDC_PRESET_FIELD = 1028;
inline constexpr int IDC_LIST = 1029;
inline constexpr int IDC_DURATION = 1029;   // the step dialog's duration field
inline constexpr int IDC_EDIT = 1030;
inline constexpr int IDC_SPEED_FIELD = 1030;   // the step dialog's speed field
inline constexpr int IDC_DEVICE = 1033;
inline constexpr int IDC_USE_SOCKS = 1036;
inline constexpr int IDC_SOCKS_ADDR = 1039;
inline constexpr int IDC_SPEED_FIRST = 1042;   // 1042..1049: h, v, hS, vS, hC, vC, hCS, vCS
inline constexpr int IDC_PROGRAM_COMBO = 1048;
inline constexpr int IDC_KEY_COMBO = 1048;
inline constexpr int IDC_COMMAND_COMBO = 1049;
inline constexpr int IDC_ADD = 1051;
inline constexpr int IDC_DELETE = 1052;
inline constexpr int IDC_UP = 1053;
inline constexpr int IDC_DOWN = 1054;
inline constexpr int IDC_PROGRAM_NAME = 1057;
inline constexpr int IDC_CYCLE = 1058;
inline constexpr int IDC_RADIO_BUTTON = 1061;
inline constexpr int IDC_PRESET_COMBO = 1062;
inline constexpr int IDC_RADIO_REPEAT = 1064;
inline constexpr int IDC_REPEAT_STEPS = 1065;
inline constexpr int IDC_REPEAT_TIMES = 1066;
inline constexpr int IDC_VJ_USE = 1083;
inline constexpr int IDC_GRIP = 1085;
inline constexpr int IDC_TRAY = 1098;
inline constexpr int IDC_RADIO_COMMAND = 1110;
inline constexpr int IDC_POWER_BUTTON = 1111;
inline constexpr int IDC_PRESET_NAME = 1146;
inline constexpr int IDC_VJ_MIN = 1150;
inline constexpr int IDC_VJ_MAX = 1151;
inline constexpr int IDC_AUTOSTART = 1151;
inline constexpr int IDC_IDLE_TIME = 1152;
inline constexpr int IDC_CONFIRM_PASS = 1154;
inline constexpr int IDC_RIGHT_CONTROL = 1155;
inline constexpr int IDC_RIGHT_MENU = 1156;
inline constexpr int IDC_RIGHT_CHANGE = 1157;
inline constexpr int IDC_RIGHT_RECALL = 1158;
inline constexpr int IDC_RIGHT_PROGRAMS = 1159;
inline constexpr int IDC_RIGHT_TERMINATE = 1160;
inline constexpr int IDC_OPT_OK = 1;
inline constexpr int IDC_OPT_CANCEL = 2;

// Registers the templates and strings on first use; returns the client's module.
HMODULE OptionsResources();
