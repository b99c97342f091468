/*
 * Tests how the logging engine is found, activated, cached, retried and released. LogEngineLoad
 * goes through real shared libraries copied into a temporary folder, while LogEngineEntryTest
 * swaps the engine through the shared fixture's s_engine. EngineSearch checks the folder rules on
 * a small directory tree. The loader's state outlives a single test, so tests that load a library
 * reset it before and after. Retry intervals are driven by a manual clock, which makes the attempt
 * counts exact.
 */
#include "configuration/trace/logengine.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include "configuration/trace/enginesearch.h"
#include "configuration/trace/tests/engine_fixture.h"
#include "configuration/trace/tests/recording_engine.h"
#include "configuration/trace/trace.h"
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
    // RTLD_NOLOAD gives a handle only if the library is already mapped. The lookup thus never
    // loads the engine itself, and a null result means the loader has not done so.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    using Accessor = RecordingEngine* (*)();
    auto accessor = reinterpret_cast<Accessor>(dlsym(handle, "FakeJournexRecorder"));
    dlclose(handle);   // drops only the reference taken here
    return accessor ? accessor() : nullptr;
}

// Each test loads its own copy of the fake engine, so each gets a fresh recorder.
class LogEngineLoad : public ::testing::Test {
protected:
    // The state is reset first so that no engine or attempt count is carried over from an earlier
    // test. The path handed to the loader names a file that does not exist until Install copies
    // one there.
    void SetUp() override
    {
        ResetLogEngineForTesting();
        SetLogEngineClockForTesting(&m_clock);
        m_path = m_dir.File(kLogEngineFileName);
        SetLogEngineFileForTesting(m_path.c_str());
    }
    void TearDown() override
    {
        ResetLogEngineForTesting();
        SetLogEngineFileForTesting(nullptr);
        // The loader was given the address of m_clock, so it has to let go of it before the
        // fixture is destroyed.
        SetLogEngineClockForTesting(nullptr);
    }
    void Install(const char* source)
    {
        std::filesystem::copy_file(source, m_path, std::filesystem::copy_options::overwrite_existing);
    }

    ManualClock m_clock;
    TempDir m_dir;
    std::string m_path;
};

}   // namespace

TEST_F(LogEngineLoad, SilentWithoutEngineThenLoadsOnceWhenInstalled)
{
    // The clock stands still, so the first trace makes the one attempt and the other 999 fall
    // within the retry interval.
    for (int i = 0; i < 1000; ++i)
        Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 1u) << "a trace without engine searched again at once";
    EXPECT_EQ(LoadLogEngine(), nullptr);

    // One millisecond short of the interval there must be no new attempt. The next single
    // millisecond reaches it exactly, and that is already enough.
    m_clock.Advance(kLogEngineRetryMs - 1);
    Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 1u);
    m_clock.Advance(1);
    Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 2u) << "no retry once the interval has passed";

    Install(TRACE_FAKE_ENGINE);
    m_clock.Advance(kLogEngineRetryMs);
    // This trace triggers the load and must also be delivered itself, which is why one write is
    // expected right after it.
    Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 3u);
    RecordingEngine* recorder = RecorderOf(m_path);
    ASSERT_NE(recorder, nullptr) << "the engine library was not loaded";
    EXPECT_EQ(recorder->ActiveFlags(), std::vector<int>{1});
    ASSERT_EQ(recorder->Writes().size(), 1u);
    EXPECT_EQ(recorder->Writes()[0].text, "frame 1");

    for (int i = 0; i < 1000; ++i)
        Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 3u) << "a loaded engine is searched for again";
    EXPECT_EQ(recorder->ActiveFlags(), std::vector<int>{1});
    // The trace that loaded the engine plus the 1000 from the loop.
    EXPECT_EQ(recorder->Writes().size(), 1001u);
}

TEST_F(LogEngineLoad, EightThreadsTracingAtOnceActivateTheEngineExactlyOnce)
{
    Install(TRACE_FAKE_ENGINE);
    constexpr int kThreads = 8;
    constexpr int kTracesEach = 200;
    // The latch holds each thread until all eight have arrived, so that their first traces compete
    // for the load.
    std::latch start(kThreads);
    {
        // The jthread destructors join at the end of this block, so all writes are finished before
        // the recorder is read.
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
    // 8 threads with 200 traces each make 1600 writes, including those made while another thread
    // was still loading.
    EXPECT_EQ(recorder->Writes().size(), std::size_t(kThreads * kTracesEach)) << "a trace was lost during the load";
    EXPECT_EQ(recorder->WritesBeforeActivation(), 0) << "the engine was handed out before SetActive(1)";
}

TEST_F(LogEngineLoad, LibraryWithoutEntryPointCountsAsNoEngineAndStaysLoaded)
{
    Install(TRACE_NOEXPORT_ENGINE);
    Trace();
    // The trace before has used up the attempt, so this call returns null without searching and
    // the count stays at 1.
    EXPECT_EQ(LoadLogEngine(), nullptr);
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 1u);
    // This only asks whether the library is still mapped. A handle that comes back carries a new
    // reference, which is given back below.
    void* handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << "the library was unloaded";
    if (handle)
        dlclose(handle);

    // A library that stays loaded without giving an engine does not stop the retries: the next
    // interval brings a second attempt.
    m_clock.Advance(kLogEngineRetryMs);
    Trace();
    EXPECT_EQ(LogEngineLoadAttemptsForTesting(), 2u);
}

using LogEngineEntryTest = TraceEngineTest;

TEST_F(LogEngineEntryTest, NullEngineFromTheEntryPointIsRetriedAfterTheInterval)
{
    s_engine = nullptr;
    EXPECT_EQ(LoadLogEngine(), nullptr);
    // An engine is available from here on, but the earlier failure still holds until the clock has
    // moved by the whole interval.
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
    // The release sends SetActive(0) but keeps the pointer. Later loads return the same engine
    // without activating it again, so the flags stay at 1, 0 while a trace is still written.
    EXPECT_EQ(m_engine.ActiveFlags(), (std::vector<int>{1, 0}));
    EXPECT_EQ(LoadLogEngine(), &m_engine);
    TraceMessage(kPos, nullptr, u"after release");
    EXPECT_EQ(m_engine.Writes().size(), 1u);
    EXPECT_EQ(m_engine.ActiveFlags(), (std::vector<int>{1, 0}));
}

TEST_F(LogEngineEntryTest, ProcessExitDeactivatesTheEngine)
{
    // In this style the child process runs the test binary again from the start and does not
    // continue from a fork in the middle of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints each flag to stderr, and the pattern requires 1 before 0. Nothing in the
    // statement releases the engine, so SetActive(0) has to come from the work done at exit.
    EXPECT_EXIT(
        {
            m_engine.SetOnActive([](int flag) { std::fprintf(stderr, "SetActive(%d)\n", flag); });
            LoadLogEngine();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "SetActive\\(1\\)\nSetActive\\(0\\)");
}

TEST_F(LogEngineEntryTest, KeepsErrnoWhileSearching)
{
    s_engine = nullptr;
    // EAGAIN is only a marker: a failing search must leave the caller's errno as it was.
    errno = EAGAIN;
    EXPECT_EQ(LoadLogEngine(), nullptr);
    EXPECT_EQ(errno, EAGAIN);
}

// ---- where the engine may come from ---------------------------------------------------

class EngineSearch : public ::testing::Test {
protected:
    // The folder "empty" exists but holds no engine file. The others get a text file under the
    // engine's name, which is enough because the walk only asks for a regular file and loads
    // nothing.
    void SetUp() override
    {
        for (const char* folder : {"work", "work/sub", "sys", "empty", "prog"})
            std::filesystem::create_directories(m_dir.File(folder));
        for (const char* folder : {"work", "work/sub", "sys", "prog"})
            std::ofstream(m_dir.File(folder) + "/" + kLogEngineFileName) << "not a library";
        // The root is made canonical because the rules compare folders as strings, and a temporary
        // folder may be reached through a symbolic link.
        m_root = CanonicalPath(m_dir.Path());
    }

    std::string Folder(const char* name) const { return m_root + "/" + name; }

    TempDir m_dir;
    std::string m_root;
};

TEST_F(EngineSearch, LibraryPathWalkRefusesTheWorkingDirectory)
{
    const std::string work = Folder("work");
    const std::string sys = Folder("sys");
    const std::string empty = Folder("empty");
    const std::string prog = Folder("prog");
    using Kind = SLibraryPathPick::Kind;
    // The walk goes from left to right. For the "::" row it sees the folder without the file, then
    // an empty entry that means the working directory, and refuses there before the good folder is
    // reached.
    const struct {
        std::string libraryPath;
        std::string workingFolder;
        Kind kind;
        std::string path;
    } cases[] = {
        {"", work, Kind::None, ""},
        {empty, work, Kind::None, ""},
        {sys, work, Kind::Path, sys + "/journex.so"},
        {empty + ":" + sys, work, Kind::Path, sys + "/journex.so"},
        {sys + ":.", work, Kind::Path, sys + "/journex.so"},   // the first hit wins
        {":" + sys, work, Kind::Refuse, ""},                   // an empty entry is the working directory
        {empty + "::" + sys, work, Kind::Refuse, ""},
        {".", work, Kind::Refuse, ""},
        {"sub", work, Kind::Refuse, ""},                       // relative to the working directory
        {work, work, Kind::Refuse, ""},                        // the working directory by its full name
        {".", empty, Kind::None, ""},                          // nothing planted
        {".", prog, Kind::Path, prog + "/./journex.so"},       // the working directory is the program folder
    };
    for (const auto& c : cases) {
        // The working folder is passed as an argument, so these cases run without changing the
        // directory of the process.
        const SLibraryPathPick pick = PickFromLibraryPath(c.libraryPath, kLogEngineFileName, c.workingFolder, prog);
        EXPECT_EQ(pick.kind, c.kind) << "LD_LIBRARY_PATH=" << c.libraryPath << " in " << c.workingFolder;
        EXPECT_EQ(pick.path, c.path) << "LD_LIBRARY_PATH=" << c.libraryPath;
    }
}

TEST_F(EngineSearch, PlantedFolderIsTheWorkingDirectoryUnlessItIsTheProgramFolder)
{
    // These folders need not exist, since the function only compares strings. In the last row both
    // sides are empty and equal, which must not count as a match.
    EXPECT_TRUE(IsPlantedFolder("/home/u/dl", "/home/u/dl", "/opt/veyra"));
    EXPECT_FALSE(IsPlantedFolder("/opt/veyra", "/opt/veyra", "/opt/veyra"));
    EXPECT_FALSE(IsPlantedFolder("/usr/lib", "/home/u/dl", "/opt/veyra"));
    EXPECT_FALSE(IsPlantedFolder("", "", "/opt/veyra"));
}

TEST_F(EngineSearch, NeverLoadsAnEngineFromTheWorkingDirectory)
{
    // Without the reset, a cached engine or a recent failed attempt could answer in place of a
    // real search.
    ResetLogEngineForTesting();
    // A loadable engine replaces the text file, so a null result cannot be put down to a broken
    // library.
    std::filesystem::copy_file(TRACE_FAKE_ENGINE, Folder("work") + "/journex.so",
                               std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(Folder("work"));
    ILogEngine* engine = LoadLogEngine();
    // The working directory belongs to the whole process, so it is put back before the result is
    // checked and before the temporary folder goes away.
    std::filesystem::current_path(previous);
    ResetLogEngineForTesting();
    EXPECT_EQ(engine, nullptr) << "the engine came from the working directory";
}
