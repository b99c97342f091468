/*
 * Runs the logging module the way a host would: load the shared object, fetch the engine through
 * its exported entry, write, then compare the file's lines with the expected text. The engine is
 * one object shared by all tests of the process, so a test has to call SetActive(1) before it
 * writes or queries, or settings cached by an earlier test would still apply. The last test goes
 * through the trace library instead of calling the engine.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "trace/logengine.h"
#include "trace/trace.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

ILogEngine* Journex()
{
    // The handle is deliberately left open: the returned engine lives in the module's code and
    // data, so a dlclose could leave the pointer dangling. Loading again yields the same module
    // and so the same engine.
    void* library = dlopen(JOURNEX_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    const auto entry = reinterpret_cast<LogEngineEntry>(dlsym(library, kLogEngineEntryName));
    return entry ? entry() : nullptr;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "2024-05-01 14:03:07.125 [tid] " is 24 characters of time stamp, then the thread id.
std::string AfterThreadId(const std::string& line)
{
    // With thread id 4711 the closing bracket is at index 29, so the result starts at 31, at the
    // category.
    const auto close = line.find("] ");
    return close == std::string::npos ? std::string() : line.substr(close + 2);
}

class JournexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_engine = Journex();
        ASSERT_NE(m_engine, nullptr) << dlerror();
    }

    // Members initialise in declaration order: the folder, then the path inside it, then the
    // variable that carries the path.
    TempDir m_dir;
    std::string m_log = m_dir.File("trace.log");
    ScopedEnv m_file{"JOURNEX_FILE", m_log};
    ILogEngine* m_engine = nullptr;
};

}   // namespace

TEST_F(JournexTest, WritesOneLinePerMessageToTheNamedFile)
{
    m_engine->SetActive(1);
    m_engine->Write("CConfigRoot::Load", "configroot.cpp", 12, "SUCCEEDED(hr(0x80004005:'Unspecified error'))\n",
                    "TRASSDO");
    // A null category is written as DIRECT and a null text as nothing, which leaves the blank
    // after the closing parenthesis at the line's end.
    m_engine->Write("main", "main.cpp", 3, nullptr, nullptr);
    m_engine->WriteMark("mark text", "CMainFrame::OnMark", "mainfrm.cpp", 77);
    m_engine->SetActive(0);

    const auto lines = Lines(m_log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 25).find_first_not_of("0123456789-:. ["), std::string::npos) << lines[0];
    EXPECT_EQ(AfterThreadId(lines[0]),
              "TRASSDO CConfigRoot::Load (configroot.cpp:12) SUCCEEDED(hr(0x80004005:'Unspecified error'))");
    EXPECT_EQ(AfterThreadId(lines[1]), "DIRECT main (main.cpp:3) ");
    EXPECT_EQ(AfterThreadId(lines[2]), "MARK CMainFrame::OnMark (mainfrm.cpp:77) mark text");
}

TEST_F(JournexTest, EnabledUnlessTheEnvironmentSaysZero)
{
    {
        ScopedEnv disabled("JOURNEX_ENABLED", "0");
        m_engine->SetActive(1);
        EXPECT_FALSE(m_engine->IsEnabled());
    }
    // The engine caches the flag, so the end of the block changes nothing until this activation
    // reads the environment again.
    m_engine->SetActive(1);
    EXPECT_TRUE(m_engine->IsEnabled());
    m_engine->SetActive(0);
}

TEST_F(JournexTest, ConcurrentWritersNeverShareALine)
{
    m_engine->SetActive(1);
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 200;
    std::latch start(kThreads);
    {
        // The inner block joins all writers before the engine is deactivated and the file is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                const std::string text = "thread " + std::to_string(t) + " " + std::string(300, char('a' + t));
                for (int i = 0; i < kLinesEach; ++i)
                    m_engine->Write("Worker::Run", "worker.cpp", i, text.c_str(), "info");
            });
    }
    m_engine->SetActive(0);
    const auto lines = Lines(m_log);
    ASSERT_EQ(lines.size(), std::size_t(kThreads * kLinesEach));
    for (const auto& line : lines) {
        const std::string rest = AfterThreadId(line);
        const auto thread = rest.find("thread ");
        ASSERT_NE(thread, std::string::npos) << line;
        // The digit follows the 7 characters of "thread ", and the letters start at offset 9.
        // Thread 3 must have written 300 times 'd'. One digit is read, so kThreads may not exceed
        // 10.
        const char letter = char('a' + (rest[thread + 7] - '0'));
        EXPECT_EQ(rest.substr(thread + 9), std::string(300, letter)) << line;
    }
}

TEST_F(JournexTest, TraceLibraryLoadsItAndWritesThroughIt)
{
    ResetLogEngineForTesting();
    SetLogEngineFileForTesting(JOURNEX_MODULE);
    TRACE_MESSAGE("info", "%d cameras, %s\n", 3, u"ready");
    ReleaseLogEngine();
    ResetLogEngineForTesting();
    SetLogEngineFileForTesting(nullptr);

    const auto lines = Lines(m_log);
    ASSERT_EQ(lines.size(), 1u);
    const std::string rest = AfterThreadId(lines[0]);
    EXPECT_EQ(rest.substr(0, 5), "info ");
    EXPECT_NE(rest.find("TraceLibraryLoadsItAndWritesThroughIt"), std::string::npos) << rest;
    EXPECT_NE(rest.find("journex_test.cpp:"), std::string::npos) << rest;
    EXPECT_TRUE(rest.ends_with(") 3 cameras, ready")) << rest;
}
