// libFuzzer target for what a Dallmeier camera controls: the answer bytes the reply
// thread hands to the driver. The parser alone, then the driver's OnReply with a
// position request and a centring waiting, so the report and the centring geometry see
// every position an answer can carry.
//
// Input layout: the first two bytes pick the centring point (x, y, each modulo 101) and,
// with the top bit of the first, whether the answer arrives too late for the centring;
// the rest is the answer, in a buffer of exactly its length.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/base/clock.h"
#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/dallmeier/dallmeierdevice.h"
#include "server/drivers/dallmeier/dallmeierptz.h"

namespace {

// Takes every request and checks the one thing a frame must always be: well formed.
class CheckingConnection final : public CConnection {
public:
    std::string GetStatus() override { return "Connected"; }
    BOOL Stop(DWORD) override { return TRUE; }
    void Send(const BYTE* bytes, int length, int, int, int, int, std::string_view) override
    {
        if (bytes == nullptr || length < 7 || bytes[0] != 0xE5 || bytes[1] != 0x10)
            __builtin_trap();
        if (DallmeierPtzChecksum(bytes, static_cast<std::size_t>(length - 1)) != bytes[length - 1])
            __builtin_trap();
    }
};

class NullSink final : public IPositionSink {
public:
    void SendPosition(const CPositionRequest&, float, float, float, int) override {}
};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int x = (data[0] & 0x7F) % 101;
    const bool late = (data[0] & 0x80) != 0;
    const int y = data[1] % 101;
    data += 2;
    size -= 2;

    std::unique_ptr<BYTE[]> answer(new BYTE[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(answer.get(), data, size);
    const BYTE* view = size == 0 ? nullptr : answer.get();

    (void)ParseDallmeierPositionAnswer(view, static_cast<int>(size));

    ManualClock clock;
    DeviceServices services(clock, "");
    NullSink sink;
    services.SetPositionSink(&sink);
    CheckingConnection connection;
    CCamConfig record;
    record.camType = kCamDallmeier;
    record.connection = kConnDallmeier;
    record.name = "Dome";
    record.addr485 = 1;
    {
        CDallmeierDevice device(record, &connection, services);
        ScopedLock hold(device.DeviceLock());
        device.RequestPosition(CPositionRequest{"T1", "127.0.0.1", 4000});
        device.CenterOnPoint(x, y);
        if (late)
            clock.Advance(kDallmeierCentreExpiryMs + 1);
        device.OnReply(kDallmeierPositionReply, view, static_cast<int>(size));
    }
    services.SetPositionSink(nullptr);
    return 0;
}
