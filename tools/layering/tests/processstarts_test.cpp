/*
 * Checks the search for direct process starts at three levels: the whole source tree, single
 * snippets of text, and a planted tree of files. Snippets go through FindProcessStarts and are
 * compared as short strings; the planted tree goes through ScanProcessStarts and Describe, so
 * folder rule, line numbers and message text are tested together.
 */
#include "tools/layering/processstarts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "testsupport/tempdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kProcessStartsRoot = PTZ_SOURCE_ROOT;

// Folds each finding into one string such as "fork@2", so that names, lines and their order are
// compared at once.
std::vector<std::string> Calls(const std::string& text)
{
    std::vector<std::string> calls;
    for (const auto& s : layering::FindProcessStarts(text))
        calls.push_back(s.call + "@" + std::to_string(s.line));
    return calls;
}

}  // namespace

TEST(ProcessStarts, NoTestCodeStartsAProcessButThroughTestSupport)
{
    // The files of tools/ are covered, so this file is scanned as well. The calls in its samples
    // do not count, because they stand in string literals, which FindProcessStarts blanks.
    const auto found = layering::ScanProcessStarts(kProcessStartsRoot);
    EXPECT_TRUE(found.empty()) << layering::Describe(found);
}

TEST(ProcessStarts, EveryFormOfTheCallsIsFoundAndNothingThatOnlyLooksLikeOne)
{
    using Found = std::vector<std::string>;
    const struct {
        const char* text;
        Found calls;
    } cases[] = {
        {"pid_t p = fork();", {"fork@1"}},
        {"const pid_t p = ::fork ();\nif (!vfork())", {"fork@1", "vfork@2"}},
        {"std::system(\"rm -rf x\");\nsystem (cmd);", {"system@1", "system@2"}},
        {"FILE* f = ::popen(c, \"r\");", {"popen@1"}},
        {"posix_spawn(&pid, p, nullptr, nullptr, argv, environ);\n\nposix_spawnp(&pid, \"ffmpeg\", 0, 0, a, e);",
         {"posix_spawn@1", "posix_spawnp@3"}},
        {"int n = 10'000;\nfork();", {"fork@2"}},   // a digit separator is no literal
        {"char c = '(';\nfork();", {"fork@2"}},
        {"// fork()\n/* system(\"x\")\n popen( */ x = 1;", {}},
        {"const char* s = \"popen(\\\"fork()\\\")\";", {}},
        {"auto r = R\"x(system(\"a\") fork())x\";\nfork();", {"fork@2"}},
        {"ForkTiedChild([&] { Run(); });\nRunTiedProgram({\"ffmpeg\"}, 1);", {}},
        {"x.system(); p->fork(); Engine::popen(a); forks(); my_system();", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Calls(c.text), c.calls) << c.text;
}

// Test code is covered wherever it sits; test support, benchmarks and shipped code are not.
TEST(ProcessStarts, TheRuleCoversTestsFuzzTargetsAndToolsOutsideTestSupport)
{
    TempDir dir;
    const std::vector<std::pair<std::string, bool>> files = {
        {"client/video/tests/reader_test.cpp", true},
        {"client/tests/windowmanager.h", true},
        {"server/drivers/cbc/fuzz/frame_fuzz.cpp", true},
        {"tools/hostsim/hostsimchild.cpp", true},
        {"testsupport/tiedchild.cpp", false},
        {"testsupport/tests/tiedprocess_test.cpp", false},
        {"bench/server_e2e_bench.cpp", false},
        {"client/video/bench/reader_bench.cpp", false},
        {"server/app/serverapp.cpp", false},
        {"build/asan/tests/generated.cpp", false},
    };
    std::string expected;
    for (const auto& [name, covered] : files) {
        const fs::path path = fs::path(dir.Path()) / name;
        fs::create_directories(path.parent_path());
        // The call stands on the fifth line of this text, which is the 5 in the expected message.
        // Every file gets the same text, so only the path decides what is reported.
        std::ofstream(path) << "#include <unistd.h>\n\nvoid Start()\n{\n    ::fork();\n}\n";
        EXPECT_EQ(layering::IsCheckedForProcessStarts(name), covered) << name;
        if (covered)
            expected += name + ":5: calls fork directly; start children through testsupport/tiedprocess.h\n";
    }
    const auto found = layering::ScanProcessStarts(fs::path(dir.Path()));
    std::string described = layering::Describe(found);
    // The scan's order is by path; the expectation's is the table's.
    std::vector<std::string> got, want;
    // The stream holds its own copy of the text, so described can serve as the line buffer.
    for (std::istringstream lines(described); std::getline(lines, described);)
        got.push_back(described);
    for (std::istringstream lines(expected); std::getline(lines, expected);)
        want.push_back(expected);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}
