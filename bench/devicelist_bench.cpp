// The client's device list under a poll of a large installation: ten servers of 1,000
// cameras each, and one server's unchanged i2 reply merged again (every server answers
// each poll every 5 s). For comparison, the pairwise count that checks every listed
// device against every reply device.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "client/devices/tests/devicetesting.h"
#include "platform/base/clock.h"

namespace {

constexpr int kServers = 10;
constexpr int kCameras = 1000;
constexpr int kCapability = 13 * 256 + 259;

CClientSocket* Socket(int server)
{
    return reinterpret_cast<CClientSocket*>(static_cast<std::uintptr_t>(0x1000 * (server + 1)));
}

sockaddr_in Address(int server)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(2221);
    address.sin_addr.s_addr = htonl(0x7F000001 + static_cast<std::uint32_t>(server));
    return address;
}

struct Installation : DeviceControlRig {
    std::vector<std::vector<std::string>> names;
    std::vector<std::vector<Qvn2Device>> replies;

    Installation()
    {
        names.resize(kServers);
        replies.resize(kServers);
        for (int s = 0; s < kServers; ++s) {
            channel.streams.insert(Socket(s));
            for (int c = 0; c < kCameras; ++c)
                names[static_cast<std::size_t>(s)].push_back("Camera " + std::to_string(c) + " of " + std::to_string(s));
            for (const std::string& name : names[static_cast<std::size_t>(s)])
                replies[static_cast<std::size_t>(s)].push_back(Qvn2Device{name, kCapability});
            control.MergeDeviceList(Socket(s), Address(s), "id" + std::to_string(s), "PC" + std::to_string(s),
                                    replies[static_cast<std::size_t>(s)]);
        }
    }
};

void BM_MergeUnchangedReply(benchmark::State& state)
{
    Installation installation;
    if (installation.control.List().Size() != static_cast<std::size_t>(kServers * kCameras))
        state.SkipWithError("installation not listed");
    const std::size_t combos = installation.window.calls.size();
    for (auto _ : state) {
        // The server's next poll reply comes after its pace, so it is merged, not held.
        installation.clock.Advance(kAnnouncementPaceMs);
        installation.control.MergeDeviceList(Socket(4), Address(4), "id4", "PC4", installation.replies[4]);
        benchmark::ClobberMemory();
    }
    if (installation.control.HeldAnnouncements() != 0)
        state.SkipWithError("the reply was held instead of merged");
    if (installation.window.calls.size() != combos)
        state.SkipWithError("an unchanged reply touched the combo");
}
BENCHMARK(BM_MergeUnchangedReply)->Unit(benchmark::kMicrosecond);

// Every listed device of the server against every reply device.
void BM_PairwiseCount(benchmark::State& state)
{
    Installation installation;
    const auto& devices = installation.control.List().Devices();
    const auto& reply = installation.replies[4];
    for (auto _ : state) {
        std::size_t count = 0;
        for (const SDeviceEntry& device : devices) {
            if (device.socket != Socket(4) || device.serverComputer != "PC4")
                continue;
            for (const Qvn2Device& announced : reply)
                if (announced.name == device.name && announced.capability == device.capability) {
                    ++count;
                    break;
                }
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_PairwiseCount)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
