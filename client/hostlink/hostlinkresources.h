#pragma once
// Dialog templates, control ids and strings of the host link (the options page and the
// camera search dialog), added to the client's resource module "QVVeyra".
//
// Threads: any thread.

#include "platform/ui/resources.h"

inline constexpr UINT IDD_MARNHOLT = 149;
inline constexpr UINT IDD_MARNHOLT_CAMS = 165;

inline constexpr UINT IDS_HL_DEVICE = 129;
inline constexpr UINT IDS_HL_CAMERA = 130;
inline constexpr UINT IDS_HL_ADMINISTRATOR = 141;

inline constexpr int IDC_HL_PASSWORD = 1017;
inline constexpr int IDC_HL_ALPHA = 1019;
inline constexpr int IDC_HL_LIST = 1029;
inline constexpr int IDC_HL_SNAP = 1068;
inline constexpr int IDC_HL_SET_ALPHA = 1069;
inline constexpr int IDC_HL_HIDE = 1070;
inline constexpr int IDC_HL_REMOVE = 1071;
inline constexpr int IDC_HL_ALPHA_SPIN = 1072;
inline constexpr int IDC_HL_PROPORTIONAL = 1073;
inline constexpr int IDC_HL_FLASH = 1074;
inline constexpr int IDC_HL_USE = 1083;
inline constexpr int IDC_HL_USER = 1149;
inline constexpr int IDC_HL_SEARCH = 1150;
inline constexpr int IDC_HL_OK = 1;
inline constexpr int IDC_HL_CANCEL = 2;

// The client's module with the host link's resources added; its dialog id for chaining.
HMODULE HostLinkResources();
UINT HostLinkDialog(UINT dialogId);
