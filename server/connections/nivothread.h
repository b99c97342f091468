#pragma once
// CNIVOThread: the server's sensor worker. Cameras bound to a host sensor switch it on
// and off with their Power button (SetSensor); the worker passes each switch to the host
// system's sensor object (platform/host/hostsensor.h) on its own thread.
//
// The body creates the sensor object when it starts. Without it (the host system is not
// installed) the body ends at once, and SetSensor does nothing, as it does before the
// object exists and after the body ended. A newer switch of a sensor replaces one of the
// same sensor still waiting, so only the latest state of each sensor is sent. A switch
// the sensor object refuses is not repeated.
//
// Threads: SetSensor may be called from any thread and returns at once (it holds the
// worker's lock only to queue). The body alone calls the sensor object, outside the lock,
// and joins the free-threaded COM apartment to do so.

#include <deque>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/lock.h"
#include "server/shared/thread.h"

struct SensorState {
    int sensor = 0;   // the host's sensor number (the record's NIVOSensor)
    int state = 0;    // 1 on, 0 off
    bool operator==(const SensorState&) const = default;
};

class CNIVOThread : public CThread {
public:
    CNIVOThread();
    ~CNIVOThread() override;

    void SetSensor(int sensor, int state);

    // True while the body holds the sensor object.
    bool HasSensorObject();
    // A copy of the waiting switches, oldest first.
    std::vector<SensorState> PeekQueue();

protected:
    void EntryPoint() override;

private:
    bool TakeOldest(SensorState& entry);

    Event m_wakeEvent{false, false};
    RecursiveLock m_lock;
    std::deque<SensorState> m_queue;   // guarded by m_lock
    bool m_haveSensors = false;        // guarded by m_lock
};
