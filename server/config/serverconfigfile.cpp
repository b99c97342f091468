#include "server/config/serverconfigfile.h"

#include <sys/stat.h>

#include "configuration/trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "server/config/configexchange.h"
#include "server/shared/securefile.h"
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

void PrepareDataFolder(const ServerConfigLocation& where)
{
    if (!where.dataFolder.empty() && !EnsureFolder(where.dataFolder))
        TRACE_MESSAGE("error", "data folder %s cannot be created\n", where.dataFolder.c_str());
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

bool LoadServerConfig(const ServerConfigLocation& where, std::vector<CCamConfig>& cams,
                      std::vector<CInterfaceConfig>& interfaces)
{
    PrepareDataFolder(where);
    const std::string file = where.FileToLoad();
    const std::u16string widePath = Utf8ToUtf16(file);
    CComBSTR emptyText(kEmptyConfigText);
    CXmlConfig config;
    HRESULT hr = config.Load(widePath.c_str(), emptyText);
    if (FAILED(hr) || !config.m_spRootElement) {
        TRACE_MESSAGE("error", "configuration %s cannot be read (0x%08X)\n", file.c_str(), static_cast<unsigned>(hr));
        return false;
    }
    return BindLists(false, config.m_spRootElement, cams, interfaces) == S_OK;
}

bool SaveServerConfig(const ServerConfigLocation& where, std::vector<CCamConfig>& cams,
                      std::vector<CInterfaceConfig>& interfaces)
{
    PrepareDataFolder(where);
    const std::string file = where.FileToSave();
    const bool moving = !where.dataFolder.empty() && !Exists(file);

    CComBSTR initial(std::u16string(u"<?xml version='1.0' encoding='utf-8'?>") + kEmptyConfigText);
    CXmlConfig config(nullptr, initial);
    if (!config.m_spRootElement) {
        TRACE_MESSAGE("error", "configuration %s not saved: no document\n", file.c_str());
        return false;
    }
    HRESULT hr = BindLists(true, config.m_spRootElement, cams, interfaces);
    if (FAILED(hr)) {
        // A partial list would drop the records after the failing one from the file.
        TRACE_MESSAGE("error", "configuration %s not saved: a record cannot be written (0x%08X)\n", file.c_str(),
                      static_cast<unsigned>(hr));
        return false;
    }
    const std::u16string widePath = Utf8ToUtf16(file);
    if (FAILED(hr = config.Save(widePath.c_str())))
        return false;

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
    return save ? SaveServerConfig(where, cams, interfaces) : LoadServerConfig(where, cams, interfaces);
}
