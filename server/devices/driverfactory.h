#pragma once
// The driver factory: which driver class each camera type gets. The table starts empty;
// each driver's own file provides a registration function that enters its types, and the
// server program calls those once at start-up (the drivers' library gathers them). Tests
// fill a table of their own with recording drivers.
//
//     table.Register(kCamPelcoDVeyra, &MakeDriver<CPelcoDDevice>);
//     table.Register(kCamHikvision, &MakeDriver<CHikvisionDevice>, DriverTransport::Own);
//
// Every driver constructor has the form (const CCamConfig&, CConnection*, DeviceServices&);
// a driver that brings its own transport is given no connection.

#include <array>
#include <memory>
#include <string>

#include "server/config/camconfig.h"
#include "server/devices/camdevice.h"

class CConnection;
class DeviceServices;
class IConnectionSource;

using DriverMaker = std::unique_ptr<CCamDevice> (*)(const CCamConfig& record, CConnection* connection,
                                                    DeviceServices& services);

// Types whose driver talks through the registry's connection, or brings its own (the SDK
// drivers: their configured connection is only a placeholder).
enum class DriverTransport { Connection, Own };

template <class Driver>
std::unique_ptr<CCamDevice> MakeDriver(const CCamConfig& record, CConnection* connection, DeviceServices& services)
{
    return std::make_unique<Driver>(record, connection, services);
}

class DriverTable {
public:
    struct Entry {
        DriverMaker maker = nullptr;
        DriverTransport transport = DriverTransport::Connection;
    };

    // A type outside 0..48 is not entered (false). A second registration of a type
    // replaces the first.
    bool Register(int camType, DriverMaker maker, DriverTransport transport = DriverTransport::Connection);
    // The entry of a type; an empty entry for a type outside 0..48, negative ones
    // included, and for a type without a driver.
    Entry Find(int camType) const;

private:
    std::array<Entry, kCamTypeCount> m_entries{};
};

// One camera's driver together with a placeholder connection that nobody else keeps.
// The driver is destroyed first.
struct FactoryProduct {
    std::unique_ptr<CConnection> ownedConnection;
    std::unique_ptr<CCamDevice> device;
    CConnection* line = nullptr;   // the connection the driver talks through; none for SDK drivers
    std::string failure;   // no device because something failed: the camera's status text
};

// Makes the driver of one record: asks `connections` for the record's connection (none:
// no driver), then the table for the type's driver (none, or a type outside 0..48: no
// driver; a connection made on the way stays with the source). A connection that cannot
// be made, or a maker that throws, makes no driver either, and says why in `failure`.
FactoryProduct CreateDevice(const CCamConfig& record, IConnectionSource& connections, const DriverTable& drivers,
                            DeviceServices& services);
