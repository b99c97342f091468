#pragma once
// DeviceServices: what every driver reaches besides its connection. The monotonic clock of
// movement times and leases, the tweaks.ini path, the place position reports go (the qvn2
// listener) and the host-sensor worker. The owner (the device list) outlives every driver
// that holds a reference to it.
//
// Threads: Clock, TweaksPath and ReadTweak are read-only and safe anywhere.
// TryReportPosition and SetSensor are called by drivers on socket workers, the sweep, the
// reply thread and SDK workers. SetPositionSink and SetSensorSink are called by the main
// thread when it starts or stops the listener or the sensor worker.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/sync/lock.h"
#include "server/devices/positionrequest.h"

struct CCamConfig;

class DeviceServices {
public:
    // `clock` must outlive this object. An empty tweaksPath means there is no tweaks file.
    DeviceServices(IClock& clock, std::string tweaksPath);
    DeviceServices(const DeviceServices&) = delete;
    DeviceServices& operator=(const DeviceServices&) = delete;

    IClock& Clock() const { return m_clock; }
    std::int64_t NowMs() const { return m_clock.NowMs(); }
    const std::string& TweaksPath() const { return m_tweaksPath; }

    // An integer key of tweaks.ini for one camera: the section named after the camera's
    // model (CameraModelName of its type) gives the value, the section named after the
    // camera itself overrides it; `def` when neither holds the key or there is no file.
    [[nodiscard]] int ReadTweak(const CCamConfig& record, std::string_view key, int def) const;

    // Sets or removes (nullptr) the listener. Waits until a report in progress is done,
    // so that after SetPositionSink(nullptr) returns the old listener may be deleted.
    void SetPositionSink(IPositionSink* sink);
    // Hands a report to the listener without waiting: when the sink is being changed, or
    // another report is being sent, or there is no listener, the report is dropped (the
    // client asks again). True when it was handed over.
    bool TryReportPosition(const CPositionRequest& request, float pan, float tilt, float zoom, int status);

    // Sets or removes (nullptr) the host-sensor worker; after SetSensorSink(nullptr)
    // returns no call into the old one is in progress.
    void SetSensorSink(ISensorSink* sink);
    // Queues a sensor switch; false when there is no sensor worker.
    bool SetSensor(int sensor, int state);

private:
    IClock& m_clock;
    const std::string m_tweaksPath;

    RecursiveLock m_positionLock;   // the socket lock: guards m_positionSink and its use
    IPositionSink* m_positionSink = nullptr;

    std::mutex m_sensorLock;        // guards m_sensorSink and its use
    ISensorSink* m_sensorSink = nullptr;
};
