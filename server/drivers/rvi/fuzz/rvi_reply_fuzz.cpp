// libFuzzer target for what an RVI camera controls: its status answer. Each input is
// handed whole, as the reply thread hands an answer over (an exact-size copy, so a read
// past it is caught), to the value reader and to OnReply with a position request waiting.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/rvi/rvidevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> copy(data, data + size);
    const std::string_view text(reinterpret_cast<const char*>(copy.data()), copy.size());
    for (int i = 0; i < 3; ++i)
        if (const auto value = RVIStatusValue(text, i); value && !std::isfinite(*value))
            __builtin_trap();

    static ManualClock clock;
    static DeviceServices services(clock, "");
    CCamConfig record;
    record.connection = kConnIPCamera;
    record.camType = kCamRVI;
    record.name = "Fuzz";
    CRVIDevice device(record, nullptr, services);
    ScopedLock hold(device.DeviceLock());
    device.RequestPosition(CPositionRequest{"F", "127.0.0.1", 1});
    device.OnReply(kRVIReplyStatus, copy.data(), static_cast<int>(copy.size()));
    return 0;
}
