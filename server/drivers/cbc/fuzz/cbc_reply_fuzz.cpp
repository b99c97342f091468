// libFuzzer target for what the CBC pan/tilt dome sends back: a run of answers of any
// length and kind, handed to the driver the way the reply thread hands them over (each
// from a buffer of exactly its length), between requests that make the driver wait for
// readings (report, centring, absolute move) and ticks of its work check.
//
// Input layout, repeated: one byte of action (low 3 bits: what to do, upper bits: the
// reply kind or the time step), one byte of length n, then n answer bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/cbc/cbcptdevice.h"

namespace {

class CbcFuzzConnection final : public CConnection {
public:
    std::string GetStatus() override { return "Connected"; }
    BOOL Stop(DWORD) override { return TRUE; }
    void Send(const BYTE* bytes, int length, int, int, int, int, std::string_view) override
    {
        // Every frame the driver builds is a whole, checked frame.
        if (length != kCbcFrameLength || !CbcFrameValid(bytes, length))
            __builtin_trap();
        ++sent;
    }
    std::size_t sent = 0;
};

constexpr int kCbcFuzzKinds[] = {kCbcReplyPan, kCbcReplyTilt, kCbcReplyZoom, kCbcReplyProbe, 0, 7};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ManualClock clock;
    DeviceServices services(clock, "");
    CbcFuzzConnection connection;
    CCamConfig record;
    record.camType = kCamCBCPt;
    record.name = "Cam";
    record.checkWork = 1;
    record.reset = 1;
    CCBCPtDevice device(record, &connection, services);
    ScopedLock hold(device.DeviceLock());

    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t action = data[at];
        const std::size_t n = data[at + 1];
        at += 2;
        const std::size_t take = n < size - at ? n : size - at;
        switch (action & 7) {
        case 0: {
            const std::vector<BYTE> answer(data + at, data + at + take);
            device.OnReply(kCbcFuzzKinds[(action >> 3) % 6], answer.empty() ? nullptr : answer.data(),
                           static_cast<int>(answer.size()));
            break;
        }
        case 1: device.RequestPosition(CPositionRequest{"T", "127.0.0.1", 1}); break;
        case 2: device.CenterOnPoint(action >> 3, take); break;
        case 3: device.SetAbsolutePosition(static_cast<float>(action) * 3.0f, 45.0f, static_cast<float>(take) / 10.0f); break;
        default:
            clock.Advance(static_cast<std::int64_t>(action >> 3) * 1000 * static_cast<std::int64_t>(take + 1));
            device.OnTick();
            break;
        }
        at += take;
    }
    return 0;
}
