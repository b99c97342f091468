// Arbitrary stream data cut into frames and handed to the device control as the sockets
// do: touch, then the reply reader, which calls the merge, quit, password, busy and
// position handlers. Between inputs held announcements are merged and the list expires, so
// old state cannot grow.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/devices/tests/devicetesting.h"
#include "platform/base/clock.h"

namespace {

using Harness = DeviceControlRig;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness* harness = new Harness;
    Harness& h = *harness;
    h.ask.password = "$1$$fuzz";
    h.ask.asked.clear();
    h.window.calls.clear();
    h.channel.sent.clear();
    h.channel.streams = {reinterpret_cast<CClientSocket*>(0x1000)};

    // The first byte picks the socket and the sender, so datagram and stream paths meet.
    CClientSocket* socket = nullptr;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(2221);
    from.sin_addr.s_addr = htonl(0x7F000001);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!input.empty()) {
        const auto pick = static_cast<unsigned char>(input.front());
        socket = reinterpret_cast<CClientSocket*>((pick & 1) ? 0x1000 : 0x2000);
        from.sin_addr.s_addr = htonl(0x7F000001 + (pick >> 1 & 3));
        input.remove_prefix(1);
    }
    Qvn2FrameCutter cutter;
    (void)cutter.Feed(input, [&](std::string_view frame) {
        h.control.TouchServerDevices(from);
        bool answerPoll = false;
        (void)ReadQvn2Reply(frame, socket, from, h.control, answerPoll);
        h.window.selection = h.window.combo.empty() ? -1 : 0;
        h.control.StartMove(3);
        h.control.MovementStep();
        h.control.StopMove(0);
        return true;
    });
    // An announcement held back by its sender's pace is merged as the window's timer would.
    h.clock.Advance(20000);
    h.control.MergeHeldAnnouncement();
    h.control.ExpireDevices();
    return 0;
}
