#pragma once
// Sweeps of every hundredth a client can type through a driver's scaling, against the
// same scaling done on the decimal. The client sends angles and zoom factors as decimal
// text that the server keeps as floats; a driver must turn into camera units what the
// client meant, never the float just below it.
//
// SweepHundredths(name, from, to, scaled, decimal): `scaled` gets the float each hundredth
// h reads as ("2.35" for 235), `decimal` gets h; the first few that differ are reported,
// with the count.
//
// SweepDriver(row): the same through a driver's SetAbsolutePosition on the test kit's
// connections: one axis swept (the others at 0, the zoom at 1 unless it is the one swept),
// `read` takes the unit out of what was queued (each request as text: URL and body, or
// the frame's raw bytes, with its kind mask).

#include <functional>
#include <string>
#include <vector>

#include "server/devices/driverfactory.h"
#include "server/drivers/tests/kit/drivertestkit.h"

// The float a client's text of `hundredths` / 100 ("2.35", "-0.53") reads as.
float HundredthsAsSent(int hundredths);

void SweepHundredths(const char* name, int from, int to, const std::function<long(float)>& scaled,
                     const std::function<long(long)>& decimal);

struct Queued {
    std::string text;
    int kindMask;
};

enum class SweepAxis { Pan, Tilt, Zoom };

struct SweepRow {
    const char* name;
    int camType;
    bool http;
    SweepAxis axis;
    int from, to;   // hundredths
    std::function<long(const std::vector<Queued>&)> read;
    std::function<long(long)> decimal;
    std::function<void(DriverHarness&)> setUp = {};   // tweaks, before the driver is made
};

void SweepDriver(const SweepRow& row);

// The integer after `key` in the first request holding it; -1 without one.
long NumberAfter(const std::vector<Queued>& queued, const std::string& key);
// The decimal number after `key`, in hundredths (nearest); -1000000 without one.
long HundredthsAfter(const std::vector<Queued>& queued, const std::string& key);
// The 16-bit big-endian value at byte `at` of the frame queued with `kindMask`; -1 without one.
long FrameWord(const std::vector<Queued>& queued, int kindMask, std::size_t at);
