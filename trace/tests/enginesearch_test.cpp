/*
 * Checks that an engine lying in the working directory is not picked up, first on the search rules
 * and then in a real process. The EngineSearch tests lay out folders with a dummy file under the
 * engine's name and ask which path the folder walk picks. The EnginePlanting test copies a probe
 * program and a loadable fake engine, starts the probe inside the planted folder, and judges by
 * its exit code and by the mark file the engine writes. The linker configuration reader is tested
 * on a small tree of files that include each other.
 */
#include "trace/enginesearch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trace/logengine.h"
#include "testsupport/tempdir.h"
#include "testsupport/tiedprocess.h"

namespace {

// Starts `program` in `workingFolder` with this process's environment, less the library path
// and the load mark, plus `extraEnv`; its exit code, or -1 when it did not exit normally.
int RunEngineProbe(const std::string& program, const std::string& workingFolder,
                   const std::vector<std::string>& extraEnv)
{
    TiedProcessOptions options;
    options.workingFolder = workingFolder;
    // Both variables are dropped so that values inherited from the test run cannot change a
    // result; a case that needs one passes it in extraEnv.
    options.environment = EnvironmentWith(extraEnv, {"LD_LIBRARY_PATH", "TRACE_ENGINE_MARK"});
    TiedProcess probe({program}, options);
    // -1 is neither of the probe's own exit codes, 0 and 1, so a probe that did not start fails a
    // case whichever result it expects.
    return probe.Started() ? ExitCodeOf(probe.Wait(60000)) : -1;
}

// A file that does not exist gives an empty list, which is how a run that loaded no engine reads.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}   // namespace

// Fixtures live outside the anonymous namespace: the tests derived from them have external
// linkage.
class EngineSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"work", "work/sub", "sys", "empty", "prog"})
            std::filesystem::create_directories(m_dir.File(folder));
        // "empty" is left out, so it is the one folder without a hit. The content does not matter
        // to the walk, which is expected to pick these files although they are no libraries.
        for (const char* folder : {"work", "work/sub", "sys", "prog"})
            std::ofstream(m_dir.File(folder) + "/" + kLogEngineFileName) << "not a library";
        // Expected paths are compared as plain strings, so the root is resolved once, before any
        // path is built from it.
        m_root = CanonicalPath(m_dir.Path());
    }

    std::string Folder(const char* name) const { return m_root + "/" + name; }

    TempDir m_dir;
    std::string m_root;
};

TEST_F(EngineSearch, SearchFolderWalkRefusesTheWorkingDirectory)
{
    const std::string work = Folder("work");
    const std::string sys = Folder("sys");
    const std::string empty = Folder("empty");
    const std::string prog = Folder("prog");
    using Kind = SEnginePick::Kind;
    // The working folder is an argument, so "." can mean a different folder in each row without
    // moving the test process. A refusal ends the walk: with empty, "." and sys, the file in work
    // is met before the one in sys, and the result is Refuse, not the later hit. With sys before
    // ".", the walk ends at sys and never gets to the working directory.
    const struct {
        std::vector<std::string> folders;
        std::string workingFolder;
        Kind kind;
        std::string path;
    } cases[] = {
        {{}, work, Kind::None, ""},
        {{empty}, work, Kind::None, ""},
        {{sys}, work, Kind::Path, sys + "/journex.so"},
        {{sys + "/"}, work, Kind::Path, sys + "/journex.so"},
        {{empty, sys}, work, Kind::Path, sys + "/journex.so"},
        {{sys, "."}, work, Kind::Path, sys + "/journex.so"},   // the first hit wins
        {{"", sys}, work, Kind::Refuse, ""},                   // an empty entry is the working directory
        {{empty, ".", sys}, work, Kind::Refuse, ""},           // and so is "." (a run path, an empty LD_LIBRARY_PATH entry)
        {{"sub"}, work, Kind::Refuse, ""},                     // relative to the working directory
        {{work}, work, Kind::Refuse, ""},                      // the working directory by its full name
        {{work + "/sub/.."}, work, Kind::Refuse, ""},
        {{"."}, empty, Kind::None, ""},                        // nothing planted
        {{"."}, prog, Kind::Path, prog + "/journex.so"},       // the working directory is the program folder
        {{"."}, "", Kind::None, ""},                           // unknown working directory, nothing there
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& folder : c.folders)
            shown += "[" + folder + "]";
        const SEnginePick pick = PickFromSearchFolders(c.folders, kLogEngineFileName, c.workingFolder, prog);
        EXPECT_EQ(pick.kind, c.kind) << shown << " in " << c.workingFolder;
        EXPECT_EQ(pick.path, c.path) << shown << " in " << c.workingFolder;
    }
}

TEST_F(EngineSearch, UnknownWorkingDirectoryRefusesARelativeFolderThatHoldsTheFile)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    // No working folder is passed to the walk, so "." can only lead to the planted file through
    // the process's real directory, which has to be work during the call.
    std::filesystem::current_path(Folder("work"));
    const SEnginePick pick = PickFromSearchFolders({"."}, kLogEngineFileName, "", Folder("prog"));
    std::filesystem::current_path(previous);
    EXPECT_EQ(pick.kind, SEnginePick::Kind::Refuse);
}

TEST_F(EngineSearch, PlantedFolderIsTheWorkingDirectoryUnlessItIsTheProgramFolder)
{
    // The arguments are the folder, the working directory and the program folder. A match with the
    // second means planted, unless the third matches as well.
    EXPECT_TRUE(IsPlantedFolder("/home/u/dl", "/home/u/dl", "/opt/veyra"));
    EXPECT_FALSE(IsPlantedFolder("/opt/veyra", "/opt/veyra", "/opt/veyra"));
    EXPECT_FALSE(IsPlantedFolder("/usr/lib", "/home/u/dl", "/opt/veyra"));
    EXPECT_FALSE(IsPlantedFolder("", "", "/opt/veyra"));
}

TEST_F(EngineSearch, NeverLoadsAnEngineFromTheWorkingDirectory)
{
    // An engine cached by an earlier test would be returned without any search, and a failure
    // within the last kLogEngineRetryMs would give null without one.
    ResetLogEngineForTesting();
    // Replaces the dummy file with a library that can be loaded. The dummy would fail to open
    // wherever it was found, and the test would pass without proving anything.
    std::filesystem::copy_file(TRACE_FAKE_ENGINE, Folder("work") + "/journex.so",
                               std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(Folder("work"));
    ILogEngine* engine = LoadLogEngine();
    std::filesystem::current_path(previous);
    // Forgets the failed attempt too, so that its retry time does not hold back the next test's
    // load.
    ResetLogEngineForTesting();
    EXPECT_EQ(engine, nullptr) << "the engine came from the working directory";
}

TEST_F(EngineSearch, LinkerSearchEndsWithTheSystemFolders)
{
    const std::vector<std::string> folders = LinkerSearchFolders();
    // Only presence is checked, since the other folders in the list can differ between machines.
    EXPECT_NE(std::find(folders.begin(), folders.end(), "/usr/lib"), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), "/lib"), folders.end());
}

TEST(LinkerConfig, ReadsFoldersAndIncludesAndSkipsTheRest)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("conf.d"));
    std::ofstream(dir.File("ld.so.conf")) << "# the main file\n"
                                            "/opt/a  # trailing comment\n"
                                            "include conf.d/*.conf\n"
                                            "relative/folder\n"
                                            "hwcap 0 nosegneg\n"
                                            "/opt/typed=libc6\n"
                                            "\t/opt/a/\n"
                                            "\n"
                                            "include\t" << dir.File("ld.so.conf") << "\n"
                                            "includes/not/a/keyword\n"
                                            "/\n";
    std::ofstream(dir.File("conf.d/1.conf")) << "/opt/b/\r\n";
    // Leads back to the main file under another spelling, conf.d/../ld.so.conf, so reading has to
    // end in spite of the cycle.
    std::ofstream(dir.File("conf.d/2.conf")) << "/opt/c\ninclude ../ld.so.conf\n";
    std::ofstream(dir.File("conf.d/ignored.txt")) << "/opt/not-read\n";

    // Included folders take the place of their include line, so /opt/b and /opt/c come before
    // /opt/typed. The second /opt/a is a duplicate once its tab and final slash are gone, "=libc6"
    // is cut off, and the root keeps its only slash. Relative folders and the hwcap line are
    // dropped, and so is "includes/not/a/keyword", which merely starts like the keyword.
    const std::vector<std::string> expected = {"/opt/a", "/opt/b", "/opt/c", "/opt/typed", "/"};
    EXPECT_EQ(ReadLinkerConfigFolders(dir.File("ld.so.conf")), expected);
    EXPECT_TRUE(ReadLinkerConfigFolders(dir.File("missing.conf")).empty());
}

// The loader inside a real program, started from a working directory that holds a planted
// engine. The fake engine leaves a mark from its constructor, so a library that was mapped and
// refused afterwards still shows.
class EnginePlanting : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"prog", "work", "lib"})
            std::filesystem::create_directories(m_dir.File(folder));
        m_root = CanonicalPath(m_dir.Path());
        m_program = Folder("prog") + "/probe";
        // The probe gets a folder of its own, so a case decides whether an engine lies beside the
        // program.
        std::filesystem::copy_file(TRACE_ENGINE_PROBE, m_program);
        Plant("work");
    }

    std::string Folder(const char* name) const { return m_root + "/" + name; }
    void Plant(const char* folder) const
    {
        std::filesystem::copy_file(TRACE_FAKE_ENGINE, Folder(folder) + "/" + kLogEngineFileName,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    TempDir m_dir;
    std::string m_root;
    std::string m_program;
};

TEST_F(EnginePlanting, AProgramLoadsOnlyAnEngineOutsideTheWorkingDirectory)
{
    const std::string work = Folder("work");
    const std::string lib = Folder("lib");
    const struct {
        const char* what;
        const char* installedIn;         // besides the planted copy in work/; null: nowhere
        // nullopt leaves the variable out of the environment, so that in the first row only the
        // run path "." leads to work. The value ".:" holds two entries, "." and an empty one, and
        // both mean the working directory.
        std::optional<std::string> libraryPath;
        const char* loadedFrom;          // null: no engine
    } cases[] = {
        {"run path '.' only", nullptr, std::nullopt, nullptr},
        {"empty and '.' library path entries", nullptr, ".:", nullptr},
        {"working directory on the library path by name", nullptr, work, nullptr},
        {"engine beside the program", "prog", ".:", "prog"},
        {"engine on the library path", "lib", lib, "lib"},
        {"working directory searched before the engine", "lib", ".:" + lib, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy in work is not removed: it has to lie there in every row, while prog and lib
        // start empty.
        for (const char* folder : {"prog", "lib"})
            std::filesystem::remove(Folder(folder) + "/" + kLogEngineFileName);
        if (c.installedIn)
            Plant(c.installedIn);
        const std::string mark = m_dir.File("mark");
        // A mark left by the previous row would otherwise count as a load in this one.
        std::filesystem::remove(mark);
        std::vector<std::string> env = {"TRACE_ENGINE_MARK=" + mark};
        if (c.libraryPath)
            env.push_back("LD_LIBRARY_PATH=" + *c.libraryPath);

        const int exitCode = RunEngineProbe(m_program, work, env);
        const std::vector<std::string> loaded = ReadLines(mark);
        if (c.loadedFrom) {
            EXPECT_EQ(exitCode, 0) << "no engine was found";
            // One line means one library was mapped, so no other candidate was opened and then
            // refused on the way. Stopping here also keeps loaded[0] from reading an empty list.
            ASSERT_EQ(loaded.size(), 1u);
            EXPECT_EQ(CanonicalPath(loaded[0]), Folder(c.loadedFrom) + "/" + kLogEngineFileName);
        } else {
            EXPECT_EQ(exitCode, 1);
            // The message is built only when the check fails, and then the list has a first line
            // to show.
            EXPECT_TRUE(loaded.empty()) << "mapped " << loaded.front();
        }
    }
}
