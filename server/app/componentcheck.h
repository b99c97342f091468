#pragma once
// The configuration component as the server finds it: whether "Configuration.ConfigRoot"
// can be created through COM activation, and its self-registration from the program's
// own folder (<program folder>/mh/mhcfg.so), loaded by absolute path only.
//
// Threads: the main thread, with COM initialised.

#include <string>

#include "platform/com/moduleregister.h"
#include "server/app/serverparts.h"

class ConfigComponentCheck final : public IComponentCheck {
public:
    // programFolder: the folder that holds mh/ (the executable's own folder in the server).
    explicit ConfigComponentCheck(std::string programFolder);

    bool CanCreateConfigRoot() override;
    bool RegisterConfigComponent() override;

    // The module registration loads: <programFolder>/mh/mhcfg.so.
    const std::string& ModulePath() const { return m_modulePath; }
    // What the last registration ran into ("dlopen: ...", "DllRegisterServer: 0x80004005");
    // empty after a success.
    const std::string& LastError() const { return m_lastError; }

private:
    std::string m_modulePath;
    std::string m_lastError;
};
