#pragma once
// Where the loader may take the logging engine library from. Private to the trace library;
// the tests use it to check the planting rules without touching the process's search path.
//
// Order: the program's own folder, then the dynamic linker's search by bare name. The working
// directory is never a source: a bare name reaches it only through an empty or relative
// LD_LIBRARY_PATH entry (or one naming the working directory), and a library planted there
// would run its constructors inside every program started from that directory.

#include <string>
#include <string_view>

// Canonical absolute form of an existing folder or file; empty when it cannot be resolved.
std::string CanonicalPath(const std::string& path);

// True when `folder` (canonical) is the working directory and not the program folder.
bool IsPlantedFolder(const std::string& folder, const std::string& workingFolder, const std::string& programFolder);

// The first LD_LIBRARY_PATH entry that holds `fileName`, as the dynamic linker walks them.
struct SLibraryPathPick {
    enum class Kind { None, Path, Refuse };
    Kind kind = Kind::None;
    std::string path;   // the file to load when kind is Path
};
// Empty and relative entries are taken relative to `workingFolder`; a file reached through
// one of them, or found in the working directory itself, is refused unless it lies in the
// program folder. `workingFolder` and `programFolder` are canonical; an empty working folder
// (unknown) refuses every empty or relative entry that holds the file.
SLibraryPathPick PickFromLibraryPath(std::string_view libraryPath, std::string_view fileName,
                                     const std::string& workingFolder, const std::string& programFolder);

// Opens the engine library by the rules above; null when there is none or it was refused.
// `overridePath` (tests only) is opened as given.
void* OpenLogEngineLibrary(const std::string& overridePath);
