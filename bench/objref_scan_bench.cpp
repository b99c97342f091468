// The object-reference scan that every call request and reply passes through, over a
// 1 MiB buffer without references, against memchr over the same bytes (the limit: one
// pass that looks at every byte once).

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "transport/qvdc/objrefscan.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

class CCountingSink : public qvdc::IMEOWSink {
public:
    HRESULT On_OBJREF(BYTE*, DWORD) override
    {
        ++records;
        return S_OK;
    }
    std::size_t records = 0;
};

// Random bytes that never form the signature: call data as NDR writes it, with many 'M's.
std::vector<BYTE> PlainBuffer()
{
    std::vector<BYTE> buffer(kBufferSize);
    std::mt19937 random(1234);
    for (auto& b : buffer)
        b = static_cast<BYTE>(random());
    for (std::size_t i = 0; i + 4 <= buffer.size(); ++i)
        if (std::memcmp(&buffer[i], "MEOW", 4) == 0)
            buffer[i] = 'm';
    return buffer;
}

void BM_ObjRefScan(benchmark::State& state)
{
    std::vector<BYTE> buffer = PlainBuffer();
    CCountingSink sink;
    for (auto _ : state) {
        HRESULT hr = qvdc::ForEachOBJREF(buffer.data(), buffer.size(), &sink);
        benchmark::DoNotOptimize(hr);
    }
    if (sink.records)
        state.SkipWithError("found a record in a buffer without any");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer.size()));
}
BENCHMARK(BM_ObjRefScan);

void BM_MemchrLimit(benchmark::State& state)
{
    std::vector<BYTE> buffer = PlainBuffer();
    // A byte that does not occur, so memchr reads the whole buffer like the scan.
    for (auto& b : buffer)
        if (b == 0xA5)
            b = 0xA4;
    for (auto _ : state) {
        const void* hit = std::memchr(buffer.data(), 0xA5, buffer.size());
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer.size()));
}
BENCHMARK(BM_MemchrLimit);

}  // namespace

BENCHMARK_MAIN();
