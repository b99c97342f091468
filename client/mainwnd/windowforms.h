#pragma once
// The main window's forms and its context menu as plain rules, without widgets: which form
// the settings ask for, the geometry of the pad-only form, the opacity of the window, the
// virtual joystick's offset as a pad code, and which menu items a device's capability
// allows. The widgets (mainwndforms.h) and the menu (mainwndmenu.h) are built from these.
//
// Threads: any.

#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

struct SControlledCamera;
struct SPresetName;
struct STrackingSettings;

// Toolbar 181: twelve buttons, commands 32977..32988, two rows of six, 44 pixels high.
inline constexpr int IDC_TOOLBAR = 181;
inline constexpr int kToolbarButtonCount = 12;
inline constexpr UINT ID_TOOLBAR_FIRST = 32977;
inline constexpr int kToolbarHeight = 44;
inline constexpr int kToolbarButtonsPerRow = 6;

// Window-option, list and gesture commands of the main window.
inline constexpr UINT ID_CLOSE_WINDOW = 2;
inline constexpr UINT ID_ABOUT = 16;
inline constexpr UINT ID_VIEW_TITLE = 32771;
inline constexpr UINT ID_VIEW_DEVICE_LIST = 32772;
inline constexpr UINT ID_ALWAYS_ON_TOP = 32774;
inline constexpr UINT ID_ALL_PRESETS = 32787;
inline constexpr UINT ID_CONTEXT_MENU_OPTION = 32840;
inline constexpr UINT ID_PROGRAM_FIRST = 32847;
inline constexpr UINT ID_SHOW_PROGRESS = 32954;
inline constexpr UINT ID_CALIBRATION = 32956;
inline constexpr UINT ID_RESTORE = 32971;
inline constexpr UINT ID_MINIMIZE = 32972;
inline constexpr UINT ID_VIEW_TOOLBAR = 32990;
inline constexpr UINT ID_MONITOR = 32997;
inline constexpr UINT ID_TOGGLE_TRACKING = 32998;
inline constexpr UINT ID_TRACKING_SETTINGS = 33017;
inline constexpr UINT ID_VJ_START = 33018;
inline constexpr UINT ID_VJ_STOP = 33019;
inline constexpr UINT ID_DOME_FIRST = 33030;
inline constexpr UINT ID_DEVICE_FIRST = 10000;

// The full dialog (caption, combo box, toolbar above the pad) or the pad-only form.
bool UseFullForm(bool caption, bool comboVisible, bool showToolbar, bool round);

// The pad-only form around the bounding box of the pad's region: R = half its width + 17,
// the window the square of half-size R + 15 around the box's centre, and the centres of
// the twelve circular buttons (every 30 degrees clockwise from straight above) in the
// window's own coordinates.
inline constexpr int kRoundButtonRadius = 15;
struct SPadOnlyGeometry {
    int radius = 0;
    QPoint centre;                       // the pad's centre, in the box's coordinates
    QRect window;                        // the window's square, in the box's coordinates
    std::array<QPoint, kToolbarButtonCount> buttons{};   // window coordinates
};
SPadOnlyGeometry PadOnlyGeometry(const QRect& padBox);
// The ellipse a circular button adds to the window region, centre (x, y).
QRect RoundButtonEllipse(QPoint centre);

// `alpha` from the settings file, held to 0..255 (the stored value is read as signed).
int ClampAlpha(std::int64_t alpha);

// The virtual joystick's offset (dx right, dy down) as a pad code and two speeds 0..100.
// The dead zone is held to 1..50 and the radius to 60..500, the ranges of the options
// page, so no settings file can divide by zero.
struct SPadVector {
    int code = 0;
    int panSpeed = 0;
    int tiltSpeed = 0;
    friend bool operator==(const SPadVector&, const SPadVector&) = default;
};
inline constexpr int kVjMinLow = 1;
inline constexpr int kVjMinHigh = 50;
inline constexpr int kVjMaxLow = 60;
inline constexpr int kVjMaxHigh = 500;
int ClampVjMin(int min);
int ClampVjMax(int max);
SPadVector PadVectorToCode(int dx, int dy, int min, int max);

// Menu rights of a device's capability word.
struct SMenuRights {
    bool presets = false;
    bool deletePresets = false;
    bool cameraMenu = false;
    bool position = false;
    bool moreOptions = false;
    friend bool operator==(const SMenuRights&, const SMenuRights&) = default;
};
// The camera type code of a capability (shifted right by 8, minus 1).
int CapabilityTypeCode(std::int32_t capability);
// Low byte 3: by the type code's row (codes below 0 and above 48 get nothing); low byte
// 4 with the rest 1: presets and more options; anything else: nothing.
SMenuRights MenuRightsOf(std::int32_t capability);
// Whether an item of "More options" is enabled for a camera type code; items the table
// does not list follow the popup (true).
bool MoreOptionEnabled(UINT command, int typeCode);
// Every command the "More options" table lists, in the menu's order.
const std::vector<UINT>& MoreOptionCommands();

// "Preset &2 (Gate)" with a name, "Preset &2" without one.
std::string PresetItemText(int number, const std::string& name);
// The stored name of preset `number` of the device with that label; empty when none.
std::string FindPresetName(const std::vector<SPresetName>& names, const std::string& label, int number);

// The tracked domes that can be steered: followDetections set, or a monitoring camera
// with use and calibrationDone. Their positions in the list, in order.
std::vector<int> TrackableDomes(const STrackingSettings& tracking);
