// The search component's enumeration reply reader on a reply of 2,000 cameras (one video
// camera server, 100 units of 20 cameras), with the moniker server's classes served in
// process. The target is well under 200 ms per reply.
#include <benchmark/benchmark.h>

#include "bench/searchmonikers.h"
#include "monikers/monikerids.h"
#include "monikers/monikermodule.h"
#include "platform/com/activation.h"
#include "serversearch/engine/enumreply.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

using namespace NSServerSearch;

// Only counts the records and drops them, so the timing shows the reader and not the cost of
// storing.
class CountingTarget : public IReplyTarget {
public:
    std::size_t objects = 0;
    void StoreFoundObject(SFoundObject) override { ++objects; }
    void ServerFound(SServerInfo) override {}
    void Message(int, std::u16string) override {}
};

std::u16string BigReply()
{
    const std::string clsid = "{0B3EF77D-295D-11D8-823E-0008C7B3416D}";
    std::string x = "<host><name>BENCH</name><servers><server version=\"1\"><moniker>NetMoniker::" + clsid +
                    ":srv:</moniker><description>Video</description><children>";
    for (int u = 0; u < 100; ++u) {
        x += "<child><moniker>NetMoniker::" + clsid + ":u" + std::to_string(u) +
             ":</moniker><description>Unit</description><grandchildren>";
        // Numbers run on across units, which keeps each camera's moniker unique: unit 3, camera 4
        // becomes c64, and the last is c1999.
        for (int c = 0; c < 20; ++c)
            x += "<grandchild><moniker>NetMoniker::" + clsid + ":c" + std::to_string(u * 20 + c) +
                 ":</moniker><description>Camera</description><type>video</type></grandchild>";
        x += "</grandchildren></child>";
    }
    x += "</children></server></servers></host>";
    // The text is pure ASCII, so widening char by char is exact.
    return std::u16string(x.begin(), x.end());
}

void BM_EnumReply2000Cameras(benchmark::State& state)
{
    if (!SearchMonikersServed()) {
        state.SkipWithError("moniker classes not served");
        return;
    }
    const SProbeResult result{u"127.0.0.1", u"host{http://127.0.0.1:3107}", u"127.0.0.1", BigReply()};
    for (auto _ : state) {
        CountingTarget target;
        (void)ReadEnumerationReply(result, SReplyContext{kTypeAllServers, u"1", nullptr, &target});
        // 1 server + 100 units + 100 * 20 cameras = 2101 records. Any other number means that the
        // reader dropped or added some, and the time would not be comparable.
        if (target.objects != 2101) {
            state.SkipWithError("wrong record count");
            return;
        }
    }
}
BENCHMARK(BM_EnumReply2000Cameras)->Unit(benchmark::kMillisecond);

}   // namespace

// Outside the unnamed namespace because search_budget_bench.cpp calls it too.
bool SearchMonikersServed()
{
    struct Served {
        TempDir dir;
        ScopedEnv registry{"QV_REGISTRY_DIR", dir.Path()};
        bool ok = false;
        Served()
        {
            // The path need not exist: the class object registered below is served from this
            // process.
            if (FAILED(TheMonikerModule().RegisterServer({{u"MODULE", u"/nonexistent/qvmk.so"}})))
                return;
            ComPtr<IUnknown> factory;
            DWORD cookie = 0;
            // The cookie is not kept, so the registration stays until the process ends.
            ok = SUCCEEDED(TheMonikerModule().GetClassObject(CLSID_NetMoniker, IID_IUnknown,
                                                             reinterpret_cast<void**>(&factory))) &&
                 SUCCEEDED(CoRegisterClassObject(CLSID_NetMoniker, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                                 &cookie));
        }
    };
    // Registration runs once, on the first call. The object also keeps the temporary registry
    // directory and its variable in place until exit, and later calls just return the remembered
    // result.
    static Served served;
    return served.ok;
}

// Also runs the cases of search_budget_bench.cpp, which registers its benchmarks but defines no
// main.
BENCHMARK_MAIN();
