/*
 * Owns the camera drivers and gives them out locked, by name or by index. Build fills the entries
 * and the name index from the records; Clear empties both and closes the connections. Access to a
 * camera takes two steps: the list's lock is held just long enough to copy a pointer out, then the
 * device's own lock is taken, so a busy camera does not block the list. The copied pointer stays
 * good because entries are neither added nor removed while workers run.
 */
#include "server/devices/devicelist.h"

#include <charconv>

#include "server/connections/connection.h"
#include "server/connections/connectionregistry.h"
#include "server/devices/connectionsource.h"
#include "server/devices/registrysource.h"

// Members are initialised in declaration order, so m_ownRegistry, m_ownSource and m_connections
// must stay declared in that order: each is built from the one before it.
CDeviceList::CDeviceList(IClock& clock, std::string tweaksPath, const DriverTable& drivers)
    : m_services(clock, std::move(tweaksPath)),
      m_ownRegistry(std::make_unique<CConnectionRegistry>(clock)),
      m_ownSource(std::make_unique<RegistryConnectionSource>(*m_ownRegistry)),
      m_connections(*m_ownSource),
      m_drivers(drivers)
{
}

CDeviceList::CDeviceList(IClock& clock, std::string tweaksPath, IConnectionSource& connections,
                         const DriverTable& drivers)
    : m_services(clock, std::move(tweaksPath)), m_connections(connections), m_drivers(drivers)
{
}

CDeviceList::~CDeviceList()
{
    Clear();
}

void CDeviceList::Build(const std::vector<CCamConfig>& records)
{
    ScopedLock lock(m_lock);
    for (const CCamConfig& record : records) {
        FactoryProduct product = CreateDevice(record, m_connections, m_drivers, m_services);
        if (!product.device) {
            if (!product.failure.empty())
                m_skipped.push_back({record.name, std::move(product.failure)});
            continue;
        }
        Entry entry;
        entry.ownedConnection = std::move(product.ownedConnection);
        entry.device = std::move(product.device);
        entry.line = product.line;
        entry.hashes = AccessHashes::Make(record.userPass, record.adminPass);
        // Of two cameras named alike the later one is found: it takes the name over.
        m_byName.insert_or_assign(entry.device->GetConfig().name, m_entries.size());
        // The index stored above was the size before this push, which is the place the entry now
        // gets; the name had to be read before the move empties entry.device.
        m_entries.push_back(std::move(entry));
    }
}

void CDeviceList::Clear()
{
    // The entries are swapped out under the lock and taken down without it, since locking a device
    // while holding m_lock would break the order the other methods keep.
    std::vector<Entry> entries;
    {
        ScopedLock lock(m_lock);
        entries.swap(m_entries);
        m_byName.clear();
        m_skipped.clear();
    }
    bool stopped = false;
    for (Entry& entry : entries) {
        {
            // A camera must not keep turning because its driver went away: queue its stop
            // while the connection still runs.
            LockedDevice device(entry.device.get());
            if (device->GetMovingBits() != 0) {
                device->Stop(0);
                stopped = true;
            }
        }
        // The LockedDevice above has gone out of scope by now, so the driver is not destroyed
        // while locked.
        entry.device.reset();
        entry.ownedConnection.reset();
    }
    entries.clear();
    // Comes last because the queued stops still need the kept connections; if no camera was
    // moving, the drain time is 0.
    m_connections.CloseAll(stopped ? kDrainMs : 0);
}

std::vector<CDeviceList::SkippedCamera> CDeviceList::GetSkipped() const
{
    ScopedLock lock(m_lock);
    return m_skipped;
}

std::ptrdiff_t CDeviceList::FindIndex(std::string_view name) const
{
    const auto found = m_byName.find(name);
    return found == m_byName.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

CCamDevice* CDeviceList::DeviceAt(std::size_t index) const
{
    ScopedLock lock(m_lock);
    return index < m_entries.size() ? m_entries[index].device.get() : nullptr;
}

LockedDevice CDeviceList::FindDevice(std::string_view name) const
{
    CCamDevice* device = nullptr;
    {
        ScopedLock lock(m_lock);
        const std::ptrdiff_t i = FindIndex(name);
        if (i < 0)
            return {};
        device = m_entries[static_cast<std::size_t>(i)].device.get();
    }
    return LockedDevice(device);
}

LockedDevice CDeviceList::FindAuthorized(std::string_view name, std::string_view clientAddress, int clientPort,
                                         std::optional<std::string_view> proof)
{
    // Both will point into the list and are used after m_lock is released; the hashes are written
    // only in Build, so reading them needs no device lock.
    CCamDevice* found = nullptr;
    const AccessHashes* hashes = nullptr;
    {
        ScopedLock lock(m_lock);
        const std::ptrdiff_t i = FindIndex(name);
        if (i < 0)
            return {};
        found = m_entries[static_cast<std::size_t>(i)].device.get();
        hashes = &m_entries[static_cast<std::size_t>(i)].hashes;
    }

    // The proof is checked before the device is locked, so a frame with a wrong one never waits
    // for a busy camera.
    if (hashes->userPassSet) {
        const bool user = ProofMatches(proof, hashes->user);
        const bool admin = hashes->adminPassSet && ProofMatches(proof, hashes->admin);
        if (!user && !admin)
            return {};
    }

    // The client as "address:port", compared in place: the holder's own frames, nearly
    // every frame, build no text.
    char portText[16];
    const auto portEnd = std::to_chars(portText, portText + sizeof portText, clientPort).ptr;
    const std::string_view port(portText, static_cast<std::size_t>(portEnd - portText));

    LockedDevice device(found);
    CCamDevice& cam = *device;
    const std::string& holder = cam.m_controller;
    const bool isHolder = holder.size() == clientAddress.size() + 1 + port.size() &&
                          holder.compare(0, clientAddress.size(), clientAddress) == 0 &&
                          holder[clientAddress.size()] == ':' &&
                          holder.compare(clientAddress.size() + 1, port.size(), port) == 0;
    const std::int64_t now = m_services.NowMs();
    const std::int64_t leaseMs = static_cast<std::int64_t>(cam.m_config.releaseTime) * 1000;
    // With releaseTime 10 another client is held off 9999 ms after the last accepted frame and let
    // in at 10000; with 0 the lease holds nobody off.
    const bool heldByOther = !holder.empty() && !isHolder && now - cam.m_controllerTime < leaseMs;
    if (heldByOther && !ProofMatches(proof, hashes->admin))
        return {};

    if (!isHolder) {
        cam.m_controller.assign(clientAddress);
        cam.m_controller += ':';
        cam.m_controller += port;
    }
    cam.m_controllerTime = now;
    return device;
}

std::string CDeviceList::GetDeviceListText() const
{
    ScopedLock lock(m_lock);
    std::string text;
    for (const Entry& entry : m_entries) {
        // Name and type come from the record alone, so no device lock is needed: a poll
        // never waits for a camera that is busy with another client.
        text += '\n';
        text += entry.device->GetName();
        text += '\n';
        // Type 5 gives 5 * 256 + 259 = 1539; the sum is done in 64 bits, so no int type code can
        // overflow it.
        text += std::to_string(static_cast<std::int64_t>(entry.device->GetType()) * 256 + 259);
    }
    return text;
}

void CDeviceList::OnTimer()
{
    std::vector<std::pair<CCamDevice*, CConnection*>> devices;
    {
        ScopedLock lock(m_lock);
        devices.reserve(m_entries.size());
        for (const Entry& entry : m_entries)
            devices.emplace_back(entry.device.get(), entry.line);
    }
    // One reading for the whole sweep, so every camera is judged against the same moment.
    const std::int64_t now = m_services.NowMs();
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
        // Locked for one pass of the loop, so the sweep holds one camera at a time, and OnTick and
        // AutoStop run with no other client's command between them.
        LockedDevice device(it->first);
        device->OnTick();
        device->AutoStop(now, it->second);
    }
}

std::size_t CDeviceList::GetCount() const
{
    ScopedLock lock(m_lock);
    return m_entries.size();
}

LockedDevice CDeviceList::LockAt(std::size_t index) const
{
    return LockedDevice(DeviceAt(index));
}
