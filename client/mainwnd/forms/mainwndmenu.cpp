/*
 * Builds the main window's context menu from the settings and state at that moment, and reads a
 * chosen action back into a command. Each item's text, check mark and enabled state are fixed
 * while building, so later changes show only in a newly built menu. The add helpers store the
 * command and list entry in the action, device items add their label, and MenuChoiceOf reads them
 * from the same places. Many camera items pass two tests: what the selected device's capability
 * allows, and what administrator mode or the access settings allow the user.
 */
#include "client/mainwnd/forms/mainwndmenu.h"

#include <QAction>

#include "client/devices/devicecontrol.h"
#include "client/mainwnd/mainwndstate.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/mainwnd/windowforms.h"
#include "client/presets/programrunner.h"
#include "client/settings/settingsmodel.h"

namespace {

// Property names shared by the code that adds items and by MenuChoiceOf; both sides must use the
// same ones.
constexpr const char* kEntryProperty = "menuEntry";
constexpr const char* kLabelProperty = "menuLabel";

QAction* AddItem(QMenu& menu, UINT command, const QString& text, bool enabled = true, int entry = -1)
{
    QAction* action = menu.addAction(text);
    action->setData(static_cast<uint>(command));
    // The entry is kept apart from the command, so items of one list can share a command. Items
    // that stand for no list entry carry -1.
    action->setProperty(kEntryProperty, entry);
    action->setEnabled(enabled);
    return action;
}

QAction* AddCheck(QMenu& menu, UINT command, const QString& text, bool checked, bool enabled = true, int entry = -1)
{
    QAction* action = AddItem(menu, command, text, enabled, entry);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

struct MoreOptionItem {
    UINT command;
    const char* text;
};

// The "More options" items in menu order; the table's other commands have no item.
constexpr MoreOptionItem kMoreOptionItems[] = {
    {ID_AUTO_PAN, "Start automatic panning..."},
    {ID_SCAN, "Start scanning..."},
    {ID_START_TEMPLATE, "Start template..."},
    {ID_RANDOM_SCAN, "Random scanning"},
    {ID_FRAME_SCAN, "Frame scanning"},
    {ID_FINISH_SCAN, "Finish scanning"},
    {ID_SET_A, "Set A position"},
    {ID_SET_B, "Set B position"},
    {ID_WRITE_TEMPLATE, "Write template..."},
    {ID_SET_INITIAL, "Set to initial position"},
    {ID_ROTATE_180, "Rotate 180 degrees"},
    {ID_ENABLE_CAMERA, "Enable camera"},
    {ID_TURN_OFF_CAMERA, "Turn off camera"},
    {ID_RESET_CAMERA, "Reset camera"},
    {ID_COMMAND_113, "?"},
    {ID_COMMAND_114, "?"},
    {33027, "?"},
    {33028, "?"},
};

}  // namespace

// The result has meaning for actions made by the add helpers. A separator has no data, so its
// command reads as 0, the same as for a null action.
SMenuChoice MenuChoiceOf(const QAction* action)
{
    if (!action)
        return {};
    return {action->data().toUInt(), action->property(kEntryProperty).toInt(),
            action->property(kLabelProperty).toString().toStdString()};
}

std::unique_ptr<QMenu> BuildContextMenu(const SContextMenuInput& in)
{
    // Both pointers are followed without a test, so the caller must have set settings and state.
    const CClientSettings& settings = *in.settings;
    const SMainWndState& state = *in.state;
    const SAccessSettings& access = settings.access;
    const bool admin = state.adminMode;
    auto menu = std::make_unique<QMenu>();

    // 1: the devices, the selected one checked; its capability decides the rights.
    QMenu* devices = menu->addMenu(QStringLiteral("&Devices"));
    // Every device item has the same command and differs by entry and label: the third device
    // carries entry 2.
    for (std::size_t i = 0; i < in.devices.size(); ++i)
        AddCheck(*devices, ID_DEVICE_FIRST, QString::fromStdString(in.devices[i].comboText),
                 static_cast<int>(i) == in.selected, true, static_cast<int>(i))
            ->setProperty(kLabelProperty, QString::fromStdString(in.devices[i].label));
    devices->setEnabled(!in.devices.empty());
    // A selection of -1 or past the end means no device. The presets then show no names, the
    // rights stay at their defaults and the camera type below is -1.
    const bool selected = in.selected >= 0 && static_cast<std::size_t>(in.selected) < in.devices.size();
    const SContextMenuInput::Device* device = selected ? &in.devices[static_cast<std::size_t>(in.selected)] : nullptr;
    const SMenuRights rights = device ? MenuRightsOf(device->capability) : SMenuRights{};
    menu->addSeparator();

    // 2-3: presets with their names, and the other camera items by the rights.
    const bool presets = rights.presets && (admin || access.recallPresets);
    // Names are found by the device's label and the preset number: number 2 named "Gate" reads
    // "Preset &2 (Gate)", an unnamed one just "Preset &2".
    for (int n = 0; n < 5; ++n) {
        const std::string name = device ? FindPresetName(settings.presetNames, device->label, n) : std::string();
        AddItem(*menu, ID_PRESET_0 + static_cast<UINT>(n), QString::fromStdString(PresetItemText(n, name)), presets);
    }
    AddItem(*menu, ID_ALL_PRESETS, QStringLiteral("A&ll presets..."), presets);
    // Unlike its neighbours this item depends on the user's rights alone, not on the device's
    // capability.
    AddItem(*menu, ID_SAVE_PRESET, QStringLiteral("Sa&ve preset..."), admin || access.changePresets);
    const bool deleting = rights.deletePresets && (admin || access.changePresets);
    AddItem(*menu, ID_DELETE_PRESET, QStringLiteral("Delete preset..."), deleting);
    AddItem(*menu, ID_DELETE_ALL_PRESETS, QStringLiteral("Delete all presets"), deleting);
    AddCheck(*menu, ID_CAMERA_MENU, QStringLiteral("Ca&mera menu"), state.cameraMenuMode,
             rights.cameraMenu && (admin || access.menu));
    AddItem(*menu, ID_CAMERA_POSITION, QStringLiteral("Came&ra position..."), rights.position);

    // 4: the window options.
    menu->addSeparator();
    AddCheck(*menu, ID_VIEW_TITLE, QStringLiteral("&Title"), settings.caption != 0);
    AddCheck(*menu, ID_VIEW_DEVICE_LIST, QStringLiteral("&Device list"), in.comboVisible);
    AddCheck(*menu, ID_VIEW_TOOLBAR, QStringLiteral("&Toolbar"), settings.showToolbar != 0);
    AddCheck(*menu, ID_CONTEXT_MENU_OPTION, QStringLiteral("Context menu"), state.contextMenuOnRightClick);
    AddCheck(*menu, ID_ALWAYS_ON_TOP, QStringLiteral("Alway&s on top"), settings.topmost != 0);
    menu->addSeparator();

    // 3: "More options", per camera type once the popup is allowed.
    QMenu* more = menu->addMenu(QStringLiteral("More &options"));
    const bool moreAllowed = rights.moreOptions && (admin || access.control);
    // The type decides each item on its own, while moreAllowed enables or disables the submenu as
    // a whole.
    const int type = device ? CapabilityTypeCode(device->capability) : -1;
    for (const MoreOptionItem& item : kMoreOptionItems)
        AddItem(*more, item.command, QString::fromLatin1(item.text), MoreOptionEnabled(item.command, type));
    more->setEnabled(moreAllowed);

    // 5: programs, each carrying its own position in the list.
    QMenu* programs = menu->addMenu(QStringLiteral("Programs"));
    const bool stopRight = admin || access.control || access.runPrograms;
    // A program window left open is enough to enable "Stop", even when no program is running; the
    // progress item needs that window.
    AddItem(*programs, ID_STOP_PROGRAM, QStringLiteral("Stop"), stopRight && (in.programRunning || in.programWindow));
    AddItem(*programs, ID_SHOW_PROGRESS, QStringLiteral("Show progress window"), stopRight && in.programWindow);
    programs->addSeparator();
    const bool run = admin || access.runPrograms;
    const std::vector<SProgram>& list = settings.programs.programs;
    // The position travels as the entry. Added to the command number instead, it would reach other
    // commands' ids in a long list.
    for (std::size_t i = 0; i < list.size(); ++i)
        AddItem(*programs, ID_PROGRAM_FIRST, QString::fromStdString(list[i].name), run, static_cast<int>(i));

    // 7: "Monitoring": the tracking switch and the trackable domes when there are any.
    QMenu* monitoring = menu->addMenu(QStringLiteral("Monitoring"));
    const std::vector<int> domes = TrackableDomes(settings.vesk);
    if (!domes.empty()) {
        AddCheck(*monitoring, ID_TOGGLE_TRACKING, QStringLiteral("Enable"), state.tracking);
        monitoring->addSeparator();
        // The entry is the index in vesk.cams, not the place in the menu: if only the second
        // camera can be tracked, its item is first but carries 1.
        for (int dome : domes) {
            const SControlledCamera& cam = settings.vesk.cams[static_cast<std::size_t>(dome)];
            AddCheck(*monitoring, ID_DOME_FIRST, QString::fromStdString(cam.cam), cam.control != 0, true, dome);
        }
        monitoring->addSeparator();
    }
    AddItem(*monitoring, ID_MONITOR, QStringLiteral("Monitor"));
    AddItem(*monitoring, ID_TRACKING_SETTINGS, QStringLiteral("VESK system settings..."), admin);
    AddItem(*monitoring, ID_CALIBRATION, QStringLiteral("Calibration..."), admin);
    menu->addSeparator();

    // 6: settings and demo settings only in administrator mode.
    AddItem(*menu, ID_SETTINGS, QStringLiteral("Sett&ings..."), admin);
    AddItem(*menu, ID_LOAD_DEMO, QStringLiteral("Load demo settings"), admin);
    // Stays enabled outside administrator mode, unlike the two items above it.
    AddCheck(*menu, ID_ADMIN_MODE, QStringLiteral("Administrator mode..."), admin);
    AddItem(*menu, ID_ABOUT, QStringLiteral("&About QVVeyra..."));
    menu->addSeparator();
    QAction* restore = AddItem(*menu, ID_RESTORE, QStringLiteral("Restore"));
    QAction* minimize = AddItem(*menu, ID_MINIMIZE, QStringLiteral("Minimize"));
    // While an automation object exists the item is disabled even for an administrator.
    AddItem(*menu, ID_CLOSE_WINDOW, QStringLiteral("&Close"),
            (admin || access.terminateClient) && !in.automationObject);

    // 8-9: a hidden window has no window options; Restore or Minimize is the default.
    if (in.windowHidden) {
        // The list is a copy taken before the removal, so positions 13 to 16 keep their meaning
        // while the menu shrinks: a separator, "&Title", "&Device list" and "&Toolbar". An item
        // added further up shifts them, and kMenuHiddenFirst must then follow.
        const QList<QAction*> actions = menu->actions();
        for (int i = kMenuHiddenFirst; i < kMenuHiddenFirst + kMenuHiddenCount && i < actions.size(); ++i) {
            menu->removeAction(actions[i]);
            // removeAction only detaches the action; without the delete it would live on until its
            // parent menu goes.
            delete actions[i];
        }
    }
    const bool down = in.windowHidden || in.windowIconic;
    // Exactly one of the two is enabled, and that one is also the default.
    menu->setDefaultAction(down ? restore : minimize);
    restore->setEnabled(down);
    minimize->setEnabled(!down);
    return menu;
}
