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
// existing file keeps its mode, owner and group); a file that did not load is copied to
// ".bad" first; when anything fails the old file stays and the failure comes back.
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
    bool userFallback = false;   // the user's folder stands in for the common one
    std::string message;         // for the operator: empty on plain success
};

// The text the Options window shows when the settings live in the user's folder.
std::string UserFolderNotice(const std::string& path);

// save 0: reads the settings file into settings; 1: writes settings into a new file.
// Returns 1 when a configuration document could be made (and, saving, the file was
// written), 0 otherwise; details in result. autoSearch is 0 after either direction when
// the file (or the save) reached the network settings.
BOOL SerializeConfig(CClientSettings& settings, BOOL save, const SettingsLocation& where,
                     SettingsFileResult* result = nullptr);
