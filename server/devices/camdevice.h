#pragma once
// CCamDevice: the base of every camera driver. One object per configured camera, made by
// the driver factory (driverfactory.h) and owned by the device list (devicelist.h).
//
// The base turns movement frames (direction bits of ptzbits.h plus speeds) into calls of
// the per-axis and per-lens operations, remembering which movements run so that a
// movement already running at the same speed is not sent again; it maps the command codes
// of the `c` verb onto operations; it keeps the camera-menu mode, the power bit's host
// sensor, the control lease and the pan offset from tweaks.ini. A driver overrides the
// operations its camera supports; every other operation keeps the base behaviour.
//
// Threads and the device lock: socket workers (frames), the main thread (the 50 ms sweep,
// the Status window) and the reply thread (OnReply) all call into one device. Each device
// has its own recursive lock, DeviceLock(). Whoever calls into a device holds it for the
// whole call: the device list hands devices out only as LockedDevice (devicelist.h),
// which holds the lock, and the sweep takes it around OnTick and the automatic stop. The
// base operations that change the movement state take it again themselves (it is
// recursive), so a driver's own worker that calls them is serialised too. A driver that
// keeps a thread of its own (SDK drivers) takes DeviceLock() before it touches its
// driver fields. The lock is never held while waiting for a peer: connections only queue.
//
// Times (last move time, controller time) are monotonic milliseconds of the clock in
// DeviceServices, never wall-clock time.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/sync/lock.h"
#include "server/config/camconfig.h"
#include "server/devices/positionrequest.h"

class CConnection;
class DeviceServices;

class CCamDevice {
public:
    // `services` must outlive the device (the device list owns both).
    CCamDevice(const CCamConfig& record, DeviceServices& services);
    CCamDevice(const CCamDevice&) = delete;
    CCamDevice& operator=(const CCamDevice&) = delete;

    // --- Operations, in the order every driver knows them ---------------------------------
    virtual ~CCamDevice();
    // The camera type code the poll reply shows (the record's camType in the base). It
    // depends on the record alone: the poll calls it without the device lock.
    virtual int GetType() const;
    virtual int GetErrorCount() const;
    virtual void ResetErrorCount();
    // The driver's periodic step; called by the 50 ms sweep before the automatic stop.
    virtual void OnTick();
    // The movement state machine (verb `n`).
    virtual void Move(int bits, int panSpeed, int tiltSpeed);
    // Splits new movement bits into per-axis and per-lens operations.
    virtual void StartMove(int bits, int panSpeed, int tiltSpeed);
    // Stops the movements of `bits`; 0 stops every active one (verb `f`, the sweep).
    virtual void Stop(int bits);
    // The command table of the `c` verb; codes without a row do nothing.
    virtual void Command(int code, int arg);
    // Joystick form (verb `j`): signed speeds to direction bits.
    virtual void MoveVector(int x, int y);
    virtual void CenterOnPoint(int x, int y);
    virtual void SetAbsolutePosition(float pan, float tilt, float zoom);
    virtual int GetAbsolutePosition(float* pan, float* tilt, float* zoom);
    // Every driver supplies its status text (usually its connection's GetStatus).
    virtual std::string GetStatusText() const = 0;
    virtual void PanRight(int speed);
    virtual void PanLeft(int speed);
    virtual void StopPan();
    virtual void StopTilt();
    virtual void StopPanTilt();
    virtual void TiltUp(int speed);
    virtual void TiltDown(int speed);
    // Signed speeds: pan < 0 is left, tilt < 0 is up.
    virtual void MoveDiagonal(int pan, int tilt);
    virtual void ZoomIn(int speed);
    virtual void ZoomOut(int speed);
    virtual void StopZoom();
    virtual void FocusFar(int speed);
    virtual void FocusNear(int speed);
    virtual void StopFocus();
    virtual void IrisOpen(int speed);
    virtual void IrisClose(int speed);
    virtual void StopIris();
    virtual void PowerOn();
    virtual void PowerOff();
    virtual void LightOff();
    virtual void LightOn();
    // Preset numbers come from the network unchecked: a driver range-checks them against
    // what its camera accepts.
    virtual void SetPreset(int n);
    virtual void GotoPreset(int n);
    virtual void MenuOn();
    virtual void MenuOff();
    virtual void StartScan(int arg);
    virtual void StopScan();
    virtual void StartAutoPan(int speed);
    virtual void StopAutoPan();
    virtual void RunPattern(int n);
    virtual void StopPattern(int n);
    virtual void RandomScan();
    virtual void FrameScan();
    virtual void MenuUp();
    virtual void MenuDown();
    virtual void MenuLeft();
    virtual void MenuRight();
    virtual void MenuUpRight();
    virtual void MenuUpLeft();
    virtual void MenuDownRight();
    virtual void MenuDownLeft();
    virtual void MenuEnter();
    virtual BOOL CanProbeAddress();
    virtual BOOL ProbeAddress();
    // An answer the driver asked for, handed over by the reply thread.
    virtual void OnReply(int kind, const BYTE* data, int length);
    // Verb `rcvesk`. A driver that supports it keeps the request and calls ReportPosition
    // once when the camera answers; the base reports nothing.
    virtual void RequestPosition(CPositionRequest request);
    virtual void ResetCamera();
    virtual void SetPositionA(int arg);
    virtual void SetPositionB(int arg);
    virtual void BeginPatternRecord(int n);
    virtual void AddPatternPreset(int n);
    virtual void EndPatternRecord();
    virtual void SetPatternStep(int preset, int speed, int time);
    virtual void AuxOn();
    virtual void AuxOff();
    virtual void Aux2On();
    virtual void Aux2Off();
    virtual void ExtraCommand();
    // Nonzero while the driver cannot take a camera verb; such frames are dropped.
    virtual BOOL IsBusy();

    // --- Frame entry points for the qvn2 server ---------------------------------------------
    // They bound the frame's numbers (bits to 0xFFF, speeds to 0..100, vector components to
    // -100..100) before any driver operation sees them. The caller holds the device lock.
    // Verb `n`: stamps the last move time, then Move.
    void MoveFrame(int bits, int panSpeed, int tiltSpeed);
    // Verb `f`.
    void StopFrame(int bits);
    // Verb `j` (MoveVector stamps the last move time).
    void VectorFrame(int x, int y);
    // Verb `c`: code = low byte, argument = the unsigned value shifted right by 8.
    void CommandFrame(std::uint32_t value);

    // --- Accessors ----------------------------------------------------------------------------
    std::string GetName() const { return m_config.name; }
    std::string GetAddress() const { return m_config.addrINet; }
    const CCamConfig& GetConfig() const { return m_config; }
    // The movements the restart test counts as running at their last speeds.
    int GetActiveBits() const;
    // The movements that may still run: every started one until a Stop or the automatic
    // stop, also when the restart test has forgotten it. Stop(0) and the sweep stop these.
    int GetMovingBits() const;
    BOOL GetMenuMode() const;
    std::int64_t GetLastMoveTime() const;
    int GetPanOffset() const { return m_panOffset; }
    RecursiveLock& DeviceLock() const { return m_lock; }

    // The lease holder for the Status window: its "address:port" and the whole seconds
    // left of its lease; empty and 0 when no lease runs.
    struct LeaseState {
        std::string controller;
        int secondsLeft = 0;
    };
    LeaseState GetLease() const;

    // The sweep's automatic stop: when movements run and more than offTime milliseconds
    // passed since the last movement frame, Stop them all. True when it stopped. With the
    // camera's connection (`line`) the delay also counts from when the camera's last command
    // went out on it, and nothing is stopped while a command still waits for the line: a
    // movement held up behind other cameras is never replaced by its own dead-man stop.
    bool AutoStop(std::int64_t nowMs, CConnection* line = nullptr);

    // --- Helpers for drivers --------------------------------------------------------------
    // Click-to-centre geometry: (x, y) is the clicked point's offset from the picture
    // centre as the driver scales it (positive x raises the pan, positive y the tilt);
    // pan0 and tilt0 the current position in radians. The results are finite radians: at
    // the centre itself the current position, elsewhere the arctangent and arcsine forms
    // with their arguments kept in range.
    static void CalcCenterPosition(double x, double y, double pan0, double tilt0, double* pan, double* tilt);
    // printf-style text in the C locale whatever the process locale ("0.500", never
    // "0,500"), for request texts; empty when the format fails.
    static std::string FormatAlloc(const char* format, ...) __attribute__((format(printf, 1, 2)));

protected:
    // Sends the `rc` report for `request` through the listener; dropped (false) when the
    // listener is busy or being replaced, or the client has gone. Never waits.
    bool ReportPosition(const CPositionRequest& request, float pan, float tilt, float zoom, int status);
    // Counts one error of the driver (shown in the Status window).
    void CountError() { m_errorCount.fetch_add(1); }
    DeviceServices& Services() const { return m_services; }
    // Forgets `bits` in both the active and the moving mask (a stop went out for them).
    void ForgetBits(int bits);
    // True while the stops being made come from the automatic stop, not from a client.
    bool IsAutomaticStop() const { return m_automaticStop; }
    // Whether an answer that carries the RS-485 address `answerAddress` (its low byte, as
    // the frames carry it) is this camera's. One of another camera on the line (a late
    // answer that reached the next exchange) is traced and must be dropped, never read as
    // this camera's.
    [[nodiscard]] bool AnswerIsOurs(int answerAddress) const;
    // Reads one integer tweak of this camera (type section, then camera section).
    int ReadTweak(const char* key, int def) const;

    // Base fields, in the order every driver knows them.
    int m_activeBits = 0;                // movements running, as the restart test sees them
    int m_movingBits = 0;                // movements that may still run; what the stops stop
    int m_lastPanSpeed = 0;              // of the last started horizontal movement
    int m_lastTiltSpeed = 0;             // of the last started vertical movement
    BOOL m_menuMode = 0;                 // the camera's on-screen menu is open
    std::int64_t m_lastMoveTime = 0;     // monotonic ms of the last movement frame
    std::int64_t m_controllerTime = 0;   // monotonic ms of the controller's last accepted frame
    std::string m_controller;            // "address:port" of the lease holder; empty: none
    const CCamConfig m_config;           // owned copy of the camera record
    std::atomic<int> m_errorCount{0};
    int m_panOffset = 0;                 // degrees: added to sent pan, subtracted from reported pan

private:
    friend class CDeviceList;   // the access check writes the lease

    DeviceServices& m_services;
    mutable RecursiveLock m_lock;
    bool m_automaticStop = false;   // guarded by m_lock: AutoStop is stopping
};
