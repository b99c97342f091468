// libFuzzer target for what an Axis camera controls: its answer to the position query.
// Each input is handed whole, as the reply thread hands an answer over (an exact-size
// copy, so a read past it is caught), to the reader and to OnReply with a report waiting.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/axis/axisdevice.h"
#include "server/drivers/axis/axisreply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> copy(data, data + size);
    const std::string_view text(reinterpret_cast<const char*>(copy.data()), copy.size());
    if (const auto position = ParseAxisPosition(text)) {
        // What reaches a report is always a finite number.
        if (!std::isfinite(position->pan) || !std::isfinite(position->tilt))
            std::abort();
    }

    static ManualClock clock;
    static DeviceServices services(clock, "");
    CCamConfig record;
    record.connection = kConnIPCamera;
    record.camType = kCamAxis;
    record.name = "Fuzz";
    CAxisDevice device(record, nullptr, services);
    ScopedLock hold(device.DeviceLock());
    device.RequestPosition(CPositionRequest{"F", "127.0.0.1", 1});
    device.OnReply(kAxisPositionReply, copy.data(), static_cast<int>(copy.size()));
    return 0;
}
