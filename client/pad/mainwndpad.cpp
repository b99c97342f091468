/*
 * Creates the pad control on demand and passes calls between it, the main window and the device
 * part. Calls that need the control go through EnsureCreated, which makes one attempt and
 * remembers a failure; PowerOn just reads. Both ways to a control, EnsureCreated and Attach, end
 * in Bind, which places the widget, connects the button handlers and applies the state kept so
 * far. The constructor's hooks capture this object, so the destructor empties them again.
 */
#include "client/pad/mainwndpad.h"

#include <QHBoxLayout>
#include <QWidget>

#include "client/mainwnd/tolvaneclidlg.h"
#include "platform/base/paths.h"
#include "platform/com/activation.h"
#include "platform/com/moduleregister.h"

namespace {

// The application workspace colour (system colour 12) as an OLE colour.
constexpr OLE_COLOR kWorkspaceColor = 0x8000000C;
constexpr int kPadSize = 120;
constexpr const char16_t* kPadProgId = u"VeyCtl2.Rotator2";

}  // namespace

CMainWndPad::CMainWndPad(CTolvaneCliDlg& window, CMainWndDevices& devices, IClock& clock)
    : m_window(window), m_devices(devices), m_rotator(clock)
{
    m_devices.SetPad(this);
    SMainWndHooks& hooks = m_window.Hooks();
    hooks.ClearPadIdle = [this] {
        // The flag keeps the picture from being hidden when none is shown.
        if (EnsureCreated() && m_rotator.m_bIdlePicture)
            m_rotator.HideIdlePicture();
    };
    hooks.MarkPadIdle = [this] {
        if (EnsureCreated())
            m_rotator.ShowIdlePicture();
    };
    hooks.RedrawPad = [this] {
        if (EnsureCreated()) {
            m_rotator.DrawStateFrame();
            if (QWidget* widget = m_rotator.Widget())
                widget->update();
        }
    };
    hooks.CopyVirtualJoystickUse = [this] { CopyVirtualJoystickUse(); };
}

CMainWndPad::~CMainWndPad()
{
    // If another pad has been plugged in since, its registration is left alone.
    if (m_devices.Pad() == this)
        m_devices.SetPad(nullptr);
    SMainWndHooks& hooks = m_window.Hooks();
    hooks.ClearPadIdle = nullptr;
    hooks.MarkPadIdle = nullptr;
    hooks.RedrawPad = nullptr;
    hooks.CopyVirtualJoystickUse = nullptr;
}

bool CMainWndPad::EnsureCreated()
{
    if (HasControl())
        return true;
    if (m_tried)
        return false;
    // Set before the attempt, so a failure at any later step is remembered and the module is not
    // loaded again on every hook call. Attach ignores the flag and can still bind a control.
    m_tried = true;
    // Like the other components, the pad's is registered from the program's mh folder when
    // it is not registered yet.
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(kPadProgId, &clsid))) {
        std::string error;
        if (!RegisterComponentModule(JoinPath(JoinPath(m_window.ProgramFolder(), "mh"), "VeyCtl2.so"), error) ||
            FAILED(CLSIDFromProgID(kPadProgId, &clsid)))
            return false;
    }
    ComPtr<IUnknown> control;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&control))))
        return false;
    return SUCCEEDED(Bind(control.Get()));
}

HRESULT CMainWndPad::Attach(IUnknown* control)
{
    m_tried = true;
    return Bind(control);
}

HRESULT CMainWndPad::Bind(IUnknown* control)
{
    QWidget* host = m_window.PadHost();
    const HRESULT hr = m_rotator.Attach(control, host, QRect(0, 0, kPadSize, kPadSize));
    if (FAILED(hr))
        return hr;
    // The control keeps its size and stays in the middle of the host, whatever the form.
    if (!host->layout()) {
        auto* layout = new QHBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_rotator.Widget(), 0, Qt::AlignCenter);
    }
    m_rotator.Widget()->setFixedSize(kPadSize, kPadSize);
    m_rotator.Widget()->show();
    m_rotator.SetButtonHandlers([this](int code) { m_window.StartMove(code); },
                                [this](int code) { m_window.StopMove(code); });
    m_rotator.m_pOwner = &m_window;
    m_rotator.SetBackColor(kWorkspaceColor);
    // Applies a power state that was set while there was no control.
    m_rotator.SetPowerOn(m_power ? 1 : 0);
    m_rotator.m_bIdlePicture = false;
    // This calls EnsureCreated again, which returns at once because the control is attached by
    // now; called before the attach, it would not see a control.
    CopyVirtualJoystickUse();
    m_rotator.CacheFaceRgn();
    return S_OK;
}

void CMainWndPad::CopyVirtualJoystickUse()
{
    if (!EnsureCreated())
        return;
    m_rotator.m_bCentreDot = m_window.Settings().virtualJoystick.use != 0;
    m_rotator.DrawCentreDot();
}

void CMainWndPad::SetFrameState(int frameColor, int sweepColor)
{
    if (!EnsureCreated())
        return;
    // The sweep is stopped even when the colours stay the same; the early return below skips just
    // the redraw.
    m_rotator.KillTimer(CRotator::kSweepTimer);
    m_rotator.m_nSweepPeriod = 0;
    if (m_rotator.m_nFrameColor == frameColor && m_rotator.m_nSweepColor == sweepColor)
        return;
    m_rotator.m_nFrameColor = frameColor;
    m_rotator.m_nSweepColor = sweepColor;
    m_rotator.DrawStateFrame();
}

void CMainWndPad::Enable(bool enable)
{
    if (EnsureCreated())
        m_rotator.Widget()->setEnabled(enable);
    m_window.PadHost()->setEnabled(enable);
}

void CMainWndPad::Focus()
{
    if (EnsureCreated())
        m_rotator.Widget()->setFocus(Qt::OtherFocusReason);
}

void CMainWndPad::ReleaseButton()
{
    // Button 0 means none is pushed. Going from 3 to 0 makes the control report the release of 3,
    // which reaches the window's StopMove.
    if (EnsureCreated())
        m_rotator.SetPushedBtn(0);
}

bool CMainWndPad::PowerOn() const
{
    // A query does not create the control; until there is one, the stored state answers.
    if (!HasControl())
        return m_power;
    return const_cast<CRotator&>(m_rotator).GetPowerOn() != 0;
}

void CMainWndPad::SetPowerOn(bool on)
{
    // Stored first, because EnsureCreated may create the control right here and Bind then reads
    // this value.
    m_power = on;
    if (EnsureCreated())
        m_rotator.SetPowerOn(on ? 1 : 0);
}

void CMainWndPad::SetCameraMenuLook(bool on)
{
    SetFrameState(on ? CRotator::kFrameBlue : CRotator::kFrameNone, on ? CRotator::kFrameBlue : CRotator::kFrameNone);
}
