/*
 * Checks how the loader finds, activates, caches and releases the logging engine. LogEngineLoad
 * puts real shared libraries where the loader looks and reads the recorder back out of the loaded
 * copy; LogEngineEntryTest feeds the loader through an entry function whose answer is s_engine.
 * Both move a manual clock to pass the retry interval without waiting. The loader's state outlives
 * a single test, so LogEngineLoad resets it before and after each one.
 */
#include "trace/logengine.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "trace/enginesearch.h"
#include "trace/tests/engine_fixture.h"
#include "trace/tests/recording_engine.h"
#include "trace/trace.h"
#include "platform/base/clock.h"
#include "testsupport/tempdir.h"

namespace {

const STracePos kPos{"LoaderTest", "logengine_test.cpp", 1};

void Trace()
{
    TraceMessage(kPos, u"info", u"frame %d", 1);
}

// The recorder inside a loaded copy of trace_fake_engine.so.
RecordingEngine* RecorderOf(const std::string& path)
{
    // RTLD_NOLOAD gives a handle only if the library is already mapped, so this helper cannot load
    // the engine itself and hide a loader that failed to.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    using Accessor = RecordingEngine* (*)();
    auto accessor = reinterpret_cast<Accessor>(dlsym(handle, "FakeJournexRecorder"));
    dlclose(handle);   // drops only the reference taken here
    return accessor ? accessor() : nullptr;
}

}   // namespace

// Each test loads its own copy of the fake engine, so each gets a fresh recorder.
class LogEngineLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLogEngineForTesting();
        SetLogEngineClockForTesting(&m_clock);
        m_path = m_dir.File(kLogEngineFileName);
        SetLogEngineFileForTesting(m_path.c_str());
    }
    void TearDown() override
    {
        // The loader was given the addresses of fixture members, so both are withdrawn before
        // m_clock and m_path are destroyed.
        ResetLogEngineForTesting();
        SetLogEngineFileForTesting(nullptr);
        SetLogEngineClockForTesting(nullptr);
    }
    void Install(const char* source)
    {
        // A separate file is mapped as a separate library with its own statics. This overload
        // throws if the copy fails, which fails the test.
        std::filesystem::copy_file(source, m_path, std::filesystem::copy_options::overwrite_existing);
    }

    ManualClock m_clock;
    TempDir m_dir;
    std::string m_path;
};

TEST_F(LogEngineLoad, SilentWithoutEngineThenLoadsOnceWhenInstalled)
{
    for (int i = 0; i < 1000; ++i)
        Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 1u) << "a trace without engine searched again at once";
    EXPECT_EQ(LoadLogEngine(), nullptr);

    // One millisecond short of the interval must not search; the next one reaches it exactly and
    // must.
    m_clock.Advance(kLogEngineRetryMs - 1);
    Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 1u);
    m_clock.Advance(1);
    Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 2u) << "no retry once the interval has passed";

    Install(TRACE_FAKE_ENGINE);
    // The failed second attempt started a new interval, so a full one has to pass before the
    // engine is found.
    m_clock.Advance(kLogEngineRetryMs);
    Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 3u);
    RecordingEngine* recorder = RecorderOf(m_path);
    ASSERT_NE(recorder, nullptr) << "the engine library was not loaded";
    EXPECT_EQ(recorder->ActiveFlags(), std::vector<int>{1});
    // The trace that triggers the load is itself written, so the total below is 1 + 1000 = 1001.
    ASSERT_EQ(recorder->Writes().size(), 1u);
    EXPECT_EQ(recorder->Writes()[0].text, "frame 1");

    for (int i = 0; i < 1000; ++i)
        Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 3u) << "a loaded engine is searched for again";
    EXPECT_EQ(recorder->ActiveFlags(), std::vector<int>{1});
    EXPECT_EQ(recorder->Writes().size(), 1001u);
}

TEST_F(LogEngineLoad, EightThreadsTracingAtOnceActivateTheEngineExactlyOnce)
{
    Install(TRACE_FAKE_ENGINE);
    constexpr int kThreads = 8;
    constexpr int kTracesEach = 200;
    // Releases the threads together, so their first traces compete for the load.
    std::latch start(kThreads);
    {
        // Leaving this scope joins the threads, so the counts below are final.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&start, t] {
                start.arrive_and_wait();
                for (int i = 0; i < kTracesEach; ++i)
                    TraceMessage(kPos, u"info", u"thread %d trace %d", t, i);
            });
    }
    RecordingEngine* recorder = RecorderOf(m_path);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->ActiveFlags(), std::vector<int>{1});
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 1u);
    // A thread arriving during the load has to wait for it, as dropping its trace would leave
    // fewer than 8 * 200 = 1600 writes.
    EXPECT_EQ(recorder->Writes().size(), std::size_t(kThreads * kTracesEach)) << "a trace was lost during the load";
    EXPECT_EQ(recorder->WritesBeforeActivation(), 0) << "the engine was handed out before SetActive(1)";
}

TEST_F(LogEngineLoad, LibraryWithoutEntryPointCountsAsNoEngineAndStaysLoaded)
{
    Install(TRACE_NOEXPORT_ENGINE);
    Trace();
    EXPECT_EQ(LoadLogEngine(), nullptr);
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 1u);
    // Probes without loading: a handle proves the rejected library is still mapped. It also takes
    // a reference, hence the dlclose.
    void* handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << "the library was unloaded";
    if (handle)
        dlclose(handle);

    m_clock.Advance(kLogEngineRetryMs);
    Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 2u);
}

using LogEngineEntryTest = TraceEngineTest;

TEST_F(LogEngineEntryTest, NullEngineFromTheEntryPointIsRetriedAfterTheInterval)
{
    s_engine = nullptr;
    EXPECT_EQ(LoadLogEngine(), nullptr);
    // The engine is available from here on, but the clock has not moved, so the earlier failure
    // still stands.
    s_engine = &m_engine;
    EXPECT_EQ(LoadLogEngine(), nullptr) << "searched again within the interval";
    m_clock.Advance(kLogEngineRetryMs);
    EXPECT_EQ(LoadLogEngine(), &m_engine);
    EXPECT_EQ(m_engine.ActiveFlags(), std::vector<int>{1});
}

TEST_F(LogEngineEntryTest, ReleaseDeactivatesAndKeepsTheEngineCached)
{
    ASSERT_EQ(LoadLogEngine(), &m_engine);
    ReleaseLogEngine();
    EXPECT_EQ(m_engine.ActiveFlags(), (std::vector<int>{1, 0}));
    // The cached pointer is returned without a second SetActive(1), so the flags stay at 1, 0 and
    // writes still arrive.
    EXPECT_EQ(LoadLogEngine(), &m_engine);
    TraceMessage(kPos, nullptr, u"after release");
    EXPECT_EQ(m_engine.Writes().size(), 1u);
    EXPECT_EQ(m_engine.ActiveFlags(), (std::vector<int>{1, 0}));
}

TEST_F(LogEngineEntryTest, ProcessExitDeactivatesTheEngine)
{
    // The statement runs in a child process, so the parent's m_engine records nothing; the flags
    // are printed to stderr, which is what the pattern is matched against.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            m_engine.SetOnActive([](int flag) { std::fprintf(stderr, "SetActive(%d)\n", flag); });
            LoadLogEngine();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "SetActive\\(1\\)\nSetActive\\(0\\)");
}

// A component links its own copy of the trace library. Closing it must not turn off the
// engine the program and the other components still trace to: the release runs at exit.
TEST_F(LogEngineEntryTest, ClosingAModuleThatActivatedTheEngineLeavesItActiveUntilExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit codes 2 and 3 tell a module that did not open from one that did not load the engine.
    // The anchored pattern fixes the order: a SetActive(0) printed before "closed" would fail it.
    EXPECT_EXIT(
        {
            m_engine.SetOnActive([](int flag) { std::fprintf(stderr, "SetActive(%d)\n", flag); });
            void* module = dlopen(TRACE_ENGINE_USER, RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                std::fprintf(stderr, "cannot open the module: %s\n", dlerror());
                std::exit(2);
            }
            using LoadThroughModule = int (*)(LogEngineEntry);
            const auto load = reinterpret_cast<LoadThroughModule>(dlsym(module, "TraceUserLoadEngine"));
            if (!load || !load(&Entry))
                std::exit(3);
            dlclose(module);
            std::fprintf(stderr, "closed\n");
            if (m_engine.ActiveFlags() == std::vector<int>{1})
                std::fprintf(stderr, "still active\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^SetActive\\(1\\)\nclosed\nstill active\nSetActive\\(0\\)\n$");
}

TEST_F(LogEngineEntryTest, AModuleThatFoundNoEngineStillUnloads)
{
    s_engine = nullptr;
    void* module = dlopen(TRACE_ENGINE_USER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using LoadThroughModule = int (*)(LogEngineEntry);
    const auto load = reinterpret_cast<LoadThroughModule>(dlsym(module, "TraceUserLoadEngine"));
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load(&Entry), 0);
    dlclose(module);
    // With nothing to release at exit, dlclose must really unmap the module, and RTLD_NOLOAD then
    // returns null.
    void* again = dlopen(TRACE_ENGINE_USER, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(again, nullptr) << "the module was kept loaded without an engine to release";
    if (again)
        dlclose(again);
}

TEST_F(LogEngineEntryTest, KeepsErrnoWhileSearching)
{
    s_engine = nullptr;
    errno = EAGAIN;
    EXPECT_EQ(LoadLogEngine(), nullptr);
    EXPECT_EQ(errno, EAGAIN);
}
