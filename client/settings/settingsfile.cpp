/*
 * Turns one load or save request into a chosen path, a short-lived XML document and a result the
 * caller can show. SerializeConfig asks ChooseSettingsFile for the path, then either loads that
 * file and lets ExchangeClientSettings fill the settings, or fills a new document and saves it
 * once the exchange has succeeded. A file that does not load is replaced by a built-in document,
 * so the read still runs to its end and the reason travels in the result. The one state shared
 * between calls is the flag that limits the fallback trace to once per process.
 */
#include "client/settings/settingsfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>

#include "client/settings/settingsexchange.h"
#include "client/settings/settingsparseerror.h"
#include "configuration/confignamespace.h"
#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "server/shared/securefile.h"

namespace {

// Saving starts from this bare root and not from the file on disk, so the document holds just what
// the exchange writes into it.
constexpr char16_t kNewDocumentText[] = u"<?xml version='1.0' encoding='utf-8'?><config />";
// The note is for whoever looks into the program folder; it holds no secret.
constexpr mode_t kSettingsNoteMode = 0644;

// Set by the first call that falls back to the user's folder and not cleared again; the atomic
// exchange lets one caller alone see the old false.
std::atomic<bool> g_userFallbackTraced{false};

// stat follows symbolic links, so a dangling link counts as absent, as does a path whose parent
// folder may not be searched.
bool SettingsPathExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A regular file of at least one byte: what the store tries to load.
bool SettingsFileHasContent(const std::string& path)
{
    struct stat st {};
    // A file of zero bytes gives false, so when it does not load the defaults apply without an
    // unreadable report or a kept copy.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// What is at the path when it is there and no regular file; empty otherwise.
std::string NonFileKind(const std::string& path)
{
    struct stat st {};
    // A failed stat gives the same empty answer as a regular file, so a missing path goes on to
    // the normal load.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISFIFO(st.st_mode))
        return "a pipe (FIFO)";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device";
    return "no regular file";
}

std::string FileName(const std::string& path)
{
    // "/a/b.xml" gives "b.xml"; a path without a slash is returned whole.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder this account can create files in (and rename them there).
bool UsableFolder(const std::string& folder)
{
    // The order matters: EnsureFolder may create the folder, and access then judges what is there.
    // X_OK is asked besides W_OK because adding or renaming an entry needs search permission on
    // the folder too.
    return !folder.empty() && EnsureFolder(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string HexResult(HRESULT hr)
{
    // Ten characters, "0x" and eight digits, plus the terminating zero.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

void WriteSettingsNote(const std::string& programFolder, const std::string& file)
{
    const std::string note = JoinPath(programFolder, std::string(kLegacySettingsFileName) + kSettingsNoteSuffix);
    const std::string text =
        "The configuration is now stored in (config.xml beside the program is no longer read while that file "
        "exists):\n" +
        file +
        "\n\nTo give all operators of this machine one shared settings file, create that file once as the "
        "administrator with the group and mode they share (for example group veyra, mode 0660) in a folder "
        "that group may write (for example mode 2775). The client keeps an existing file's mode, owner and "
        "group on every save; a file it creates itself is readable by its owner only.\n";
    // A failure here is traced and goes no further: the settings are already saved, and a program
    // folder that cannot be written must not turn that into a failed save.
    const HRESULT hr = ReplaceFileKeepingOwner(note, text, kSettingsNoteMode);
    if (FAILED(hr))
        TRACE_MESSAGE("warning", "note %s not written (0x%08X)\n", note.c_str(), static_cast<unsigned>(hr));
}

}   // namespace

SettingsLocation SettingsLocation::Default(const std::string& configPath)
{
    // The values are matched to the fields by position. All four are strings, so two of them
    // swapped would still compile.
    return SettingsLocation{configPath, ProgramFolder(), VeyraDataFolder(),
                            JoinPath(JoinPath(AppDataFolder(), "Quorvel"), "Veyra")};
}

std::string UnreadableSettingsText(const std::string& path, const std::string& reason, int line, int column,
                                   const std::string& keptCopy, HRESULT copyError)
{
    std::string text = "The settings file " + FileName(path) + " could not be read";
    if (!reason.empty())
        text += ": " + reason;
    if (line > 0)
        text += " (line " + std::to_string(line) + (column > 0 ? ", column " + std::to_string(column) : "") + ")";
    text += ". The defaults are used; ";
    if (!keptCopy.empty())
        text += "a copy is kept as " + keptCopy + ".";
    else
        text += "no copy could be made (" + HexResult(copyError) + "), so " + path + " is left as it is.";
    return text + " The file is written again only when you save the settings.";
}

std::string NotAFileSettingsText(const std::string& path, const std::string& kind)
{
    return "The settings file " + path + " is " + kind + ", not a file. The defaults are used; the settings cannot "
           "be saved until it is moved away.";
}

std::string UserFolderNotice(const std::string& path)
{
    return "The shared settings folder cannot be written by this account; the settings are kept in " + path + ".";
}

// The same folders can give one path for a load and another for a save, so a path obtained for
// loading must not be reused for saving. Even a load may create a data folder, because
// UsableFolder does so while testing it.
SettingsFileChoice ChooseSettingsFile(const SettingsLocation& where, bool save)
{
    if (!where.configPath.empty())
        return SettingsFileChoice{where.configPath, false, false};
    const std::string legacy = JoinPath(where.programFolder, kLegacySettingsFileName);
    const std::string common =
        where.commonFolder.empty() ? std::string() : JoinPath(where.commonFolder, kClientSettingsFileName);
    if (UsableFolder(where.commonFolder)) {
        if (save || SettingsPathExists(common))
            return SettingsFileChoice{common, true, false};
        return SettingsFileChoice{legacy, false, false};
    }
    if (!UsableFolder(where.userFolder)) {
        // Neither folder: the file beside the program, as on a system without data folders.
        return SettingsFileChoice{legacy, false, false};
    }
    const std::string own = JoinPath(where.userFolder, kClientSettingsFileName);
    if (!g_userFallbackTraced.exchange(true))
        TRACE_MESSAGE("warning", "settings folder %s cannot be written; the settings are kept in %s\n",
                      where.commonFolder.c_str(), own.c_str());
    if (save || SettingsPathExists(own))
        return SettingsFileChoice{own, true, true};
    // An installation's shared file is still read until this user saves a file of their own.
    if (!common.empty() && SettingsPathExists(common))
        return SettingsFileChoice{common, true, true};
    return SettingsFileChoice{legacy, false, true};
}

// The return value alone does not tell whether the file was read: a load that fell back to the
// defaults also returns 1. Callers learn the difference from hr, unreadable and message in the
// result.
BOOL SerializeConfig(CClientSettings& settings, BOOL save, const SettingsLocation& where, SettingsFileResult* result)
{
    SettingsFileResult local;
    SettingsFileResult& out = result ? *result : local;
    // Clears what an earlier call left, as the caller may pass the same result again.
    out = SettingsFileResult{};

    const SettingsFileChoice choice = ChooseSettingsFile(where, save != 0);
    out.path = choice.path;
    out.userFallback = choice.userFallback;
    const std::u16string widePath = Utf8ToUtf16(choice.path);

    if (!save) {
        XmlConfig::CXmlConfig config;
        // Without the store object not even the built-in document can be loaded; this is the one
        // loading path that returns 0.
        if (!config.m_spConfigRoot) {
            out.hr = E_UNEXPECTED;
            out.message = "The configuration store is not available; the settings were not read.";
            return 0;
        }
        CComBSTR fallback(kEmptyConfigText);
        // Something in the file's place that is no file is not opened at all (a FIFO would
        // hold the start until a writer came): the defaults, and the operator told.
        const std::string kind = NonFileKind(choice.path);
        // Loading without a fallback text tells a file that does not load from a missing one.
        HRESULT hr = kind.empty() ? config.Load(widePath.c_str(), nullptr) : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        // Compared with S_OK and not tested with FAILED, so another success code also leads to the
        // built-in document.
        if (hr != S_OK) {
            out.unreadable = !kind.empty() || SettingsFileHasContent(choice.path);
            if (!kind.empty()) {
                out.hr = hr;
                out.message = NotAFileSettingsText(choice.path, kind);
                TRACE_MESSAGE("error", "settings path %s is %s; defaults used\n", choice.path.c_str(), kind.c_str());
            } else if (out.unreadable) {
                out.hr = hr;
                // The copy is made now, so the message can name it and no save loses the file.
                const HRESULT kept = XmlConfig::KeepUnloadableFile(choice.path, &out.keptCopy);
                const std::optional<SSettingsParseError> parse = SettingsParseError(choice.path);
                out.message = UnreadableSettingsText(choice.path,
                                                     parse ? parse->reason
                                                           : "the configuration store refused it (" + HexResult(hr) + ")",
                                                     parse ? parse->line : 0, parse ? parse->column : 0, out.keptCopy,
                                                     kept);
                TRACE_MESSAGE("error", "settings file %s does not load (0x%08X); defaults used\n", choice.path.c_str(),
                              static_cast<unsigned>(hr));
            }
            hr = config.Load(nullptr, fallback);
            if (FAILED(hr) || !config.m_spRootElement) {
                out.hr = FAILED(hr) ? hr : E_FAIL;
                return 1;
            }
        }
        (void)ExchangeClientSettings(false, config.m_spRootElement, settings);
        // The result has room for one message, and a report about an unreadable file takes
        // precedence over the folder notice.
        if (choice.userFallback && out.message.empty())
            out.message = UserFolderNotice(choice.path);
        return 1;
    }

    // Must be determined before the save, which creates the file and would make this test false.
    const bool fresh = choice.dataFolder && !SettingsPathExists(choice.path);
    CComBSTR initial(kNewDocumentText);
    XmlConfig::CXmlConfig config(nullptr, initial);
    if (!config.m_spRootElement) {
        out.hr = E_UNEXPECTED;
        out.message = "The configuration store is not available; the settings were not saved.";
        return 0;
    }
    // A failed exchange skips Save, so a partly filled document does not reach the file.
    HRESULT hr = ExchangeClientSettings(true, config.m_spRootElement, settings);
    if (SUCCEEDED(hr))
        hr = config.Save(widePath.c_str());
    if (FAILED(hr)) {
        out.hr = hr;
        // E_INVALIDARG is what SettingsIo::Password records for a password it cannot scramble,
        // hence the extra sentence for that code.
        out.message = "The settings could not be saved to " + choice.path + " (" + HexResult(hr) +
                      "); the file there is unchanged. " +
                      (hr == E_INVALIDARG ? "A password is longer than 255 bytes." : "");
        TRACE_MESSAGE("error", "settings not saved to %s (0x%08X)\n", choice.path.c_str(), static_cast<unsigned>(hr));
        return 0;
    }
    // Only the save that creates the file in a data folder writes the note; later saves find the
    // file there and skip it.
    if (fresh)
        WriteSettingsNote(where.programFolder, choice.path);
    if (choice.userFallback)
        out.message = UserFolderNotice(choice.path);
    return 1;
}
