#pragma once
// The main window's context menu (menu 132), built afresh each time it is shown from what
// the window holds now (PrepareContextMenu). It is the right-click menu, the tray's menu
// and the place of the window's "Options" (a window manager's system menu cannot carry
// it). Items that stand for list entries (devices, programs, tracked domes) carry the
// entry in their own action, so no list index turns into another command's id. A device
// item also carries the device's label: the list may change while the popup runs its
// event loop, so the chosen device is looked up by its label, not by its old index.
//
// Item positions of the top level (four of them go while the window is hidden):
//   0 "&Devices", 1 separator, 2-6 the presets 0..4, 7 "A&ll presets...", 8 "Sa&ve
//   preset...", 9 "Delete preset...", 10 "Delete all presets", 11 "Ca&mera menu", 12
//   "Came&ra position...", 13 separator, 14 "&Title", 15 "&Device list", 16 "&Toolbar",
//   17 "Context menu", 18 "Alway&s on top", 19 separator, 20 "More &options", 21
//   "Programs", 22 "Monitoring", 23 separator, 24 "Sett&ings...", 25 "Load demo
//   settings", 26 "Administrator mode...", 27 "&About QVVeyra...", 28 separator, 29
//   "Restore", 30 "Minimize", 31 "&Close".
//
// Threads: the GUI thread.

#include <QMenu>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

struct CClientSettings;
struct SMainWndState;

// What the menu is prepared from.
struct SContextMenuInput {
    const CClientSettings* settings = nullptr;
    const SMainWndState* state = nullptr;
    struct Device {
        std::string comboText;
        std::string label;
        std::int32_t capability = -1;
    };
    std::vector<Device> devices;
    int selected = -1;              // the combo box's selection (the selected device)
    bool comboVisible = true;
    bool programRunning = false;
    bool programWindow = false;     // a program run window exists
    bool windowHidden = false;
    bool windowIconic = false;
    bool automationObject = false;
};

// The command of an action of the menu and the list entry it stands for (-1: none).
struct SMenuChoice {
    UINT command = 0;
    int entry = -1;
    std::string label;   // a device item's device label
};

inline constexpr int kMenuHiddenFirst = 13;
inline constexpr int kMenuHiddenCount = 4;

std::unique_ptr<QMenu> BuildContextMenu(const SContextMenuInput& input);
// The command an action of that menu stands for; command 0 for a null action.
SMenuChoice MenuChoiceOf(const QAction* action);
