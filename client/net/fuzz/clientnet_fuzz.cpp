// Arbitrary bytes as a server's stream: first the SOCKS4 reply stage, then the frame cutter
// (the input split in two reads) and the reply parser; the same bytes as one datagram.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/net/qvn2reply.h"

namespace clientnetfuzz {

// Swallows every reply the parser accepts, adding up only the lengths of the texts and one bit of
// each capability. It never touches the socket pointer, which the harness passes as null, and it
// keeps no view after a call returns.
class NullOwner final : public IClientSocketOwner {
public:
    void TouchServerDevices(const sockaddr_in&) override {}
    void MergeDeviceList(CClientSocket*, const sockaddr_in&, std::string_view identity, std::string_view computer,
                         const std::vector<Qvn2Device>& devices) override {
        total += identity.size() + computer.size();
        // The mask gives 0 or 1, so a capability of -1 adds 1 and no negative number reaches the
        // unsigned sum.
        for (const Qvn2Device& device : devices)
            total += device.name.size() + static_cast<std::size_t>(device.capability & 1);
    }
    void OnServerQuit(CClientSocket*, const sockaddr_in&) override {}
    void OnPasswordRequest(CClientSocket*, const sockaddr_in&, std::string_view computer,
                           std::string_view device) override {
        total += computer.size() + device.size();
    }
    void OnDeviceBusy(CClientSocket*, const sockaddr_in&, std::string_view computer,
                           std::string_view device) override {
        total += computer.size() + device.size();
    }
    void OnDomePosition(std::string_view tag, float, float, float, int) override { total += tag.size(); }
    void OnSocketClosed(CClientSocket*) override {}
    std::size_t total = 0;
};

}  // namespace clientnetfuzz

// Entry point that libFuzzer calls once per input. The owner, reply stage and cutter are locals,
// so no bytes carry over from one input to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    clientnetfuzz::NullOwner owner;
    const sockaddr_in from{};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Socks4ReplyStage socks;
    std::string_view rest;
    // An input under 8 bytes ends here. Granted and Refused both go on, so frames are cut whatever
    // the reply says.
    if (socks.Feed(input, rest) == Socks4ReplyStage::Result::Pending)
        return 0;
    Qvn2FrameCutter cutter;
    const auto parse = [&](std::string_view frame) {
        bool answerPoll = false;
        ReadQvn2Reply(frame, nullptr, from, owner, answerPoll);
        return true;
    };
    // With 21 input bytes, 13 follow the reply and are fed as 6 and 7, so a frame across the
    // middle has to be joined in the cutter's buffer.
    const std::size_t half = rest.size() / 2;
    if (cutter.Feed(rest.substr(0, half), parse))
        cutter.Feed(rest.substr(half), parse);
    bool answerPoll = false;
    ReadQvn2Reply(input, nullptr, from, owner, answerPoll);
    return 0;
}
