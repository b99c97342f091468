#pragma once
// The rows of the Status window, one per device in list order: the camera's name, its
// status text, the client that holds its lease with the whole seconds left ("%s (%d)",
// empty when no lease runs) and its error counter ("%d"). Kept apart from the window so
// the rows can be checked without widgets.
//
// Threads: the main thread. Each device is read under its own lock (LockAt), one at a
// time, so a frame being handled is never read half-way.

#include <iosfwd>
#include <string>
#include <vector>

#include "server/config/camconfig.h"

class CDeviceList;

struct StateRow {
    std::string camera;
    std::string status;
    std::string client;
    std::string errors;

    bool operator==(const StateRow&) const = default;
};

// For test output.
void PrintTo(const StateRow& row, std::ostream* out);

std::vector<StateRow> BuildStateRows(const CDeviceList& devices);

// The records that get no driver because of their own settings (cameraaddress.h): one row
// each, with the reason as its status text and no client or error count.
std::vector<StateRow> RefusedCameraRows(const std::vector<CCamConfig>& records);

// The cameras the device list left out because their connection or driver could not be
// made (CDeviceList::GetSkipped): one row each, with its status text.
std::vector<StateRow> SkippedCameraRows(const CDeviceList& devices);

// "Reset error counter": ResetErrorCount on every device.
void ResetAllErrorCounts(const CDeviceList& devices);

// The widths of the four columns for a list whose client area, less the vertical
// scroll bar, is `width` pixels: 27 %, 27 %, 27 % and 19 %.
std::vector<int> StateColumnWidths(int width);
