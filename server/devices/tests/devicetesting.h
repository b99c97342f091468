#pragma once
// Fakes for tests of the device list and of code that drives cameras (the qvn2 server):
//
// CallJournal          one ordered record of what the fakes saw, shared by them all, so a
//                      test can check the order of calls across devices and connections.
// FakeConnection       a CConnection that journals Send and Stop and its own destruction.
// FakeConnectionSource an IConnectionSource that hands out FakeConnections as the server's
//                      registry would. Knobs: none per type; types 0 and 6 share one
//                      connection per COM port, types 10 and 12 get a placeholder the caller
//                      owns, 4, 5, 7 and types outside 0..13 get none. CloseAll journals
//                      "CloseAll(<drainMs>)" and deletes the kept connections.
// CRecordingDevice     a driver that records each operation call as text ("PanRight(50)").
//                      Knobs: SetForwardToBase(true) lets the operations that the base
//                      builds from others (MoveDiagonal, StopPanTilt, the menu steps,
//                      MenuEnter, PowerOn, PowerOff) run the base behaviour after recording;
//                      SetBusy(true) makes IsBusy return 1. With a FakeConnection it also
//                      journals its calls as "<name>: <call>" and its destruction.
// RecordingDrivers()   a driver table with CRecordingDevice for every type except 19 and
//                      43; types 31 and 36 bring their own transport, as the SDK drivers do.
// FakePositionSink, FakeSensorSink   record what reaches them. FakePositionSink's knob:
//                      HoldNextReport() makes the next SendPosition wait inside until
//                      Release(), to keep the report path busy.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/connections/connection.h"
#include "server/devices/camdevice.h"
#include "server/devices/connectionsource.h"
#include "server/devices/driverfactory.h"
#include "server/devices/positionrequest.h"

class CallJournal {
public:
    void Add(std::string entry);
    std::vector<std::string> Entries() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

class FakeConnection final : public CConnection {
public:
    FakeConnection(CallJournal* journal, std::string label);
    ~FakeConnection() override;

    std::string GetStatus() override { return "Fake " + m_label; }
    BOOL Stop(DWORD timeoutMs) override;
    void Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
              std::string_view deviceName) override;

    CallJournal* Journal() const { return m_journal; }
    const std::string& Label() const { return m_label; }

private:
    CallJournal* m_journal;
    std::string m_label;
};

class FakeConnectionSource final : public IConnectionSource {
public:
    explicit FakeConnectionSource(CallJournal& journal) : m_journal(journal) {}
    ~FakeConnectionSource();

    Grant CreateConnection(const CCamConfig& record) override;
    void CloseAll(DWORD drainMs) override;

    int KeptCount() const { return static_cast<int>(m_kept.size()); }
    int Created() const { return m_created; }

private:
    CallJournal& m_journal;
    std::vector<std::unique_ptr<FakeConnection>> m_kept;
    std::map<std::pair<int, int>, FakeConnection*> m_byPort;   // (type, COM port)
    int m_created = 0;
};

class CRecordingDevice : public CCamDevice {
public:
    CRecordingDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CRecordingDevice() override;

    std::vector<std::string> Calls() const;
    void ClearCalls();
    void SetForwardToBase(bool forward) { m_forward = forward; }
    void SetBusy(bool busy) { m_busy = busy; }
    CConnection* Connection() const { return m_connection; }
    int Ticks() const { return m_ticks; }

    using CCamDevice::CountError;
    using CCamDevice::ReportPosition;

    std::string GetStatusText() const override { return "Recording"; }
    void OnTick() override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void StopPanTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void MoveDiagonal(int pan, int tilt) override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    void PowerOn() override;
    void PowerOff() override;
    void LightOff() override;
    void LightOn() override;
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StartScan(int arg) override;
    void StopScan() override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;
    void RunPattern(int n) override;
    void StopPattern(int n) override;
    void RandomScan() override;
    void FrameScan() override;
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void MenuUpRight() override;
    void MenuUpLeft() override;
    void MenuDownRight() override;
    void MenuDownLeft() override;
    void MenuEnter() override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;
    void ResetCamera() override;
    void SetPositionA(int arg) override;
    void SetPositionB(int arg) override;
    void BeginPatternRecord(int n) override;
    void AddPatternPreset(int n) override;
    void EndPatternRecord() override;
    void SetPatternStep(int preset, int speed, int time) override;
    void AuxOn() override;
    void AuxOff() override;
    void Aux2On() override;
    void Aux2Off() override;
    void ExtraCommand() override;
    BOOL IsBusy() override { return m_busy ? 1 : 0; }

private:
    void Record(std::string call);

    CConnection* m_connection;
    CallJournal* m_journal = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    bool m_forward = false;
    bool m_busy = false;
    int m_ticks = 0;
};

const DriverTable& RecordingDrivers();

class FakePositionSink final : public IPositionSink {
public:
    struct Report {
        CPositionRequest request;
        float pan, tilt, zoom;
        int status;
    };
    void SendPosition(const CPositionRequest& request, float pan, float tilt, float zoom, int status) override;
    std::vector<Report> Reports() const;

    void HoldNextReport();
    // True once a held report is waiting inside SendPosition.
    bool Holding() const;
    void Release();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Report> m_reports;
    bool m_holdNext = false;
    bool m_holding = false;
    bool m_released = false;
};

class FakeSensorSink final : public ISensorSink {
public:
    void SetSensor(int sensor, int state) override;
    std::vector<std::pair<int, int>> Switches() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_switches;
};
