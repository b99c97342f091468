/*
 * Turns the device list and the configuration records into text rows. Working devices, refused
 * records and skipped cameras come from separate functions, so a caller that wants all of them has
 * to join the results.
 */
#include "server/app/staterows.h"

#include <ostream>

#include "server/config/cameraaddress.h"
#include "server/devices/devicelist.h"

void PrintTo(const StateRow& row, std::ostream* out)
{
    *out << "{" << row.camera << " | " << row.status << " | " << row.client << " | " << row.errors << "}";
}

std::vector<StateRow> BuildStateRows(const CDeviceList& devices)
{
    std::vector<StateRow> rows;
    const std::size_t count = devices.GetCount();
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The handle lives until the end of the loop body, so one row is read under one lock. An
        // index that yields no device adds no row, and the result can then be shorter than count.
        LockedDevice device = devices.LockAt(i);
        if (!device)
            continue;
        StateRow row;
        row.camera = device->GetName();
        row.status = device->GetStatusText();
        const CCamDevice::LeaseState lease = device->GetLease();
        // Both parts must hold: controller "desk" with 42 seconds left gives "desk (42)", with 0
        // seconds the column stays empty.
        if (!lease.controller.empty() && lease.secondsLeft > 0)
            row.client = lease.controller + " (" + std::to_string(lease.secondsLeft) + ")";
        row.errors = std::to_string(device->GetErrorCount());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<StateRow> RefusedCameraRows(const std::vector<CCamConfig>& records)
{
    std::vector<StateRow> rows;
    for (const CCamConfig& record : records)
        if (std::optional<std::string> fault = CameraRecordFault(record))
            rows.push_back(StateRow{record.name, std::move(*fault), std::string(), std::string()});
    return rows;
}

std::vector<StateRow> SkippedCameraRows(const CDeviceList& devices)
{
    std::vector<StateRow> rows;
    for (CDeviceList::SkippedCamera& skipped : devices.GetSkipped())
        rows.push_back(StateRow{std::move(skipped.name), std::move(skipped.status), std::string(), std::string()});
    return rows;
}

void ResetAllErrorCounts(const CDeviceList& devices)
{
    const std::size_t count = devices.GetCount();
    // Counters are cleared one device at a time, so an early one may count again before the last
    // is reset.
    for (std::size_t i = 0; i < count; ++i)
        if (LockedDevice device = devices.LockAt(i))
            device->ResetErrorCount();
}

std::vector<int> StateColumnWidths(int width)
{
    if (width < 0)
        width = 0;
    // Integer division rounds each width down, so the sum never exceeds the list: 333 gives 89,
    // 89, 89 and 63, leaving 3 pixels over.
    return {width * 27 / 100, width * 27 / 100, width * 27 / 100, width * 19 / 100};
}
