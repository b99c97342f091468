// A real client's step against the transport's peer program while silent connections flood
// the peer's listener: a create, a call whose reply carries a new object, and a call on that
// object (three round trips, two connections).
//   ClientStep/flood:0        no flood
//   ClientStep/flood:1        512 silent connections in flight from 127.0.0.2, reopened as
//                             fast as the peer closes them
//   ClientStep/flood:16       the same from sixteen addresses, 32 each
// Counters: step_ms_max (the slowest step), failed (steps that failed), and the peer's
// threads at the end (peer_threads).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/tests/peer/transporttest.h"
#include "transport/qvdc/tests/rawpeers.h"

namespace {

// One peer process and one manager serve all flood cases. The members are destroyed in reverse
// order, so the manager is released before the peer process object, and the registry setting and
// folder go last.
struct Fixture {
    TempDir dir;
    // Built before the constructor body runs, so it is in place when the classes are registered
    // and the peer is started.
    ScopedEnv registry{"QV_REGISTRY_DIR", dir.Path()};
    std::unique_ptr<ChildProcess> peer;
    ComPtr<qvdc::IQVDCOMManager> manager;
    std::string address;
    std::uint16_t port = 0;
    int asked = 0;
    bool ok = false;

    Fixture()
    {
        void* module = dlopen(MHP_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
        auto registerServer = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
        if (!registerServer || FAILED(registerServer()) || FAILED(WriteTransportTestKeys()) ||
            FAILED(RegisterTransportTestClasses(false)))
            return;
        peer = std::make_unique<ChildProcess>(std::vector<std::string>{QVDC_PEER_PATH}, dir.File("peer.log"));
        address = peer->WaitForLine("address=", 20000);
        if (address.empty())
            return;
        // Takes the digits after the last colon, so an address ending in ":5000" gives port 5000.
        // The flood needs the bare number, while Step passes the whole address text.
        port = std::uint16_t(std::stoul(address.substr(address.rfind(':') + 1)));
        ok = SUCCEEDED(qvdc::CQVDCOMManager::CreateOrGet(nullptr, IIDOf<qvdc::IQVDCOMManager>(),
                                                         reinterpret_cast<void**>(&manager)));
    }
    // Any failing call ends the step with its HRESULT. The two ComPtr locals release their objects
    // on return, so the next step has to create new ones. The sum itself is not checked.
    HRESULT Step()
    {
        ComPtr<ITransportTest> object;
        CComBSTR text{std::string_view(address)};
        HRESULT hr = manager->CreateInstance(text, CLSID_TransportTest, IIDOf<ITransportTest>(), 0,
                                             reinterpret_cast<void**>(&object));
        if (FAILED(hr))
            return hr;
        ComPtr<ITransportTest> made;
        if (FAILED(hr = object->MakeObject(&made)))
            return hr;
        LONG sum = 0;
        return made->Add(2, 3, &sum);
    }
    long PeerThreads()
    {
        // A new tag per question keeps an earlier answer from being taken for this one, and the
        // "=" after it keeps b1 from matching b10. The result is the number after the slash, so
        // "5/12" gives 12; -1 means no usable answer.
        const std::string tag = "b" + std::to_string(++asked);
        if (!peer->WriteInput("threads " + tag + "\n"))
            return -1;
        const std::string text = peer->WaitForLine("threads " + tag + "=", 20000);
        const std::size_t slash = text.find('/');
        return slash == std::string::npos ? -1 : std::stol(text.substr(slash + 1));
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_ClientStep(benchmark::State& state)
{
    Fixture& f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("no peer");
        return;
    }
    const int addresses = int(state.range(0));
    std::unique_ptr<qvdc_test_kit::ReopeningSilentPeer> flood;
    if (addresses > 0) {
        std::vector<std::string> from;
        for (int i = 0; i < addresses; ++i)
            from.push_back("127.0.0." + std::to_string(2 + i));
        // 512 is split evenly over the addresses: 1 address holds 512 connections, 16 hold 32
        // each. A count that does not divide 512 would give a smaller flood.
        flood = std::make_unique<qvdc_test_kit::ReopeningSilentPeer>(from, f.port, 512 / addresses);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Measuring starts once 512 connections have been reopened, as many as the whole flood
        // holds, so the peer is already closing silent connections by then. After 30 seconds the
        // steps are timed anyway.
        while (flood->Reopened() < 512 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double slowest = 0;
    int failed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A failed step is counted and the loop goes on, so its duration still enters step_ms_max.
        failed += FAILED(f.Step()) ? 1 : 0;
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The flood ends before the peer is asked for its threads, so the question is not sent while
    // it runs.
    flood.reset();
    state.counters["step_ms_max"] = slowest;
    state.counters["failed"] = failed;
    state.counters["peer_threads"] = double(f.PeerThreads());
}
// The fixed 100 iterations make the failed counter a count out of 100 and let the slowest step be
// compared between the cases.
BENCHMARK(BM_ClientStep)->ArgName("flood")->Arg(0)->Arg(1)->Arg(16)->Iterations(100)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
