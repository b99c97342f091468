// The proxy/stub wire codec on a call's path: a call of a GUID, two LONGs and two
// 32-character strings marshalled (sizing pass, buffer, writing pass) and unmarshalled, and
// a 64 KiB byte array through the codec (two copies: into the buffer, out of it) against one
// memcpy of the same bytes. The ratio of the two bandwidths is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/com/taskmem.h"
#include "platform/com/wirecodec.h"

namespace {

// Times the wire codec in two ways: a small mixed call marshalled and read back, and a large byte
// array set against a plain memcpy. Values must be read in the order in which they were written,
// since the reader walks the same buffer from its start. The two array runs publish a byte rate,
// which RatioReporter picks out of the results as they are printed. After all runs main divides
// one rate by the other.
constexpr GUID kBenchGuid{0x0B3EF68C, 0x295D, 0x11D8, {0x82, 0x3E, 0x00, 0x08, 0xC7, 0xB3, 0x41, 0x6D}};
constexpr char16_t kText1[] = u"Gate camera north entrance 0001";
constexpr char16_t kText2[] = u"Operator workstation number 002";
// The division by 2 turns bytes into char16_t units and the 1 is the terminator, so both strings
// hold 31 visible characters and 32 units.
static_assert(sizeof(kText1) / 2 - 1 == 31 && sizeof(kText2) / 2 - 1 == 31);
constexpr std::size_t kArrayBytes = 64 * 1024;

// Both passes go through this one function, because the buffer is allocated to exactly the size
// the first pass counted; a field written in one pass alone would make the sizes disagree.
void MarshalCall(WireWriter& w, LONG a, LONG b)
{
    w.PutGuid(kBenchGuid);
    w.PutU32(DWORD(a));
    w.PutU32(DWORD(b));
    w.PutString(kText1);
    w.PutString(kText2);
}

void BM_CallMarshalUnmarshal(benchmark::State& state)
{
    LONG n = 0;
    for (auto _ : state) {
        // A writer without a buffer just advances its position, which then gives the size to
        // allocate.
        WireWriter sizing;
        MarshalCall(sizing, n, -n);
        const std::size_t size = sizing.Position();
        auto* buffer = static_cast<BYTE*>(std::malloc(size));
        WireWriter w(buffer, size);
        MarshalCall(w, n, -n);

        WireReader r({buffer, w.Position()});
        const GUID g = r.GetGuid();
        const LONG a = LONG(r.GetU32());
        // The cast to DWORD and back keeps the sign: for n = 1, b travels as 0xFFFFFFFF and
        // returns as -1.
        const LONG b = LONG(r.GetU32());
        LPOLESTR s1 = r.GetString();
        LPOLESTR s2 = r.GetString();
        if (!r.Ok() || a != n || b != -n || g.Data1 != kBenchGuid.Data1)
            state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(s1);
        benchmark::DoNotOptimize(s2);
        // The strings are task memory owned by the caller, while the buffer came from malloc, so
        // they need different release calls.
        CoTaskMemFree(s1);
        CoTaskMemFree(s2);
        std::free(buffer);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallMarshalUnmarshal);

void BM_ByteArrayCodec(benchmark::State& state)
{
    std::vector<BYTE> source(kArrayBytes, 0x5A), out(kArrayBytes);
    // The extra 64 bytes leave room for the count written ahead of the array.
    std::vector<BYTE> buffer(kArrayBytes + 64);
    for (auto _ : state) {
        WireWriter w(buffer.data(), buffer.size());
        w.PutU32(DWORD(source.size()));
        w.PutBytes(source.data(), source.size());
        WireReader r({buffer.data(), w.Position()});
        const ULONG count = r.GetCount(1);
        if (!r.GetBytes(out.data(), count))
            state.SkipWithError("round trip failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kArrayBytes));
}
BENCHMARK(BM_ByteArrayCodec);

void BM_ByteArrayMemcpy(benchmark::State& state)
{
    std::vector<BYTE> source(kArrayBytes, 0x5A), out(kArrayBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), kArrayBytes);
        // Makes the copied bytes count as used; otherwise the optimizer could drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kArrayBytes));
}
BENCHMARK(BM_ByteArrayMemcpy);

// Keeps the bandwidth of the two array runs for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // SetBytesProcessed creates this counter, so the call benchmark, which sets items
            // instead, is passed over.
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end())
                continue;
            if (run.benchmark_name() == "BM_ByteArrayCodec")
                m_codec = it->second.value;
            else if (run.benchmark_name() == "BM_ByteArrayMemcpy")
                m_memcpy = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double m_codec = 0;
    double m_memcpy = 0;
};

}   // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both rates are needed, so a filter that leaves out one array run prints no ratio and divides
    // by nothing. For example, 4 GB/s against 10 GB/s prints 0.40.
    if (reporter.m_memcpy > 0 && reporter.m_codec > 0)
        std::printf("64 KiB byte array: codec %.2f GB/s, memcpy %.2f GB/s, ratio %.2f (at least 0.33 expected)\n",
                    reporter.m_codec / 1e9, reporter.m_memcpy / 1e9, reporter.m_codec / reporter.m_memcpy);
    benchmark::Shutdown();
    return 0;
}
