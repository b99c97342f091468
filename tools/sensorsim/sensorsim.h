#pragma once
// SensorSimulator: an in-process stand-in for the host system's sensor object
// (platform/host/hostsensor.h), for the tests of the sensor worker. Register() makes its
// class object the one CoCreateInstance finds for CLSID_HostSensors until Revoke() or the
// destructor; without it the class is missing, as on a machine without the host system.
//
// Knobs (SetKnobs, any time, from any thread):
//   failCalls   every SetSensorState fails with E_FAIL (still recorded)
//   hold        each SetSensorState waits, once recorded, until hold is cleared (or 10 s
//               of real time pass), so a test can queue behind a call in progress
//
// Threads: the objects and every accessor may be used from any thread.

#include <memory>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

class SensorSimulator {
public:
    struct Knobs {
        bool failCalls = false;
        bool hold = false;
    };

    struct Switch {
        LONG sensor = 0;
        LONG state = 0;
        bool operator==(const Switch&) const = default;
    };

    SensorSimulator();
    ~SensorSimulator();   // clears hold, Revoke
    SensorSimulator(const SensorSimulator&) = delete;
    SensorSimulator& operator=(const SensorSimulator&) = delete;

    HRESULT Register();
    void Revoke();

    void SetKnobs(const Knobs& knobs);

    int ObjectsCreated() const;
    // Objects still alive; 0 once every caller let go.
    int LiveObjects() const;
    std::vector<Switch> Switches() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    DWORD m_cookie = 0;
};
