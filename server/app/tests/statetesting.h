#pragma once
// A device list for the Status window's tests: cameras "Gate" and "Yard" on fake
// connection (status "Fake conn1"), on a manual clock, with drivers whose error counter a
// test can raise (CountErrors) and whose lease a test can give to a client (Control).

#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "server/devices/devicelist.h"
#include "server/devices/tests/devicetesting.h"

class StateFixture {
public:
    StateFixture();
    ~StateFixture();

    CDeviceList& Devices() { return *m_devices; }
    ManualClock& Clock() { return m_clock; }
    // Counts `errors` driver errors on the camera.
    void CountErrors(const std::string& camera, int errors);
    // A frame of the client at address:port accepted for the camera; false when refused.
    bool Control(const std::string& camera, const std::string& address, int port);

private:
    ManualClock m_clock;
    CallJournal m_journal;
    FakeConnectionSource m_connections{m_journal};
    DriverTable m_drivers;
    std::unique_ptr<CDeviceList> m_devices;
};
