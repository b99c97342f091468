// libFuzzer target for what a Samsung network camera controls: its answers. Each input is
// handed whole, as the reply thread hands an answer over (an exact-size copy, so a read
// past it is caught), to the three answer readers and to both drivers' OnReply, once with
// a centring waiting and once with a position request, so that every path runs.
//
// Input layout: the first byte chooses the centring point's x (0..100 by modulo); the
// rest is the answer.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/connections/httpconnection.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/samsungip/samsungip2device.h"
#include "server/drivers/samsungip/samsungipcommon.h"
#include "server/drivers/samsungip/samsungipdevice.h"
#include "server/drivers/samsungip/samsungipreply.h"

namespace samsungipfuzz {

// Checks that no URL the drivers queue carries "nan" or "inf".
class CheckingHttp final : public CHTTPConnection {
public:
    CheckingHttp() : CHTTPConnection("127.0.0.1", "", "") {}
    std::string GetStatus() override { return "Connected"; }
    BOOL Stop(DWORD) override { return TRUE; }
    void Get(const std::string& url, int, int, int, std::string_view) override
    {
        if (url.find("nan") != std::string::npos || url.find("inf") != std::string::npos)
            __builtin_trap();
    }
};

CCamConfig FuzzRecord(int camType)
{
    CCamConfig r;
    r.camType = camType;
    r.name = "Cam";
    r.addrINet = "127.0.0.1";
    return r;
}

template <class Driver>
void Feed(DeviceServices& services, int x, const BYTE* bytes, int length)
{
    CheckingHttp http;
    Driver camera(FuzzRecord(std::is_same_v<Driver, CSamsungIPDevice> ? kCamSamsungIP : kCamSamsungIP2), &http,
                  services);
    camera.RequestPosition(CPositionRequest{"T", "127.0.0.1", 9});
    camera.CenterOnPoint(x, 100 - x);
    camera.OnReply(kSamsungIPCapabilityReply, bytes, length);
    camera.OnReply(kSamsungIPPositionReply, bytes, length);   // the centring
    camera.OnReply(kSamsungIPPositionReply, bytes, length);   // the report
}

}   // namespace samsungipfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int x = data[0] % 101;
    const std::vector<BYTE> answer(data + 1, data + size);
    const auto length = static_cast<int>(answer.size());
    const BYTE* bytes = answer.empty() ? nullptr : answer.data();
    const std::string_view text(reinterpret_cast<const char*>(bytes), answer.size());

    (void)ReadSamsungIPCapability(text);
    for (const auto& position : {ReadSamsungIPPosition(text), ReadSamsungIP2Position(text)}) {
        if (!position)
            continue;
        const SamsungIPTarget target = SamsungIPCentre(2 * x - 100, 0, *position);
        if (!std::isfinite(target.pan) || !std::isfinite(target.tilt) || !(target.zoom >= 1.0f))
            __builtin_trap();
    }

    static ManualClock clock;
    static DeviceServices services(clock, "");
    samsungipfuzz::Feed<CSamsungIPDevice>(services, x, bytes, length);
    samsungipfuzz::Feed<CSamsungIP2Device>(services, x, bytes, length);
    return 0;
}
