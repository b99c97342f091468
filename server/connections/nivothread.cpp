/*
 * Hands sensor switches from any calling thread to one worker, which creates the host's sensor
 * object and makes the calls on it. The lock guards the queue and the flag that says the object
 * exists; requests made while the flag is false are discarded.
 */
#include "server/connections/nivothread.h"

#include <algorithm>

#include "trace/trace.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/host/hostsensor.h"
#include "platform/sync/wait.h"

CNIVOThread::CNIVOThread() = default;

CNIVOThread::~CNIVOThread()
{
    Stop(kThreadWaitForever);
}

void CNIVOThread::SetSensor(int sensor, int state)
{
    ScopedLock hold(m_lock);
    if (!m_haveSensors)
        return;
    // Only the newest state per sensor waits, at the back: with (3,1), (5,0) queued, setting 3 to
    // 0 leaves (5,0), (3,0).
    std::erase_if(m_queue, [sensor](const SensorState& s) { return s.sensor == sensor; });
    m_queue.push_back({sensor, state});
    m_wakeEvent.Set();
}

bool CNIVOThread::HasSensorObject()
{
    ScopedLock hold(m_lock);
    return m_haveSensors;
}

std::vector<SensorState> CNIVOThread::PeekQueue()
{
    ScopedLock hold(m_lock);
    return {m_queue.begin(), m_queue.end()};
}

bool CNIVOThread::TakeOldest(SensorState& entry)
{
    ScopedLock hold(m_lock);
    if (m_queue.empty())
        return false;
    entry = m_queue.front();
    m_queue.pop_front();
    return true;
}

void CNIVOThread::EntryPoint()
{
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IHostSensors> sensors;
    const HRESULT hr = CreateHostSensors(&sensors);
    if (FAILED(hr)) {
        (void)TRACE_FAILED_HR(hr);
    } else {
        {
            ScopedLock hold(m_lock);
            m_haveSensors = true;
        }
        const WaitItem items[] = {WaitItem::ForEvent(m_stopEvent), WaitItem::ForEvent(m_wakeEvent)};
        while (WaitAny(items, -1) == 1) {
            SensorState entry;
            // Several requests may share one wake, so the queue is drained. Each entry is copied
            // out under the lock and switched after its release, so callers don't wait for the
            // host.
            while (!m_stopEvent.IsSet() && TakeOldest(entry)) {
                // A refused switch is not repeated; the next press of the button sends anew.
                (void)sensors->SetSensorState(entry.sensor, entry.state);
            }
        }
        // Flag and queue change under one lock, so no request can slip in afterwards and stay
        // behind.
        ScopedLock hold(m_lock);
        m_haveSensors = false;
        m_queue.clear();
    }
    // The interface must be released before COM is closed on this thread.
    sensors.Release();
    if (SUCCEEDED(init))
        CoUninitialize();
}
