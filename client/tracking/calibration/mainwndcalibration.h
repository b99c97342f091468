#pragma once
// The calibration plugged into the main window. CMainWndCalibration runs command 32956
// ("Calibration..."): the selection dialog, then the wizard (its panel right of the pad,
// the caption shown, the device list and toolbar hidden), the two picture windows and the
// grid window placed from the screen's available area, timer 12 and the step. It is the
// step's host, the position receiver while a step exists (behind the receivers plugged
// before it), and gives the device part the dome's hash for the movement frames meanwhile.
//
// Hooks it fills: CalibrationStep (timer 12) and Command (32956, the rest to the hook it
// found). The triangle tables at start-up (PrepareCalibrations) and after "Done" are the
// tracking engine's, which keeps them. A window manager may ignore the placement of the
// windows (Wayland).
//
// Threads: the GUI thread.

#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/mainwnd/windowforms.h"
#include "client/tracking/calibration/calibrationselectdlg.h"
#include "client/tracking/calibration/calibrationstep.h"
#include "client/tracking/calibration/veskgridwnd.h"
#include "client/tracking/calibration/videownd.h"
#include "client/tracking/calibration/wizardpanel.h"
#include "client/video/basevideownd.h"
#include "platform/base/wintypes.h"

class CMainWndDevices;
class CMainWndTracking;
class CTolvaneCliDlg;

inline constexpr UINT kCalibrationPeriodMs = 2000;

struct SCalibrationPlugOptions {
    // The selection; empty: CVeskCalibrationSelectDlg modally.
    std::function<std::optional<SCalibrationChoice>(QWidget* parent, const STrackingSettings& tracking,
                                                    DeviceCapabilityLookup lookup)>
        select;
    // The pictures' camera manager; null: the tracking's, when it has one.
    IVideoWndHost* video = nullptr;
    // The pictures' pointing records; empty: the "vesk" channel.
    PointingWriter pointing;
};

class CMainWndCalibration final : public ICalibrationHost, public IVideoWndHost {
public:
    // Lives no longer than the window, the device part and the tracking (may be null).
    CMainWndCalibration(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndTracking* tracking,
                        SCalibrationPlugOptions options);
    ~CMainWndCalibration() override;

    bool OnCommand(UINT id);
    void OnCalibration();
    void OnCalibrationBack();
    void OnCalibrationNext();
    void OnCalibrationCancel();
    void EndCalibration(bool save);

    CCalibrationStep* Step() const { return m_step.get(); }
    CVideoFrameWnd* DomeFrame() const { return m_domeFrame.data(); }
    CVideoFrameWnd* MonitorFrame() const { return m_monitorFrame.data(); }
    CVeskGridWnd* GridWindow() const { return m_grid.data(); }
    CCalibrationWizardPanel* Panel() const { return m_panel.data(); }

    // ICalibrationHost
    CClientSettings& Settings() override;
    int FindDevice(const std::string& name) override;
    std::int32_t DeviceCapability(int device) override;
    void SelectDevice(int device) override;
    void SendText(const std::string& text, int device) override;
    void SetInstruction(const std::string& text) override;
    void SetButtons(bool backEnabled, bool nextEnabled, bool nextIsDone) override;
    void PlaceCross(float x, float y) override;
    void SetGridPoints(const std::vector<SFPoint>& panTilt) override;
    void SetGridPosition(float pan, float tilt) override;
    bool AskErasePrevious() override;
    void ShowMessage(const std::string& text) override;
    void PrepareTriangles(int dome, int camera) override;

    // IVideoWndHost
    CMHCamManager* GetCamManager() override;
    IHostVideoObject* GetHostVideoObject() override;

private:
    struct SSavedWindow {
        BOOL caption = 1;
        BOOL deviceList = 1;
        BOOL showToolbar = 0;
        QRect geometry;
    };
    void ApplyWindowLook();

    CTolvaneCliDlg& m_window;
    CMainWndDevices& m_devices;
    CMainWndTracking* m_tracking;
    SCalibrationPlugOptions m_options;
    std::unique_ptr<CCalibrationStep> m_step;
    QPointer<CVideoFrameWnd> m_domeFrame;
    QPointer<CVideoFrameWnd> m_monitorFrame;
    QPointer<CVeskGridWnd> m_grid;
    QPointer<CCalibrationWizardPanel> m_panel;
    SSavedWindow m_saved;
    std::function<bool(UINT, int)> m_previousCommand;
    std::function<void(const std::string&, float, float, float, int)> m_previousSink;
    std::function<std::optional<std::string>()> m_previousHash;
};

// Plugs the calibration into the window; tracking may be null (no triangle tables are
// built then, and the pictures need options.video).
std::unique_ptr<CMainWndCalibration> PlugCalibration(CTolvaneCliDlg& window, CMainWndDevices& devices,
                                                     CMainWndTracking* tracking,
                                                     SCalibrationPlugOptions options = {});
