#pragma once
// Pointing of tracked speed domes: a click or a dragged rectangle in the picture of a
// calibrated monitoring camera becomes one "pvesk" request to the dome, with pan, tilt and
// zoom. Numbers are written locale-free with a '.'; the pan goes out unwrapped.
//
// Threads: the GUI thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/hostlink/mailslotrecord.h"
#include "client/settings/settingsmodel.h"

struct STriangleTables;

// The press that waits for its release.
struct SPointingState {
    std::string pressedMk;   // the camera of the last press on a monitoring camera
    int x = 0;
    int y = 0;
    bool pending = false;
};

struct SPointingRequest {
    int device = -1;     // index in the device list
    std::string text;    // "pvesk\n<device>\n<pan>:<tilt>:<zoom>"
};

// "pvesk\n<name>\n<pan>:<tilt>:<zoom>" with two decimals for pan and tilt and the zoom an
// integer (click) or with two decimals (drag).
std::string PointingClickText(const std::string& device, float pan, float tilt, int zoom);
std::string PointingDragText(const std::string& device, float pan, float tilt, float zoom);

// The signature of HandlePointingRecord, as the host link takes it.
using PointingHandler = std::function<std::optional<SPointingRequest>(
    const SMailslotRecord&, const std::vector<SControlledCamera>&, SPointingState&,
    const std::function<int(const std::string&)>&)>;

// One record against the tracked domes (list order) and their monitoring cameras in use
// with a finished calibration whose mk is the record's camera. findDevice gives the
// index of the device of that name by the device list's rule, -1 when none. A release sends at most one
// request; a record without a usable rectangle does nothing.
std::optional<SPointingRequest> HandlePointingRecord(const SMailslotRecord& record,
                                                     const std::vector<SControlledCamera>& domes,
                                                     SPointingState& state,
                                                     const std::function<int(const std::string&)>& findDevice);
