#pragma once
// Where the loader may take the logging engine library from. Private to the trace library;
// the tests use it to check the planting rules without touching the process's search path.
//
// Order: the program's own folder, then the folders the dynamic linker would search for a
// bare name from this module (LD_LIBRARY_PATH, run paths, the system folders), then the
// folders of the linker's configuration. The file is found here and opened by its full path:
// the linker never searches by itself, because a library runs its constructors as soon as it
// is mapped, before any check of where it came from. The working directory is never a
// source: a search folder reaches it when it is empty or relative (as an empty
// LD_LIBRARY_PATH entry or a run path of ".") or names the working directory itself, and a
// library planted there would run inside every program started from that directory.

#include <string>
#include <string_view>
#include <vector>

// The engine library's file name.
inline constexpr char kLogEngineFileName[] = "journex.so";

// Canonical absolute form of an existing folder or file; empty when it cannot be resolved.
std::string CanonicalPath(const std::string& path);

// True when `folder` (canonical) is the working directory and not the program folder.
bool IsPlantedFolder(const std::string& folder, const std::string& workingFolder, const std::string& programFolder);

// The first search folder that holds `fileName`, as the dynamic linker walks them.
struct SEnginePick {
    enum class Kind { None, Path, Refuse };
    Kind kind = Kind::None;
    std::string path;   // the file to load when kind is Path: canonical folder, then the name
};
// Empty and relative folders are taken relative to `workingFolder`; a file reached through
// one of them, or found in the working directory itself, is refused unless it lies in the
// program folder. A refusal ends the walk: the file the linker would have taken is not
// replaced by a later one. `workingFolder` and `programFolder` are canonical; an empty working
// folder (unknown) refuses every empty or relative folder that holds the file.
SEnginePick PickFromSearchFolders(const std::vector<std::string>& folders, std::string_view fileName,
                                  const std::string& workingFolder, const std::string& programFolder);

// The dynamic linker's search folders for a bare name opened from this module, in its order,
// as the linker holds them (relative entries stay relative). Empty when it cannot tell.
std::vector<std::string> LinkerSearchFolders();

// The absolute folders named by a linker configuration file (/etc/ld.so.conf syntax: one
// folder a line, '#' comments, "include" with file patterns relative to the file's own folder,
// "hwcap" lines). Relative folders are left out; an include loop is read once.
std::vector<std::string> ReadLinkerConfigFolders(const std::string& configFile);

// Opens the engine library by the rules above; null when there is none or it was refused.
// `overridePath` (tests only) is opened as given.
void* OpenLogEngineLibrary(const std::string& overridePath);
