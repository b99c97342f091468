#pragma once
// Reads the quoted includes of a source tree's non-test code and checks them against a
// layer order: a top-level folder may include only itself and the folders below it, and
// two files of one folder may not include each other both ways.
#include <filesystem>
#include <string>
#include <vector>

namespace layering {

struct UpwardInclude {
    std::string file;       // the including file, relative to the tree's root
    int line = 0;
    std::string included;   // the included file, relative to the root
};

struct BothWaysPair {
    std::string first;      // file stems relative to the root, in sorted order
    std::string second;
};

struct Report {
    std::vector<UpwardInclude> upward;
    std::vector<BothWaysPair> bothWays;
};

// The layer order from a layers file: one top-level folder a line, lowest first; blank
// lines and '#' comments are skipped. Throws std::runtime_error when the file cannot be read.
[[nodiscard]] std::vector<std::string> ReadLayers(const std::filesystem::path& file);

// True for a path (relative to the root) that belongs to tests, fuzz targets, benchmarks,
// tools or test support rather than to the shipped code.
[[nodiscard]] bool IsTestPath(const std::string& relative);

// Scans every .h and .cpp of the non-test code below root. Includes are resolved against
// the including file's folder, then against the root; an include that names no file of the
// tree (a system or library header) is not checked.
[[nodiscard]] Report ScanTree(const std::filesystem::path& root,
                              const std::vector<std::string>& layers);

// One line a finding, for a test's failure message.
[[nodiscard]] std::string Describe(const Report& report);

}  // namespace layering
