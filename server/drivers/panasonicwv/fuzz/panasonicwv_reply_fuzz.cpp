// libFuzzer target for what a Panasonic WV camera controls: its position answer. Each input
// is handed whole, as the reply thread hands an answer over (an exact-size copy, so a read
// past it is caught), to the answer reader and to the driver's OnReply with a position
// request waiting.

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/panasonicwv/panasonicwvdevice.h"
#include "server/drivers/panasonicwv/panasonicwvreply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> copy(data, data + size);
    const std::string_view text(reinterpret_cast<const char*>(copy.data()), copy.size());
    if (const auto position = ParsePanasonicWVPosition(text)) {
        if (!std::isfinite(position->pan) || !std::isfinite(position->tilt) || !std::isfinite(position->zoom))
            __builtin_trap();
    }

    static ManualClock clock;
    static DeviceServices services(clock, "");
    CCamConfig record;
    record.camType = kCamPanasonicWV;
    record.connection = kConnIPCamera;
    record.name = "Fuzz";
    CPanasonicWVDevice device(record, nullptr, services);
    ScopedLock hold(device.DeviceLock());
    device.RequestPosition(CPositionRequest{"F", "127.0.0.1", 1});
    device.OnReply(kPanasonicWVPositionReply, copy.data(), static_cast<int>(copy.size()));
    return 0;
}
