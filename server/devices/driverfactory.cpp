/*
 * Turns one camera record into a driver, or into a status text that says why there is none.
 * CreateDevice asks the source for a connection first, then looks up the record's type in the
 * DriverTable, and calls the maker it finds inside a try block, so that a throwing constructor
 * costs one camera and not the whole list. The table is an array indexed by camera type, in which
 * a null maker means no driver.
 */
#include "server/devices/driverfactory.h"

#include <exception>

#include "trace/trace.h"
#include "server/connections/connection.h"
#include "server/connections/statustext.h"
#include "server/devices/connectionsource.h"

bool DriverTable::Register(int camType, DriverMaker maker, DriverTransport transport)
{
    // The check comes before the cast: -1 as a size_t would be a huge index.
    if (camType < 0 || camType >= kCamTypeCount)
        return false;
    m_entries[static_cast<std::size_t>(camType)] = Entry{maker, transport};
    return true;
}

DriverTable::Entry DriverTable::Find(int camType) const
{
    if (camType < 0 || camType >= kCamTypeCount)
        return {};
    return m_entries[static_cast<std::size_t>(camType)];
}

FactoryProduct CreateDevice(const CCamConfig& record, IConnectionSource& connections, const DriverTable& drivers,
                            DeviceServices& services)
{
    FactoryProduct product;
    IConnectionSource::Grant grant = connections.CreateConnection(record);
    if (grant.connection == nullptr) {
        product.failure = std::move(grant.failure);
        return product;
    }
    // A placeholder is ours whatever happens next, so it is freed on every path.
    if (grant.callerOwns)
        product.ownedConnection.reset(grant.connection);

    const DriverTable::Entry entry = drivers.Find(record.camType);
    if (entry.maker == nullptr) {
        // `failure` stays empty here, which tells a type without a driver from a connection that
        // failed.
        product.ownedConnection.reset();
        return product;
    }

    try {
        if (entry.transport == DriverTransport::Own) {
            // The SDK drivers own their worker and transport; a placeholder is not needed,
            // and a kept connection stays with the source.
            product.ownedConnection.reset();
            product.device = entry.maker(record, nullptr, services);
        } else {
            product.device = entry.maker(record, grant.connection, services);
            // Set after the maker has returned, so a maker that throws leaves `line` null.
            product.line = grant.connection;
        }
    } catch (const std::exception& e) {
        product.device.reset();
        TRACE_MESSAGE("error", "Camera \"%s\": its driver cannot be made (%s); the camera is left out\n",
                      record.name.c_str(), e.what());
        product.failure = StatusNotConnected();
    } catch (...) {
        product.device.reset();
        product.failure = StatusNotConnected();
    }
    // Reached after a throw and also when a maker returns null: the placeholder goes and `line`
    // must not point to it.
    if (!product.device) {
        product.ownedConnection.reset();
        product.line = nullptr;
    }
    return product;
}
