// libFuzzer target for what a conventional Panasonic dome sends back: answers of any
// length and kind, each handed to the driver from a buffer of exactly its length, between
// position requests, centrings and ticks that move the sequence's clock.
//
// Input layout, repeated: one byte of action (low 2 bits: what to do, upper bits: the
// reply kind or the time step), one byte of length n, then n answer bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/panasonic/panasonicolddevice.h"

namespace {

class PanasonicFuzzConnection final : public CConnection {
public:
    std::string GetStatus() override { return "Connected"; }
    BOOL Stop(DWORD) override { return TRUE; }
    void Send(const BYTE* bytes, int length, int, int, int, int, std::string_view) override
    {
        // Every message starts with its selection and ends with ETX.
        if (length < 2 || bytes[0] != kPanasonicStx || bytes[length - 1] != kPanasonicEtx)
            __builtin_trap();
    }
};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ManualClock clock;
    DeviceServices services(clock, "");
    PanasonicFuzzConnection connection;
    CCamConfig record;
    record.camType = kCamPanasonicOld;
    record.name = "Cam";
    CPanasonicOldDevice device(record, &connection, services);
    ScopedLock hold(device.DeviceLock());

    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t action = data[at];
        const std::size_t n = data[at + 1];
        at += 2;
        const std::size_t take = n < size - at ? n : size - at;
        switch (action & 3) {
        case 0: {
            const std::vector<BYTE> answer(data + at, data + at + take);
            device.OnReply(12 + (action >> 2) % 5, answer.empty() ? nullptr : answer.data(),
                           static_cast<int>(answer.size()));
            break;
        }
        case 1: device.RequestPosition(CPositionRequest{std::to_string(action), "127.0.0.1", static_cast<int>(take)}); break;
        case 2: device.CenterOnPoint(action >> 2, static_cast<int>(take)); break;
        default:
            clock.Advance(static_cast<std::int64_t>(action >> 2) * 100);
            device.OnTick();
            break;
        }
        at += take;
    }
    return 0;
}
