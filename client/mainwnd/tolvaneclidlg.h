#pragma once
// CTolvaneCliDlg (dialog 102): the operator client's main window and its loop's owner. It
// holds the settings, the run-time state (mainwndstate.h), the sockets and the timer table,
// runs start-up (OnInitDialog), the options procedure, administrator mode, the demo
// settings, the close rule and the shutdown. What belongs to other parts of the client
// (device list and frames, layout, actions, input, pad, video, tracking, host link) is
// reached through the hook table (mainwndhooks.h); an empty hook does nothing.
//
// Window forms on this platform: the hidden tool owner is a Qt::Tool window that is never
// shown; start-hidden keeps every show away; the window icon serves iconic paint and drag;
// "layered available" is the platform's window-opacity support (none offscreen).
//
// Timers (CTimerSet on the injected clock), by id: 1 movement (250 ms), 2 device expiry
// and server poll (5 s), 3 key server, 4 host keys, 5 key-held moves, 6 wheel, 7 pointing,
// 8 cover, 9 input devices, 10 idle program, 11 return home, 12 calibration, 16 pad idle
// (60 s), 17 tracking resume, 18 position receiver. Periods from settings are computed in
// 64 bits and held to the timer table's range, so no setting gives a wrapped period.
//
// Threads: the GUI thread only. Other threads reach the window through GuiDispatcher.

#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "client/mainwnd/mainwndhooks.h"
#include "client/mainwnd/mainwndstate.h"
#include "client/msgdlg.h"
#include "client/net/clientsocket.h"
#include "client/settings/settingsfile.h"
#include "client/settings/settingsmodel.h"
#include "platform/host/hostvideoclient.h"
#include "platform/ui/qt/resdialog.h"
#include "platform/ui/qt/timerset.h"

class CDeviceComboBox;
class IClock;
class ITrayIcon;
class QComboBox;

// Timer ids of the main window.
enum : UINT_PTR {
    kTimerMove = 1,
    kTimerServers = 2,
    kTimerKeyServer = 3,
    kTimerHostKeys = 4,
    kTimerKeyHeld = 5,
    kTimerWheel = 6,
    kTimerPointing = 7,
    kTimerCover = 8,
    kTimerInput = 9,
    kTimerIdle = 10,
    kTimerReturnHome = 11,
    kTimerCalibration = 12,
    kTimerPadIdle = 16,
    kTimerResume = 17,
    kTimerPositionReceiver = 18,
    kTimerAnnouncements = 19,
};

inline constexpr UINT kMovePeriodMs = 250;
inline constexpr UINT kServerPeriodMs = 5000;
inline constexpr UINT kReturnHomePeriodMs = 1000;
inline constexpr UINT kPadIdlePeriodMs = 60000;

// The dialog template's places: margin around the controls and the pad's side.
inline constexpr int kTemplateMargin = 4;
inline constexpr int kTemplatePadSide = 160;

// Command identifiers the window handles itself.
inline constexpr UINT ID_SETTINGS = 32775;
inline constexpr UINT ID_LOAD_DEMO = 32950;
inline constexpr UINT ID_ADMIN_MODE = 32951;

// A period in seconds or milliseconds from the settings, held to the timer table's range.
UINT TimerPeriodFromSeconds(std::int64_t seconds);
UINT TimerPeriodFromMs(std::int64_t ms);
// Compares in time that does not depend on where the texts differ.
bool ConstantTimeEquals(const std::string& a, const std::string& b);

// What the window is given by the program (or a test).
struct SMainWndEnvironment {
    IClock* clock = nullptr;           // null: the system clock
    std::string programFolder;         // mh/, tweaks.ini, demo.ini; empty: the program's own
    ITrayIcon* tray = nullptr;         // not owned; null: none
    HostResolver resolver;             // name lookup of the sockets; empty: the system's
    bool importRegistry = true;        // the legacy settings import at start
};

class CTolvaneCliDlg : public CResDialog, public IClientSocketOwner {
public:
    explicit CTolvaneCliDlg(SMainWndEnvironment environment, QWidget* parent = nullptr);
    ~CTolvaneCliDlg() override;

    SMainWndHooks& Hooks() { return m_hooks; }
    // The start-up options, read at start-up step 11.
    void SetStartupOptions(SStartupOptions options) { m_options = std::move(options); }

    // Runs start-up (OnInitDialog) without showing the window; the run flag afterwards.
    bool Create();
    bool RunFlag() const { return m_state.run; }
    bool IsDestroyed() const { return m_destroyed; }

    SMainWndState& State() { return m_state; }
    CClientSettings& Settings() { return m_settings; }
    const std::string& ProgramFolder() const { return m_programFolder; }
    CTimerSet& Timers() { return m_timers; }
    CClientSockets* Sockets() { return m_sockets.get(); }
    CMessagesFeed& Messages() { return m_messages; }
    QComboBox* DeviceCombo() const;
    CDeviceComboBox* DeviceComboBox() const { return m_combo; }
    // Where the pad control sits; the pad wrapper puts its widget in here.
    QWidget* PadHost() const { return m_padHost; }
    QWidget* ToolOwner() const { return m_toolOwner.get(); }
    const HostVideoClientObjects& HostVideo() const { return m_hostVideo; }
    bool LayeredAvailable() const { return m_layeredAvailable; }
    // The test seam of "layered available" (set after Create, which asks the platform).
    void SetLayeredAvailable(bool available) { m_layeredAvailable = available; }
    const SStartupOptions& StartupOptions() const { return m_options; }
    ITrayIcon* Tray() const { return m_env.tray; }
    // Minimising hides the window only where the operator can bring it back: with
    // minimizeToTray set and a notification area on the desktop for the icon. Without one
    // (a bare X server, many Wayland sessions, kiosks) the window is minimised through the
    // window manager instead and never starts hidden.
    bool HidesInTray() const;
    QWidget* ProgramRunWindow() const { return m_programRunWnd.data(); }
    bool HasAutomationObject() const { return m_automation != nullptr; }
    const SettingsLocation& SettingsPlace() const { return m_location; }

    // The program run window (Part of the programs); while it is open no idle program runs.
    void SetProgramRunWindow(QWidget* window) { m_programRunWnd = window; }
    // The automation object while it exists (not owned); while set, closing hides.
    void SetAutomationObject(void* object) { m_automation = object; }

    // Kills timer 10 and sets it again to `programs` timeout when autoStart is set and no
    // program run window is open.
    void RestartIdleTimer();
    // The pad's push and release: stops the program and holds the idle timer during a
    // move, then hands the code to the movement hooks.
    void StartMove(int code);
    void StopMove(int code);

    void OnTimer(UINT_PTR id);
    // Timer 2's step: device expiry, then the sockets' poll and connections.
    void ServersStep();

    // Menu and system commands handled here, then the Command hook's; false for others.
    bool OnCommand(UINT id);
    void OnSettings();
    void OnAdministratorMode();
    void OnLoadDemoSettings();
    void OnAbout();

    // Writes the settings file; a failure is traced and posted to the Messages window.
    bool SaveSettings();
    // The settings file did not load at start and the operator has not saved since: the
    // exit leaves it as it is (the defaults would replace the operator's file).
    bool KeepsUnreadSettingsFile() const { return m_settingsUnread; }

    // The close rule (OK, Cancel, close): closes in administrator mode or with the
    // terminateClient right, hides instead while an automation object exists, else nothing.
    void CloseByRule();
    // A forwarded "x" (and SIGTERM/SIGINT): closes in any case.
    void ForceClose();

    void setVisible(bool visible) override;
    void accept() override;
    void reject() override;

    // IClientSocketOwner: handed to the device hook.
    void TouchServerDevices(const sockaddr_in& from) override;
    void MergeDeviceList(CClientSocket* socket, const sockaddr_in& from, std::string_view identity,
                         std::string_view computer, const std::vector<Qvn2Device>& devices) override;
    void OnServerQuit(CClientSocket* socket, const sockaddr_in& from) override;
    void OnPasswordRequest(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                           std::string_view device) override;
    void OnDeviceBusy(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                      std::string_view device) override;
    void OnDomePosition(std::string_view tag, float pan, float tilt, float zoom, int status) override;
    void OnSocketClosed(CClientSocket* socket) override;

protected:
    BOOL OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;
    // Minimising hides the window where it hides in the tray (HidesInTray); a restored
    // window that meets no screen any more moves to (0, 0).
    void changeEvent(QEvent* event) override;

private:
    void CloseClient();
    // Shutdown in its order (the window's destruction).
    void OnDestroy();
public:
    // The pad's screen corner into the state and the registry, as on exit.
    void SaveWindowPosition();
private:
    void StartHostKeyReaders();
    void SetPeriodicTimers();

    SMainWndEnvironment m_env;
    IClock& m_clock;
    std::string m_programFolder;
    SMainWndHooks m_hooks;
    SStartupOptions m_options;
    SMainWndState m_state;
    CClientSettings m_settings;
    SettingsLocation m_location;
    CTimerSet m_timers;
    CMessagesFeed m_messages;
    std::unique_ptr<CClientSockets> m_sockets;
    std::unique_ptr<QWidget> m_toolOwner;
    QWidget* m_padHost = nullptr;
    CDeviceComboBox* m_combo = nullptr;
    HostVideoClientObjects m_hostVideo;
    QPointer<QWidget> m_programRunWnd;
    void* m_automation = nullptr;
    bool m_layeredAvailable = false;
    bool m_initRan = false;
    bool m_started = false;     // start-up got past the component check
    bool m_settingsUnread = false;   // the file did not load and nothing was saved since
    bool m_closing = false;
    bool m_destroyed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
