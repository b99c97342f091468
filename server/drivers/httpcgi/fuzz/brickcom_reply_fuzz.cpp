// libFuzzer target for what a Brickcom camera controls: its position answer. Each input
// is handed whole, as an exact-size copy (so a read past it is caught), to the zoom
// reader and to the driver's OnReply while zooming in and while zooming out; every zoom
// request the driver queues must stay inside the camera's 0..9999.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/connections/httpconnection.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/httpcgi/brickcomdevice.h"
#include "server/drivers/httpcgi/brickcomreply.h"

namespace brickcomfuzz {

// Traps on a zoom request outside 0..9999.
class CheckingHttp final : public CHTTPConnection {
public:
    CheckingHttp() : CHTTPConnection("127.0.0.1", "", "") {}
    std::string GetStatus() override { return "Connected"; }
    BOOL Stop(DWORD) override { return TRUE; }
    void Get(const std::string& url, int, int, int, std::string_view) override
    {
        const std::size_t at = url.find("?zoom=");
        if (at == std::string::npos)
            return;
        const long value = std::strtol(url.c_str() + at + 6, nullptr, 10);
        if (value < 0 || value > kBrickcomMaxZoom)
            __builtin_trap();
    }
};

}   // namespace brickcomfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<BYTE> copy(data, data + size);
    (void)ParseBrickcomZoom(std::string_view(reinterpret_cast<const char*>(copy.data()), copy.size()));

    ManualClock clock;
    DeviceServices services(clock, "");
    brickcomfuzz::CheckingHttp http;
    CCamConfig record;
    record.camType = kCamBrickcom;
    record.name = "Cam";
    record.addrINet = "127.0.0.1";
    CBrickcomDevice camera(record, &http, services);
    ScopedLock hold(camera.DeviceLock());
    camera.ZoomIn(50);
    camera.OnReply(kBrickcomPositionReply, copy.data(), static_cast<int>(copy.size()));
    camera.ZoomOut(50);
    camera.OnReply(kBrickcomPositionReply, copy.data(), static_cast<int>(copy.size()));
    return 0;
}
