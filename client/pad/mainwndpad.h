#pragma once
// The PTZ pad on the main window: CMainWndPad puts the pad control (VeyCtl2.Rotator2,
// wrapped by CRotator) into the window's pad host, hands its button pushes and releases to
// the window's StartMove and StopMove, serves the device part as its IDevicePad and fills
// the window's pad hooks (idle picture, redraw, the virtual joystick's centre dot).
//
// The control is made on first use after the window's component check (the pad class is
// registered there): the device part's first call at start-up makes it. Without the control
// (its component missing) the host stays empty and the calls do nothing; the power state
// is then kept here.
//
// Threads: the GUI thread.

#include <memory>

#include "client/controls/rotator.h"
#include "client/devices/mainwnddevices.h"

class CTolvaneCliDlg;
class IClock;

class CMainWndPad final : public IDevicePad {
public:
    // Plugs itself into the window's hooks and the device part; lives no longer than either.
    CMainWndPad(CTolvaneCliDlg& window, CMainWndDevices& devices, IClock& clock);
    ~CMainWndPad() override;
    CMainWndPad(const CMainWndPad&) = delete;
    CMainWndPad& operator=(const CMainWndPad&) = delete;

    // Makes the control in the pad host when it is not there yet; true when it is there.
    bool EnsureCreated();
    // The control, bound by a caller instead (tests); E_UNEXPECTED once one is there.
    HRESULT Attach(IUnknown* control);
    CRotator& Rotator() { return m_rotator; }
    bool HasControl() const { return m_rotator.Control() != nullptr; }

    // The state frame: 0/0 none, 1/1 a program runs, 2/2 camera-menu mode. Stops a sweep
    // and redraws when the states change.
    void SetFrameState(int frameColor, int sweepColor);

    // IDevicePad
    void Enable(bool enable) override;
    void Focus() override;
    void ReleaseButton() override;
    bool PowerOn() const override;
    void SetPowerOn(bool on) override;
    void SetCameraMenuLook(bool on) override;

private:
    HRESULT Bind(IUnknown* control);
    void CopyVirtualJoystickUse();

    CTolvaneCliDlg& m_window;
    CMainWndDevices& m_devices;
    CRotator m_rotator;
    bool m_tried = false;
    bool m_power = true;
};
