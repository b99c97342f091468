// The socket protocol component between two processes over loopback, against raw TCP of the
// same sizes in the same run (the physical limit):
//   MhpRoundTrip64 / RawRoundTrip64   64-byte request and answer, one at a time
//   MhpTransfer1MiB / RawTransfer1MiB 1 MiB out, a short acknowledgement back
//   AbortLatency                      a connector's Abort ending a Connect stuck in a silent
//                                     proxy, timed from the call to Connect's return
// At the end the shares of the raw figures are printed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/net/socket.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "transport/protocol/mhpinterfaces.h"
#include "transport/protocol/tests/childprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts deliveries; the benchmark thread waits for the next one.
class CountingReceiver : public ComObjectRoot, public IConnectionExReceiver {
public:
    BEGIN_COM_MAP(CountingReceiver)
        COM_INTERFACE_ENTRY(IConnectionExReceiver)
    END_COM_MAP()

    STDMETHODIMP DataReady(HGLOBAL message, BOOL* taken) override
    {
        *taken = FALSE;
        {
            // The lock covers only the counters. It is released before the notify, so the woken
            // thread does not run straight into a held mutex.
            std::lock_guard lock(m_lock);
            ++m_count;
            // A null message marks the end of the connection. The flag is never cleared, so later
            // waits fail at once.
            m_lost = m_lost || !message;
        }
        m_changed.notify_one();
        return S_OK;
    }

    // Waits until `count` deliveries came; false when the connection was lost.
    bool WaitFor(std::uint64_t count)
    {
        std::unique_lock lock(m_lock);
        // The count is cumulative and checked under the lock, so an answer that arrives before the
        // wait begins is not missed. A loss ends the wait too, and gives false even if the count
        // was reached.
        m_changed.wait(lock, [&] { return m_count >= count || m_lost; });
        return !m_lost;
    }
    std::uint64_t Count()
    {
        std::lock_guard lock(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::uint64_t m_count = 0;
    bool m_lost = false;
};

// Members are built from top to bottom and destroyed in reverse. The registry variable is
// therefore set before the constructor body loads the component, and the peers go before the
// directory that holds their logs. Any early return leaves ok false, which the benchmarks check
// before they use the rest.
struct Fixture {
    TempDir dir;
    ScopedEnv registry{"QV_REGISTRY_DIR", dir.Path()};
    ComPtr<IProtocol> protocol;
    std::unique_ptr<ChildProcess> echoPeer, ackPeer, rawEcho, rawAck;
    std::string echoAddress, ackAddress;
    std::uint16_t rawEchoPort = 0, rawAckPort = 0;
    bool ok = false;

    Fixture()
    {
        // The handle is not closed again, because the protocol object kept in this fixture runs
        // code from that module.
        void* module = dlopen(MHP_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
        auto getClassObject = module ? reinterpret_cast<PfnDllGetClassObject>(dlsym(module, "DllGetClassObject")) : nullptr;
        ComPtr<IClassFactory> factory;
        if (!getClassObject ||
            FAILED(getClassObject(CLSID_MarnholtProtocol, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
            FAILED(factory->CreateInstance(nullptr, IIDOf<IProtocol>(), reinterpret_cast<void**>(&protocol))))
            return;
        // All four peers are started before the first wait, so their start-up times overlap
        // instead of adding up.
        echoPeer = std::make_unique<ChildProcess>(std::vector<std::string>{MHP_PEER_PATH, MHP_COMPONENT_PATH, "echo"},
                                                  dir.File("echo.log"));
        ackPeer = std::make_unique<ChildProcess>(std::vector<std::string>{MHP_PEER_PATH, MHP_COMPONENT_PATH, "ack"},
                                                 dir.File("ack.log"));
        rawEcho = std::make_unique<ChildProcess>(std::vector<std::string>{MHP_PEER_PATH, "raw-echo"}, dir.File("re.log"));
        rawAck = std::make_unique<ChildProcess>(std::vector<std::string>{MHP_PEER_PATH, "raw-ack"}, dir.File("ra.log"));
        echoAddress = echoPeer->WaitForLine("ADDRESS ", 10000);
        ackAddress = ackPeer->WaitForLine("ADDRESS ", 10000);
        const std::string re = rawEcho->WaitForLine("PORT ", 10000), ra = rawAck->WaitForLine("PORT ", 10000);
        // This must come before the conversions below: std::stoi throws on an empty string.
        if (echoAddress.empty() || ackAddress.empty() || re.empty() || ra.empty())
            return;
        rawEchoPort = std::uint16_t(std::stoi(re));
        rawAckPort = std::uint16_t(std::stoi(ra));
        ok = true;
    }
};

// The first caller pays for starting the peers and later ones get the same object. A failed start
// is remembered as well, so each benchmark then skips instead of trying again.
Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

std::u16string Utf8Digits(unsigned value)
{
    const std::string digits = std::to_string(value);
    // Decimal digits are ASCII, so widening each char gives the right UTF-16 text.
    return std::u16string(digits.begin(), digits.end());
}

// Iterations per second of the latest run, also for the two transfer figures. Zero means that the
// case has not been measured.
std::atomic<double> g_mhpRoundTrips{0}, g_rawRoundTrips{0}, g_mhpBytes{0}, g_rawBytes{0};

// An empty socket means failure. Small writes are sent without delay, since Nagle's algorithm
// could otherwise hold them back and distort the raw figure.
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

// TCP keeps no message boundaries: a 64-byte answer may arrive as 40 and then 24 bytes, so this
// reads on until count is reached. Zero bytes received means that the peer closed, which counts as
// failure.
bool RawReceive(int fd, char* buffer, std::size_t count)
{
    std::size_t have = 0;
    while (have < count) {
        std::size_t got = 0;
        if (ReceiveSome(fd, buffer + have, count - have, 10000, nullptr, got) != 0 || got == 0)
            return false;
        have += got;
    }
    return true;
}

// Sends one message and waits for its answer before sending the next, so no two requests are under
// way together and the rate is that of complete exchanges.
void RunMhp(benchmark::State& state, const std::string& address, std::size_t size, std::atomic<double>& rate)
{
    Fixture& f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("the peers did not start");
        return;
    }
    ComPtr<IConnectionEx> connection;
    ComObject<CountingReceiver>* receiver = nullptr;
    if (FAILED(f.protocol->OpenConnection(CComBSTR(address), &connection)) || FAILED(CreateComObject(&receiver)) ||
        FAILED(connection->SetReceiver(receiver))) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string payload(size, 'm');
    // The piece only points into payload, which therefore has to outlive the loop.
    const SConnectionPiece piece{payload.data(), DWORD(payload.size())};
    // Total answers due since the connection opened: the third Send waits until the receiver has
    // counted 3.
    std::uint64_t expected = 0;
    // Taken after the connection is set up, so only the exchanges count.
    const auto start = Clock::now();
    for (auto _ : state) {
        if (FAILED(connection->Send(&piece, 1)) || !receiver->WaitFor(++expected)) {
            state.SkipWithError("the connection failed");
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The library may call this function several times with growing iteration counts. Each call
    // overwrites the rate, so the longest and last one is what main prints.
    rate = double(state.iterations()) / seconds;
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
    connection->Close();
    receiver->Release();
}

// The raw counterpart of RunMhp, with the same lockstep. The answer has its own size because the
// acknowledging peer returns less than it was sent.
void RunRaw(benchmark::State& state, std::uint16_t port, std::size_t size, std::size_t answer, std::atomic<double>& rate)
{
    Fixture& f = TheFixture();
    // A fixture that failed has no valid port, so it yields an empty socket and takes the same
    // exit as a refused connection.
    UniqueSocket s = f.ok ? RawConnect(port) : UniqueSocket();
    if (!s) {
        state.SkipWithError("no raw connection");
        return;
    }
    const std::string payload(size, 'r');
    std::vector<char> reply(answer);
    const auto start = Clock::now();
    for (auto _ : state) {
        if (SendAll(s.Get(), payload, 10000, nullptr) != 0 || !RawReceive(s.Get(), reply.data(), answer)) {
            state.SkipWithError("the raw connection failed");
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rate = double(state.iterations()) / seconds;
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
}

void MhpRoundTrip64(benchmark::State& state) { RunMhp(state, TheFixture().echoAddress, 64, g_mhpRoundTrips); }
void RawRoundTrip64(benchmark::State& state) { RunRaw(state, TheFixture().rawEchoPort, 64, 64, g_rawRoundTrips); }
void MhpTransfer1MiB(benchmark::State& state) { RunMhp(state, TheFixture().ackAddress, 1 << 20, g_mhpBytes); }
void RawTransfer1MiB(benchmark::State& state) { RunRaw(state, TheFixture().rawAckPort, 1 << 20, 1, g_rawBytes); }

void AbortLatency(benchmark::State& state)
{
    Fixture& f = TheFixture();
    // A listener that never accepts: the kernel completes the TCP handshake, the SOCKS
    // greeting then waits for an answer that never comes.
    UniqueSocket silent;
    // Port 0 lets the kernel choose a free port, which LocalPort reads back for the proxy entry
    // below.
    if (!f.ok || ListenTcp("127.0.0.1", 0, 64, silent) != 0) {
        state.SkipWithError("no silent proxy");
        return;
    }
    const std::u16string bar = u"host{http://127.0.0.1:1} proxy{socks://u:p@127.0.0.1:" +
                               std::u16string(Utf8Digits(LocalPort(silent.Get()))) + u"}";
    ComPtr<ISocketProtocol> socketProtocol;
    (void)f.protocol.QueryInterface(&socketProtocol);
    for (auto _ : state) {
        ComPtr<ISocketConnector> connector;
        if (!socketProtocol || FAILED(socketProtocol->GetConnector(&connector))) {
            state.SkipWithError("no connector");
            break;
        }
        // Carries the moment Connect returned, taken on the connecting thread, so the time this
        // thread needs to wake up is not measured.
        std::promise<Clock::time_point> done;
        auto finished = done.get_future();
        std::thread connecting([&] {
            ComPtr<ISocketConnection> connection;
            (void)connector->Connect(CComBSTR(bar), &connection);
            done.set_value(Clock::now());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));   // let it block in the handshake
        // Taken before the call, so the time spent inside Abort is part of the latency.
        const auto aborted = Clock::now();
        (void)connector->Abort();
        const auto end = finished.get();
        // A std::thread that is still joinable when destroyed terminates the program.
        connecting.join();
        // Only the span from Abort to Connect's return is reported; the 20 ms sleep and the
        // draining stay out.
        state.SetIterationTime(std::chrono::duration<double>(end - aborted).count());
        // Accepted connections pile up in the backlog; drain them.
        for (;;) {
            // Each pass closes the socket it accepted. The zero wait ends the loop as soon as
            // nothing is pending.
            UniqueSocket drop;
            if (AcceptConnection(silent.Get(), 0, nullptr, drop) != 0)
                break;
        }
    }
}

}   // namespace

BENCHMARK(MhpRoundTrip64)->MinTime(1.0);
BENCHMARK(RawRoundTrip64)->MinTime(1.0);
BENCHMARK(MhpTransfer1MiB)->MinTime(1.0);
BENCHMARK(RawTransfer1MiB)->MinTime(1.0);
// The iteration count is fixed because the library would otherwise go by the tiny manual times and
// repeat far too often: each pass really takes over 20 ms, so 20 passes need at least 0.4 s.
BENCHMARK(AbortLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is a mistake in the command
    // line.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A case left out by a filter keeps its rate at zero. The test avoids dividing by it and
    // prints no share without both halves.
    if (g_rawRoundTrips > 0 && g_mhpRoundTrips > 0)
        std::printf("64-byte round trips: mhp %.0f/s, raw TCP %.0f/s: %.0f %% of raw (target at least 50 %%)\n",
                    g_mhpRoundTrips.load(), g_rawRoundTrips.load(), 100.0 * g_mhpRoundTrips / g_rawRoundTrips);
    // One iteration moves 1 MiB, so iterations per second are already MiB/s: 900 against 1200
    // prints 75 %.
    if (g_rawBytes > 0 && g_mhpBytes > 0)
        std::printf("1 MiB transfers: mhp %.0f MiB/s, raw TCP %.0f MiB/s: %.0f %% of raw (target at least 70 %%)\n",
                    g_mhpBytes.load(), g_rawBytes.load(), 100.0 * g_mhpBytes / g_rawBytes);
    return 0;
}
