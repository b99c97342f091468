// The client's qvn2 input path on one core: the frame cutter and reply parser over a
// stream of short frames, and one 100-camera i2 reply.
#include <benchmark/benchmark.h>

#include <string>

#include "client/net/qvn2reply.h"

namespace clientnetbench {

// Builds qvn2 byte streams up front, then times how fast they are cut into frames and parsed, with
// no socket involved. A Qvn2FrameCutter passes the frames it finds to a lambda, which hands them
// to ReadQvn2Reply, and the parser reports to a CountingOwner. The owner does no more than add to
// a counter, so the time goes to cutting and parsing. The counter is read after the loop so that
// the work has a visible result.
class CountingOwner final : public IClientSocketOwner {
public:
    void TouchServerDevices(const sockaddr_in&) override {}
    void MergeDeviceList(CClientSocket*, const sockaddr_in&, std::string_view, std::string_view,
                         const std::vector<Qvn2Device>& devices) override {
        count += devices.size();
    }
    void OnServerQuit(CClientSocket*, const sockaddr_in&) override { ++count; }
    void OnPasswordRequest(CClientSocket*, const sockaddr_in&, std::string_view, std::string_view) override { ++count; }
    void OnDeviceBusy(CClientSocket*, const sockaddr_in&, std::string_view, std::string_view) override { ++count; }
    void OnDomePosition(std::string_view, float, float, float, int) override { ++count; }
    void OnSocketClosed(CClientSocket*) override {}
    std::size_t count = 0;
};

// 1,000 short frames per read, cut and parsed.
void BM_ShortFrames(benchmark::State& state) {
    std::string reads;
    // Even i appends a device frame and odd i an h frame, 500 of each. The stream ends in \r, so
    // an iteration leaves no partial frame for the next.
    for (int i = 0; i < 1000; ++i)
        reads += (i % 2) ? "qvn2\nh\r" : "qvn2\na\nPC\ncam\r";
    CountingOwner owner;
    Qvn2FrameCutter cutter;
    const sockaddr_in from{};
    for (auto _ : state) {
        cutter.Feed(reads, [&](std::string_view frame) {
            bool answerPoll = false;
            ReadQvn2Reply(frame, nullptr, from, owner, answerPoll);
            return true;
        });
    }
    benchmark::DoNotOptimize(owner.count);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_ShortFrames);

// One 100-camera i2 arriving in 1,023-byte reads.
void BM_I2Of100Cameras(benchmark::State& state) {
    std::string reply = "qvn2\ni2\n1734512345\nSERVER-PC";
    // The capability wraps after 49 cameras: i = 48 gives 12547, i = 49 gives 259 again.
    for (int i = 0; i < 100; ++i)
        reply += "\nCamera " + std::to_string(i) + "\n" + std::to_string(259 + 256 * (i % 49));
    reply += "\r";
    CountingOwner owner;
    Qvn2FrameCutter cutter;
    const sockaddr_in from{};
    for (auto _ : state) {
        // The reply is 1,531 bytes long and arrives as reads of 1,023 and 508 bytes, so the cutter
        // must keep the first part until the second brings the \r.
        for (std::size_t at = 0; at < reply.size(); at += 1023)
            cutter.Feed(std::string_view(reply).substr(at, 1023), [&](std::string_view frame) {
                bool answerPoll = false;
                ReadQvn2Reply(frame, nullptr, from, owner, answerPoll);
                return true;
            });
    }
    benchmark::DoNotOptimize(owner.count);
}
BENCHMARK(BM_I2Of100Cameras);

}  // namespace clientnetbench

BENCHMARK_MAIN();
