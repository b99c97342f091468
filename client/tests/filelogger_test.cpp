// The text logger: levels, the line's shape, a log that cannot be opened (lost lines, or
// logging off), a line that does not fit whole, lines of many threads and two processes;
// the trace mark.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>

#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "client/filelogger.h"
#include "client/tracemark.h"
#include "trace/logengine.h"
#include "testsupport/tempdir.h"
#include "testsupport/tiedprocess.h"

namespace {

void WriteIni(const TempDir& dir, const std::string& text)
{
    std::ofstream(dir.File("logger.ini")) << text;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const std::regex kLineShape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}: \[4\] \((\d+)\) (\S+) (.*))");

TEST(FileLogger, LevelDecidesAndEachLineHasItsShape)
{
    TempDir dir;
    WriteIni(dir, "[options]\nlevel=3\n");
    CFileLogger quiet(dir.Path());
    quiet.Log("CCamReader::Run", "frame %d", 1);
    EXPECT_EQ(quiet.LogFile(), dir.File("logger.log")) << "beside the program by default";
    EXPECT_TRUE(Lines(dir.File("logger.log")).empty());

    WriteIni(dir, "[options]\nlevel=4\n");
    CFileLogger logger(dir.Path() + "/");
    logger.Log("CCamReader::Run", "frame %d of %s", 25, "Gate");
    logger.Log("CTracker::OnSample", "%s", "100%");
    const auto lines = Lines(dir.File("logger.log"));
    ASSERT_EQ(lines.size(), 2U);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, kLineShape)) << lines[0];
    EXPECT_EQ(match[1].str(), std::to_string(::gettid()));
    EXPECT_EQ(match[2].str(), "CCamReader::Run");
    EXPECT_EQ(match[3].str(), "frame 25 of Gate");
    ASSERT_TRUE(std::regex_match(lines[1], match, kLineShape)) << lines[1];
    EXPECT_EQ(match[3].str(), "100%");
}

TEST(FileLogger, LogInAMissingFolderLosesLinesSilently)
{
    TempDir dir;
    WriteIni(dir, "[options]\nlevel=9\nlogfile=" + dir.File("missing/client.log") + "\n");
    CFileLogger logger(dir.Path());
    EXPECT_EQ(logger.LogFile(), dir.File("missing/client.log"));
    logger.Log("f", "lost");
    EXPECT_FALSE(std::ifstream(dir.File("missing/client.log")).good());
}

TEST(FileLogger, ThreadsAndASecondProcessLeaveOnlyWholeLines)
{
    TempDir dir;
    WriteIni(dir, "[options]\nlevel=4\nlogfile=" + dir.File("shared.log") + "\n");
    const std::string payload(300, 'x');   // long lines tear first when writes are split
    constexpr int kPerThread = 300;
    TiedProcess child([&] {
        CFileLogger other(dir.Path());
        for (int i = 0; i < 4 * kPerThread; ++i)
            other.Log("Second", "%s", payload.c_str());
        return 0;
    });
    ASSERT_TRUE(child.Started()) << child.Error();
    CFileLogger logger(dir.Path());
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kPerThread; ++i)
                    logger.Log("First", "%s", payload.c_str());
            });
    }
    ASSERT_EQ(DescribeStatus(child.Wait(60000)), "exit 0");
    const auto lines = Lines(dir.File("shared.log"));
    EXPECT_EQ(lines.size(), std::size_t(8 * kPerThread + 4 * kPerThread));
    std::size_t whole = 0;
    for (const auto& line : lines) {
        std::smatch match;
        whole += std::regex_match(line, match, kLineShape) && match[3].str() == payload;
    }
    EXPECT_EQ(whole, lines.size());
}

TEST(FileLogger, NewLogIsTheOwnersAndAPlantedLinkIsNotFollowed)
{
    TempDir dir;
    WriteIni(dir, "[options]\nlevel=4\n");
    // Even with a permissive umask the new log is owner-only.
    const mode_t previous = ::umask(0);
    CFileLogger logger(dir.Path());
    logger.Log("First", "line");
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("logger.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Someone who can write the program folder plants a link under the log's name: the
    // line is lost, the link's target neither written nor created.
    ASSERT_EQ(::unlink(dir.File("logger.log").c_str()), 0);
    std::ofstream(dir.File("victim")) << "kept\n";
    ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File("logger.log").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("created").c_str(), dir.File("dangling.log").c_str()), 0);
    logger.Log("Second", "redirected?");
    EXPECT_EQ(Lines(dir.File("victim")), std::vector<std::string>{"kept"});
    WriteIni(dir, "[options]\nlevel=4\nlogfile=" + dir.File("dangling.log") + "\n");
    CFileLogger dangling(dir.Path());
    dangling.Log("Third", "created?");
    EXPECT_NE(::access(dir.File("created").c_str(), F_OK), 0);
}

struct FakeEngine final : ILogEngine {
    std::vector<std::string> marks;
    bool IsEnabled() override { return true; }
    void Write(const char*, const char*, std::int32_t, const char*, const char*) override {}
    void WriteMark(const char* text, const char* function, const char* file, std::int32_t line) override
    {
        marks.push_back(std::string(text) + "|" + function + "|" + file + "|" + std::to_string(line));
    }
    void SetActive(std::int32_t) override {}
};

FakeEngine* g_engine = nullptr;

// The logger's marks go to a fake engine while this lives, whichever way its test ends.
struct FakeEngineInUse {
    FakeEngine engine;
    FakeEngineInUse()
    {
        g_engine = &engine;
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting([]() -> ILogEngine* { return g_engine; });
    }
    ~FakeEngineInUse()
    {
        SetLogEngineEntryForTesting(nullptr);
        ResetLogEngineForTesting();
        g_engine = nullptr;
    }
};

TEST(FileLogger, AFilePlantedInTheLogsPlaceTurnsLoggingOffWithATrace)
{
    FakeEngineInUse inUse;
    FakeEngine& engine = inUse.engine;
    const struct {
        const char* what;
        std::function<bool(const TempDir&)> plant;   // false: cannot be planted here
    } cases[] = {
        {"a FIFO", [](const TempDir& dir) { return ::mkfifo(dir.File("logger.log").c_str(), 0666) == 0; }},
        {"another user's file",
         [](const TempDir& dir) {
             std::ofstream(dir.File("logger.log")) << "theirs\n";
             return ::geteuid() == 0 && ::chown(dir.File("logger.log").c_str(), 65534, 65534) == 0;
         }},
        {"a second name of a file",
         [](const TempDir& dir) {
             std::ofstream(dir.File("elsewhere")) << "theirs\n";
             return ::link(dir.File("elsewhere").c_str(), dir.File("logger.log").c_str()) == 0;
         }},
        {"a symbolic link",
         [](const TempDir& dir) {
             std::ofstream(dir.File("elsewhere")) << "theirs\n";
             return ::symlink(dir.File("elsewhere").c_str(), dir.File("logger.log").c_str()) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.marks.clear();
        TempDir dir;
        WriteIni(dir, "[options]\nlevel=4\n");
        if (!c.plant(dir)) {
            ASSERT_NE(::geteuid(), 0u) << "could not plant it";
            continue;   // another user's file needs root to make
        }
        CFileLogger logger(dir.Path());
        // On a thread, so that an open that waits for a FIFO's reader shows as a failure.
        auto logged = std::async(std::launch::async, [&] { logger.Log("First", "line"); });
        if (logged.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            const int reader = ::open(dir.File("logger.log").c_str(), O_RDONLY | O_NONBLOCK);
            logged.wait();
            ::close(reader);
            FAIL() << "Log waited";
        }
        EXPECT_TRUE(logger.IsOff());
        ASSERT_EQ(engine.marks.size(), 1u);
        EXPECT_NE(engine.marks[0].find("logging is off"), std::string::npos) << engine.marks[0];
        struct stat info {};
        ASSERT_EQ(::lstat(dir.File("logger.log").c_str(), &info), 0);
        if (S_ISREG(info.st_mode)) {
            EXPECT_EQ(Lines(dir.File("logger.log")), std::vector<std::string>{"theirs"});
        }
        EXPECT_EQ(Lines(dir.File("elsewhere")), (::access(dir.File("elsewhere").c_str(), F_OK) == 0
                                                     ? std::vector<std::string>{"theirs"}
                                                     : std::vector<std::string>{}));
        // Off for the rest of the run: a sound log in the same place gets nothing either.
        ASSERT_EQ(::unlink(dir.File("logger.log").c_str()), 0);
        logger.Log("Second", "line");
        EXPECT_NE(::access(dir.File("logger.log").c_str(), F_OK), 0);
        EXPECT_EQ(engine.marks.size(), 1u);
    }
    // A log of this user with one name is written as before.
    TempDir dir;
    WriteIni(dir, "[options]\nlevel=4\n");
    std::ofstream(dir.File("logger.log")) << "mine\n";
    CFileLogger logger(dir.Path());
    logger.Log("Third", "line");
    EXPECT_FALSE(logger.IsOff());
    EXPECT_EQ(Lines(dir.File("logger.log")).size(), 2u);
}

// Every open that fails for another reason than a folder that is not there turns logging
// off at once, with one mark naming the file; a missing folder loses lines until it comes.
TEST(FileLogger, AnOpenThatFailsOtherwiseThanForAMissingFolderTurnsLoggingOffOnce)
{
    FakeEngineInUse inUse;
    FakeEngine& engine = inUse.engine;
    const struct {
        const char* what;
        std::function<std::string(const TempDir&)> place;   // the log's path, with what is in the way
        bool off;
    } cases[] = {
        {"a folder in the log's place",
         [](const TempDir& dir) {
             ::mkdir(dir.File("logger.log").c_str(), 0700);
             return dir.File("logger.log");
         },
         true},
        {"a path through a file",
         [](const TempDir& dir) {
             std::ofstream(dir.File("plain")) << "a file\n";
             return dir.File("plain") + "/logger.log";
         },
         true},
        {"a folder that is not there", [](const TempDir& dir) { return dir.File("later") + "/logger.log"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.marks.clear();
        TempDir dir;
        const std::string path = c.place(dir);
        WriteIni(dir, "[options]\nlevel=4\nlogfile=" + path + "\n");
        CFileLogger logger(dir.Path());
        for (int i = 0; i < 3; ++i)
            logger.Log("Lost", "line");
        EXPECT_EQ(logger.IsOff(), c.off);
        ASSERT_EQ(engine.marks.size(), c.off ? 1u : 0u);
        if (c.off) {
            EXPECT_NE(engine.marks[0].find("the log file " + path + " cannot be used ("), std::string::npos)
                << engine.marks[0];
            EXPECT_NE(engine.marks[0].find("logging is off"), std::string::npos) << engine.marks[0];
        } else {
            // The folder comes: the next line is written.
            ASSERT_EQ(::mkdir(dir.File("later").c_str(), 0700), 0);
            logger.Log("Found", "line");
            EXPECT_EQ(Lines(path).size(), 1u);
        }
    }
}

// A line that does not fit whole (here the file size limit, as a full disk does) leaves
// nothing of itself: the line before and the line after stay whole lines.
TEST(FileLogger, ALineThatDoesNotFitWholeIsNotWrittenInPart)
{
    TempDir dir;
    WriteIni(dir, "[options]\nlevel=4\n");
    CFileLogger logger(dir.Path());
    logger.Log("First", "line");
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("logger.log").c_str(), &info), 0);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(info.st_size) + 80;
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    logger.Log("Second", "%s", std::string(200, 'x').c_str());   // 80 bytes of it would fit
    logger.Log("Third", "line");                                  // fits whole
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    const std::vector<std::string> lines = Lines(dir.File("logger.log"));
    ASSERT_EQ(lines.size(), 2u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, kLineShape)) << lines[0];
    EXPECT_EQ(match[2], "First");
    ASSERT_TRUE(std::regex_match(lines[1], match, kLineShape)) << lines[1];
    EXPECT_EQ(match[2], "Third");
    EXPECT_FALSE(logger.IsOff());
}

TEST(TraceMark, ReachesTheEngineOnlyWhenOneIsLoaded)
{
    ResetLogEngineForTesting();
    SetLogEngineEntryForTesting([]() -> ILogEngine* { return nullptr; });
    TraceMark(".", "CTolvaneCliDlg::OnInitDialog", "TolvaneCliDlg", 2212);   // no engine: nothing

    FakeEngineInUse inUse;
    FakeEngine& engine = inUse.engine;
    TraceMark(".", "CTolvaneCliDlg::OnInitDialog", "TolvaneCliDlg", 2212);
    EXPECT_EQ(engine.marks, std::vector<std::string>{".|CTolvaneCliDlg::OnInitDialog|TolvaneCliDlg|2212"});
}

}   // namespace
