/*
 * Builds a real device list on fake connections and a manual clock, with a driver that lets a test
 * raise the error counter. The constructor registers that driver before building the two cameras;
 * CountErrors and Control then look a camera up by name in the list.
 */
#include "server/app/tests/statetesting.h"

namespace {

// A driver whose status is its connection's and whose errors a test counts.
class CountingDevice final : public CCamDevice {
public:
    CountingDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
        : CCamDevice(record, services), m_connection(connection)
    {
    }
    std::string GetStatusText() const override { return m_connection ? m_connection->GetStatus() : ""; }
    void CountOne() { CountError(); }

private:
    CConnection* m_connection;
};

CCamConfig Camera(const char* name, int address)
{
    CCamConfig record;
    record.camType = kCamPelcoDVeyra;
    record.connection = kConnRS485Comm;
    // Both cameras use comm 1 and so share a status text; only name and address differ.
    record.name = name;
    record.comm = 1;
    record.addr485 = address;
    return record;
}

}   // namespace

StateFixture::StateFixture()
{
    m_drivers.Register(kCamPelcoDVeyra, &MakeDriver<CountingDevice>);
    m_devices = std::make_unique<CDeviceList>(m_clock, "", m_connections, m_drivers);
    m_devices->Build({Camera("Gate", 1), Camera("Yard", 2)});
}

StateFixture::~StateFixture()
{
    m_devices->Clear();
}

void StateFixture::CountErrors(const std::string& camera, int errors)
{
    // Held for the whole loop. The static_cast is valid because the fixture registers no driver
    // type but CountingDevice.
    LockedDevice device = m_devices->FindDevice(camera);
    for (int i = 0; i < errors; ++i)
        static_cast<CountingDevice*>(device.Get())->CountOne();
}

bool StateFixture::Control(const std::string& camera, const std::string& address, int port)
{
    // The looked-up device is dropped on return; only whether the client was accepted is passed
    // on.
    return static_cast<bool>(m_devices->FindAuthorized(camera, address, port, std::nullopt));
}
