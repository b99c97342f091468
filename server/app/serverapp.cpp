#include "server/app/serverapp.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "trace/trace.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/crash/crashmarkers.h"
#include "platform/ipc/singleinstance.h"
#include "server/app/serverparts.h"
#include "server/app/serverresources.h"
#include "server/config/cameraaddress.h"
#include "server/config/interfacerule.h"
#include "server/connections/nivothread.h"
#include "server/connections/replyhandover.h"
#include "server/connections/replythread.h"
#include "server/devices/devicelist.h"
#include "server/devices/devicereplytarget.h"
#include "server/devices/driverfactory.h"
#include "server/shared/serverlines.h"

// Drivers switch host sensors through the device list's sink; this passes them on to the
// sensor worker while it exists.
class CQVVeyraSrvDlg::SensorSink final : public ISensorSink {
public:
    explicit SensorSink(CNIVOThread& worker) : m_worker(worker) {}
    void SetSensor(int sensor, int state) override { m_worker.SetSensor(sensor, state); }

private:
    CNIVOThread& m_worker;
};

bool LoadServerLists(IServerConfigStore& store, std::vector<CCamConfig>& cams,
                     std::vector<CInterfaceConfig>& interfaces)
{
    ServerConfigLoadReport report;
    // A file that fails to read in part still gives what it could read.
    (void)store.Load(cams, interfaces, report);
    if (report.state == ServerConfigLoadReport::State::Unreadable) {
        cams.clear();
        interfaces.clear();
        ServerLine("error", "configuration " + report.file + " cannot be loaded: " + report.reason +
                                "; the server does not start and leaves the file as it is");
        return false;
    }
    // Interfaces that can never listen were each named where the file was read; a server
    // that could serve no one would look healthy to a service manager.
    if (!interfaces.empty() && std::all_of(interfaces.begin(), interfaces.end(), [](const CInterfaceConfig& item) {
            return InterfaceNeverListens(item).has_value();
        })) {
        cams.clear();
        interfaces.clear();
        ServerLine("error", "configuration " + report.file +
                                " names no interface that can listen; the server does not start");
        return false;
    }
    if (interfaces.empty()) {
        interfaces.push_back(CInterfaceConfig{"0.0.0.0", 2221});
        // A file that names no usable interface (none under net, or every one skipped
        // above) gets the default, which listens on every address: never in silence.
        if (report.state != ServerConfigLoadReport::State::Missing)
            ServerLine("warning", "configuration " + report.file +
                                      " names no usable interface; listening on the default 0.0.0.0:2221");
    }
    if (report.state == ServerConfigLoadReport::State::Missing) {
        std::string addresses;
        for (const CInterfaceConfig& item : interfaces)
            addresses += (addresses.empty() ? "" : ", ") + item.address + ":" + std::to_string(item.port);
        ServerLine("info", "configuration " + report.file + " is missing or empty: first start without cameras, listening on " +
                               addresses + "; the Options sheet saves the configuration to " + report.saveTo);
    }
    return true;
}

std::optional<std::string> MissingDriverReason(const CCamConfig& record, const DriverTable& drivers)
{
    const std::string camera = "camera \"" + LineText(record.name) + "\": ";
    if (drivers.Find(record.camType).maker == nullptr)
        return camera + "camType " + std::to_string(record.camType) + " has no driver; the camera is left out";
    // The connection types the registry has no transport for (connectionregistry.h).
    const bool transport = record.connection >= 0 && record.connection < kConnTypeCount &&
                           record.connection != kConnRS485AxisTCP && record.connection != kConnRS485CBCIP &&
                           record.connection != kConnRS485QVDA;
    if (!transport)
        return camera + "connection " + std::to_string(record.connection) +
               " has no transport; the camera is left out";
    return std::nullopt;
}

CQVVeyraSrvDlg::CQVVeyraSrvDlg(ServerAppOptions options) : m_options(std::move(options)), m_clock(*m_options.clock)
{
}

CQVVeyraSrvDlg::~CQVVeyraSrvDlg()
{
    OnDestroy();
    StopSensorWorker();
    m_sensorSink.reset();
    m_devices.reset();
    m_replyTarget.reset();
    if (m_comInitialised)
        CoUninitialize();
}

CQVVeyraSrvDlg::StartResult CQVVeyraSrvDlg::OnInitDialog()
{
    m_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    IComponentCheck& components = *m_options.components;
    if (!components.CanCreateConfigRoot() &&
        !(components.RegisterConfigComponent() && components.CanCreateConfigRoot())) {
        m_options.ui->ShowMessage(LoadServerString(IDS_NO_MODULES));
        m_keepRunning = false;
        return StartResult::ComponentsMissing;
    }

    m_instanceLock = std::make_unique<SingleInstanceLock>(m_options.lockName, SingleInstanceLock::Scope::Machine);
    switch (m_instanceLock->GetState()) {
    case SingleInstanceLock::State::Acquired:
        break;
    case SingleInstanceLock::State::HeldElsewhere:
        ServerLine("error", "QVVeyraSrv is already running; this copy ends");
        AppendCrashMarker("already running;");
        m_keepRunning = false;
        return StartResult::AlreadyRunning;
    case SingleInstanceLock::State::Failed:
        ServerLine("error", "single-instance lock: " + m_instanceLock->Error());
        m_keepRunning = false;
        return StartResult::LockFailed;
    }

    m_programFolder = m_options.programFolder.empty() ? ProgramFolder() : m_options.programFolder;
    m_tweaksPath = JoinPath(m_programFolder, "tweaks.ini");
    m_identity = MakeServerIdentity();

    m_options.ui->AddTrayIcon();
    m_trayShown = true;

    m_cams.clear();
    m_interfaces.clear();
    if (!LoadServerLists(*m_options.store, m_cams, m_interfaces)) {
        m_options.ui->RemoveTrayIcon();
        m_trayShown = false;
        m_keepRunning = false;
        return StartResult::ConfigUnreadable;
    }

    // A stop asked for while the file was read ends the start before anything runs.
    if (m_options.stopRequested && m_options.stopRequested()) {
        m_options.ui->RemoveTrayIcon();
        m_trayShown = false;
        m_keepRunning = false;
        return StartResult::Stopped;
    }

    m_devices = std::make_unique<CDeviceList>(m_clock, m_tweaksPath, *m_options.drivers);
    m_replyTarget = std::make_unique<DeviceReplyTarget>(*m_devices);
    // The load named every record that gets no driver, with its record number and its
    // values as written.
    StartWorkers(false);
    m_running = true;
    return StartResult::Running;
}

void CQVVeyraSrvDlg::StartWorkers(bool nameRecords)
{
    const bool sensorNeeded =
        std::any_of(m_cams.begin(), m_cams.end(), [](const CCamConfig& c) { return c.setNIVOSensor != 0; });
    if (sensorNeeded) {
        m_sensor = std::make_unique<CNIVOThread>();
        m_sensor->Start();
        m_sensorSink = std::make_unique<SensorSink>(*m_sensor);
        m_devices->SetSensorSink(m_sensorSink.get());
    }

    {
        ScopedLock hold(ReplyLock());
        m_reply = std::make_unique<CReplyThread>(*m_replyTarget);
        m_reply->Start();
        SetReplySink(m_reply.get());
    }
    // A record whose own settings are refused gets no driver; it stays in the list, so a
    // save keeps it, and the Status window shows why (RefusedCameraRows). Records of a type
    // or connection without a driver would be counted among the cameras and then do
    // nothing; each is named after the options sheet (the load names them at start-up).
    const auto say = [nameRecords](const std::string& line) {
        if (nameRecords)
            ServerLine("error", line);
        else
            TRACE_MESSAGE("error", "%s\n", ServerLineText(line).c_str());
    };
    std::vector<CCamConfig> usable;
    usable.reserve(m_cams.size());
    for (const CCamConfig& record : m_cams) {
        if (const std::optional<std::string> missing = MissingDriverReason(record, *m_options.drivers)) {
            say(*missing);
            continue;
        }
        if (const std::optional<std::string> fault = CameraRecordFault(record)) {
            say(*fault + "; the camera gets no driver");
            continue;
        }
        usable.push_back(record);
    }
    if (nameRecords)
        for (const CInterfaceConfig& item : m_interfaces)
            if (const std::optional<std::string> never = InterfaceNeverListens(item))
                ServerLine("error", "interface \"" + LineText(item.address) + "\": " + *never +
                                        "; the interface is skipped");
    m_devices->Build(usable);

    ScopedLock hold(m_socketLock);
    m_listener = std::make_unique<CSocketThread>(m_interfaces, *m_devices, m_identity, m_options.listener);
    m_devices->SetPositionSink(m_listener.get());
    m_listener->Start();
}

void CQVVeyraSrvDlg::StopListener()
{
    ScopedLock hold(m_socketLock);
    if (m_devices)
        m_devices->SetPositionSink(nullptr);
    if (m_listener) {
        m_listener->Stop(kThreadWaitForever);
        m_listener.reset();
    }
}

void CQVVeyraSrvDlg::StopReplyThread()
{
    ScopedLock hold(ReplyLock());
    if (!m_reply)
        return;
    SetReplySink(nullptr);
    m_reply->Stop(kThreadWaitForever);
    m_reply.reset();
}

void CQVVeyraSrvDlg::StopSensorWorker()
{
    if (m_devices)
        m_devices->SetSensorSink(nullptr);
    if (m_sensor) {
        m_sensor->Stop(kThreadWaitForever);
        m_sensor.reset();
    }
    m_sensorSink.reset();
}

void CQVVeyraSrvDlg::OnTimer()
{
    if (m_devices)
        m_devices->OnTimer();
}

bool CQVVeyraSrvDlg::OnOptions()
{
    if (!m_running || m_optionsOpen)
        return false;
    m_optionsOpen = true;
    std::vector<CCamConfig> cams = m_cams;
    std::vector<CInterfaceConfig> interfaces = m_interfaces;

    StopListener();
    StopReplyThread();
    m_devices->Clear();
    StopSensorWorker();

    if (m_options.ui->ShowOptionsSheet(cams, interfaces)) {
        m_cams = std::move(cams);
        m_interfaces = std::move(interfaces);
        // The edited lists stay in use either way; the operator must learn that they will
        // not survive a restart.
        std::string failure;
        if (!m_options.store->Save(m_cams, m_interfaces, failure)) {
            if (failure.empty())
                failure = "The configuration could not be saved. The changes stay in use until the server stops.";
            TRACE_MESSAGE("error", "%s\n", failure.c_str());
            m_options.ui->ShowNotice(Utf8ToUtf16(failure));
        }
    }

    StartWorkers(true);
    m_optionsOpen = false;
    return true;
}

void CQVVeyraSrvDlg::OnDestroy()
{
    if (!m_running)
        return;
    m_running = false;
    AppendCrashCallChain();
    StopListener();
    StopReplyThread();
    m_devices->Clear();
    if (m_trayShown) {
        m_options.ui->RemoveTrayIcon();
        m_trayShown = false;
    }
}

bool CQVVeyraSrvDlg::HasListener() const
{
    ScopedLock hold(m_socketLock);
    return m_listener != nullptr;
}

std::vector<std::uint16_t> CQVVeyraSrvDlg::ListeningPorts() const
{
    ScopedLock hold(m_socketLock);
    return m_listener ? m_listener->ListeningPorts() : std::vector<std::uint16_t>{};
}

std::vector<std::uint16_t> CQVVeyraSrvDlg::WaitListening(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            ScopedLock hold(m_socketLock);
            if (!m_listener)
                return {};
            auto ports = m_listener->ListeningPorts();
            // A listener that waits to try again, or whose body has ended, without ports
            // could bind no interface.
            if (!ports.empty() || m_listener->WaitingToListen() ||
                (m_listener->GetThreadId() != 0 && !m_listener->IsRunning()))
                return ports;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
