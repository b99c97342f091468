#pragma once
// What the device control needs of the main window, and how it asks the operator for
// values. The main window implements both over its widgets, timers and hooks
// (mainwnddevices.h); tests script them.
//
// Threads: the main window's thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/mainwnd/mainwndstate.h"
#include "client/settings/settingsmodel.h"

// One edit of the device combo box: at item `first`, `removed` items go and the texts come
// in their place.
struct SComboRun {
    int first = 0;
    int removed = 0;
    std::vector<std::string> inserted;
};

class IDeviceWindow {
public:
    virtual ~IDeviceWindow() = default;

    // The window's run-time state (current device, held bits, password hash, ...) and its
    // settings (rights, speeds, power-button mode).
    virtual SMainWndState& State() = 0;
    virtual CClientSettings& Settings() = 0;

    virtual void StopProgram() = 0;
    virtual void RestartIdleTimer() = 0;
    virtual void RestartResumeTimer() = 0;
    virtual void DisableTracking() = 0;
    // Light (code 13): as the menu's tracking toggle, so an explicit off stays off.
    virtual void ToggleTracking() = 0;
    // The MD5-crypt hash of the dome being calibrated, while a calibration runs.
    virtual std::optional<std::string> CalibrationHash() const = 0;
    // Every tracked dome of that name takes the position; then the position receiver.
    virtual void OnDomePosition(const std::string& tag, float pan, float tilt, float zoom, int status) = 0;

    // Timer 1 (250 ms) and its end.
    virtual void SetMoveTimer() = 0;
    virtual void KillMoveTimer() = 0;
    // Timer 5 (250 ms), while key-held moves exist.
    virtual void KillKeyHeldTimer() = 0;
    // Timer 19: the next held announcement is merged after delayMs (at least the timer
    // table's shortest period); a negative delay stops the timer.
    virtual void SetAnnouncementTimer(std::int64_t delayMs) = 0;

    // Modifier keys at this moment.
    virtual bool ShiftHeld() const = 0;
    virtual bool CtrlHeld() const = 0;

    // The device combo box: texts in order, their count, the selected item (-1: none), its
    // data.
    virtual std::vector<std::string> ComboTexts() const = 0;
    virtual int ComboCount() const = 0;
    virtual int ComboSelection() const = 0;
    virtual int ComboItemData(int item) const = 0;
    // Empties the combo and adds the texts with their list indexes as data; no item is
    // selected. The drop-down is as wide as its widest text when it opens.
    virtual void FillCombo(const std::vector<std::string>& texts) = 0;
    // Applies the runs in order (each run's place counts the runs before it); afterwards
    // item i has data i again. The selection is the caller's to set.
    virtual void EditCombo(const std::vector<SComboRun>& runs) = 0;
    virtual void SelectComboItem(int item) = 0;

    // The pad and the toolbar.
    virtual void EnablePad(bool enable) = 0;
    virtual void EnableToolbarButtons(bool enable) = 0;
    virtual bool WindowHasFocus() const = 0;
    virtual void FocusPad() = 0;
    // Releases the pad's pushed button (its release event comes back to StopMove).
    virtual void ReleasePadButton() = 0;
    virtual bool PowerIndicator() const = 0;
    virtual void SetPowerIndicator(bool on) = 0;
    virtual void SetCameraMenuLook(bool on) = 0;

    // Saves the window position as on exit (after a named preset is saved).
    virtual void SaveWindowPosition() = 0;
    virtual bool IsWindowEnabled() const = 0;
    virtual void EnableWindow(bool enable) = 0;
};

// The operator's answers for the password dialogs and the menu commands.
class IDeviceAsk {
public:
    virtual ~IDeviceAsk() = default;
    enum class BusyForm { Request, Busy };
    // CDeviceBusyDlg: the MD5-crypt hash of the typed password ("" for an empty one);
    // nothing on Cancel.
    virtual std::optional<std::string> AskDevicePassword(BusyForm form, const std::string& message) = 0;
    // A number lo..hi starting at start; title and label from the string id; nothing on
    // Cancel.
    virtual std::optional<int> AskNumber(unsigned stringId, int lo, int hi, int start) = 0;
    // Yes/No with the string id's text.
    virtual bool AskYesNo(unsigned stringId) = 0;
    // A preset number 0..127 (fixed when numberFixed) and an optional name.
    virtual std::optional<std::pair<int, std::string>> AskSavePreset(int start, bool numberFixed) = 0;
    virtual std::optional<int> AskDeletePreset() = 0;
    // Pan, tilt, zoom, prefilled; alternative form for camera type 7.
    virtual std::optional<std::array<float, 3>> AskPosition(const std::array<float, 3>& start, bool alternative) = 0;
    // Opens the template recording dialog for (template, device).
    virtual void RecordTemplate(int templateNumber, int device) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
};
