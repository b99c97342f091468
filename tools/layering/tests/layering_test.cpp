/*
 * Tests the include checker on the real source tree and on small trees planted in temporary
 * folders. The real tree must give an empty report under the order in layers.txt, and its
 * top-level folders must be listed there. The planted trees show that ScanTree does report faults
 * where they exist, so an empty report for the real tree carries weight.
 */
#include "tools/layering/includegraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "testsupport/tempdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceRoot = PTZ_SOURCE_ROOT;

std::vector<std::string> ProjectLayers()
{
    return layering::ReadLayers(kSourceRoot / "tools/layering/layers.txt");
}

void Write(const fs::path& file, const std::string& text)
{
    // The folders must exist first, since std::ofstream creates none. The stream below is a
    // temporary that closes at the end of its statement, so the text is written out before
    // ScanTree reads it.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace

TEST(Layering, ShippedCodeIncludesOnlyDownwardAndNoPairIncludesBothWays)
{
    const auto report = layering::ScanTree(kSourceRoot, ProjectLayers());
    EXPECT_TRUE(report.upward.empty() && report.bothWays.empty())
        << layering::Describe(report);
}

TEST(Layering, EveryTopLevelFolderOfShippedCodeHasALayer)
{
    const auto layers = ProjectLayers();
    // Only direct children of the root are visited, so the bare folder name is already the
    // relative path IsTestPath expects. The check runs one way: a layers.txt entry without a
    // folder passes.
    for (const auto& entry : fs::directory_iterator(kSourceRoot)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() || name.starts_with('.') || layering::IsTestPath(name) ||
            name == "cmake" || name == "docs")
            continue;
        EXPECT_TRUE(std::find(layers.begin(), layers.end(), name) != layers.end())
            << "top-level folder " << name << " is missing from layers.txt";
    }
}

TEST(Layering, PlantedFaultsAreFound)
{
    // Lowest first, so transport may include platform but not serversearch. The cases also use
    // testsupport and stray, which have no layer; an include to or from such a folder counts as
    // upward.
    const std::vector<std::string> layers = {"platform", "transport", "serversearch"};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::size_t upward, bothWays;
    } const cases[] = {
        {"downward and sideways-in-folder includes",
         {{"platform/base/a.h", "#pragma once\n"},
          {"transport/x.cpp", "#include \"platform/base/a.h\"\n#include \"transport/y.h\"\n"},
          {"transport/y.h", "#include <vector>\n"}},
         0, 0},
        {"an upward include",
         {{"serversearch/bar.h", "#pragma once\n"},
          {"transport/x.cpp", "#include <string>\n#include \"serversearch/bar.h\"\n"}},
         1, 0},
        {"an include of test support from shipped code",
         {{"testsupport/fixture.h", "#pragma once\n"},
          {"platform/ui/offscreen.cpp", "#include \"testsupport/fixture.h\"\n"}},
         1, 0},
        {"a folder without a layer",
         {{"platform/a.h", "#pragma once\n"}, {"stray/b.cpp", "#include \"platform/a.h\"\n"}},
         1, 0},
        {"tests may include anything",
         {{"serversearch/bar.h", "#pragma once\n"},
          {"transport/tests/t.cpp", "#include \"serversearch/bar.h\"\n"}},
         0, 0},
        {"two files including each other, one through a relative include",
         {{"transport/a.h", "#include \"b.h\"\n"},
          {"transport/b.cpp", "#include \"transport/a.h\"\n"},
          {"transport/b.h", "#pragma once\n"}},
         0, 1},
    };
    // The last case makes one pair out of three files: transport/a.h reaches transport/b.h through
    // "b.h", transport/b.cpp includes transport/a.h, and b.h and b.cpp share the stem transport/b.
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& [name, text] : c.files)
            Write(fs::path(dir.Path()) / name, text);
        const auto report = layering::ScanTree(fs::path(dir.Path()), layers);
        EXPECT_EQ(report.upward.size(), c.upward) << c.what << "\n" << layering::Describe(report);
        EXPECT_EQ(report.bothWays.size(), c.bothWays) << c.what << "\n"
                                                      << layering::Describe(report);
    }
}

TEST(Layering, PlantedUpwardIncludeInACopyOfTheRealLayersFails)
{
    TempDir dir;
    Write(fs::path(dir.Path()) / "connectionbar/connectionbar.h", "#pragma once\n");
    Write(fs::path(dir.Path()) / "platform/net/socket.cpp", "#include \"connectionbar/connectionbar.h\"\n");
    const auto report = layering::ScanTree(fs::path(dir.Path()), ProjectLayers());
    // ASSERT ends the test on any other count, so upward[0] is not read from an empty vector.
    ASSERT_EQ(report.upward.size(), 1u);
    EXPECT_EQ(report.upward[0].file, "platform/net/socket.cpp");
    EXPECT_EQ(report.upward[0].line, 1);
    EXPECT_EQ(report.upward[0].included, "connectionbar/connectionbar.h");
}
