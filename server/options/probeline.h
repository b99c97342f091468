#pragma once
// IProbeLine: what the RS-485 address search needs of a camera driver. The server's form
// (driverprobeline.h) makes a real driver through the driver factory on connections of its
// own; tests give scripted lines.
//
// Threads: every call comes from the thread that runs the search (the GUI thread), except
// ProbeAddress, which the search runs on a worker of its own while it waits on a timer.
// The search never calls anything else while ProbeAddress runs.

#include "platform/base/wintypes.h"

struct CCamConfig;

class IProbeLine {
public:
    // Makes the driver for the record (its connection included). False when the factory
    // makes none. Called only after Release.
    virtual bool CreateDriver(const CCamConfig& record) = 0;
    // True once the driver's connection can carry a request: a connection over a port
    // drops what is queued before it has opened its port.
    virtual bool LineReady() = 0;
    // The driver's CanProbeAddress.
    virtual bool CanProbeAddress() = 0;
    // The driver's ProbeAddress: blocks while it waits for an answer.
    virtual bool ProbeAddress() = 0;
    virtual void PanLeft(int speed) = 0;
    virtual void StopPan() = 0;
    // Deletes the driver and closes every connection made for it, first giving the
    // connections drainMs to send what is still queued (a stop). Safe without a driver.
    virtual void Release(DWORD drainMs) = 0;

protected:
    ~IProbeLine() = default;
};
