/*
 * Finds direct calls of process-starting C functions by matching text rather than parsing C++.
 * ScanProcessStarts walks a tree, keeps the files IsCheckedForProcessStarts accepts and hands the
 * text of each to FindProcessStarts, which lets CodeOnly blank comments and literals before it
 * looks for the names. Blanking keeps the text's length and newlines, so an offset or line found
 * in the blanked copy holds for the original too. FindProcessStarts knows no file name;
 * ScanProcessStarts fills it in, and Describe turns the findings into message lines.
 */
#include "tools/layering/processstarts.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace layering {
namespace {

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The text with comments and literals blanked (newlines kept, so lines still count).
std::string CodeOnly(const std::string& text)
{
    std::string out = text;
    const auto blank = [&out](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < out.size(); ++k)
            if (out[k] != '\n')
                out[k] = ' ';
    };
    std::size_t i = 0;
    // Each branch moves i past what it blanked, so a quote inside a comment or a comment opener
    // inside a string is not examined on its own.
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            const std::size_t end = text.find('\n', i);
            const std::size_t stop = end == std::string::npos ? text.size() : end;
            blank(i, stop);
            i = stop;
        } else if (c == '/' && next == '*') {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
            blank(i, stop);
            i = stop;
        } else if (c == 'R' && next == '"' && (i == 0 || !IsWordChar(text[i - 1]) || text[i - 1] == '8' ||
                                               text[i - 1] == 'u' || text[i - 1] == 'U' || text[i - 1] == 'L')) {
            // R"delimiter( ... )delimiter"
            const std::size_t open = text.find('(', i + 2);
            if (open == std::string::npos) {
                ++i;
                continue;
            }
            // For R"x(system("a") fork())x" the delimiter is x and the closer is )x", so the inner
            // quotes and parentheses do not end the literal.
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = text.find(close, open + 1);
            const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
            blank(i, stop);
            i = stop;
        } else if (c == '"' || (c == '\'' && (i == 0 || !IsWordChar(text[i - 1])))) {
            // A quote after a digit or a letter is a digit separator (10'000), not a literal.
            std::size_t k = i + 1;
            // A backslash skips the character after it, so an escaped quote does not end the
            // literal. A newline does end it, which confines an unclosed quote to its line. The
            // skip can carry k past the end of the text, hence the min below.
            while (k < text.size() && text[k] != c && text[k] != '\n')
                k += text[k] == '\\' ? 2 : 1;
            const std::size_t stop = std::min(k + 1, text.size());
            blank(i, stop);
            i = stop;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace

bool IsCheckedForProcessStarts(const std::string& relative)
{
    std::istringstream parts(relative);
    std::string part;
    bool first = true;
    bool covered = false;
    // Only the first folder can rule a path out, and it does so before a tests folder further down
    // is seen: build/asan/tests/generated.cpp is not covered, nor is testsupport/tests/x.cpp.
    // client/video/bench/x.cpp passes that check but meets no covering folder, so it stays
    // uncovered as well.
    while (std::getline(parts, part, '/')) {
        if (first && (part == "testsupport" || part == "bench" || part.starts_with("build")))
            return false;
        if (first && part == "tools")
            covered = true;
        if (part == "tests" || part == "fuzz")
            covered = true;
        first = false;
    }
    return covered;
}

std::vector<ProcessStart> FindProcessStarts(const std::string& text)
{
    static const char* const kNames[] = {"fork", "vfork", "posix_spawn", "posix_spawnp", "popen", "system"};
    const std::string code = CodeOnly(text);
    std::vector<std::pair<std::size_t, std::string>> calls;
    for (const char* name : kNames) {
        const std::size_t length = std::char_traits<char>::length(name);
        for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
            // A hit inside a longer identifier is dropped: fork in vfork for the v before it,
            // posix_spawn in posix_spawnp for the p after it. The longer names are found on their
            // own turn through kNames.
            if ((at > 0 && IsWordChar(code[at - 1])) || (at + length < code.size() && IsWordChar(code[at + length])))
                continue;
            const std::size_t paren = code.find_first_not_of(" \t\n", at + length);
            if (paren == std::string::npos || code[paren] != '(')
                continue;
            // What stands before the name: a member access or another namespace makes it
            // some other function; nothing, "::" or "std::" the C library's.
            std::size_t k = at;
            while (k > 0 && (code[k - 1] == ' ' || code[k - 1] == '\t' || code[k - 1] == '\n'))
                --k;
            if (k >= 1 && code[k - 1] == '.')
                continue;
            if (k >= 2 && code[k - 2] == '-' && code[k - 1] == '>')
                continue;
            if (k >= 2 && code[k - 2] == ':' && code[k - 1] == ':') {
                std::size_t end = k - 2;
                while (end > 0 && (code[end - 1] == ' ' || code[end - 1] == '\t'))
                    --end;
                std::size_t start = end;
                while (start > 0 && IsWordChar(code[start - 1]))
                    --start;
                const std::string qualifier = code.substr(start, end - start);
                if (!qualifier.empty() && qualifier != "std")
                    continue;
            }
            calls.emplace_back(at, name);
        }
    }
    // Hits were gathered name by name; sorting by offset puts them in the order of the text.
    std::sort(calls.begin(), calls.end());
    std::vector<ProcessStart> found;
    for (const auto& [at, name] : calls) {
        const int line = 1 + static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(at), '\n'));
        found.push_back({std::string(), line, name});
    }
    return found;
}

std::vector<ProcessStart> ScanProcessStarts(const fs::path& root)
{
    // The set orders the files by path, so the findings do not depend on the order in which the
    // directory iterator delivers entries.
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            // Hidden folders are skipped at any depth, build* folders only directly below root.
            // The call must come before the loop's increment, which would otherwise descend.
            if (name.starts_with('.') || (it.depth() == 0 && name.starts_with("build")))
                it.disable_recursion_pending();
            continue;
        }
        const auto ext = it->path().extension();
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (it->is_regular_file() && (ext == ".h" || ext == ".cpp") && IsCheckedForProcessStarts(relative))
            files.insert(relative);
    }
    std::vector<ProcessStart> found;
    for (const std::string& file : files) {
        std::ifstream in(root / file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (ProcessStart start : FindProcessStarts(text.str())) {
            start.file = file;
            found.push_back(std::move(start));
        }
    }
    return found;
}

std::string Describe(const std::vector<ProcessStart>& starts)
{
    std::ostringstream out;
    for (const auto& s : starts)
        out << s.file << ':' << s.line << ": calls " << s.call
            << " directly; start children through testsupport/tiedprocess.h\n";
    return out.str();
}

}  // namespace layering
