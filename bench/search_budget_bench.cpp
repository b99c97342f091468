// What a hostile search host costs the search, and how fast a Stop ends it:
//   HostileReply/units:60000     one server listing 60,000 units (5.7 MB), read into an engine
//                                within the reply's budget; counters: kept (objects stored),
//                                peak_MiB (resident memory above the start while reading),
//                                kept_MiB (heap the engine holds afterwards)
//   HostileReply/units:135000    the same just under the HTTP client's 16 MiB bound, the
//                                most one reply can cost
//   StopDuringReply              a search of a host answering that 16 MB reply; a Stop at
//                                delays from 0 to 1.6 s after the start, timed from the call to
//                                its return (counters: stop_ms_max, stop_ms_mean)
//   AddFoundObject/held:10       one record more for an engine holding 10 (and 10,000)
//   AddFoundObject/held:10000    records: the keyed list costs the same for both
// The peak is read from the kernel (VmHWM after clearing it), so run one case at a time for
// the memory counters: --benchmark_filter=HostileReply/units:60000 and so on.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/searchmonikers.h"
#include "platform/com/comobject.h"
#include "serversearch/engine/enumreply.h"
#include "serversearch/engine/searchengine.h"
#include "serversearch/engine/searchermanager.h"

namespace search_budget_bench {

using namespace NSServerSearch;

constexpr char kClsid[] = "{0B3EF77D-295D-11D8-823E-0008C7B3416D}";

std::u16string UnitsReply(int units)
{
    std::string x = std::string("<host><name>HOSTILE</name><servers><server><moniker>NetMoniker::") + kClsid +
                    ":big:</moniker><description>Video</description><children>";
    for (int i = 0; i < units; ++i)
        x += std::string("<child><moniker>NetMoniker::") + kClsid + ":u" + std::to_string(i) +
             ":</moniker><description>Unit</description></child>";
    x += "</children></server></servers></host>";
    return std::u16string(x.begin(), x.end());
}

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// Starts a new peak: the kernel's high-water mark of resident memory is set to the present.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Bytes allocated and not freed, small blocks and mapped ones.
double HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

double MiB(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

class EngineTarget : public IReplyTarget {
public:
    explicit EngineTarget(CServerHostSearchEngine& engine) : m_engine(engine) {}
    std::size_t kept = 0;
    void StoreFoundObject(SFoundObject object) override
    {
        ++kept;
        m_engine.AddFoundObject(std::move(object));
    }
    void ServerFound(SServerInfo) override {}
    void Message(int, std::u16string) override {}

private:
    CServerHostSearchEngine& m_engine;
};

void BM_HostileReply(benchmark::State& state)
{
    if (!SearchMonikersServed()) {
        state.SkipWithError("moniker classes not served");
        return;
    }
    const SProbeResult result{u"127.0.0.2", u"host{http://127.0.0.2:3107}", u"127.0.0.2", UnitsReply(int(state.range(0)))};
    double peak = 0, kept = 0, objects = 0;
    for (auto _ : state) {
        ComObject<CServerHostSearchEngine>* engine = nullptr;
        if (FAILED(CreateComObject(&engine))) {
            state.SkipWithError("no engine");
            return;
        }
        (void)malloc_trim(0);
        const double heapBefore = HeapInUse();
        ResetPeak();
        const long rssBefore = StatusKiB("VmRSS:");
        EngineTarget target(*engine);
        CSearchBudget budget;
        budget.Reset();
        SReplyContext context{kTypeAllServers, u"1", nullptr, &target};
        context.budget = &budget;
        (void)ReadEnumerationReply(result, context);
        peak = std::max(peak, double(StatusKiB("VmHWM:") - rssBefore) * 1024.0);
        kept = HeapInUse() - heapBefore;
        objects = double(target.kept);
        state.PauseTiming();
        engine->Release();
        state.ResumeTiming();
    }
    state.counters["kept"] = objects;
    state.counters["peak_MiB"] = MiB(peak);
    state.counters["kept_MiB"] = MiB(kept);
}
BENCHMARK(BM_HostileReply)->ArgName("units")->Arg(60000)->Arg(135000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The host's answer at once, from memory: the search's own steps are what a Stop waits for.
class ReplyTransport : public IProbeTransport {
public:
    explicit ReplyTransport(const std::u16string& body) : m_body(body) {}
    std::uint64_t AbortGeneration() const override { return 0; }
    void AbortGeneration(std::uint64_t) noexcept override {}
    void Connect(const std::u16string&, const std::vector<BYTE>&, std::u16string& address, std::uint64_t) override
    {
        address = u"127.0.0.2";
    }
    void GetText(const std::u16string&, std::u16string& body) override { body = m_body; }
    void Abort() noexcept override {}

private:
    const std::u16string& m_body;
};

void BM_StopDuringReply(benchmark::State& state)
{
    if (!SearchMonikersServed()) {
        state.SkipWithError("moniker classes not served");
        return;
    }
    static const std::u16string body = UnitsReply(135000);
    std::vector<double> stops;
    for (auto _ : state) {
        for (const int delayMs : {0, 25, 50, 100, 200, 300, 400, 600, 800, 1200, 1600}) {
            ComObject<CServerHostSearchEngine>* engine = nullptr;
            if (FAILED(CreateComObject(&engine))) {
                state.SkipWithError("no engine");
                return;
            }
            SSearchSetup setup;
            setup.store = [engine](SFoundObject o) { engine->AddFoundObject(std::move(o)); };
            CServerSearcherManager manager(setup, SystemClock::Instance(),
                                           [] { return std::make_unique<ReplyTransport>(body); });
            (void)manager.SearchHost(u"", 3107, u"127.0.0.2", kNoTimeout);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            const auto start = std::chrono::steady_clock::now();
            manager.Stop();
            stops.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            engine->Release();
        }
    }
    state.counters["stop_ms_max"] = *std::max_element(stops.begin(), stops.end());
    double sum = 0;
    for (double s : stops)
        sum += s;
    state.counters["stop_ms_mean"] = sum / double(stops.size());
}
BENCHMARK(BM_StopDuringReply)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AddFoundObject(benchmark::State& state)
{
    if (!SearchMonikersServed()) {
        state.SkipWithError("moniker classes not served");
        return;
    }
    const auto held = std::size_t(state.range(0));
    constexpr std::size_t kAdded = 2000;
    std::vector<ComPtr<IMoniker>> monikers;
    ComPtr<IBindCtx> context;
    (void)CreateBindCtx(0, &context);
    for (std::size_t i = 0; i < held + kAdded; ++i) {
        const std::string number = std::to_string(i);
        const std::u16string text =
            u"NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:m" + std::u16string(number.begin(), number.end()) + u":";
        ComPtr<IMoniker> m;
        ULONG eaten = 0;
        if (FAILED(MkParseDisplayName(context, text.c_str(), &eaten, &m))) {
            state.SkipWithError("no moniker");
            return;
        }
        monikers.push_back(m);
    }
    ComObject<CServerHostSearchEngine>* engine = nullptr;
    if (FAILED(CreateComObject(&engine))) {
        state.SkipWithError("no engine");
        return;
    }
    for (std::size_t i = 0; i < held; ++i) {
        SFoundObject o;
        o.type = kTypeVideoUnit;
        o.moniker = monikers[i];
        engine->AddFoundObject(std::move(o));
    }
    std::size_t next = held;
    for (auto _ : state) {
        SFoundObject o;
        o.type = kTypeVideoUnit;
        o.moniker = monikers[next++];
        engine->AddFoundObject(std::move(o));
    }
    engine->Release();
}
BENCHMARK(BM_AddFoundObject)->ArgName("held")->Arg(10)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}   // namespace search_budget_bench
