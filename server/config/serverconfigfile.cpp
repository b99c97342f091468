#include "server/config/serverconfigfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "server/config/cameraaddress.h"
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

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Why EnsureFolder failed, from the errno it left; a path that exists but is no folder
// leaves none.
std::string FolderFailure(int error)
{
    return error != 0 ? std::strerror(error) : "it is not a folder";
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

// A file a load reads: a regular file of at least one byte. Anything else is the first
// start's missing file, as the XmlConfig core has it.
bool IsPresentFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Why a present file did not load: the system's reason when it cannot be opened, else its
// text is no XML document (the core does not tell which line failed).
std::string UnloadableReason(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return "it is not a well-formed XML document (cut short, or not XML)";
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
                      std::vector<CInterfaceConfig>& interfaces, ServerConfigLoadReport* report)
{
    ServerConfigLoadReport ignored;
    ServerConfigLoadReport& result = report != nullptr ? *report : ignored;
    const ServerConfigLocation where = UsableLocation(requested, report != nullptr);
    const std::string file = where.FileToLoad();
    result = ServerConfigLoadReport{};
    result.file = file;
    result.saveTo = where.FileToSave();
    const std::u16string widePath = Utf8ToUtf16(file);
    CXmlConfig config;
    HRESULT hr = S_OK;
    if (IsPresentFile(file)) {
        // No default text: a file that does not load must not read as an empty
        // configuration, whose first save would replace every camera.
        hr = config.Load(widePath.c_str(), nullptr);
        if (FAILED(hr) || !config.m_spRootElement) {
            result.state = ServerConfigLoadReport::State::Unreadable;
            result.reason = UnloadableReason(file);
            TRACE_MESSAGE("error", "configuration %s cannot be read (0x%08X)\n", file.c_str(),
                          static_cast<unsigned>(hr));
            return false;
        }
    } else {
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
    }
    const std::size_t first = cams.size();
    const bool complete = BindLists(false, config.m_spRootElement, cams, interfaces) == S_OK;
    // The record stays as it is, so a save keeps it; the server gives it no driver.
    for (std::size_t i = first; i < cams.size(); ++i)
        if (const std::optional<std::string> fault = CameraRecordFault(cams[i]))
            TRACE_MESSAGE("error", "%s; the camera gets no driver\n", fault->c_str());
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
