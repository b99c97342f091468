// libFuzzer target for what a Samsung dome controls: its answers. Each input is handed
// whole, as the reply thread hands an answer over (an exact-size copy, so a read past it is
// caught), to both answer readers and to both drivers' OnReply, with a position request,
// a centring and an absolute move waiting so that every path of the answer runs.
//
// Input layout: the first byte chooses the centring point's x (0..100 by modulo) and, with
// its top bit, whether the absolute move is armed; the rest is the answer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/samsung/samsungdevice.h"
#include "server/drivers/samsung/samsungframes.h"
#include "server/drivers/samsung/samsungtdevice.h"

namespace {

// Counts what the drivers queue and checks each frame's shape.
class CheckingConnection final : public CConnection {
public:
    std::string GetStatus() override { return "Connected"; }
    BOOL Stop(DWORD) override { return TRUE; }
    void Send(const BYTE* bytes, int length, int, int, int, int, std::string_view) override
    {
        if (bytes == nullptr || (length != 9 && length != 11) || bytes[0] != 0xA0)
            __builtin_trap();
        ++sent;
    }
    std::size_t sent = 0;
};

CCamConfig FuzzRecord(int camType)
{
    CCamConfig r;
    r.camType = camType;
    r.name = "Dome";
    r.addr485 = 1;
    return r;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int x = data[0] % 101;
    const bool armAbsolute = (data[0] & 0x80) != 0;
    const std::vector<BYTE> answer(data + 1, data + size);
    const auto length = static_cast<int>(answer.size());
    // An empty vector has no storage: hand a null pointer then, as a zero-length answer.
    const BYTE* bytes = answer.empty() ? nullptr : answer.data();

    SamsungAnswer a;
    (void)ReadSamsungAnswer(bytes, length, a);
    SamsungTAnswer t;
    (void)ReadSamsungTAnswer(bytes, length, t);

    static ManualClock clock;
    static DeviceServices services(clock, "");
    CheckingConnection connection;
    {
        CSamsungDevice dome(FuzzRecord(kCamSamsungVeyra), &connection, services);
        dome.RequestPosition(CPositionRequest{"T", "127.0.0.1", 9});
        dome.CenterOnPoint(x, 100 - x);
        if (armAbsolute)
            dome.SetAbsolutePosition(123.4f, 45.6f, 0.0f);
        dome.OnReply(kSamsungReplyKind, bytes, length);
        if (dome.GetZoomUnits() > 4095)
            __builtin_trap();
    }
    {
        CSamsungTDevice dome(FuzzRecord(kCamSamsungT), &connection, services);
        dome.RequestPosition(CPositionRequest{"T", "127.0.0.1", 9});
        dome.CenterOnPoint(x, 100 - x);
        dome.OnReply(kSamsungReplyKind, bytes, length);
        // A zoom answer after a pan/tilt answer: the same bytes with command 2 turned to 2.
        if (length == kSamsungTAnswerLength) {
            std::vector<BYTE> zoom(answer);
            zoom[4] = 0x02;
            dome.OnReply(kSamsungReplyKind, zoom.data(), length);
        }
    }
    return 0;
}
