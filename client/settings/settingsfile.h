#pragma once
// Where the client's settings file lives, and SerializeConfig, which reads the whole file
// into the settings or writes the settings into a new file.
//
// Choice of the file (both directions):
//  - a path given with the `config` option is used as given;
//  - else QVVeyraCliCfg.xml in the common data folder ($QV_COMMON_APPDATA/Quorvel/Veyra,
//    created when missing): always for saving, for loading only when it exists, else
//    config.xml beside the program (so the first save moves the settings there and leaves
//    the note config.xml.README beside the program);
//  - when the account cannot create or write the common folder (/var/lib on a fresh
//    machine), the user's data folder ($QV_APPDATA/Quorvel/Veyra) takes its place, traced
//    once and described by SettingsLocation::notice for the Options window. A settings
//    file an installation put in the common folder is still read there until the user
//    has a file of their own.
//
// Safety: a save writes a new owner-only file through a temporary file and a rename (an
// existing file keeps its mode, owner and group); when anything fails the old file stays
// and the failure comes back.
//
// A file that does not load is reported in the result's message for the operator: the
// file's name, the parser's reason with its line and column, and that the defaults are
// used while a copy of the file is kept (copied to ".bad", ".bad2", ... at once, so no save
// loses it). Anything at the settings path that is not a regular file (a folder, a FIFO) is
// reported the same way and not opened. Either way `unreadable` tells the caller not to
// write the file over unless the operator saves.
//
// Threads: the GUI thread; each call creates and drops its own configuration document
// through COM activation of Configuration.ConfigRoot.

#include <string>

#include "client/settings/settingsmodel.h"
#include "platform/base/hresult.h"

inline constexpr char kClientSettingsFileName[] = "QVVeyraCliCfg.xml";
inline constexpr char kLegacySettingsFileName[] = "config.xml";
inline constexpr char kSettingsNoteSuffix[] = ".README";

struct SettingsLocation {
    std::string configPath;      // from the command line; empty: none
    std::string programFolder;   // config.xml and its note
    std::string commonFolder;    // $QV_COMMON_APPDATA/Quorvel/Veyra; empty: none
    std::string userFolder;      // $QV_APPDATA/Quorvel/Veyra; empty: none

    // The places of this process; configPath as given.
    static SettingsLocation Default(const std::string& configPath = std::string());
};

// The file one call works with.
struct SettingsFileChoice {
    std::string path;
    bool dataFolder = false;     // in the common or the user folder (the note applies)
    bool userFallback = false;   // the common folder could not be used
};

// Chooses the file for a load (save false) or a save, creating the data folder as needed.
SettingsFileChoice ChooseSettingsFile(const SettingsLocation& where, bool save);

// What a call of SerializeConfig did, for the caller to show.
struct SettingsFileResult {
    HRESULT hr = S_OK;           // S_OK, or why nothing was read or written
    std::string path;            // the file used
    bool unreadable = false;     // loading: the file exists but does not load; defaults stay
    std::string keptCopy;        // loading: where the copy of an unreadable file is
    bool userFallback = false;   // the user's folder stands in for the common one
    std::string message;         // for the operator: empty on plain success
};

// The text the Options window shows when the settings live in the user's folder.
std::string UserFolderNotice(const std::string& path);

// What the operator reads about a settings file that does not load. reason: the parser's
// words (empty: none), line and column from 1 (0: not known); keptCopy: the copy's path
// (empty: no copy could be made, copyError says why).
std::string UnreadableSettingsText(const std::string& path, const std::string& reason, int line, int column,
                                   const std::string& keptCopy, HRESULT copyError);
// The same for something at the settings path that is no regular file; kind names it
// ("a folder").
std::string NotAFileSettingsText(const std::string& path, const std::string& kind);

// save 0: reads the settings file into settings; 1: writes settings into a new file.
// Returns 1 when a configuration document could be made (and, saving, the file was
// written), 0 otherwise; details in result. autoSearch is 0 after either direction when
// the file (or the save) reached the network settings.
BOOL SerializeConfig(CClientSettings& settings, BOOL save, const SettingsLocation& where,
                     SettingsFileResult* result = nullptr);
