/*
 * A probe driver is created, called, fed with answers and torn down here, one driver at a time.
 * The factory gets its connections through the recorder, which passes requests on to the registry
 * source and remembers the latest connection for LineReady. Each driver is routed under a
 * generation number, and Deliver drops an answer whose number is no longer current. CreateDriver
 * and the destructor both begin with Release, so an earlier driver and its connections go first.
 */
#include "server/options/driverprobeline.h"

#include "platform/sync/lock.h"
#include "server/connections/connection.h"
#include "server/connections/connectionregistry.h"
#include "server/connections/statustext.h"
#include "server/devices/camdevice.h"
#include "server/devices/registrysource.h"

IConnectionSource::Grant DriverProbeLine::GrantRecorder::CreateConnection(const CCamConfig& record)
{
    Grant grant = m_inner.CreateConnection(record);
    m_last = grant.connection;
    return grant;
}

void DriverProbeLine::GrantRecorder::CloseAll(DWORD drainMs)
{
    // Forgotten before the connections close, so Last does not hand out a pointer to a closed one.
    m_last = nullptr;
    m_inner.CloseAll(drainMs);
}

// Registry, source and recorder are built in this order because each takes a reference to the one
// before.
DriverProbeLine::DriverProbeLine(const DriverTable* drivers, std::string tweaksPath, IClock& clock)
    : m_drivers(drivers),
      m_services(clock, std::move(tweaksPath)),
      m_registry(std::make_unique<CConnectionRegistry>(clock)),
      m_source(std::make_unique<RegistryConnectionSource>(*m_registry)),
      m_recorder(std::make_unique<GrantRecorder>(*m_source)),
      m_sink([this](std::uint64_t generation, int kind, const BYTE* data, int length) {
          Deliver(generation, kind, data, length);
      })
{
}

DriverProbeLine::~DriverProbeLine()
{
    Release(0);
    m_sink.Unroute();
}

bool DriverProbeLine::CreateDriver(const CCamConfig& record)
{
    Release(0);
    if (m_drivers == nullptr)
        return false;
    FactoryProduct product;
    try {
        product = ::CreateDevice(record, *m_recorder, *m_drivers, m_services);
    } catch (...) {
        product = {};
    }
    // Set before the device check: the factory may have opened connections even when it threw or
    // made no device, and Release closes them only if this is set.
    m_hasConnections = true;
    if (!product.device)
        return false;
    m_connectionType = record.connection;
    std::uint64_t generation = 0;
    {
        std::lock_guard hold(m_driverLock);
        m_product = std::move(product);
        // Product and generation change under one lock, so Deliver sees them as a pair. The copy
        // is what the sink is routed with once the lock is released.
        generation = ++m_generation;
    }
    m_sink.Route(record.name, generation);
    return true;
}

bool DriverProbeLine::LineReady()
{
    // Only the connections over a port (own or through the adapter server) drop requests
    // queued before they open it; the others take requests from the start.
    const bool opensPort = m_connectionType == kConnQV485Comm || m_connectionType == kConnQV485QVDA ||
                           m_connectionType == kConnRS485Comm;
    CConnection* connection = m_recorder->Last();
    if (!opensPort || connection == nullptr)
        return true;
    return connection->GetStatus() == StatusConnected();
}

template <class Call>
void DriverProbeLine::CallDriver(Call&& call)
{
    // The driver lock comes first and the device lock second, the same order as in Deliver;
    // reversing it in one place could deadlock.
    std::lock_guard hold(m_driverLock);
    if (!m_product.device)
        return;
    CCamDevice& device = *m_product.device;
    ScopedLock deviceHold(device.DeviceLock());
    try {
        call(device);
    } catch (...) {
        // A driver that throws is treated as one that did nothing.
    }
}

bool DriverProbeLine::CanProbeAddress()
{
    bool can = false;
    CallDriver([&](CCamDevice& d) { can = d.CanProbeAddress() != 0; });
    return can;
}

bool DriverProbeLine::ProbeAddress()
{
    CCamDevice* device = nullptr;
    {
        std::lock_guard hold(m_driverLock);
        // Just the pointer is read under the lock. Holding the lock through the probe would block
        // Deliver, and the awaited answer could not reach the driver.
        device = m_product.device.get();
    }
    if (device == nullptr)
        return false;
    try {
        return device->ProbeAddress() != 0;
    } catch (...) {
        return false;
    }
}

void DriverProbeLine::PanLeft(int speed)
{
    CallDriver([&](CCamDevice& d) { d.PanLeft(speed); });
}

void DriverProbeLine::StopPan()
{
    CallDriver([&](CCamDevice& d) { d.StopPan(); });
}

void DriverProbeLine::Release(DWORD drainMs)
{
    // Answers stop being routed, the driver goes (late answers to it are dropped by their
    // generation), then its connections.
    m_sink.Unroute();
    FactoryProduct product;
    {
        std::lock_guard hold(m_driverLock);
        product = std::move(m_product);
        m_product = {};
        // An answer already on its way fails the generation check. If the driver ran as generation
        // 1, Release makes it 2 and the next CreateDriver 3, so a late answer tagged 1 matches
        // neither.
        ++m_generation;
    }
    // The device is destroyed outside the lock, and before the connection that came with it.
    product.device.reset();
    product.ownedConnection.reset();
    m_connectionType = -1;
    if (m_hasConnections) {
        m_recorder->CloseAll(drainMs);
        m_hasConnections = false;
    }
}

void DriverProbeLine::Deliver(std::uint64_t generation, int replyKind, const BYTE* data, int length)
{
    std::lock_guard hold(m_driverLock);
    if (generation != m_generation || !m_product.device)
        return;
    CCamDevice& device = *m_product.device;
    ScopedLock deviceHold(device.DeviceLock());
    try {
        device.OnReply(replyKind, data, length);
    } catch (...) {
        // An answer the driver cannot take is dropped, as the reply thread drops it.
    }
}
