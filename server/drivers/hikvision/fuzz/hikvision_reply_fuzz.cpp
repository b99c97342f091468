// libFuzzer target for what a Hikvision camera controls: the 8-byte position block its
// SDK hands back. Bytes 0-7 are the block, bytes 8 and 9 a centring point, byte 10 says
// whether a report (bit 0) and a centring (bit 1) wait. The block goes to the decoder and
// to OnSdkReply, which reports and computes the centring move from it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/hikvision/hikvisiondevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    HikvisionBlock block{};
    std::copy_n(data, std::min<std::size_t>(size, block.size()), block.begin());
    const int x = size > 8 ? data[8] : 50;
    const int y = size > 9 ? data[9] : 50;
    const int waiting = size > 10 ? data[10] : 3;

    const HikvisionWords words = ReadHikvisionBlock(block);
    for (const WORD word : {words.pan, words.tilt, words.zoom})
        if (DecodeHikvisionBcd(word) < 0 || DecodeHikvisionBcd(word) > 16665)
            std::abort();
    const double pan = WrapHikvisionPanOut(DecodeHikvisionBcd(words.pan) / 10.0 - x);
    if (!(pan >= 0.0 && pan <= 359.9))
        std::abort();

    // One driver for the whole run: without an SDK its worker ends at once, so no call
    // leaves the process.
    static ManualClock clock;
    static DeviceServices services(clock, "");
    static CHikvisionDevice device = [] {
        CCamConfig record;
        record.connection = kConnHikvision;
        record.camType = kCamHikvision;
        record.name = "Fuzz";
        return CHikvisionDevice(record, nullptr, services);
    }();
    ScopedLock hold(device.DeviceLock());
    if (waiting & 1)
        device.RequestPosition(CPositionRequest{"F", "127.0.0.1", 1});
    if (waiting & 2)
        device.CenterOnPoint(x, y);
    device.OnSdkReply(kHikvisionPositionReply, TRUE, block);
    return 0;
}
