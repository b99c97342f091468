/*
 * Decides which file the logging engine is loaded from and opens it with dlopen.
 * OpenLogEngineLibrary tries the program folder, then the entries of LD_LIBRARY_PATH, then the
 * linker's own search by bare name; a non-empty override path replaces all of that. The
 * LD_LIBRARY_PATH entries are walked here before the linker does it, because dlopen already runs a
 * library's constructors. Folders are compared as plain strings, which works only because both
 * sides have been through CanonicalPath. Nothing is cached: the environment and the working
 * directory are read again on each search.
 */
#include "configuration/trace/enginesearch.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "configuration/trace/logengine.h"
#include "platform/base/paths.h"

namespace {

// stat follows symbolic links, so a link to a regular file counts, while a folder or a dangling
// link does not.
bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& path)
{
    // "/a/b.so" gives "/a", "/b.so" gives "/", and a bare "b.so" gives ".".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string WorkingFolder()
{
    std::vector<char> buffer(PATH_MAX);
    // An empty result means the working directory is unknown, and PickFromLibraryPath handles that
    // case separately.
    if (!getcwd(buffer.data(), buffer.size()))
        return std::string();
    return CanonicalPath(buffer.data());
}

void* OpenLibrary(const char* path)
{
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps the
    // library's symbols out of the lookups of libraries loaded afterwards.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

// The file the dynamic linker actually mapped for `handle`.
std::string LoadedFile(void* handle)
{
    // The link map belongs to the dynamic linker and is not freed here; the name is copied into
    // the returned string.
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return std::string();
    return map->l_name;
}

}   // namespace

std::string CanonicalPath(const std::string& path)
{
    if (path.empty())
        return std::string();
    // With a null buffer realpath allocates the result using malloc, hence the free below. It
    // fails for a path that does not exist.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool IsPlantedFolder(const std::string& folder, const std::string& workingFolder, const std::string& programFolder)
{
    // An empty folder is ruled out first, or two paths that could not be resolved would compare
    // equal.
    return !folder.empty() && folder == workingFolder && folder != programFolder;
}

SLibraryPathPick PickFromLibraryPath(std::string_view libraryPath, std::string_view fileName,
                                     const std::string& workingFolder, const std::string& programFolder)
{
    // An empty variable names no folder; an empty entry inside it names the working directory.
    if (libraryPath.empty())
        return {};
    std::size_t start = 0;
    // The bound is inclusive so that a separator at the end still yields its empty entry: "/a:"
    // has size 3, and the second round starts at 3 with an empty string.
    while (start <= libraryPath.size()) {
        std::size_t end = libraryPath.find_first_of(":;", start);
        if (end == std::string_view::npos)
            end = libraryPath.size();
        const std::string entry(libraryPath.substr(start, end - start));
        start = end + 1;

        const bool viaWorkingFolder = entry.empty() || entry.front() != '/';
        std::string folder;
        if (viaWorkingFolder) {
            if (workingFolder.empty()) {
                // The working directory is unknown, so the entry cannot be checked: a file it
                // might reach is refused rather than trusted.
                if (IsRegularFile(entry.empty() ? std::string(fileName) : entry + "/" + std::string(fileName)))
                    return {SLibraryPathPick::Kind::Refuse, {}};
                continue;
            }
            folder = entry.empty() ? workingFolder : workingFolder + "/" + entry;
        } else {
            folder = entry;
        }
        const std::string candidate = folder + "/" + std::string(fileName);
        if (!IsRegularFile(candidate))
            continue;
        // The program folder is tested before the refusals, so "." is accepted when the program
        // folder is also the working directory. The returned path keeps the entry's own spelling.
        const std::string canonical = CanonicalPath(folder);
        if (!canonical.empty() && canonical == programFolder)
            return {SLibraryPathPick::Kind::Path, candidate};
        if (viaWorkingFolder || IsPlantedFolder(canonical, workingFolder, programFolder))
            return {SLibraryPathPick::Kind::Refuse, {}};
        // The first entry that holds the file settles the outcome; later entries are not looked
        // at.
        return {SLibraryPathPick::Kind::Path, candidate};
    }
    return {};
}

void* OpenLogEngineLibrary(const std::string& overridePath)
{
    if (!overridePath.empty())
        return OpenLibrary(overridePath.c_str());

    const std::string programFolder = CanonicalPath(ProgramFolder());
    if (!programFolder.empty()) {
        const std::string local = JoinPath(programFolder, kLogEngineFileName);
        // A local file that fails to open does not end the search, which goes on with the library
        // path.
        if (IsRegularFile(local))
            if (void* handle = OpenLibrary(local.c_str()))
                return handle;
    }

    const std::string workingFolder = WorkingFolder();
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    const SLibraryPathPick pick =
        PickFromLibraryPath(libraryPath ? libraryPath : "", kLogEngineFileName, workingFolder, programFolder);
    // The search stops here, because a lookup by bare name would walk the same entries and reach
    // the refused file.
    if (pick.kind == SLibraryPathPick::Kind::Refuse)
        return nullptr;
    if (pick.kind == SLibraryPathPick::Kind::Path)
        return OpenLibrary(pick.path.c_str());

    // Run paths, the linker cache and the system folders. A run path of the executable can
    // still be relative, so the mapped file is checked once more.
    void* handle = OpenLibrary(kLogEngineFileName);
    // A bare name does not tell where the file was found, so its folder is taken from the link
    // map. If that name cannot be read, FolderOf turns the empty string into ".", which counts as
    // the working directory and is refused unless that is the program folder.
    if (handle && IsPlantedFolder(CanonicalPath(FolderOf(LoadedFile(handle))), workingFolder, programFolder)) {
        dlclose(handle);
        return nullptr;
    }
    return handle;
}
