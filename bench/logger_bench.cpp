// The client's text logger from 4 threads, each line opened, appended and closed as the
// logger does. A camera reader logs about 25 lines a second; at 20,000 lines a second and
// more that costs it under 0.2 % of one core.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "client/filelogger.h"

namespace {

// A logger at level 4 writing into a fresh folder, shared by the benchmark's threads.
struct LoggerFolder {
    LoggerFolder()
    {
        char pattern[] = "/tmp/logger_bench.XXXXXX";
        if (const char* made = ::mkdtemp(pattern))
            folder = made;
        std::ofstream(folder + "/logger.ini") << "[options]\nlevel=4\n";
        logger = std::make_unique<CFileLogger>(folder);
    }
    ~LoggerFolder()
    {
        std::remove((folder + "/logger.log").c_str());
        std::remove((folder + "/logger.ini").c_str());
        ::rmdir(folder.c_str());
    }
    std::string folder;
    std::unique_ptr<CFileLogger> logger;
};

LoggerFolder* g_folder = nullptr;

void BM_FileLoggerLines(benchmark::State& state)
{
    if (state.thread_index() == 0)
        g_folder = new LoggerFolder;
    int frame = 0;
    for (auto _ : state)
        g_folder->logger->Log("CCamReader::OnFrame", "frame %d: %d bytes, motion %s", ++frame, 48213, "none");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete g_folder;
        g_folder = nullptr;
    }
}

}   // namespace

// items_per_second is lines per second over all 4 threads.
BENCHMARK(BM_FileLoggerLines)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
