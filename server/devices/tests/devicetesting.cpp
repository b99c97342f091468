/*
 * Records what the device code does to its drivers, connections and sinks, as text or values that
 * tests compare. Each driver operation becomes a string such as PanRight(50) in the device's own
 * list and, when its connection is a FakeConnection, also in a journal shared with the connections
 * and their source, which shows the order of events across objects. The journal must outlive them,
 * since destructors write to it. Lists are guarded by mutexes and handed out as copies, so tests
 * can read them while other threads add entries.
 */
#include "server/devices/tests/devicetesting.h"

#include <chrono>

#include "server/config/camconfig.h"

namespace {

// Joins the values with commas and no spaces, so 40 and -30 give "40,-30" and an empty list gives
// an empty text. Expected strings in the tests must match this exactly.
std::string Args(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values) {
        if (!text.empty())
            text += ',';
        text += std::to_string(v);
    }
    return text;
}

std::string Call(const char* name, std::initializer_list<int> values = {})
{
    return std::string(name) + "(" + Args(values) + ")";
}

}   // namespace

// --- CallJournal ---------------------------------------------------------------------------

void CallJournal::Add(std::string entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

std::vector<std::string> CallJournal::Entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

void CallJournal::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

// --- FakeConnection ------------------------------------------------------------------------

FakeConnection::FakeConnection(CallJournal* journal, std::string label) : m_journal(journal), m_label(std::move(label))
{
}

FakeConnection::~FakeConnection()
{
    if (m_journal != nullptr)
        m_journal->Add(m_label + ": destroyed");
}

// Ignores the wait time and reports success at once, so no test is held up by closing.
BOOL FakeConnection::Stop(DWORD)
{
    if (m_journal != nullptr)
        m_journal->Add(m_label + ": Stop");
    return TRUE;
}

void FakeConnection::Send(const BYTE*, int length, int kindMask, int, int, int, std::string_view)
{
    if (m_journal != nullptr)
        m_journal->Add(m_label + ": Send(" + Args({length, kindMask}) + ")");
}

// --- FakeConnectionSource ------------------------------------------------------------------

FakeConnectionSource::~FakeConnectionSource() = default;

IConnectionSource::Grant FakeConnectionSource::CreateConnection(const CCamConfig& record)
{
    const int type = record.connection;
    if (type < 0 || type >= kConnTypeCount || type == kConnRS485AxisTCP || type == kConnRS485CBCIP ||
        type == kConnRS485QVDA)
        return {};
    // The number is taken before it is known whether a new connection is needed. For a shared port
    // it is given back below, so labels count the connections made: if two records share conn1,
    // the next new one is conn2.
    const std::string label = "conn" + std::to_string(++m_created);
    // The true flag hands ownership to the caller. A placeholder is not put in m_kept, so CloseAll
    // neither stops nor frees it.
    if (type == kConnHikvision || type == kConnBosch)
        return {new FakeConnection(&m_journal, label + " placeholder"), true, {}};
    if (type == kConnQV485Comm || type == kConnRS485Comm) {
        auto it = m_byPort.find({type, record.comm});
        if (it != m_byPort.end()) {
            --m_created;
            return {it->second, false, {}};
        }
        m_kept.push_back(std::make_unique<FakeConnection>(&m_journal, label));
        // The map holds a plain pointer to an object owned by m_kept. Growth of that vector moves
        // the owners, not the connections, so the pointer stays valid until CloseAll.
        m_byPort[{type, record.comm}] = m_kept.back().get();
        return {m_kept.back().get(), false, {}};
    }
    m_kept.push_back(std::make_unique<FakeConnection>(&m_journal, label));
    return {m_kept.back().get(), false, {}};
}

void FakeConnectionSource::CloseAll(DWORD drainMs)
{
    m_journal.Add("CloseAll(" + std::to_string(drainMs) + ")");
    // Every kept connection is stopped before any is destroyed, so the journal shows all the stops
    // first.
    for (auto& c : m_kept)
        c->Stop(kWaitForever);
    m_kept.clear();
    // Entries left here would point to destroyed connections and be handed to the next record on
    // the same port. The label count is not reset, so numbers go on rising after a close.
    m_byPort.clear();
}

// --- CRecordingDevice ----------------------------------------------------------------------

CRecordingDevice::CRecordingDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
    // The cast gives null for a null connection and for a real one, and the device then records to
    // its own list only.
    if (auto* fake = dynamic_cast<FakeConnection*>(connection))
        m_journal = fake->Journal();
}

CRecordingDevice::~CRecordingDevice()
{
    if (m_journal != nullptr)
        m_journal->Add(m_config.name + ": destroyed");
}

std::vector<std::string> CRecordingDevice::Calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void CRecordingDevice::ClearCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

void CRecordingDevice::Record(std::string call)
{
    // The journal takes and releases its own lock before m_mutex is taken, so the two are never
    // held together. The text is moved only after the journal entry has been made from it.
    if (m_journal != nullptr)
        m_journal->Add(m_config.name + ": " + call);
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

void CRecordingDevice::OnTick() { ++m_ticks; }
void CRecordingDevice::PanRight(int speed) { Record(Call("PanRight", {speed})); }
void CRecordingDevice::PanLeft(int speed) { Record(Call("PanLeft", {speed})); }
void CRecordingDevice::StopPan() { Record(Call("StopPan")); }
void CRecordingDevice::StopTilt() { Record(Call("StopTilt")); }

void CRecordingDevice::StopPanTilt()
{
    Record(Call("StopPanTilt"));
    // The qualified call runs the base version, which stops the axes through the virtual StopPan
    // and StopTilt, so both are recorded after this entry.
    if (m_forward)
        CCamDevice::StopPanTilt();
}

void CRecordingDevice::TiltUp(int speed) { Record(Call("TiltUp", {speed})); }
void CRecordingDevice::TiltDown(int speed) { Record(Call("TiltDown", {speed})); }

void CRecordingDevice::MoveDiagonal(int pan, int tilt)
{
    Record(Call("MoveDiagonal", {pan, tilt}));
    if (m_forward)
        CCamDevice::MoveDiagonal(pan, tilt);
}

void CRecordingDevice::ZoomIn(int speed) { Record(Call("ZoomIn", {speed})); }
void CRecordingDevice::ZoomOut(int speed) { Record(Call("ZoomOut", {speed})); }
void CRecordingDevice::StopZoom() { Record(Call("StopZoom")); }
void CRecordingDevice::FocusFar(int speed) { Record(Call("FocusFar", {speed})); }
void CRecordingDevice::FocusNear(int speed) { Record(Call("FocusNear", {speed})); }
void CRecordingDevice::StopFocus() { Record(Call("StopFocus")); }
void CRecordingDevice::IrisOpen(int speed) { Record(Call("IrisOpen", {speed})); }
void CRecordingDevice::IrisClose(int speed) { Record(Call("IrisClose", {speed})); }
void CRecordingDevice::StopIris() { Record(Call("StopIris")); }

void CRecordingDevice::PowerOn()
{
    Record(Call("PowerOn"));
    if (m_forward)
        CCamDevice::PowerOn();
}

void CRecordingDevice::PowerOff()
{
    Record(Call("PowerOff"));
    if (m_forward)
        CCamDevice::PowerOff();
}

void CRecordingDevice::LightOff() { Record(Call("LightOff")); }
void CRecordingDevice::LightOn() { Record(Call("LightOn")); }
void CRecordingDevice::SetPreset(int n) { Record(Call("SetPreset", {n})); }
void CRecordingDevice::GotoPreset(int n) { Record(Call("GotoPreset", {n})); }
void CRecordingDevice::MenuOn() { Record(Call("MenuOn")); }
void CRecordingDevice::MenuOff() { Record(Call("MenuOff")); }
void CRecordingDevice::StartScan(int arg) { Record(Call("StartScan", {arg})); }
void CRecordingDevice::StopScan() { Record(Call("StopScan")); }
void CRecordingDevice::StartAutoPan(int speed) { Record(Call("StartAutoPan", {speed})); }
void CRecordingDevice::StopAutoPan() { Record(Call("StopAutoPan")); }
void CRecordingDevice::RunPattern(int n) { Record(Call("RunPattern", {n})); }
void CRecordingDevice::StopPattern(int n) { Record(Call("StopPattern", {n})); }
void CRecordingDevice::RandomScan() { Record(Call("RandomScan")); }
void CRecordingDevice::FrameScan() { Record(Call("FrameScan")); }

// The recorded text is made from the method name itself, so the two cannot differ. The base call
// has to be qualified, or the override would call itself without end.
#define PTZ_RECORD_COMPOSITE(name)          \
    void CRecordingDevice::name()           \
    {                                       \
        Record(Call(#name));                \
        if (m_forward)                      \
            CCamDevice::name();             \
    }
PTZ_RECORD_COMPOSITE(MenuUp)
PTZ_RECORD_COMPOSITE(MenuDown)
PTZ_RECORD_COMPOSITE(MenuLeft)
PTZ_RECORD_COMPOSITE(MenuRight)
PTZ_RECORD_COMPOSITE(MenuUpRight)
PTZ_RECORD_COMPOSITE(MenuUpLeft)
PTZ_RECORD_COMPOSITE(MenuDownRight)
PTZ_RECORD_COMPOSITE(MenuDownLeft)
PTZ_RECORD_COMPOSITE(MenuEnter)
#undef PTZ_RECORD_COMPOSITE

void CRecordingDevice::OnReply(int kind, const BYTE*, int length) { Record(Call("OnReply", {kind, length})); }

void CRecordingDevice::RequestPosition(CPositionRequest request)
{
    Record("RequestPosition(" + request.tag + ")");
}

void CRecordingDevice::ResetCamera() { Record(Call("ResetCamera")); }
void CRecordingDevice::SetPositionA(int arg) { Record(Call("SetPositionA", {arg})); }
void CRecordingDevice::SetPositionB(int arg) { Record(Call("SetPositionB", {arg})); }
void CRecordingDevice::BeginPatternRecord(int n) { Record(Call("BeginPatternRecord", {n})); }
void CRecordingDevice::AddPatternPreset(int n) { Record(Call("AddPatternPreset", {n})); }
void CRecordingDevice::EndPatternRecord() { Record(Call("EndPatternRecord")); }

void CRecordingDevice::SetPatternStep(int preset, int speed, int time)
{
    Record(Call("SetPatternStep", {preset, speed, time}));
}

void CRecordingDevice::AuxOn() { Record(Call("AuxOn")); }
void CRecordingDevice::AuxOff() { Record(Call("AuxOff")); }
void CRecordingDevice::Aux2On() { Record(Call("Aux2On")); }
void CRecordingDevice::Aux2Off() { Record(Call("Aux2Off")); }
void CRecordingDevice::ExtraCommand() { Record(Call("ExtraCommand")); }

const DriverTable& RecordingDrivers()
{
    // Built once, on the first call, and shared by all tests from then on. Two types are left out
    // on purpose of the loop, so that records naming them have no driver.
    static const DriverTable table = [] {
        DriverTable t;
        for (int type = 0; type < kCamTypeCount; ++type) {
            if (type == kCamLGMultix || type == kCamIDIS)
                continue;
            const bool own = type == kCamHikvision || type == kCamBosch;
            t.Register(type, &MakeDriver<CRecordingDevice>, own ? DriverTransport::Own : DriverTransport::Connection);
        }
        return t;
    }();
    return table;
}

// --- Sinks ---------------------------------------------------------------------------------

void FakePositionSink::SendPosition(const CPositionRequest& request, float pan, float tilt, float zoom, int status)
{
    // Waiting needs a unique_lock, because the mutex is released during the wait. The test can
    // therefore call Reports, Holding and Release while the sender is held, and the report added
    // below is already visible.
    std::unique_lock lock(m_mutex);
    m_reports.push_back({request, pan, tilt, zoom, status});
    if (m_holdNext) {
        m_holdNext = false;
        m_holding = true;
        m_cv.notify_all();
        // Bounded, so a test that forgets to release fails instead of hanging.
        m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        m_holding = false;
    }
}

std::vector<FakePositionSink::Report> FakePositionSink::Reports() const
{
    std::lock_guard lock(m_mutex);
    return m_reports;
}

void FakePositionSink::HoldNextReport()
{
    std::lock_guard lock(m_mutex);
    m_holdNext = true;
    // Clears an earlier release, which would otherwise let the next report straight through.
    m_released = false;
}

bool FakePositionSink::Holding() const
{
    std::lock_guard lock(m_mutex);
    return m_holding;
}

void FakePositionSink::Release()
{
    std::lock_guard lock(m_mutex);
    // The wait checks this flag, not just the wake-up, so a release that comes before the held
    // report arrives still counts and the sender passes without blocking.
    m_released = true;
    m_cv.notify_all();
}

void FakeSensorSink::SetSensor(int sensor, int state)
{
    std::lock_guard lock(m_mutex);
    // Switches are kept in order of arrival, repeated ones included, so a test can see a sensor
    // that was set twice.
    m_switches.emplace_back(sensor, state);
}

std::vector<std::pair<int, int>> FakeSensorSink::Switches() const
{
    std::lock_guard lock(m_mutex);
    return m_switches;
}
