#pragma once
// The tracking setup plugged into the main window: CMainWndTrackingSetup gives the
// tracking control its settings sheet (CVeskOptionsSheet on the copy the control makes)
// and is the sheets' host over the window's device list, the device part's position
// replies and the tracking's camera manager.
//
// Position receiver: while a dome mask editor is open, it sits behind the receivers
// plugged before it in the device part's position sink; removing it puts the sink back
// as it found it.
//
// Threads: the GUI thread.

#include <functional>
#include <memory>
#include <string>

#include "client/tracking/setup/vesksetuphost.h"
#include "client/video/basevideownd.h"

class CMainWndDevices;
class CMainWndTracking;
class CTolvaneCliDlg;

class CMainWndTrackingSetup final : public IVeskSetupHost, public IVideoWndHost {
public:
    // Lives no longer than the window, the device part and the tracking.
    CMainWndTrackingSetup(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndTracking& tracking);
    ~CMainWndTrackingSetup() override;

    bool HasPositionReceiver() const { return static_cast<bool>(m_receiver); }

    // IVeskSetupHost
    std::vector<std::string> DeviceNames() override;
    std::optional<int> DeviceTypeByte(const std::string& device) override;
    void SendText(const std::string& device, const std::string& text) override;
    void SetPositionReceiver(PositionReceiver receiver) override;
    IVideoWndHost* VideoHost() override { return this; }
    bool SearchCamera(QWidget* parent, SCameraChoice& choice) override;
    bool CreatePad(QWidget* parent, const QRect& geometry, CRotator& pad) override;

    // IVideoWndHost
    CMHCamManager* GetCamManager() override;
    IHostVideoObject* GetHostVideoObject() override { return nullptr; }

private:
    CTolvaneCliDlg& m_window;
    CMainWndDevices& m_devices;
    CMainWndTracking& m_tracking;
    PositionReceiver m_receiver;
    std::function<void(const std::string&, float, float, float, int)> m_previousSink;
};

std::unique_ptr<CMainWndTrackingSetup> PlugTrackingSetup(CTolvaneCliDlg& window, CMainWndDevices& devices,
                                                         CMainWndTracking& tracking);
