// A range search over 127.0.0.1-127.0.0.254 with 8 searchers, the way the wizard runs it:
// two hostsim servers answer on 127.0.0.2 and 127.0.0.3 (same port), every other address
// refuses the connection. Printed against a bare connect loop over the same addresses and
// port, measured in the same run. The target is a whole search well under 5 s.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "monikers/monikerids.h"
#include "monikers/monikermodule.h"
#include "platform/base/clock.h"
#include "platform/com/activation.h"
#include "serversearch/engine/searchermanager.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "tools/hostsim/hostsimchild.h"

namespace search_range_bench {

using namespace NSServerSearch;

// Times a whole server search across a loopback range, and a plain sequential connect loop over
// the same addresses for scale. Both benchmarks share one lazily built set of peers, which
// registers the components, starts two simulated hosts on a common port and records any setup
// failure as text. The search delivers its events to a completion object that the benchmark thread
// waits on. Each search must finish and report exactly two servers, or the benchmark is skipped.
constexpr DWORD kFirst = 0x7F000001;   // 127.0.0.1
constexpr DWORD kLast = 0x7F0000FE;    // 127.0.0.254

// Two hostsim processes on one port, and this process's registry with
// the socket protocol and the moniker classes.
struct Peers {
    TempDir dir;
    ScopedEnv registry{"QV_REGISTRY_DIR", dir.Path()};
    // Declared after dir, so the children are destroyed before the folder that holds their
    // registries and output.
    std::unique_ptr<hostsim::HostsimChild> first, second;
    std::uint16_t port = 0;
    std::string error;

    // The order matters: registration comes first, then the first host, whose port the second one
    // needs. A failure leaves its reason in error, which both benchmarks check before they start.
    Peers()
    {
        void* module = dlopen(MHP_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
        auto registerServer = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
        // The module path given here does not exist, so the loop below offers the moniker class
        // factories from this process instead.
        if (!registerServer || FAILED(registerServer()) ||
            FAILED(TheMonikerModule().RegisterServer({{u"MODULE", u"/nonexistent/qvmk.so"}}))) {
            error = "components could not be registered";
            return;
        }
        // The cookies are not kept, so these registrations are not revoked here and outlast the
        // constructor.
        for (const CLSID* clsid : {&CLSID_NetMoniker, &CLSID_ItemMoniker, &CLSID_ComMoniker}) {
            ComPtr<IUnknown> factory;
            DWORD cookie = 0;
            if (SUCCEEDED(TheMonikerModule().GetClassObject(*clsid, IID_IUnknown, reinterpret_cast<void**>(&factory))))
                (void)CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        }
        // Port "0" lets the system choose a free port, which is read back from the "http=" line.
        first = Start("127.0.0.2", "0", "ALPHA", "one");
        const std::string text = first->WaitForLine("http=");
        if (text.empty()) {
            error = "hostsim on 127.0.0.2 did not start: " + first->Output();
            return;
        }
        port = static_cast<std::uint16_t>(std::stoul(text));
        // Passes on the first host's port text unchanged: if it was "40123", port is 40123 and
        // this host listens on 40123 too. Two loopback addresses can share a port number.
        second = Start("127.0.0.3", text, "BETA", "two");
        if (second->WaitForLine("http=").empty() || !first->WaitForLines("ready", 1) ||
            !second->WaitForLines("ready", 1))
            error = "hostsim on 127.0.0.3 did not start: " + second->Output();
    }

    std::unique_ptr<hostsim::HostsimChild> Start(const char* address, const std::string& httpPort,
                                                 const char* computer, const char* name)
    {
        const std::string folder = dir.File(name);
        ::mkdir(folder.c_str(), 0700);
        // Each host gets its own registry folder, and its output goes beside that folder, for
        // example to "one.out".
        return std::make_unique<hostsim::HostsimChild>(
            std::vector<std::string>{HOSTSIM_PATH, "--listen", address, "--port", httpPort, "--login", "bench:bench",
                                     "--registry", folder, "--component", MHP_COMPONENT_PATH,
                                     "--computer", computer, "--camera", "Unit1/Gate", "--camera", "Unit1/Yard"},
            folder + ".out");
    }
};

Peers& ThePeers()
{
    // Built once, on the first call, so starting the hosts stays outside the timed loops.
    static Peers peers;
    return peers;
}

class Completion : public IEventReceiverT<SSearchEvent> {
public:
    void OnEventMessage(UINT message, EventParam kind, EventParam, SSearchEvent, DWORD) override
    {
        std::lock_guard lock(m_lock);
        // 1124 is the number the benchmark subscribes with for found servers. Other events arrive
        // under 1125, where the kind tells completion from the rest.
        if (message == 1124)
            ++servers;
        else if (kind == kMessageSearchCompleted)
            completed = true;
        m_changed.notify_all();
    }
    bool Wait()
    {
        std::unique_lock lock(m_lock);
        // The predicate is tested before sleeping, so a search that completed before this call is
        // not missed. Returns false after 120 seconds without completion.
        return m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return completed; });
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    int servers = 0;
    bool completed = false;
};

void BM_RangeSearch254Addresses8Searchers(benchmark::State& state)
{
    Peers& peers = ThePeers();
    if (!peers.error.empty()) {
        state.SkipWithError(peers.error.c_str());
        return;
    }
    // Lives outside the loop, so it adds up the stored objects of all iterations for the average
    // below.
    std::size_t found = 0;
    for (auto _ : state) {
        SSearchSetup setup;
        setup.mask = kTypeVideoCameraServer;
        setup.store = [&](SFoundObject) { ++found; };
        // A new object for each search starts with a zero count and a clear flag. A reused one
        // would let the next Wait return at once.
        auto completion = std::make_shared<Completion>();
        CServerSearcherManager manager(setup, SystemClock::Instance());
        // Both subscriptions come before SearchRange, so early events have a receiver.
        manager.Subscribe(completion, EServerSearchEvents::kServerFound, 1124);
        manager.Subscribe(completion, EServerSearchEvents::kMessage, 1125);
        // Any result but 1 skips the benchmark without waiting for a completion.
        if (manager.SearchRange(u"", peers.port, {{kFirst, kLast}}, 8, 20000) != 1 || !completion->Wait()) {
            state.SkipWithError("the search did not complete");
            return;
        }
        manager.Stop();
        if (completion->servers != 2) {
            state.SkipWithError("the search did not find both servers");
            return;
        }
    }
    // Both ends belong to the range, hence the + 1: 0xFE - 0x01 + 1 = 254.
    state.counters["addresses"] = double(kLast - kFirst + 1);
    state.counters["objects/search"] = double(found) / double(state.iterations());
}
// Wall-clock time is used because this thread mostly sleeps in Wait, and its CPU time would leave
// that out.
BENCHMARK(BM_RangeSearch254Addresses8Searchers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One TCP connect and close per address, one after another, to the same port.
void BM_BareConnectLoop254Addresses(benchmark::State& state)
{
    Peers& peers = ThePeers();
    if (!peers.error.empty()) {
        state.SkipWithError(peers.error.c_str());
        return;
    }
    int accepted = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows the last pass and not a sum.
        accepted = 0;
        for (DWORD address = kFirst; address <= kLast; ++address) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(peers.port);
            a.sin_addr.s_addr = htonl(address);
            // Adds 1 for a connection that is accepted and 0 for one that is refused.
            accepted += ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
            ::close(fd);
        }
    }
    state.counters["accepted"] = accepted;
}
BENCHMARK(BM_BareConnectLoop254Addresses)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace search_range_bench
