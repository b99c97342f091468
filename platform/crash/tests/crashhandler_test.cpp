/*
 * Crashes forked children on purpose and checks how they end and what they leave behind. An
 * EXPECT_EXIT body runs in a child that installs the handler and then faults or raises a signal;
 * the parent checks the exit status and matches the child's stderr against a regular expression.
 * The report file outlives the child, so the parent can then look for it in the fixture's folder.
 */
#include "platform/crash/crashhandler.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unistd.h>

#include "platform/crash/crashmarkers.h"
#include "testsupport/tempdir.h"

namespace {

// A file that cannot be opened gives an empty string, so a missing report shows up as a failed
// search for its text.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `text` as a regular expression that matches only itself.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // a.b comes out as a\.b; without this a dot in the folder's path would match any
        // character.
        if (std::string_view(".[]{}()\\*+?|^$").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class CrashHandlerTest : public ::testing::Test {
protected:
    // The "fast" death-test style forks without re-running the test, so the child
    // writes into this fixture's folder.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }

    CrashHandlerOptions Options(CrashSettings settings) const
    {
        CrashHandlerOptions options;
        options.programName = "QVVeyraSrv";
        options.reportPath = m_dir.File("QVVeyraSrv.dmp");
        options.message = CrashMessageText("QVVeyraSrv.dmp");
        options.settings = settings;
        return options;
    }

    TempDir m_dir;
};

// A real fault: a write to a page that allows no access.
[[noreturn]] void WriteToProtectedPage()
{
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    // Reached only if the write did not fault; the report would then name SIGABRT and the test's
    // search for SIGSEGV would fail.
    std::abort();
}

TEST_F(CrashHandlerTest, FaultWritesTheReportShowsTheMessageAndExitsWithMinusOne)
{
    // The expected status is 255 because only the low 8 bits of an exit code of -1 reach the
    // parent.
    EXPECT_EXIT(
        {
            AppendCrashMarker("OnOK;");
            InstallCrashHandler(Options({2, 0}));
            WriteToProtectedPage();
        },
        ::testing::ExitedWithCode(255),
        "STOP: Во время выполнения программы произошла ошибка.\nСоздан файл QVVeyraSrv.dmp\n" +
            Escaped(m_dir.File("QVVeyraSrv.dmp")) + "\n");

    const std::string report = ReadAll(m_dir.File("QVVeyraSrv.dmp"));
    EXPECT_NE(report.find("signal: 11 SIGSEGV"), std::string::npos) << report;
    EXPECT_NE(report.find("(raised by the fault)"), std::string::npos) << report;
    EXPECT_NE(report.find("markers: OnOK;"), std::string::npos) << report;
    EXPECT_NE(report.find("memory map:"), std::string::npos) << report;
    EXPECT_NE(report.find("end of report"), std::string::npos) << report;
    struct stat st {};
    ASSERT_EQ(::stat(m_dir.File("QVVeyraSrv.dmp").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashHandlerTest, TheSecondLineNamesTheReportByItsFullPathAlsoWhenGivenRelative)
{
    CrashHandlerOptions options = Options({1, 0});
    options.reportPath = "QVVeyraSrv.dmp";
    // The path has to be made absolute during installation: after the second chdir the relative
    // name would mean a file in the root folder. canonical is used because the system reports the
    // working folder with symbolic links resolved. Exit code 3 marks a chdir that failed or a
    // raise that returned.
    EXPECT_EXIT(
        {
            if (::chdir(m_dir.Path().c_str()) != 0)
                std::_Exit(3);
            InstallCrashHandler(options);
            if (::chdir("/") != 0)   // the working folder changes before the crash
                std::_Exit(3);
            std::raise(SIGSEGV);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(255),
        "Создан файл QVVeyraSrv.dmp\n" +
            Escaped((std::filesystem::canonical(m_dir.Path()) / "QVVeyraSrv.dmp").string()) + "\n");
    EXPECT_TRUE(Exists(m_dir.File("QVVeyraSrv.dmp")));
}

TEST_F(CrashHandlerTest, AbortIsReportedAndAnOldReportIsOverwritten)
{
    // Far longer than a level 1 report, so if the file were not truncated, a run of o's would
    // remain after the new text.
    std::ofstream(m_dir.File("QVVeyraSrv.dmp")) << std::string(100000, 'o');
    EXPECT_EXIT(
        {
            InstallCrashHandler(Options({1, 0}));
            std::abort();
        },
        ::testing::ExitedWithCode(255), "STOP: ");
    const std::string report = ReadAll(m_dir.File("QVVeyraSrv.dmp"));
    EXPECT_NE(report.find("signal: 6 SIGABRT"), std::string::npos) << report;
    EXPECT_TRUE(report.find("ooo") == std::string::npos) << "the old report is overwritten";
    EXPECT_EQ(report.find("memory map:"), std::string::npos);
}

TEST_F(CrashHandlerTest, DumpZeroOrAnotherCodeLeavesTheDefaultCourse)
{
    // Each case raises SIGSEGV and must die by it with no file left: the first asks for no report,
    // the second names signal 8, and the third carries the exception code of SIGILL.
    const struct {
        CrashSettings settings;
        const char* what;
    } cases[] = {
        {{0, 0}, "dump=0"},
        {{2, SIGFPE}, "code of another signal"},
        {{2, 0xC000001D}, "exception code of another signal"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                InstallCrashHandler(Options(c.settings));
                std::raise(SIGSEGV);
                std::_Exit(3);
            },
            ::testing::KilledBySignal(SIGSEGV), "")
            << c.what;
        EXPECT_FALSE(Exists(m_dir.File("QVVeyraSrv.dmp"))) << c.what;
    }
}

TEST_F(CrashHandlerTest, MatchingCodeIsReported)
{
    EXPECT_EXIT(
        {
            InstallCrashHandler(Options({1, static_cast<DWORD>(-1073741819)}));
            std::raise(SIGSEGV);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(255), "");
    // raise sends the signal from the process itself, so si_code is not positive and the report
    // says so, even though the configured code names an access violation.
    EXPECT_NE(ReadAll(m_dir.File("QVVeyraSrv.dmp")).find("(sent by a process)"), std::string::npos);
}

TEST_F(CrashHandlerTest, ReportThatCannotBeCreatedLeavesTheDefaultCourse)
{
    CrashHandlerOptions options = Options({2, 0});
    // The folder named missing is not created, so the report file cannot be opened and the process
    // must still die by SIGBUS.
    options.reportPath = m_dir.File("missing/QVVeyraSrv.dmp");
    EXPECT_EXIT(
        {
            InstallCrashHandler(options);
            std::raise(SIGBUS);
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

TEST_F(CrashHandlerTest, OverlongPathIsRefused)
{
    CrashHandlerOptions options = Options({2, 0});
    // 5000 characters exceed Linux's PATH_MAX of 4096. This runs in the test process itself, not
    // in a child, hence the removal afterwards.
    options.reportPath = std::string(5000, 'a');
    EXPECT_FALSE(InstallCrashHandler(options));
    RemoveCrashHandler();
}

TEST(CrashMessage, NamesTheReportFile)
{
    EXPECT_EQ(CrashMessageText("QVVeyraSrv.dmp"),
              "Во время выполнения программы произошла ошибка.\nСоздан файл QVVeyraSrv.dmp");
}

}   // namespace
