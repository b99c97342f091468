// libFuzzer target for what an Evidence or Beward (BD) camera controls: its position
// answer. Each input is handed whole, as the reply thread hands an answer over (an
// exact-size copy, so a read past it is caught), to the answer reader and to both
// drivers' OnReply with a position request waiting.
//
// Input layout: the first byte picks the records' model (0..3); the rest is the answer.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/devices/deviceservices.h"
#include "server/drivers/beward/evidencedevice.h"
#include "server/drivers/beward/evidencereply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int model = data[0] & 3;
    const std::vector<std::uint8_t> copy(data + 1, data + size);
    const std::string_view text(reinterpret_cast<const char*>(copy.data()), copy.size());
    if (const auto position = ParseEvidencePosition(text)) {
        if (!std::isfinite(position->pan))
            __builtin_trap();
    }

    static ManualClock clock;
    static DeviceServices services(clock, "");
    CCamConfig record;
    record.connection = kConnIPCamera;
    record.name = "Fuzz";
    record.model = model;
    record.camType = kCamEvidence;
    CEvidenceDevice evidence(record, nullptr, services);
    record.camType = kCamBeward;
    CBewardDevice beward(record, nullptr, services);
    for (EvidenceCgiDevice* device : {static_cast<EvidenceCgiDevice*>(&evidence),
                                       static_cast<EvidenceCgiDevice*>(&beward)}) {
        ScopedLock hold(device->DeviceLock());
        device->RequestPosition(CPositionRequest{"F", "127.0.0.1", 1});
        device->OnReply(kEvidencePositionReply, copy.data(), static_cast<int>(copy.size()));
    }
    return 0;
}
