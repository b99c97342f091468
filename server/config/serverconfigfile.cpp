#include "server/config/serverconfigfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "platform/xml/xmldom.h"
#include "server/config/configcheck.h"
#include "server/config/configexchange.h"
#include "server/shared/securefile.h"
#include "server/shared/serverlines.h"
#include "server/shared/xmlconfigtree.h"

namespace {

using XmlConfig::CXmlConfig;
using XmlConfig::CXmlConfigTree;
using XmlConfig::CXmlConfigTreeNode;
using XmlConfig::CXmlExchange;

constexpr char kNoteText[] = "The configuration is now stored in (Конфигурация теперь сохраняется в):\n";
// The note is for people reading the program folder; it holds no secret.
constexpr mode_t kNoteFileMode = 0644;

// Whether anything is at the path (a link to nothing included).
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// "a folder", "a FIFO", ... for a line.
std::string PathKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISREG(mode))
        return "a file";
    return "no file";
}

// How much of the parser's message a line shows: it quotes the file.
constexpr std::size_t kParserReasonBytes = 200;

// Why EnsureFolder failed, from the errno it left; a path that exists but is no folder
// leaves none.
std::string FolderFailure(int error)
{
    return error != 0 ? std::strerror(error) : "it is not a folder";
}

// A data folder that exists but is no folder, or that the server's user cannot search
// and read: its file cannot be told from a missing one, and serving a first start in its
// place would widen the listening address. Why, or none when it is usable or not there.
std::optional<std::string> UnusableDataFolder(const std::string& folder)
{
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0)
        return std::nullopt;
    if (!S_ISDIR(st.st_mode))
        return "data folder " + folder + " is " + PathKind(st.st_mode) + ", not a folder";
    if (::access(folder.c_str(), R_OK | X_OK) != 0)
        return "data folder " + folder + " cannot be searched and read (" + std::strerror(errno) + ")";
    return std::nullopt;
}

// The location a load or save works with: a data folder that cannot be created counts as
// none (a server not run as root cannot create one below /var/lib), so both use the program
// folder rather than aiming into a missing folder. With `say`, the operator is told which
// folder failed, why, and which file is used instead.
ServerConfigLocation UsableLocation(const ServerConfigLocation& where, bool say)
{
    errno = 0;
    if (where.dataFolder.empty() || EnsureFolder(where.dataFolder))
        return where;
    const std::string reason = FolderFailure(errno);
    ServerConfigLocation fallback{where.programFolder, std::string()};
    if (say)
        ServerLine("warning", "data folder " + where.dataFolder + " cannot be created (" + reason +
                                  "); the configuration is read from and saved to " + fallback.FileToSave());
    else
        TRACE_MESSAGE("warning", "data folder %s cannot be created (%s); the configuration stays in %s\n",
                      where.dataFolder.c_str(), reason.c_str(), where.programFolder.c_str());
    return fallback;
}

// What is at the file's path, for a load. A regular file (a link to one too) of at least
// one byte is read; no file, or an empty one, is the first start; anything else (a folder,
// a FIFO, a link to nothing, a path that cannot be looked at, a file past the size bound)
// does not load, and `reason` says why.
enum class FileState { Present, Missing, Refused };
FileState ProbeFile(const std::string& path, std::string& reason)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0) {
            reason = "it is a link to nothing";
            return FileState::Refused;
        }
        if (error == ENOENT)
            return FileState::Missing;
        reason = std::strerror(error);
        return FileState::Refused;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "it is " + PathKind(st.st_mode) + ", not a file";
        return FileState::Refused;
    }
    if (st.st_size == 0)
        return FileState::Missing;
    if (static_cast<std::uint64_t>(st.st_size) > kMaxServerConfigBytes) {
        reason = "it holds " + std::to_string(st.st_size) + " bytes, more than the " +
                 std::to_string(kMaxServerConfigBytes) + " a configuration may hold";
        return FileState::Refused;
    }
    return FileState::Present;
}

// Why a present file did not load: the system's reason when it cannot be opened, else the
// parser's own message with its line and column (its text quoted as file text), from the
// document the configuration store tried to load it into.
std::string UnloadableReason(const std::string& path, IConfigRoot* root)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    constexpr char kGeneric[] = "it is not a well-formed XML document";
    ComPtr<IXMLDOMDocument> document;
    ComPtr<IXMLDOMParseError> error;
    CComBSTR message;
    LONG line = 0;
    LONG column = 0;
    if (root == nullptr || FAILED(root->QueryInterface(IIDOf<IXMLDOMDocument>(), reinterpret_cast<void**>(&document))) ||
        !document || FAILED(document->get_parseError(&error)) || !error || FAILED(error->get_reason(&message)) ||
        FAILED(error->get_line(&line)) || FAILED(error->get_linepos(&column)) || message.View().empty())
        return kGeneric;
    std::string reason = std::string(kGeneric) + ": ";
    if (line > 0)
        reason += "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    return reason + LineText(message.Utf8(), kParserReasonBytes);
}

std::string HexCode(HRESULT hr)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

bool SaveFailed(std::string* failure, const std::string& file, const std::string& reason)
{
    TRACE_MESSAGE("error", "configuration %s not saved: %s\n", file.c_str(), reason.c_str());
    if (failure)
        *failure = "The configuration could not be saved to " + file + " (" + reason +
                   "). The changes stay in use until the server stops.";
    return false;
}

// Binds both lists below the document's root element, in the file's order, and returns the
// worse of the two list results.
HRESULT BindLists(bool write, IConfigElement* rootElement, std::vector<CCamConfig>& cams,
                  std::vector<CInterfaceConfig>& interfaces)
{
    CXmlConfigTreeNode root(write, rootElement, nullptr, true);
    CXmlConfigTree<CCamConfig> camList(u"cams", cams, [](CXmlExchange& exchange, CCamConfig& record) {
        return ExchangeCamera(exchange, record);
    });
    const HRESULT camsResult = root.BindList(camList)->result;
    root.PopEnabled();
    CXmlConfigTree<CInterfaceConfig> netList(u"net", interfaces, [](CXmlExchange& exchange, CInterfaceConfig& record) {
        return ExchangeInterface(exchange, record);
    });
    const HRESULT netResult = root.BindList(netList)->result;
    root.PopEnabled();
    if (FAILED(camsResult))
        return camsResult;
    if (FAILED(netResult))
        return netResult;
    return camsResult == S_OK && netResult == S_OK ? S_OK : S_FALSE;
}

}   // namespace

ServerConfigLocation ServerConfigLocation::Default()
{
    return ServerConfigLocation{ProgramFolder(), VeyraDataFolder()};
}

std::string ServerConfigLocation::FileToLoad() const
{
    if (!dataFolder.empty()) {
        std::string inData = JoinPath(dataFolder, kServerConfigFileName);
        if (Exists(inData))
            return inData;
    }
    return JoinPath(programFolder, kServerConfigFileName);
}

std::string ServerConfigLocation::FileToSave() const
{
    return JoinPath(dataFolder.empty() ? programFolder : dataFolder, kServerConfigFileName);
}

bool LoadServerConfig(const ServerConfigLocation& requested, std::vector<CCamConfig>& cams,
                      std::vector<CInterfaceConfig>& interfaces, ServerConfigLoadReport* report,
                      const ConfigCheckRules& rules)
{
    ServerConfigLoadReport ignored;
    ServerConfigLoadReport& result = report != nullptr ? *report : ignored;
    result = ServerConfigLoadReport{};
    if (std::optional<std::string> unusable = UnusableDataFolder(requested.dataFolder)) {
        result.state = ServerConfigLoadReport::State::Unreadable;
        result.file = JoinPath(requested.dataFolder, kServerConfigFileName);
        result.saveTo = result.file;
        result.reason = *unusable;
        TRACE_MESSAGE("error", "configuration: %s\n", unusable->c_str());
        return false;
    }
    const ServerConfigLocation where = UsableLocation(requested, report != nullptr);
    const std::string file = where.FileToLoad();
    result.file = file;
    result.saveTo = where.FileToSave();
    const std::u16string widePath = Utf8ToUtf16(file);
    CXmlConfig config;
    HRESULT hr = S_OK;
    std::string refused;
    switch (ProbeFile(file, refused)) {
    case FileState::Refused:
        result.state = ServerConfigLoadReport::State::Unreadable;
        result.reason = refused;
        TRACE_MESSAGE("error", "configuration %s cannot be read: %s\n", file.c_str(), refused.c_str());
        return false;
    case FileState::Present:
        // No default text: a file that does not load must not read as an empty
        // configuration, whose first save would replace every camera.
        hr = config.Load(widePath.c_str(), nullptr);
        if (FAILED(hr) || !config.m_spRootElement) {
            result.state = ServerConfigLoadReport::State::Unreadable;
            result.reason = UnloadableReason(file, config.m_spConfigRoot);
            TRACE_MESSAGE("error", "configuration %s cannot be read (0x%08X)\n", file.c_str(),
                          static_cast<unsigned>(hr));
            return false;
        }
        break;
    case FileState::Missing: {
        result.state = ServerConfigLoadReport::State::Missing;
        // With no file anywhere, the one to name is the one a save creates.
        if (!Exists(file))
            result.file = result.saveTo;
        CComBSTR emptyText(kEmptyConfigText);
        hr = config.Load(nullptr, emptyText);
        if (FAILED(hr) || !config.m_spRootElement) {
            TRACE_MESSAGE("error", "configuration %s: the default document cannot be made (0x%08X)\n", file.c_str(),
                          static_cast<unsigned>(hr));
            return false;
        }
        break;
    }
    }
    const bool complete = BindLists(false, config.m_spRootElement, cams, interfaces) == S_OK;
    const std::vector<ConfigFinding> findings = CheckConfigDocument(config.m_spRootElement, rules);
    for (const ConfigFinding& finding : findings) {
        if (report != nullptr)
            ServerLine(finding.category, finding.text);
        else
            TRACE_MESSAGE(finding.category, "%s\n", ServerLineText(finding.text).c_str());
    }
    return complete;
}

bool SaveServerConfig(const ServerConfigLocation& requested, std::vector<CCamConfig>& cams,
                      std::vector<CInterfaceConfig>& interfaces, std::string* failure)
{
    const ServerConfigLocation where = UsableLocation(requested, false);
    const std::string file = where.FileToSave();
    const bool moving = !where.dataFolder.empty() && !Exists(file);

    CComBSTR initial(std::u16string(u"<?xml version='1.0' encoding='utf-8'?>") + kEmptyConfigText);
    CXmlConfig config(nullptr, initial);
    if (!config.m_spRootElement)
        return SaveFailed(failure, file, "no document");
    HRESULT hr = BindLists(true, config.m_spRootElement, cams, interfaces);
    if (FAILED(hr)) {
        // A partial list would drop the records after the failing one from the file.
        return SaveFailed(failure, file, "a record cannot be written, " + HexCode(hr));
    }
    const std::u16string widePath = Utf8ToUtf16(file);
    if (FAILED(hr = config.Save(widePath.c_str())))
        return SaveFailed(failure, file, "error " + HexCode(hr));

    if (moving) {
        const std::string note = JoinPath(where.programFolder, std::string(kServerConfigFileName) + kServerConfigNoteSuffix);
        const std::string text = std::string(kNoteText) + file + "\n";
        if (FAILED(hr = ReplaceFileKeepingOwner(note, text, kNoteFileMode)))
            TRACE_MESSAGE("warning", "note %s not written (0x%08X)\n", note.c_str(), static_cast<unsigned>(hr));
    }
    return true;
}

bool ExchangeConfig(bool save, std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces)
{
    const ServerConfigLocation where = ServerConfigLocation::Default();
    return save ? SaveServerConfig(where, cams, interfaces, nullptr) : LoadServerConfig(where, cams, interfaces);
}
