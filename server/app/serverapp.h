#pragma once
// CQVVeyraSrvDlg: the server's owner object, without widgets. It guarantees a single
// instance, makes sure the configuration component can be created, loads the
// configuration, owns the device list, the qvn2 listener, the reply thread and the
// host-sensor worker, runs the 50 ms step and rebuilds everything around the options
// sheet. The Qt front end (qt/) and the headless loop (headless.h) drive it.
//
// Start-up (OnInitDialog), in this order:
//   1. initialise COM for the main thread;
//   2. component check: when "Configuration.ConfigRoot" cannot be created, register the
//      component and check again; failing that, show string 130 and stop (ComponentsMissing);
//   3. single instance through one atomic machine-wide lock (platform/ipc), so two users
//      cannot each run a server and fight over the serial ports: held by another copy ->
//      "QVVeyraSrv is already running" (serverlines.h), crash marker "already running;", stop
//      (AlreadyRunning); the lock cannot be taken at all (another user's lock file that
//      cannot be opened among it) -> the reason on stderr, LockFailed;
//   4. program folder and tweaks.ini path; computer name and a new instance identifier;
//   5. tray icon;
//   6. the configuration, with the interface 0.0.0.0:2221 when none is configured. A file
//      that is there but does not load stops the start (ConfigUnreadable): serving the
//      defaults instead would widen the listening address, and the next save would
//      replace every camera. So does a file whose interfaces can none ever listen. Without
//      a file (the first start) one line names the file a save writes and the addresses
//      the server listens on. A stop asked for meanwhile ends the start here (Stopped);
//   7. the sensor worker (only when a camera drives a host sensor), then the reply thread
//      and the device list (a record with a refused address, an unknown camType or a
//      connection type without transport gets no driver; the load named it), then the
//      listener.
// The caller then runs the 50 ms timer, calling OnTimer.
//
// Options procedure (OnOptions): stop and delete the listener, then the reply thread;
// clear the device list (drivers, then connections); stop the sensor worker; show the
// sheet; save on OK (a failed save is traced and shown to the operator through ShowNotice;
// the edited lists stay in use); start everything again as at start-up, also after Cancel. While the
// sheet is open the server accepts no client and drives no camera.
//
// Shutdown (OnDestroy): crash marker with the call chain; stop and delete the listener,
// so no client worker uses a device any more; then the reply thread; clear the device
// list; take the tray icon away. The destructor stops whatever is still running (the
// sensor worker among it) and leaves COM.
//
// Every stop waits without a time limit: each worker's blocking waits also watch its stop
// event, so a stop ends promptly even while a worker is in a serial or network exchange.
//
// Threads: every method runs on the main thread, except ListeningPorts, which any thread
// may call. Worker threads reach the listener and the sensor worker only through the
// device list's sinks, which are removed before either is deleted.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/sync/lock.h"
#include "server/config/camconfig.h"
#include "server/protocol/serveridentity.h"
#include "server/protocol/socketthread.h"

class CDeviceList;
class DeviceReplyTarget;
class CNIVOThread;
class CReplyThread;
class DriverTable;
class IComponentCheck;
class IServerConfigStore;
class IServerUi;
class SingleInstanceLock;

// The single-instance lock's name (the lock file is Global_QVVeyraSrv.lock).
inline constexpr char kServerInstanceLockName[] = "Global\\QVVeyraSrv";
// The timer's period.
inline constexpr std::int64_t kServerTimerMs = 50;

// Step 6 of the start-up: the store's lists, with the interface 0.0.0.0:2221 added when
// none is configured, and the lines the operator needs (serverlines.h). False when a file
// is there but does not load: the line names the file and the reason, the lists stay
// empty, and the server must not start.
[[nodiscard]] bool LoadServerLists(IServerConfigStore& store, std::vector<CCamConfig>& cams,
                                   std::vector<CInterfaceConfig>& interfaces);

// Why a record gets no driver from `drivers`, as a line ("camera \"Gate\": camType 99 has
// no driver; the camera is left out"); none when it can get one.
std::optional<std::string> MissingDriverReason(const CCamConfig& record, const DriverTable& drivers);

struct ServerAppOptions {
    IClock* clock = &SystemClock::Instance();
    const DriverTable* drivers = nullptr;   // required; must outlive the object
    IServerUi* ui = nullptr;                // required
    IServerConfigStore* store = nullptr;    // required
    IComponentCheck* components = nullptr;  // required
    std::string programFolder;              // empty: ProgramFolder()
    std::string lockName = kServerInstanceLockName;
    SocketThreadOptions listener;
    // Whether a stop was asked for (a termination signal pending); looked at once the
    // configuration is read. Null: never.
    std::function<bool()> stopRequested;
};

class CQVVeyraSrvDlg {
public:
    enum class StartResult {
        Running,             // workers up; run the timer
        ComponentsMissing,   // string 130 was shown; the program ends
        AlreadyRunning,      // another server holds the lock; the program ends quietly
        LockFailed,          // the lock could not be taken at all; the program ends
        ConfigUnreadable,    // the configuration file does not load, or names no interface
                             // that can listen; the program ends
        Stopped,             // a stop was asked for while the configuration was read; the
                             // program ends as after a stop (nothing was started)
    };

    explicit CQVVeyraSrvDlg(ServerAppOptions options);
    ~CQVVeyraSrvDlg();
    CQVVeyraSrvDlg(const CQVVeyraSrvDlg&) = delete;
    CQVVeyraSrvDlg& operator=(const CQVVeyraSrvDlg&) = delete;

    StartResult OnInitDialog();
    // The 50 ms step: the device list's sweep.
    void OnTimer();
    // The options procedure; false (and nothing happens) when the sheet is already open
    // or the server is not running.
    bool OnOptions();
    // Shutdown; safe to call more than once.
    void OnDestroy();

    // Whether the application should keep running after OnInitDialog.
    bool KeepRunning() const { return m_keepRunning; }
    bool OptionsOpen() const { return m_optionsOpen; }

    // The listener's bound ports (see CSocketThread::ListeningPorts); empty while no
    // listener runs or before it has bound.
    std::vector<std::uint16_t> ListeningPorts() const;
    // Waits up to timeoutMs for the listener to bind, or to find that no interface listens
    // yet (it then tries again by itself); the ports then.
    std::vector<std::uint16_t> WaitListening(int timeoutMs) const;

    const ServerIdentity& Identity() const { return m_identity; }
    const std::string& TweaksPath() const { return m_tweaksPath; }
    const std::vector<CCamConfig>& Cameras() const { return m_cams; }
    const std::vector<CInterfaceConfig>& Interfaces() const { return m_interfaces; }
    // The device list, for the Status window. Null before start-up.
    CDeviceList* Devices() const { return m_devices.get(); }
    bool HasSensorWorker() const { return m_sensor != nullptr; }
    bool HasReplyThread() const { return m_reply != nullptr; }
    bool HasListener() const;

private:
    class SensorSink;

    // Starts the workers; nameRecords: a record that gets no driver, and an interface that
    // can never listen, is named in one line (else only traced).
    void StartWorkers(bool nameRecords);
    void StopListener();
    void StopReplyThread();
    void StopSensorWorker();

    ServerAppOptions m_options;
    IClock& m_clock;
    bool m_comInitialised = false;
    bool m_keepRunning = true;
    bool m_running = false;
    bool m_optionsOpen = false;
    bool m_trayShown = false;

    std::unique_ptr<SingleInstanceLock> m_instanceLock;
    std::string m_programFolder;
    std::string m_tweaksPath;
    ServerIdentity m_identity;

    std::vector<CCamConfig> m_cams;
    std::vector<CInterfaceConfig> m_interfaces;

    std::unique_ptr<CDeviceList> m_devices;
    std::unique_ptr<DeviceReplyTarget> m_replyTarget;
    std::unique_ptr<SensorSink> m_sensorSink;

    mutable RecursiveLock m_socketLock;   // guards m_listener
    std::unique_ptr<CSocketThread> m_listener;
    std::unique_ptr<CReplyThread> m_reply;   // replaced under ReplyLock()
    std::unique_ptr<CNIVOThread> m_sensor;
};
