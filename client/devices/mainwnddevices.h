#pragma once
// The device control plugged into the main window: CMainWndDevices implements the window
// side (IDeviceWindow) over CTolvaneCliDlg's state, timers, combo box and hooks, the
// operator side (IDeviceAsk) over the client's dialogs, and fills the window's hooks so
// the window offers the device operations (StartMove, StopMove, timer 1, expiry, ...).
//
// The PTZ pad is reached through IDevicePad; until a pad is attached (null) the pad host
// widget is enabled instead and the power indicator is kept here.
//
// Threads: the GUI thread.

#include <QObject>
#include <functional>
#include <memory>

#include "client/devices/devicecontrol.h"
#include "client/mainwnd/tolvaneclidlg.h"

class DeviceComboModel;

class IDevicePad {
public:
    virtual ~IDevicePad() = default;
    virtual void Enable(bool enable) = 0;
    virtual void Focus() = 0;
    // Releases the pushed button (code 0).
    virtual void ReleaseButton() = 0;
    virtual bool PowerOn() const = 0;
    virtual void SetPowerOn(bool on) = 0;
    virtual void SetCameraMenuLook(bool on) = 0;
};

class CMainWndDevices final : public IDeviceWindow, public IDeviceAsk {
public:
    // Plugs itself into the window's hooks; lives no longer than the window.
    CMainWndDevices(CTolvaneCliDlg& window, IClock& clock);
    ~CMainWndDevices() override;

    CDeviceControl& Control() { return m_control; }
    void SetPad(IDevicePad* pad) { m_pad = pad; }
    IDevicePad* Pad() const { return m_pad; }
    // Replaces the operator's side (tests script it); null: the client's dialogs.
    void SetAsk(IDeviceAsk* ask) { m_ask = ask; }
    IDeviceAsk* Ask() const { return m_ask; }
    // Position replies for the tracked domes and the position receiver.
    std::function<void(const std::string& tag, float pan, float tilt, float zoom, int status)> positionSink;
    // The calibrated dome's hash while a calibration runs.
    std::function<std::optional<std::string>()> calibrationHash;

    // IDeviceWindow
    SMainWndState& State() override { return m_window.State(); }
    CClientSettings& Settings() override { return m_window.Settings(); }
    void StopProgram() override;
    void RestartIdleTimer() override { m_window.RestartIdleTimer(); }
    void RestartResumeTimer() override;
    void DisableTracking() override;
    void ToggleTracking() override;
    std::optional<std::string> CalibrationHash() const override;
    void OnDomePosition(const std::string& tag, float pan, float tilt, float zoom, int status) override;
    void SetMoveTimer() override;
    void KillMoveTimer() override;
    void KillKeyHeldTimer() override;
    void SetAnnouncementTimer(std::int64_t delayMs) override;
    bool ShiftHeld() const override;
    bool CtrlHeld() const override;
    std::vector<std::string> ComboTexts() const override;
    int ComboCount() const override;
    int ComboSelection() const override;
    int ComboItemData(int item) const override;
    void FillCombo(const std::vector<std::string>& texts) override;
    void EditCombo(const std::vector<SComboRun>& runs) override;
    void SelectComboItem(int item) override;
    void EnablePad(bool enable) override;
    void EnableToolbarButtons(bool enable) override;
    bool WindowHasFocus() const override;
    void FocusPad() override;
    void ReleasePadButton() override;
    bool PowerIndicator() const override;
    void SetPowerIndicator(bool on) override;
    void SetCameraMenuLook(bool on) override;
    void SaveWindowPosition() override { m_window.SaveWindowPosition(); }
    bool IsWindowEnabled() const override;
    void EnableWindow(bool enable) override;

    // IDeviceAsk: the password dialog here; the number, preset and position dialogs come
    // with the presets' dialogs (until then they answer Cancel).
    std::optional<std::string> AskDevicePassword(BusyForm form, const std::string& message) override;
    std::optional<int> AskNumber(unsigned stringId, int lo, int hi, int start) override;
    bool AskYesNo(unsigned stringId) override;
    std::optional<std::pair<int, std::string>> AskSavePreset(int start, bool numberFixed) override;
    std::optional<int> AskDeletePreset() override;
    std::optional<std::array<float, 3>> AskPosition(const std::array<float, 3>& start, bool alternative) override;
    void RecordTemplate(int templateNumber, int device) override;
    void ShowMessage(const std::string& text) override;

    // The drop-down as wide as the widest device text (before it opens).
    void SizeComboDropDown();

private:
    CTolvaneCliDlg& m_window;
    DeviceComboModel* m_comboModel = nullptr;   // owned by the combo box
    CSocketFrameChannel m_channel;
    CDeviceControl m_control;
    IDevicePad* m_pad = nullptr;
    IDeviceAsk* m_ask = nullptr;
    bool m_power = false;
    QMetaObject::Connection m_selection;
};
