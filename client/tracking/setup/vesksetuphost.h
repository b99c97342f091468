#pragma once
// What the tracking setup needs of the main window, behind one interface so the sheets and
// editors run offscreen against a scripted host:
//   DeviceNames          the device list's names (the speed-dome page's combo)
//   DeviceTypeByte       the second byte of a listed device's type word; nothing when the
//                        device is not in the list (the dome editor then sends nothing)
//   SendText             a text frame to the named device's server
//   SetPositionReceiver  the receiver of the position replies; null removes it
//   VideoHost            the pictures' camera manager
//   SearchCamera         the host system's camera search (CMarnholtCamsDlg): in, the user
//                        name and password; out on OK, the chosen camera (empty moniker
//                        when none was chosen) and the user name and password used
//   CreatePad            the PTZ pad in the dome editor; false leaves the editor padless
//
// Threads: the GUI thread.

#include <QRect>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CRotator;
class IVideoWndHost;
class QWidget;

struct SCameraChoice {
    std::string name;
    std::string mk;
    std::string user;
    std::string password;
};

using PositionReceiver = std::function<void(float pan, float tilt, float zoom)>;

class IVeskSetupHost {
public:
    virtual ~IVeskSetupHost() = default;
    virtual std::vector<std::string> DeviceNames() = 0;
    virtual std::optional<int> DeviceTypeByte(const std::string& device) = 0;
    virtual void SendText(const std::string& device, const std::string& text) = 0;
    virtual void SetPositionReceiver(PositionReceiver receiver) = 0;
    virtual IVideoWndHost* VideoHost() = 0;
    virtual bool SearchCamera(QWidget* parent, SCameraChoice& choice) = 0;
    virtual bool CreatePad(QWidget* parent, const QRect& geometry, CRotator& pad) = 0;
};

// The camera search through CMarnholtCamsDlg, modal over parent.
bool RunCameraSearchDialog(QWidget* parent, SCameraChoice& choice);
