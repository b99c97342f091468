/*
 * Connects the tracking control to its settings sheet and serves the sheet's dialogs with devices,
 * position replies and the camera search. Devices are looked up by name in the tracking's list,
 * and an empty or unknown name gives no result and sends nothing. Position replies come through a
 * wrapper placed around the device part's sink while a receiver is set. Both the sheet callback
 * and that wrapper hold this object, so the destructor withdraws them.
 */
#include "client/tracking/setup/mainwndtrackingsetup.h"

#include "client/controls/rotator.h"
#include "client/devices/mainwnddevices.h"
#include "client/hostlink/marnholtcamsdlg.h"
#include "client/tracking/control/mainwndtracking.h"
#include "client/tracking/setup/veskoptionssheet.h"

bool RunCameraSearchDialog(QWidget* parent, SCameraChoice& choice)
{
    CMarnholtCamsDlg dialog(parent);
    dialog.m_name = choice.name;
    dialog.m_mk = choice.mk;
    dialog.m_user = choice.user;
    dialog.m_password = choice.password;
    // On cancel the caller's choice keeps its old values, since the fields are copied back only
    // after acceptance.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choice.name = dialog.m_name;
    choice.mk = dialog.m_mk;
    choice.user = dialog.m_user;
    choice.password = dialog.m_password;
    return true;
}

CMainWndTrackingSetup::CMainWndTrackingSetup(CTolvaneCliDlg& window, CMainWndDevices& devices,
                                             CMainWndTracking& tracking)
    : m_window(window), m_devices(devices), m_tracking(tracking)
{
    m_tracking.Control().SetSettingsSheet(
        [this](STrackingSettings& copy) { return RunTrackingSettingsSheet(&m_window, *this, copy); });
}

CMainWndTrackingSetup::~CMainWndTrackingSetup()
{
    SetPositionReceiver(nullptr);
    m_tracking.Control().SetSettingsSheet(nullptr);
}

std::vector<std::string> CMainWndTrackingSetup::DeviceNames()
{
    std::vector<std::string> names;
    for (const SDeviceEntry& device : m_tracking.Devices().Devices())
        names.push_back(device.name);
    return names;
}

std::optional<int> CMainWndTrackingSetup::DeviceTypeByte(const std::string& device)
{
    const CClientDeviceList& list = m_tracking.Devices();
    const int index = m_tracking.FindDevice(device);
    // The index is tested before it is cast to an unsigned type, where -1 would become a huge
    // position.
    if (device.empty() || index < 0)
        return std::nullopt;
    // Takes bits 8 to 15: a capability of 0x1234 gives 0x12.
    return (list[static_cast<std::size_t>(index)].capability >> 8) & 0xFF;
}

void CMainWndTrackingSetup::SendText(const std::string& device, const std::string& text)
{
    const int index = m_tracking.FindDevice(device);
    if (!device.empty() && index >= 0)
        m_tracking.SendText(text, index);
}

void CMainWndTrackingSetup::SetPositionReceiver(PositionReceiver receiver)
{
    if (!receiver) {
        // Without a receiver there is no saved sink, and restoring would wipe the one plugged in
        // by others.
        if (m_receiver) {
            m_devices.positionSink = m_previousSink;
            m_previousSink = nullptr;
            m_receiver = nullptr;
        }
        return;
    }
    // Wraps the sink only for the first receiver; a later one just replaces m_receiver. Wrapping
    // again would save the wrapper as its own previous sink, and a reply would then call itself
    // without end.
    if (!m_receiver) {
        m_previousSink = m_devices.positionSink;
        m_devices.positionSink = [this](const std::string& tag, float pan, float tilt, float zoom, int status) {
            // The earlier sink gets the full reply first, so plugging in a receiver takes nothing
            // away from it.
            if (m_previousSink)
                m_previousSink(tag, pan, tilt, zoom, status);
            if (m_receiver)
                m_receiver(pan, tilt, zoom);
        };
    }
    m_receiver = std::move(receiver);
}

bool CMainWndTrackingSetup::SearchCamera(QWidget* parent, SCameraChoice& choice)
{
    return RunCameraSearchDialog(parent, choice);
}

bool CMainWndTrackingSetup::CreatePad(QWidget* parent, const QRect& geometry, CRotator& pad)
{
    return SUCCEEDED(pad.Create(parent, geometry));
}

CMHCamManager* CMainWndTrackingSetup::GetCamManager()
{
    return m_tracking.CameraManager();
}

std::unique_ptr<CMainWndTrackingSetup> PlugTrackingSetup(CTolvaneCliDlg& window, CMainWndDevices& devices,
                                                         CMainWndTracking& tracking)
{
    return std::make_unique<CMainWndTrackingSetup>(window, devices, tracking);
}
