#pragma once
// The server's configuration file through server/config: QVVeyraSrvCfg.xml at its
// default location, and the placeholder password's setting from the program's ini file
// (QVVeyraSrv.ini beside the program, section "security"), taken before the first load.
//
// Threads: the main thread.

#include <string>

#include "server/app/serverparts.h"
#include "server/config/serverconfigfile.h"

class ServerConfigStore final : public IServerConfigStore {
public:
    // iniPath: the program's ini file; where: the file's location; rules: how a loaded
    // file is checked (configcheck.h).
    ServerConfigStore(std::string iniPath, ServerConfigLocation where, ConfigCheckRules rules = {});

    bool Load(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
              ServerConfigLoadReport& report) override;
    bool Save(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
              std::string& failure) override;

private:
    std::string m_iniPath;
    ServerConfigLocation m_where;
    ConfigCheckRules m_rules;
    bool m_placeholderRead = false;
};
