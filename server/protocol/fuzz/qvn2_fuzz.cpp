// libFuzzer target for what a qvn2 client controls: the bytes of its connection, cut into
// frames by the session's buffer and acted on (access check and driver calls included),
// and the pvesk position text on its own.
//
// Input layout: the first byte picks the receive size (1..64 bytes per receive, so frames
// fall across receives in every way) and, with its top bit, whether the control lease of
// the previous input has run out (else this client meets a camera another client holds);
// the rest is the client's byte stream. The session
// stops taking bytes once its buffer fills, as the server closes such a connection.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/base/clock.h"
#include "server/devices/devicelist.h"
#include "server/devices/tests/devicetesting.h"
#include "server/protocol/qvn2frame.h"
#include "server/protocol/qvn2session.h"

namespace {

class DiscardSink final : public IQvn2ReplySink {
public:
    bool SendText(const char* bytes, std::size_t length) override
    {
        // Every reply must be one whole frame.
        if (length == 0 || bytes[length - 1] != kQvn2FrameEnd || std::string_view(bytes, 5) != "qvn2\n")
            __builtin_trap();
        return true;
    }
};

struct World {
    World()
    {
        CCamConfig open;
        open.name = "Cam";
        open.connection = kConnIPCamera;
        CCamConfig locked = open;
        locked.name = "Locked";
        locked.userPass = "secret";
        locked.adminPass = "admin";
        devices.Build({open, locked});
    }
    ManualClock clock;
    CallJournal journal;
    FakeConnectionSource connections{journal};
    CDeviceList devices{clock, "", connections, RecordingDrivers()};
    const ServerIdentity identity{"{11111111-2222-3333-4444-555555555555}", "FUZZ"};
    DiscardSink sink;
};

void CheckPosition(std::string_view text)
{
    const auto position = ReadQvn2Position(text);
    if (!position)
        return;
    if (!std::isfinite(position->pan) || position->pan < 0 || position->pan > 360 || position->tilt < 0 ||
        position->tilt > 90 || !std::isfinite(position->zoom))
        __builtin_trap();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static World* world = new World;   // drivers keep no state that matters between inputs
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    if ((data[0] & 0x80) != 0)
        world->clock.Advance(60'000);
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    CheckPosition(stream);

    Qvn2Session session(world->devices, world->identity, world->sink, "127.0.0.1", 40000 + (data[0] & 0x7F));
    while (!stream.empty()) {
        const std::size_t n = std::min(chunk, stream.size());
        if (!session.Feed(stream.substr(0, n)))
            break;
        stream.remove_prefix(n);
    }
    // Recording drivers and their journal keep every call; the fuzzer runs millions of
    // inputs, and memory that grows from one input to the next sets off its leak check.
    for (std::size_t i = 0; i < world->devices.GetCount(); ++i)
        dynamic_cast<CRecordingDevice&>(*world->devices.LockAt(i)).ClearCalls();
    world->journal.Clear();
    return 0;
}
