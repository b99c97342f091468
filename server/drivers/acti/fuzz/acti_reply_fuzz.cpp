// libFuzzer target for what an Acti camera controls: its two position answers. Each
// input is handed whole, as the reply thread hands an answer over (an exact-size copy, so
// a read past it is caught), to the readers and to OnReply as both reply kinds, with a
// report and a centring waiting.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/acti/actidevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> copy(data, data + size);
    const std::string_view text(reinterpret_cast<const char*>(copy.data()), copy.size());
    (void)ActiReadPanTilt(text);
    (void)ActiReadZoom(text);

    static ManualClock clock;
    static DeviceServices services(clock, "");
    CCamConfig record;
    record.connection = kConnIPCamera;
    record.camType = kCamActi;
    record.name = "Fuzz";
    CActiDevice device(record, nullptr, services);
    ScopedLock hold(device.DeviceLock());
    device.RequestPosition(CPositionRequest{"F", "127.0.0.1", 1});
    device.CenterOnPoint(90, 10);
    device.OnReply(kActiReplyPanTilt, copy.data(), static_cast<int>(copy.size()));
    device.OnReply(kActiReplyZoom, copy.data(), static_cast<int>(copy.size()));
    return 0;
}
