#pragma once
// Finds test code that starts a process by itself. Every child of a test goes through the
// tied children of testsupport/ (tiedchild.h, tiedprocess.h), which end with the test
// however it ends; a direct fork, vfork, posix_spawn, posix_spawnp, popen or system call
// in test code starts one that can outlive it.
#include <filesystem>
#include <string>
#include <vector>

namespace layering {

struct ProcessStart {
    std::string file;   // relative to the tree's root
    int line = 0;
    std::string call;   // "fork", "system", ...
};

// True for a file the rule covers: the code of a tests/ or fuzz/ folder anywhere and every
// file of tools/ (the simulators and launchers tests start), except testsupport/, where
// the tied children live.
[[nodiscard]] bool IsCheckedForProcessStarts(const std::string& relative);

// The direct calls in one file's text, with their lines; comments, string and character
// literals, member calls and other namespaces' functions of those names are not calls.
[[nodiscard]] std::vector<ProcessStart> FindProcessStarts(const std::string& text);

// Every .h and .cpp below root that the rule covers, scanned.
[[nodiscard]] std::vector<ProcessStart> ScanProcessStarts(const std::filesystem::path& root);

// One line a finding, for a test's failure message.
[[nodiscard]] std::string Describe(const std::vector<ProcessStart>& starts);

}  // namespace layering
