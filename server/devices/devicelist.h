#pragma once
// CDeviceList: the server's cameras. It makes one driver per configured camera record
// (driverfactory.h), keeps them in configuration order, finds a camera by name for the
// qvn2 server, applies the access rule to every frame that names a camera, writes the
// camera part of the poll reply and runs the 50 ms sweep.
//
// Access rule (FindAuthorized), with the proofs of accesshash.h:
// - userPass set: the frame's proof must be that of userPass, or that of adminPass when
//   adminPass is set too. userPass empty: no proof is needed for ordinary control, even
//   when adminPass is set.
// - Lease: the camera belongs to the last client ("address:port") whose frame was
//   accepted until releaseTime seconds pass without one; meanwhile another client needs
//   the adminPass proof (of the empty text when adminPass is empty). An accepted frame
//   makes its client the holder and renews the lease; a refused one changes nothing.
//
// Threads: Build, Clear and the sink setters run on the main thread while no socket
// worker exists (the listener is stopped before Clear and started after Build), so the
// sequence of devices does not change while workers read it. FindDevice, FindAuthorized
// and GetDeviceListText run on socket workers, OnTimer on the main thread, FindDevice
// also on the reply thread. Every device is handed out locked (lockeddevice.h); the
// lease's read-compare-write runs under that lock, so two clients cannot both take a
// camera at once. The list's own lock guards only the sequence and is never held while a
// device lock is taken. A caller that holds a LockedDevice calls no other method of the
// list that locks a device (FindDevice, FindAuthorized, LockAt, OnTimer, Clear): two
// workers doing so with two cameras could wait for each other.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sync/lock.h"
#include "server/config/camconfig.h"
#include "server/devices/accesshash.h"
#include "server/devices/deviceservices.h"
#include "server/devices/driverfactory.h"
#include "server/devices/lockeddevice.h"

class CConnectionRegistry;
class IConnectionSource;
class RegistryConnectionSource;

class CDeviceList {
public:
    // How long at most Clear lets the connections send the stops of moving cameras.
    static constexpr DWORD kDrainMs = 500;

    // The server's form: the list owns a CConnectionRegistry on `clock` for its
    // connections. `clock` and `drivers` must outlive the list. tweaksPath: the tweaks.ini
    // of the program folder (empty: none).
    CDeviceList(IClock& clock, std::string tweaksPath, const DriverTable& drivers);
    // With connections from elsewhere (tests); `connections` must outlive the list.
    CDeviceList(IClock& clock, std::string tweaksPath, IConnectionSource& connections, const DriverTable& drivers);
    ~CDeviceList();
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;

    // Makes the drivers of all records, in order; records without a driver are skipped. A
    // record whose connection or driver could not be made (descriptors or memory ran out)
    // is skipped as well, traced and kept with its status text (GetSkipped); the rest are
    // served.
    void Build(const std::vector<CCamConfig>& records);
    // Stops every camera that still moves, destroys the drivers in list order, lets the
    // connections send those stops (kDrainMs, only when a stop was queued) and closes
    // every connection.
    void Clear();

    // The camera of that name (exact, case-sensitive); of two alike the later one.
    LockedDevice FindDevice(std::string_view name) const;
    // FindDevice plus the access rule; `proof` is the frame's password field, none when
    // the frame has none. Accepting makes the client the lease holder.
    LockedDevice FindAuthorized(std::string_view name, std::string_view clientAddress, int clientPort,
                                std::optional<std::string_view> proof);

    // "\n<name>\n<type x 256 + 259>" per camera in list order; empty for no cameras.
    std::string GetDeviceListText() const;

    // The 50 ms sweep: from the last device to the first, OnTick, then the automatic stop
    // of a camera whose movement frames ceased more than offTime ago, counted from when
    // its movement went out on its line (CCamDevice::AutoStop).
    void OnTimer();

    // The cameras Build left out because something failed, in record order, with their
    // status texts ("Unable to open 10.0.0.5"); emptied by Clear.
    struct SkippedCamera {
        std::string name;
        std::string status;
    };
    std::vector<SkippedCamera> GetSkipped() const;

    // For the Status window and the options pages.
    std::size_t GetCount() const;
    LockedDevice LockAt(std::size_t index) const;

    // The qvn2 listener that receives position reports, and the host-sensor worker (see
    // deviceservices.h for when the old ones may be deleted).
    void SetPositionSink(IPositionSink* sink) { m_services.SetPositionSink(sink); }
    void SetSensorSink(ISensorSink* sink) { m_services.SetSensorSink(sink); }
    DeviceServices& Services() { return m_services; }

private:
    struct Entry {
        std::unique_ptr<CConnection> ownedConnection;   // destroyed after the driver
        std::unique_ptr<CCamDevice> device;
        CConnection* line = nullptr;                    // the driver's connection, for the automatic stop
        AccessHashes hashes;
    };

    // Index of the device of that name (the last one of several); none: -1. Caller holds m_lock.
    std::ptrdiff_t FindIndex(std::string_view name) const;
    CCamDevice* DeviceAt(std::size_t index) const;

    DeviceServices m_services;
    std::unique_ptr<CConnectionRegistry> m_ownRegistry;       // the server's form only
    std::unique_ptr<RegistryConnectionSource> m_ownSource;
    IConnectionSource& m_connections;
    const DriverTable& m_drivers;

    // Looks a name up without making a std::string of it.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };

    mutable RecursiveLock m_lock;   // guards m_entries, m_byName and m_skipped
    std::vector<Entry> m_entries;
    // Each name to the index of the last entry that bears it: a frame's lookup costs the
    // same among a thousand cameras as among five.
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> m_byName;
    std::vector<SkippedCamera> m_skipped;
};
