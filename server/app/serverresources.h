#pragma once
// The resource table of QVVeyraSrv: the texts of its tray menu, Status window, About box
// and start-up message, filed by the numbers the program has always used. Only English
// texts are carried; lookups in another language fall back to English.
//
// Threads: RegisterServerResources once on the main thread before any lookup; lookups
// from any thread.

#include <string>

#include "platform/ui/resources.h"

// Strings.
inline constexpr UINT IDS_ABOUTBOX = 101;          // "&About QVVeyraSrv..."
inline constexpr UINT IDS_TRAY_TIP = 102;          // "Quorvel Veyra server"
inline constexpr UINT IDS_COLUMN_CAMERA = 117;
inline constexpr UINT IDS_COLUMN_STATUS = 118;
inline constexpr UINT IDS_COLUMN_CLIENT = 119;
inline constexpr UINT IDS_NO_MODULES = 130;        // the component check's message
inline constexpr UINT IDS_COLUMN_ERRORS = 136;

// Dialogs, their controls, the menu and the icons.
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDD_QVVEYRASRV_DIALOG = 102;
inline constexpr UINT IDD_STATE = 139;
inline constexpr UINT IDC_STATE_LIST = 1000;
inline constexpr UINT IDC_VERSION = 1018;
inline constexpr UINT IDC_RESET_ERRORS = 1030;
inline constexpr UINT IDR_MAINFRAME = 128;          // program icon
inline constexpr UINT IDR_TRAY = 133;               // tray menu and tray icon

// Tray menu commands.
inline constexpr UINT ID_TRAY_OPTIONS = 32774;
inline constexpr UINT ID_TRAY_ABOUT = 32775;
inline constexpr UINT ID_TRAY_CLOSE = 32776;
inline constexpr UINT ID_TRAY_STATUS = 32778;

// Registers the table (once; later calls return the same handle).
HMODULE RegisterServerResources();
// A string of the table in the chosen language; empty when it has none.
std::u16string LoadServerString(UINT id);

// The program file's version, as the About box shows it: "%d.%d.%d.%d" followed by "S".
struct ServerFileVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;
};
ServerFileVersion GetServerFileVersion();
std::string FormatAboutVersion(const ServerFileVersion& version);
