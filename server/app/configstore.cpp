/*
 * Ties the load and save functions of server/config to one location and one set of rules. The
 * first Load also configures the process-wide placeholder password, before any record is read.
 */
#include "server/app/configstore.h"

#include "server/config/placeholderpassword.h"

ServerConfigStore::ServerConfigStore(std::string iniPath, ServerConfigLocation where, ConfigCheckRules rules)
    : m_iniPath(std::move(iniPath)), m_where(std::move(where)), m_rules(std::move(rules))
{
}

bool ServerConfigStore::Load(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
                             ServerConfigLoadReport& report)
{
    // The flag is set before the ini read, so a failed read is not tried again on later loads.
    if (!m_placeholderRead) {
        m_placeholderRead = true;
        // A missing key leaves the placeholder generated for this run.
        (void)PlaceholderPassword::Process().ConfigureFromIni(m_iniPath);
    }
    return LoadServerConfig(m_where, cams, interfaces, &report, m_rules);
}

bool ServerConfigStore::Save(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
                             std::string& failure)
{
    return SaveServerConfig(m_where, cams, interfaces, &failure);
}
