#pragma once
// CBoschThread: the worker of one Bosch camera. It creates the Bosch video SDK's connector
// (platform/host/boschsdk.h), walks from a device proxy at the camera's URL to the
// camera's PTZ controller and carries out the driver's commands from a queue of its own.
// The SDK's objects are made, called and released on this thread alone, in the
// multithreaded apartment.
//
// Connection: any failed call drops the controller; the worker then waits 5000 ms of the
// injected clock (counted from the failure) and builds the whole chain again, a new
// connector first. Whenever the chain stands again, the commands that waited more than
// kBoschStaleMs are dropped, stops excepted (sdkcommandqueue.h); the others go out.
//
// Status text: "Not connected" until the first attempt ends; "Connected" while the
// controller stands; "Connection error: 5" when the camera is unreachable;
// "Connection error: <HRESULT as a signed decimal>" after a failed call (E_POINTER,
// -2147467261, when the SDK is missing). A failed command is not repeated.
//
// Threads: Queue, GetStatus, PeekQueue and WaitIdle may be called from any thread. Stop
// ends the body between two SDK calls.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/hresult.h"
#include "platform/com/comptr.h"
#include "platform/host/boschsdk.h"
#include "server/config/camconfig.h"
#include "server/drivers/sdkcommon/sdkcommandqueue.h"
#include "server/shared/thread.h"

enum BoschOperation : int {
    kBoschMove = 0,
    kBoschGotoPreset = 1,
    kBoschSetPreset = 2,
    kBoschFocus = 3,
    kBoschIris = 4,
};

inline constexpr std::int64_t kBoschRetryMs = 5000;
// Two retry periods: a command given during one failed attempt still goes out after the
// next.
inline constexpr std::int64_t kBoschStaleMs = 10000;
// The status code of an unreachable camera.
inline constexpr int kBoschUnreachable = 5;

struct CBoschCommand {
    int operation = kBoschMove;
    int value = 0;       // move: pan speed; presets: number; focus, iris: speed
    int tiltSpeed = 0;   // move only
    int zoomSpeed = 0;   // move only
    int kindMask = 0;
    std::int64_t queuedAtMs = 0;

    // The same command to the camera, whenever it was queued.
    bool SameContent(const CBoschCommand& o) const
    {
        return operation == o.operation && value == o.value && tiltSpeed == o.tiltSpeed && zoomSpeed == o.zoomSpeed;
    }
};

class CBoschThread : public CThread {
public:
    // `clock` must outlive the worker.
    CBoschThread(const CCamConfig& record, IClock& clock);
    ~CBoschThread() override;

    std::string GetStatus() const { return m_queue.GetStatus(); }

    // Queues one command under the replacement rule of its mask.
    void QueueCommand(int operation, int value, int tiltSpeed, int zoomSpeed, int kindMask);

    std::vector<CBoschCommand> PeekQueue() const { return m_queue.Peek(); }
    std::size_t GetOverflowDropped() const { return m_queue.OverflowDropped(); }
    std::size_t GetStoresDropped() const { return m_queue.StoresDropped(); }

    // TRUE once nothing is queued or in progress; FALSE after timeoutMs of real time, on
    // a stop request, or when commands wait but the body is not running.
    BOOL WaitIdle(DWORD timeoutMs);

    // Retry waits begun so far: counted once the wait's deadline is fixed, so a test that
    // sees the count grow may move the clock.
    int GetRetryWaits() const { return m_retryWaits.load(); }

protected:
    void EntryPoint() override;

private:
    struct ConnectResult {
        HRESULT hr = S_OK;
        bool unreachable = false;
    };
    ConnectResult Connect();
    // Runs commands until one fails (its HRESULT) or the stop event is set (S_OK).
    HRESULT Serve();
    HRESULT Execute(const CBoschCommand& command);
    void Release();

    IClock& m_clock;
    const CCamConfig m_camera;
    // Worker thread only.
    ComPtr<IBoschConnector> m_connector;
    ComPtr<IBoschPtzController> m_controller;
    ComPtr<IBoschDeviceProxy> m_deviceProxy;
    SdkCommandQueue<CBoschCommand> m_queue{"Bosch SDK"};
    std::atomic<int> m_retryWaits{0};
};
