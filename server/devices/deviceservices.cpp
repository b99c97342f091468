/*
 * Gives drivers their per-camera settings and passes position reports and sensor switches on to
 * replaceable sinks. Each sink is called while its lock is held, which is why a setter cannot
 * return during a call into the old one.
 */
#include "server/devices/deviceservices.h"

#include "platform/base/ini.h"
#include "server/config/camconfig.h"
#include "server/devices/cammodels.h"

DeviceServices::DeviceServices(IClock& clock, std::string tweaksPath)
    : m_clock(clock), m_tweaksPath(std::move(tweaksPath))
{
}

int DeviceServices::ReadTweak(const CCamConfig& record, std::string_view key, int def) const
{
    if (m_tweaksPath.empty())
        return def;
    const IniFile ini(m_tweaksPath);
    // The fallback is passed along: with def 5, a model value of 8 and no key under the camera's
    // name, the second lookup gets 8 as its default and keeps it.
    int value = def;
    const std::string_view model = CameraModelName(record.camType);
    if (!model.empty())
        value = ini.GetInt(model, key, value);
    if (!record.name.empty())
        value = ini.GetInt(record.name, key, value);
    return value;
}

void DeviceServices::SetPositionSink(IPositionSink* sink)
{
    ScopedLock lock(m_positionLock);
    m_positionSink = sink;
}

bool DeviceServices::TryReportPosition(const CPositionRequest& request, float pan, float tilt, float zoom,
                                       int status)
{
    // A report never waits: the main thread holds this lock while it replaces the
    // listener, and a blocked driver thread would stall its camera's replies.
    std::unique_lock<RecursiveLock> lock(m_positionLock, std::try_to_lock);
    if (!lock.owns_lock() || m_positionSink == nullptr)
        return false;
    m_positionSink->SendPosition(request, pan, tilt, zoom, status);
    return true;
}

void DeviceServices::SetSensorSink(ISensorSink* sink)
{
    std::lock_guard lock(m_sensorLock);
    m_sensorSink = sink;
}

bool DeviceServices::SetSensor(int sensor, int state)
{
    // Unlike a position report, this waits for the lock. std::mutex is not recursive, so the sink
    // must not call back into SetSensor or SetSensorSink.
    std::lock_guard lock(m_sensorLock);
    if (m_sensorSink == nullptr)
        return false;
    m_sensorSink->SetSensor(sensor, state);
    return true;
}
