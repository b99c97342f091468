// libFuzzer target for what an MLP2 dome controls: its answers. Each input is handed
// whole, as the reply thread hands an answer over (an exact-size copy, so a read past it
// is caught), to the answer reader and to the driver's OnReply under each of the three
// reply kinds, with a position request and a centring waiting so that every path runs.
//
// Input layout: the first byte chooses the centring point's x (0..100 by modulo); the
// rest is the answer.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/lilin/lilin2device.h"
#include "server/drivers/lilin/lilinframes.h"

namespace lilinfuzz {

// Checks the shape of every frame the driver queues.
class CheckingConnection final : public CConnection {
public:
    std::string GetStatus() override { return "Connected"; }
    BOOL Stop(DWORD) override { return TRUE; }
    void Send(const BYTE* bytes, int length, int, int, int, int, std::string_view) override
    {
        if (bytes == nullptr || length != kLiLin2FrameLength || bytes[0] != kLiLin2Lead)
            __builtin_trap();
        ++sent;
    }
    std::size_t sent = 0;
};

}   // namespace lilinfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int x = data[0] % 101;
    const std::vector<BYTE> answer(data + 1, data + size);
    const auto length = static_cast<int>(answer.size());
    const BYTE* bytes = answer.empty() ? nullptr : answer.data();

    (void)ReadLiLin2Answer(bytes, length);

    static ManualClock clock;
    static DeviceServices services(clock, "");
    CCamConfig record;
    record.camType = kCamLiLinMLP2;
    record.name = "Dome";
    record.addr485 = 1;
    lilinfuzz::CheckingConnection connection;
    CLiLin2Device dome(record, &connection, services);
    dome.RequestPosition(CPositionRequest{"T", "127.0.0.1", 9});
    dome.CenterOnPoint(x, 100 - x);
    for (int kind : {kLiLin2PanReply, kLiLin2TiltReply, kLiLin2ZoomReply})
        dome.OnReply(kind, bytes, length);
    const float zoom = dome.GetLastZoom();
    if (!(zoom >= 1.0f && zoom <= 25.0f))
        __builtin_trap();
    return 0;
}
