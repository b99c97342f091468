// Every fuzz target of the build maps each library of the suite it will use before the
// fuzzer's first input, the logging engine among them: a library mapped later, by a worker
// thread's first trace, adds coverage counters while the fuzzer walks them. The dynamic
// linker's own report (LD_DEBUG=files) shares standard error with the fuzzer's, so the order
// of the two is the order of the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/tempdir.h"
#include "testsupport/tiedprocess.h"

namespace {

std::vector<std::string> FuzzTargets()
{
    std::vector<std::string> targets;
    for (const auto& entry : std::filesystem::directory_iterator(PTZ_FUZZ_FOLDER)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 5 && name.ends_with("_fuzz"))
            targets.push_back(entry.path().string());
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

std::string SeedsOf(const std::string& target)
{
    std::ifstream file(target + ".seeds");
    std::string line;
    std::getline(file, line);
    return line;
}

// The libraries under `folder` the linker mapped, in order, each with whether the fuzzer had
// already started (its "INFO: Loaded" line came before).
struct Mapping {
    std::string library;
    bool afterStart;
};
std::vector<Mapping> MappingsFrom(const std::string& folder, const std::string& err)
{
    std::vector<Mapping> mappings;
    bool started = false;
    std::size_t begin = 0;
    while (begin < err.size()) {
        std::size_t end = err.find('\n', begin);
        if (end == std::string::npos)
            end = err.size();
        const std::string_view line(err.data() + begin, end - begin);
        if (line.starts_with("INFO: Loaded "))
            started = true;
        const std::string mark = "file=" + folder + "/";
        if (const std::size_t at = line.find(mark); at != std::string_view::npos) {
            const std::size_t nameEnd = line.find(' ', at);
            const std::string_view library = line.substr(at + 5, nameEnd - at - 5);
            if (std::none_of(mappings.begin(), mappings.end(),
                             [&](const Mapping& m) { return m.library == library; }))
                mappings.push_back({std::string(library), started});
        }
        begin = end + 1;
    }
    return mappings;
}

TEST(FuzzTargetStart, EveryTargetMapsTheSuitesLibrariesAndTheEngineBeforeItsFirstInput)
{
    const std::string engine = JOURNEX_ENGINE_PATH;
    const std::string libraries = std::filesystem::path(engine).parent_path().string();
    // Every library the build made has coverage counters: the shared libraries and the
    // engine in the library folder, and the component modules beside the programs.
    const std::string build = PTZ_BUILD_FOLDER;
    const std::vector<std::string> targets = FuzzTargets();
    ASSERT_FALSE(targets.empty()) << "no fuzz target in " << PTZ_FUZZ_FOLDER;

    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        TempDir corpus;
        std::vector<std::string> argv = {target, "-runs=1", corpus.Path()};
        if (const std::string seeds = SeedsOf(target); !seeds.empty())
            argv.push_back(seeds);
        TiedProcessOptions options(ChildOutput::Discard, ChildOutput::Read);
        // The engine's folder on the linker's path makes it reachable for every target, also
        // for one without a run path into that folder.
        options.environment = EnvironmentWith({"LD_DEBUG=files", "LD_LIBRARY_PATH=" + libraries});
        const ProgramRun run = RunTiedProgram(argv, 120000, options);
        const std::size_t tail = std::min<std::size_t>(run.err.size(), 4000);
        ASSERT_EQ(ExitCodeOf(run.status), 0) << run.err.substr(run.err.size() - tail);
        ASSERT_NE(run.err.find("INFO: Loaded "), std::string::npos);

        const std::vector<Mapping> mappings = MappingsFrom(build, run.err);
        EXPECT_TRUE(std::any_of(mappings.begin(), mappings.end(),
                                [&](const Mapping& m) { return m.library == engine && !m.afterStart; }))
            << "the logging engine is not mapped before the first input";
        for (const Mapping& m : mappings)
            EXPECT_FALSE(m.afterStart) << m.library << " is mapped after the fuzzer started";
    }
}

}   // namespace
