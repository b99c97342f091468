// The search component's HTTP client reading a 4 MiB reply over loopback through the socket
// protocol component, against a raw loopback socket reading the same bytes. The client must
// keep at least half the raw rate (no quadratic appends, no per-chunk conversions).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/com/activation.h"
#include "platform/com/comreg.h"
#include "connectionbar/connectionbar.h"
#include "serversearch/http/servercommunicator.h"
#include "testsupport/loopback.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

// Measures how fast a 4 MiB reply arrives by two routes, so their rates can be set side by side.
// Both benchmarks share one fixture, built on first use, which redirects the registry to a
// temporary folder, registers the protocol component and runs the server. The client route depends
// on that registration and is skipped when it fails; the raw route needs just the server's port.
constexpr std::size_t kBodyBytes = 4 * 1024 * 1024;

// Answers every request with a 200 and 4 MiB of text, then closes.
class BulkServer : public LoopbackServer {
public:
    BulkServer()
        : LoopbackServer([this](LoopbackConnection& c) {
              (void)c.ReadUntil("\r\n\r\n", 5000);
              c.WriteAll(m_reply);
          })
    {
        // There is no content-length, so the closing of the connection marks the end of the body.
        m_reply = "HTTP/1.1 200 OK\r\ncontent-type: text/xml\r\n\r\n" + std::string(kBodyBytes, 'x');
    }
    // The handler reads m_reply, which is destroyed before the base class, so serving has to stop
    // here.
    ~BulkServer() override { Stop(); }

private:
    std::string m_reply;
};

struct Fixture {
    TempDir dir;
    // Must follow dir, whose path it uses, and must be set before the constructor body registers
    // the component.
    ScopedEnv registry{"QV_REGISTRY_DIR", dir.Path()};
    BulkServer server;
    bool ok = false;

    Fixture()
    {
        void* module = dlopen(MHP_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
        auto registerServer = module ? reinterpret_cast<PfnDllRegisterServer>(dlsym(module, "DllRegisterServer")) : nullptr;
        // A failed dlopen or a missing symbol leaves registerServer null, so ok stays false.
        ok = registerServer && SUCCEEDED(registerServer());
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_SearchGetText4MiB(benchmark::State& state)
{
    Fixture& f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("mhp could not be registered");
        return;
    }
    const std::u16string bar = FormatProbeBar<char16_t>(u"127.0.0.1", f.server.Port(), u"");
    for (auto _ : state) {
        CServerCommunicator c;
        std::u16string address, body;
        try {
            c.Connect(bar.c_str(), nullptr, 0, address);
            c.GetText(u"/enum/all", body);
        } catch (const CServerCommunicator::SError&) {
            state.SkipWithError("request failed");
            return;
        }
        c.Abort();
        // Each ASCII 'x' becomes one UTF-16 unit, so a full body has 4194304 units. A truncated
        // reply would otherwise count as a fast one.
        if (body.size() != kBodyBytes) {
            state.SkipWithError("short body");
            return;
        }
    }
    // Counts body bytes on the wire, not UTF-16 memory: 10 iterations give 41943040.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
}
BENCHMARK(BM_SearchGetText4MiB)->Unit(benchmark::kMillisecond);

void BM_RawLoopbackRead4MiB(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(f.server.Port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(fd);
            state.SkipWithError("connect failed");
            return;
        }
        // The size passed to send is one less than the array's, which leaves out the terminating
        // NUL.
        const char request[] = "GET /enum/all HTTP/1.1\r\nQV-Auth: \r\n\r\n";
        (void)!::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
        std::string all;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            all.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        benchmark::DoNotOptimize(all.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
}
BENCHMARK(BM_RawLoopbackRead4MiB)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
