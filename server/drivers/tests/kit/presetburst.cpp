/*
 * Checks nothing itself: it fills two lists of hex frames for the caller to compare. The expected
 * list is learnt first, by giving each request to a fresh device on a recording connection. Then
 * the same three requests go as one TCP write to a running server whose camera sits on a
 * pseudo-terminal, and the line is read frame by frame as the manual clock is advanced. An early
 * return leaves the line's list empty.
 */
#include "server/drivers/tests/kit/presetburst.h"

#include <gtest/gtest.h>

#include "server/devices/driverfactory.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/driverharness.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "server/drivers/tests/kit/hexcompare.h"
#include "server/drivers/tests/kit/serialline.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "testsupport/waitfor.h"

namespace {

constexpr int kCodeGotoPreset = 38;
constexpr int kCodeSetPreset = 49;

// The last field packs the code in the low byte and the argument above it: go to preset 4 is 38 +
// 256 * 4 = 1062, store preset 5 is 49 + 256 * 5 = 1329.
std::string CommandFrame(const std::string& name, int code, int arg)
{
    return "qvn2\nc\n" + name + "\n" + std::to_string(code + 256 * arg) + "\r";
}

CCamConfig BurstRecord(int camType, int com)
{
    CCamConfig r = SerialCameraRecord(camType, com);
    r.offTime = 300;
    return r;
}

// The frames one request makes on its own.
std::vector<std::string> FramesOf(int camType, void (*act)(CCamDevice&))
{
    DriverTable table;
    RegisterAllDrivers(table);
    DriverHarness h;
    auto device = table.Find(camType).maker(BurstRecord(camType, 3), &h.connection, h.Services());
    // Drops whatever making the device queued, so that only the request's own frames are returned.
    h.connection.Clear();
    act(*device);
    return h.connection.Frames();
}

}   // namespace

std::string PresetBurstFrames(const std::string& cameraName)
{
    return CommandFrame(cameraName, kCodeGotoPreset, 4) + CommandFrame(cameraName, kCodeSetPreset, 5) +
           CommandFrame(cameraName, kCodeGotoPreset, 6);
}

PresetBurstResult RunSerialPresetBurst(int camType)
{
    PresetBurstResult result;
    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and could not share one list.
    for (auto act : {+[](CCamDevice& d) { d.GotoPreset(4); }, +[](CCamDevice& d) { d.SetPreset(5); },
                     +[](CCamDevice& d) { d.GotoPreset(6); }})
        for (const std::string& frame : FramesOf(camType, act))
            result.expected.push_back(NormalHex(frame));

    // Declared before the bed so that it is destroyed after it: the bed's devices use the mapped
    // port.
    PtySerialLine line(3);
    ServerTestBed bed;
    if (!bed.Start({BurstRecord(camType, line.ComNumber())}))
        return result;
    if (!WaitFor([&] { return bed.devices.LockAt(0)->GetStatusText() == "Connected"; })) {
        ADD_FAILURE() << "the line did not open";
        return result;
    }
    Qvn2TestClient client(bed.Port());
    if (!client.Connected() || !client.Send(PresetBurstFrames("Dome"))) {
        ADD_FAILURE() << "the client could not send";
        return result;
    }
    // Each frame goes out once the pacing on the test's clock lets it; the first is taken
    // (and waits) while the others are still being queued behind it.
    for (const std::string& frame : result.expected) {
        bed.clock.Advance(kCommPacingMs);
        // Hex of n bytes is 3n - 1 characters long, so "ff 01 00" (8) gives (8 + 1) / 3 = 3 bytes
        // to read.
        const std::string got = line.ReadHex((frame.size() + 1) / 3, 2000);
        if (got.empty())
            break;
        result.onLine.push_back(got);
    }
    // Nothing else follows.
    bed.clock.Advance(kCommPacingMs);
    // One further pacing step would release a fourth frame. A byte read here is added as an extra
    // entry, which makes the two lists differ.
    const std::string more = line.ReadHex(1, 300);
    if (!more.empty())
        result.onLine.push_back(more + " ...");
    return result;
}
