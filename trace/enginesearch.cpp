/*
 * Finds the logging engine library by its own walk over the search folders and hands dlopen a full
 * path. OpenLogEngineLibrary tries the program folder first, then joins the dynamic linker's list
 * with the folders parsed from its configuration file. PickFromSearchFolders walks that joined
 * list and stops at the first folder holding the file, either with a path or with a refusal.
 * Folders are compared in canonical form, so links and relative spellings of one folder count as
 * the same.
 */
#include "trace/enginesearch.h"

#include <dlfcn.h>
#include <glob.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>

#include "trace/ownmodule.h"
#include "platform/base/paths.h"

namespace {

constexpr char kLinkerConfigFile[] = "/etc/ld.so.conf";
// Includes nest rarely more than once; the bound only stops a pathological chain.
constexpr int kLinkerConfigMaxDepth = 8;

bool IsEngineFile(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder of that name
    // does not.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ParentFolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/x" gives "/" rather than an empty string, and a bare "x" gives ".".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string CurrentWorkingFolder()
{
    std::vector<char> buffer(PATH_MAX);
    // An empty result tells PickFromSearchFolders that the working directory is unknown.
    if (!getcwd(buffer.data(), buffer.size()))
        return std::string();
    return CanonicalPath(buffer.data());
}

std::string_view TrimBlanks(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\v\f";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// "include x" or "include\tx": the keyword followed by at least one blank.
bool TakeKeyword(std::string_view& line, std::string_view keyword)
{
    // The size test also rejects the bare keyword, so the index of the following character is in
    // range. On a match, line is left holding only the argument.
    if (line.size() <= keyword.size() || line.substr(0, keyword.size()) != keyword)
        return false;
    const char next = line[keyword.size()];
    if (next != ' ' && next != '\t')
        return false;
    line = TrimBlanks(line.substr(keyword.size()));
    return true;
}

void ReadLinkerConfig(const std::string& file, int depth, std::set<std::string>& read,
                      std::vector<std::string>& folders)
{
    // The canonical path is the key, so a file reached again through a link or another spelling is
    // skipped too. The set is shared by the whole recursion, which is what ends an include loop.
    if (depth > kLinkerConfigMaxDepth || !read.insert(CanonicalPath(file)).second)
        return;
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text)) {
        std::string_view line = text;
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = TrimBlanks(line);
        if (line.empty())
            continue;
        if (TakeKeyword(line, "include")) {
            std::string pattern(line);
            if (pattern.front() != '/')
                pattern = ParentFolderOf(file) + "/" + pattern;
            glob_t matches {};
            // Matches are read at once, so their folders land in the list at the position of the
            // include line. A pattern without matches adds nothing.
            if (glob(pattern.c_str(), 0, nullptr, &matches) == 0)
                for (std::size_t i = 0; i < matches.gl_pathc; ++i)
                    ReadLinkerConfig(matches.gl_pathv[i], depth + 1, read, folders);
            globfree(&matches);
            continue;
        }
        if (TakeKeyword(line, "hwcap"))
            continue;
        // An old form names a library type after '=': "/usr/lib=libc6".
        if (const auto equals = line.find('='); equals != std::string_view::npos)
            line = TrimBlanks(line.substr(0, equals));
        std::string folder(line);
        // "/usr/lib/" becomes "/usr/lib" so the duplicate test below, which compares plain text,
        // sees them as equal; "/" itself stays.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (folder.front() == '/' && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
}

void* OpenEngineFile(const char* path)
{
    // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call;
    // RTLD_LOCAL keeps its symbols from resolving references in libraries loaded afterwards.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

}   // namespace

std::string CanonicalPath(const std::string& path)
{
    if (path.empty())
        return std::string();
    // With a null second argument realpath allocates the result, which is copied before it is
    // freed.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool IsPlantedFolder(const std::string& folder, const std::string& workingFolder, const std::string& programFolder)
{
    // The empty test keeps an unresolved folder from matching an unknown working directory, which
    // is empty as well.
    return !folder.empty() && folder == workingFolder && folder != programFolder;
}

SEnginePick PickFromSearchFolders(const std::vector<std::string>& folders, std::string_view fileName,
                                  const std::string& workingFolder, const std::string& programFolder)
{
    const std::string name(fileName);
    for (const std::string& entry : folders) {
        // Remembered for the refusal below, because an entry such as "lib" resolves to a folder
        // different from the working directory and IsPlantedFolder alone would let it pass.
        const bool viaWorkingFolder = entry.empty() || entry.front() != '/';
        std::string folder;
        if (viaWorkingFolder) {
            if (workingFolder.empty()) {
                // The working directory is unknown, so the entry cannot be checked: a file it
                // might reach is refused rather than trusted.
                if (IsEngineFile(entry.empty() ? name : entry + "/" + name))
                    return {SEnginePick::Kind::Refuse, {}};
                continue;
            }
            folder = entry.empty() ? workingFolder : workingFolder + "/" + entry;
        } else {
            folder = entry;
        }
        if (!IsEngineFile(folder + "/" + name))
            continue;
        // Resolving links here also catches an absolute entry that is a link to the working
        // directory.
        const std::string canonical = CanonicalPath(folder);
        if (canonical.empty())
            return {SEnginePick::Kind::Refuse, {}};
        // Has to come before the refusal: a program started from its own folder may reach it
        // through an empty entry, and that file is accepted.
        if (canonical == programFolder)
            return {SEnginePick::Kind::Path, canonical + "/" + name};
        if (viaWorkingFolder || IsPlantedFolder(canonical, workingFolder, programFolder))
            return {SEnginePick::Kind::Refuse, {}};
        // For the root folder the prefix is dropped, giving "/name" instead of "//name".
        return {SEnginePick::Kind::Path, (canonical == "/" ? std::string() : canonical) + "/" + name};
    }
    return {};
}

std::vector<std::string> LinkerSearchFolders()
{
    std::vector<std::string> folders;
    void* module = OpenOwnModule();
    if (!module)
        return folders;
    Dl_serinfo size {};
    // The first dlinfo call only reports the size and count, and the second needs both copied into
    // the buffer's header before it fills in the list. A size of 100 bytes takes 13 words.
    if (dlinfo(module, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        // Whole words keep the pointers inside the structure aligned.
        std::vector<std::uint64_t> buffer((size.dls_size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        if (dlinfo(module, RTLD_DI_SERINFO, info) == 0) {
            // The names point into the buffer, so they are copied into strings while it is alive.
            // An empty name is kept, since it stands for the working directory.
            const Dl_serpath* paths = info->dls_serpath;
            for (unsigned i = 0; i < info->dls_cnt; ++i)
                folders.emplace_back(paths[i].dls_name ? paths[i].dls_name : "");
        }
    }
    dlclose(module);
    return folders;
}

std::vector<std::string> ReadLinkerConfigFolders(const std::string& configFile)
{
    std::vector<std::string> folders;
    std::set<std::string> read;
    ReadLinkerConfig(configFile, 0, read, folders);
    return folders;
}

void* OpenLogEngineLibrary(const std::string& overridePath)
{
    // An override skips the folder walk and its refusals, and there is no fallback when it fails
    // to open.
    if (!overridePath.empty())
        return OpenEngineFile(overridePath.c_str());

    const std::string programFolder = CanonicalPath(ProgramFolder());
    // A file that is here but fails to open does not end the search; the folders below are still
    // tried.
    if (!programFolder.empty()) {
        const std::string local = JoinPath(programFolder, kLogEngineFileName);
        if (IsEngineFile(local))
            if (void* handle = OpenEngineFile(local.c_str()))
                return handle;
    }

    // The linker's configuration names the folders its cache covers; they come after its own
    // list, which ends with the system folders most of them repeat.
    std::vector<std::string> folders = LinkerSearchFolders();
    for (std::string& folder : ReadLinkerConfigFolders(kLinkerConfigFile))
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));

    const SEnginePick pick = PickFromSearchFolders(folders, kLogEngineFileName, CurrentWorkingFolder(), programFolder);
    // None and Refuse both end as null, so the caller cannot tell a missing library from a refused
    // one.
    if (pick.kind != SEnginePick::Kind::Path)
        return nullptr;
    return OpenEngineFile(pick.path.c_str());
}
