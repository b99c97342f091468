// Remote calls through the transport between two processes over loopback, against a raw
// loopback TCP echo of the same size in the same run (the physical limit):
//   TransportCall64/threads:1, /threads:8   a call with a 64-byte argument and reply
//   RawRoundTrip64                           64 bytes out, 64 back on a plain socket
// At the end the rates and their shares are printed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "platform/net/socket.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/tests/peer/transporttest.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
    TempDir dir;
    ScopedEnv registry{"QV_REGISTRY_DIR", dir.Path()};
    std::unique_ptr<ChildProcess> peer, rawEcho;
    ComPtr<qvdc::IQVDCOMManager> manager;
    ComPtr<ITransportTest> object;
    std::uint16_t rawEchoPort = 0;
    bool ok = false;

    Fixture()
    {
        void* module = dlopen(MHP_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
        auto registerServer = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
        if (!registerServer || FAILED(registerServer()) || FAILED(WriteTransportTestKeys()) ||
            FAILED(RegisterTransportTestClasses(false)))
            return;
        peer = std::make_unique<ChildProcess>(std::vector<std::string>{QVDC_PEER_PATH}, dir.File("peer.log"));
        rawEcho = std::make_unique<ChildProcess>(std::vector<std::string>{MHP_PEER_PATH, "raw-echo"}, dir.File("re.log"));
        const std::string address = peer->WaitForLine("address=", 20000);
        const std::string port = rawEcho->WaitForLine("PORT ", 10000);
        if (address.empty() || port.empty())
            return;
        rawEchoPort = std::uint16_t(std::stoi(port));
        if (FAILED(qvdc::CQVDCOMManager::CreateOrGet(nullptr, IIDOf<qvdc::IQVDCOMManager>(),
                                                     reinterpret_cast<void**>(&manager))))
            return;
        CComBSTR text{std::string_view(address)};
        ok = SUCCEEDED(manager->CreateInstance(text, CLSID_TransportTest, IIDOf<ITransportTest>(), 0,
                                               reinterpret_cast<void**>(&object)));
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

std::atomic<double> g_oneThread{0}, g_eightThreads{0}, g_raw{0};
std::mutex g_rateLock;

void TransportCall64(benchmark::State& state)
{
    Fixture& f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("the peer did not start");
        return;
    }
    std::array<BYTE, 64> data{};
    const auto start = Clock::now();
    for (auto _ : state) {
        LONG cb = 0;
        BYTE* out = nullptr;
        if (FAILED(f.object->Reverse(LONG(data.size()), data.data(), &cb, &out)) || cb != 64) {
            state.SkipWithError("the call failed");
            break;
        }
        CoTaskMemFree(out);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = double(state.iterations()) / seconds;
    std::lock_guard guard(g_rateLock);
    if (state.threads() == 1) {
        g_oneThread = rate;
    } else {
        if (state.thread_index() == 0)
            g_eightThreads = 0;
        g_eightThreads = g_eightThreads + rate;
    }
}

UniqueSocket RawConnect(std::uint16_t port)
{
    UniqueSocket s;
    if (OpenTcpSocket(AF_INET, s) != 0)
        return s;
    const sockaddr_in a = MakeIPv4Address(*ParseIPv4("127.0.0.1"), port);
    if (ConnectWithStop(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a), 5000, nullptr) != 0)
        return UniqueSocket();
    (void)SetNoDelay(s.Get());
    return s;
}

void RawRoundTrip64(benchmark::State& state)
{
    Fixture& f = TheFixture();
    UniqueSocket s = f.ok ? RawConnect(f.rawEchoPort) : UniqueSocket();
    if (!s) {
        state.SkipWithError("no raw connection");
        return;
    }
    const std::string payload(64, 'r');
    std::array<char, 64> reply{};
    const auto start = Clock::now();
    for (auto _ : state) {
        bool failed = SendAll(s.Get(), payload, 10000, nullptr) != 0;
        std::size_t have = 0;
        while (!failed && have < reply.size()) {
            std::size_t got = 0;
            failed = ReceiveSome(s.Get(), reply.data() + have, reply.size() - have, 10000, nullptr, got) != 0 || got == 0;
            have += got;
        }
        if (failed) {
            state.SkipWithError("the raw connection failed");
            break;
        }
    }
    g_raw = double(state.iterations()) / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

BENCHMARK(TransportCall64)->MinTime(1.0)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(RawRoundTrip64)->MinTime(1.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_raw > 0 && g_oneThread > 0)
        std::printf("64-byte calls: transport %.0f/s on one thread, %.0f/s on eight; raw TCP echo %.0f/s: "
                    "%.0f %% of raw on one thread (target at least 30 %%), eight threads %s one\n",
                    g_oneThread.load(), g_eightThreads.load(), g_raw.load(), 100.0 * g_oneThread / g_raw,
                    g_eightThreads > g_oneThread ? "above" : "NOT above");
    TheFixture().object = nullptr;
    TheFixture().manager = nullptr;
    return 0;
}
