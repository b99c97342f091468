#pragma once
// DriverHarness: what a driver needs around it in a unit test, ready made. A ManualClock,
// the device services on it (with a tweaks.ini in a folder of the test's own), a
// recording byte/hub connection, a fake HTTP connection, and sinks that record position
// reports and host-sensor switches.
//
// Knobs:
//   clock                       advance it to run a driver's timelines (re-sends, renewals,
//                               queries); DeviceServices::NowMs reads it.
//   Record(camType, connType)   a camera record named "Cam" at RS-485 address 1, 9600 baud.
//   SetTweak(section, key, v)   writes tweaks.ini; set it before the driver is made (the
//                               base reads PanOffset in its constructor).
//   Make<Driver>(record)        the driver on `connection`; MakeOnHttp<Driver> on `http`;
//                               MakeWith<Driver>(record, conn) on any connection (a real
//                               CRS485CommConnection when the queue's replacement matters).
//   reports                     every ReportPosition that reached the listener;
//                               HoldNextReport() keeps the report path busy (devicetesting.h).
//   sensors                     every host-sensor switch.
//   connection.SetSendHook / http.SetCallHook   answer a request as it is queued.
//
// DeliverReply hands a driver an answer the way the reply thread does: under the device
// lock, from a buffer of exactly the answer's length on the heap, so a parser that reads
// past what arrived is caught by the address sanitizer.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/devices/camdevice.h"
#include "server/devices/deviceservices.h"
#include "server/devices/tests/devicetesting.h"
#include "server/drivers/tests/kit/fakehttpconnection.h"
#include "server/drivers/tests/kit/recordingconnection.h"
#include "testsupport/tempdir.h"

class DriverHarness {
private:
    TempDir m_dir;

public:
    DriverHarness();
    ~DriverHarness();
    DriverHarness(const DriverHarness&) = delete;
    DriverHarness& operator=(const DriverHarness&) = delete;

    ManualClock clock;
    RecordingConnection connection;
    FakeHttpConnection http;
    FakePositionSink reports;
    FakeSensorSink sensors;

    DeviceServices& Services() { return m_services; }
    std::string TweaksPath() const { return m_dir.File("tweaks.ini"); }

    static CCamConfig Record(int camType, int connectionType = kConnRS485Comm);
    void SetTweak(std::string_view section, std::string_view key, std::string_view value);

    template <class Driver>
    std::unique_ptr<Driver> MakeWith(const CCamConfig& record, CConnection* conn)
    {
        return std::make_unique<Driver>(record, conn, m_services);
    }
    template <class Driver>
    std::unique_ptr<Driver> Make(const CCamConfig& record)
    {
        return MakeWith<Driver>(record, &connection);
    }
    template <class Driver>
    std::unique_ptr<Driver> MakeOnHttp(const CCamConfig& record)
    {
        return MakeWith<Driver>(record, &http);
    }

private:
    DeviceServices m_services;
};

void DeliverReply(CCamDevice& device, int kind, const std::vector<std::uint8_t>& bytes);
void DeliverReply(CCamDevice& device, int kind, std::string_view text);
