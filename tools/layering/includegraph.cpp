/*
 * Checks the include structure of a source tree against a layer order, lowest layer first.
 * ReadLayers supplies the order; ScanTree first collects all source paths, because includes are
 * resolved against that set, and then judges each shipped file's includes. It reports includes
 * that reach a higher or unlisted top folder, and pairs of units in one folder that include each
 * other. Describe turns the report into text.
 */
#include "tools/layering/includegraph.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace layering {
namespace {

// A file directly in the root has no slash, so its whole name is returned: "main.cpp" counts as
// its own top folder.
std::string TopFolder(const std::string& relative)
{
    return relative.substr(0, relative.find('/'));
}

std::string Stem(const std::string& relative)
{
    const auto dot = relative.rfind('.');
    const auto slash = relative.rfind('/');
    // A dot before the last slash belongs to a folder name, so "a.b/readme" stays whole. The stem
    // keeps its folder: "trace/log.cpp" gives "trace/log", the same as its header.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return relative;
    return relative.substr(0, dot);
}

std::string Folder(const std::string& relative)
{
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

bool IsSource(const fs::path& p)
{
    const auto ext = p.extension();
    return ext == ".h" || ext == ".cpp";
}

// The name of a quoted include on a line ("#  include \"a/b.h\""), else empty.
std::string QuotedInclude(const std::string& text)
{
    // For "#  include \"a/b.h\"" the word starts at 3 and the quotes are at 11 and 17, so 5
    // characters from 12 are returned. An angle-bracket include fails the quote test and gives an
    // empty name.
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos || text[i] != '#')
        return {};
    i = text.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || text.compare(i, 7, "include") != 0)
        return {};
    i = text.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || text[i] != '"')
        return {};
    const auto end = text.find('"', i + 1);
    return end == std::string::npos ? std::string() : text.substr(i + 1, end - i - 1);
}

struct Include {
    int line;
    std::string target;   // relative to the root
};

std::vector<Include> ReadIncludes(const fs::path& root, const std::string& relative,
                                  const std::set<std::string>& files)
{
    std::vector<Include> result;
    std::ifstream in(root / relative);
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        const std::string name = QuotedInclude(text);
        if (name.empty())
            continue;
        // The including file's folder is tried before the root, as compilers do for quoted names.
        // From "trace/core/y.cpp", "../base/x.h" becomes "trace/base/x.h". A name found in neither
        // place is dropped, so headers outside the scanned tree are not judged.
        const std::string local =
            (fs::path(Folder(relative)) / name).lexically_normal().generic_string();
        if (files.count(local))
            result.push_back({line, local});
        else if (files.count(name))
            result.push_back({line, name});
    }
    return result;
}

}  // namespace

std::vector<std::string> ReadLayers(const fs::path& file)
{
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read the layer order " + file.string());
    std::vector<std::string> layers;
    std::string text;
    while (std::getline(in, text)) {
        const auto hash = text.find('#');
        if (hash != std::string::npos)
            text.erase(hash);
        // For a blank line the search returns npos and everything is erased; the next line then
        // computes npos + 1 = 0, which is valid on the empty string.
        text.erase(0, text.find_first_not_of(" \t\r"));
        text.erase(text.find_last_not_of(" \t\r") + 1);
        if (!text.empty())
            layers.push_back(text);
    }
    return layers;
}

bool IsTestPath(const std::string& relative)
{
    // These names count as the first path part only, those in kInner at any depth:
    // "platform/tests/a.cpp" is test code, "platform/tools/a.cpp" is not. The "build" prefix also
    // covers variants such as "build-debug".
    static const std::set<std::string> kTopLevel = {"bench", "tools", "testsupport", "build"};
    static const std::set<std::string> kInner = {"tests", "fuzz", "bench"};
    std::istringstream parts(relative);
    std::string part;
    bool first = true;
    while (std::getline(parts, part, '/')) {
        if ((first && (kTopLevel.count(part) || part.starts_with("build"))) || kInner.count(part))
            return true;
        first = false;
    }
    return false;
}

Report ScanTree(const fs::path& root, const std::vector<std::string>& layers)
{
    // Every source of the tree resolves includes, test code too, so that shipped code
    // including a test fixture is seen; build folders and hidden folders are not sources.
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            // Recursion must be disabled before the iterator advances, otherwise it would already
            // have entered the folder. A folder named "build" deeper down is still scanned.
            if (name.starts_with('.') || (it.depth() == 0 && name.starts_with("build")))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && IsSource(it->path()))
            files.insert(relative);
    }

    std::map<std::string, std::size_t> rank;
    // emplace keeps the first rank if a layer is listed twice.
    for (std::size_t i = 0; i < layers.size(); ++i)
        rank.emplace(layers[i], i);

    Report report;
    std::map<std::string, std::set<std::string>> stemIncludes;   // stem -> stems of its folder
    for (const auto& file : files) {
        if (IsTestPath(file))
            continue;
        const std::string top = TopFolder(file);
        const auto own = rank.find(top);
        for (const auto& inc : ReadIncludes(root, file, files)) {
            const std::string target = TopFolder(inc.target);
            if (target != top) {
                const auto other = rank.find(target);
                // With layers platform, trace (ranks 0 and 1), trace may include platform, but the
                // reverse is reported. A folder missing from the order is reported on either side,
                // which is how shipped code that includes an unlisted test folder shows up.
                if (own == rank.end() || other == rank.end() || other->second > own->second)
                    report.upward.push_back({file, inc.line, inc.target});
            }
            // Header and source share a stem and act as one unit: x.cpp including y.h and y.cpp
            // including x.h make a pair even if neither header includes the other. The stem
            // comparison leaves out a source's include of its own header.
            if (inc.target.ends_with(".h") && Folder(inc.target) == Folder(file) &&
                Stem(inc.target) != Stem(file))
                stemIncludes[Stem(file)].insert(Stem(inc.target));
        }
    }
    for (const auto& [stem, targets] : stemIncludes)
        for (const auto& other : targets)
            if (stem < other) {
                const auto back = stemIncludes.find(other);
                if (back != stemIncludes.end() && back->second.count(stem))
                    report.bothWays.push_back({stem, other});
            }
    return report;
}

// An empty result means that nothing was found.
std::string Describe(const Report& report)
{
    std::ostringstream out;
    for (const auto& u : report.upward)
        out << u.file << ':' << u.line << ": includes " << u.included
            << ", which is not below its layer\n";
    for (const auto& p : report.bothWays)
        out << p.first << " and " << p.second << " include each other\n";
    return out.str();
}

}  // namespace layering
