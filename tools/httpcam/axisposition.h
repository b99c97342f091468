#pragma once
// A dome that goes where it is told: answers the Axis PTZ requests of an HttpCamResponder
// so that the absolute position the camera was last sent ("ptz.cgi?...&pan=P&tilt=T&zoom=Z")
// is the one it reports to "ptz.cgi?...&query=position" ("pan=P\ntilt=T\nzoom=Z\n"). Every
// other ptz.cgi request is answered "OK". The fixed answer of --body stays the default of the
// tests; this is for trying calibration and tracking by hand.
//
// Only finite numbers are taken; a request without them leaves the position as it is.
//
// Threads: the responder's connection threads; the position is guarded by its own lock.

#include <memory>

class HttpCamResponder;

struct AxisPtzPosition {
    double pan = 0;
    double tilt = 0;
    double zoom = 1;
};

// Installs the routes on `camera`, starting at `initial`.
void AnswerAxisPosition(HttpCamResponder& camera, AxisPtzPosition initial);
