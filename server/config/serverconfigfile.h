#pragma once
// The server's configuration file QVVeyraSrvCfg.xml: where it lives, and loading and
// saving the camera and interface lists through the XmlConfig core and tree binding.
//
// Layout: root "config" (declaring the prefix xpt); "cams" with one "item" (type "cam")
// per camera; "net" with one "item" (type "interface") per listening interface
// (configexchange.h has the attributes).
//
// Location: the file lives in the product's data folder ($QV_COMMON_APPDATA/Quorvel/Veyra).
// A data folder that cannot be created counts as none: load and save then use the program
// folder; the load names the folder, the reason and the file used instead in one line.
// A file beside the program is read only while the data folder has none; the first save
// moves the configuration into the data folder and leaves a note beside the program
// (QVVeyraSrvCfg.xml.README) that says where it went.
//
// Saving writes a new document holding both lists, owner-only for a new file (the file
// holds scrambled passwords), through a temporary file and a rename; a file that did not
// load is copied aside first. Nothing is saved when a record cannot be written.
//
// Threads: called by the main thread (start-up and the options procedure). Both calls
// need the ConfigRoot class reachable through COM activation.

#include <cstdint>
#include <string>
#include <vector>

#include "server/config/camconfig.h"
#include "server/config/configcheck.h"

inline constexpr char kServerConfigFileName[] = "QVVeyraSrvCfg.xml";
inline constexpr char kServerConfigNoteSuffix[] = ".README";
// The largest file a load reads, checked before it is read: far above anything the
// Options sheet saves (a camera record is about 400 bytes), far below what would hold the
// start for seconds and the memory of the server for good.
inline constexpr std::uint64_t kMaxServerConfigBytes = 16u * 1024u * 1024u;

struct ServerConfigLocation {
    std::string programFolder;   // the program's own folder: old file and the note
    std::string dataFolder;      // the data folder; empty when there is none

    // ProgramFolder() and VeyraDataFolder().
    static ServerConfigLocation Default();

    // The file a load reads: the data folder's when it exists, else the program folder's.
    std::string FileToLoad() const;
    // The file a save writes: always the data folder's (the program folder's without one).
    std::string FileToSave() const;
};

// What a load found, for the server's start-up lines.
struct ServerConfigLoadReport {
    enum class State {
        Loaded,       // the file was read (items that failed are skipped and traced)
        Missing,      // no file, or an empty one: the first start, with no lists
        Unreadable,   // something is there but does not load (not a file, past the size
                      // bound, not XML, in a data folder that cannot be searched); the
                      // lists stay empty
    };
    State state = State::Loaded;
    std::string file;     // the file read, the one that does not load, or (no file) saveTo
    std::string reason;   // Unreadable: why ("it is a folder, not a file", "it is not a
                          // well-formed XML document: line 3, column 7: <the parser's text>")
    std::string saveTo;   // the file a save would write
};

// Merges the file's lists into cams and interfaces (normally empty at start). Only a path
// with nothing at it, or an empty file, gives no cameras and no interfaces (the first
// start). Anything else that does not load gives nothing either and is left as it is, and
// the caller must not serve defaults in its place: a file cut short or not XML (the
// parser's reason, line and column), one past kMaxServerConfigBytes (checked before it is
// read), a folder, FIFO or other non-file at the path (a link to a file is read), a link
// to nothing, and a data folder that exists but is no folder or cannot be searched and
// read. A loaded document is checked (configcheck.h, with `rules`): with `report` each
// finding is one line (serverlines.h), without one it is traced. False when the file could
// not be read as a configuration or a list failed to read; items that fail are skipped,
// the rest are read.
bool LoadServerConfig(const ServerConfigLocation& where, std::vector<CCamConfig>& cams,
                      std::vector<CInterfaceConfig>& interfaces, ServerConfigLoadReport* report = nullptr,
                      const ConfigCheckRules& rules = {});

// Writes both lists to the file. False when nothing was written (the old file stays); the
// failure is traced and, with `failure`, described there for the operator (the file and
// the reason).
bool SaveServerConfig(const ServerConfigLocation& where, std::vector<CCamConfig>& cams,
                      std::vector<CInterfaceConfig>& interfaces, std::string* failure = nullptr);

// Loads (save false) or saves (save true) at the default location.
bool ExchangeConfig(bool save, std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces);
