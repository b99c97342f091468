#include "client/mainwnd/demosettings.h"

#include <algorithm>

#include "platform/base/ini.h"

void LoadDemoSettings(CClientSettings& settings, const std::string& iniPath)
{
    const IniFile ini(iniPath);
    const std::string server = ini.GetString(kDemoSection, "VeyraServer", kDemoServer);
    auto& servers = settings.net.servers;
    if (std::find(servers.begin(), servers.end(), server) == servers.end())
        servers.push_back(server);

    const std::string device = ini.GetString(kDemoSection, "VeyraName", "");
    const std::string camName = ini.GetString(kDemoSection, "CamName", "");
    const std::string moniker = ini.GetString(kDemoSection, "CamMoniker", "");
    auto& cams = settings.hostLink.cams;
    if (!device.empty() && !camName.empty() && !moniker.empty() &&
        std::none_of(cams.begin(), cams.end(), [&](const SMhCam& cam) { return cam.mk == moniker; }))
        cams.push_back(SMhCam{camName, moniker, device});

    SHostLinkSettings& link = settings.hostLink;
    link.setAlpha = ini.GetInt(kDemoSection, "SetAlpha", 1);
    link.alpha = ini.GetInt(kDemoSection, "Alpha", 140);
    link.flash = ini.GetInt(kDemoSection, "Flash", 1);
    link.hide = ini.GetInt(kDemoSection, "Hide", 1);
    link.proportionalSpeed = ini.GetInt(kDemoSection, "ProportionalSpeed", 1);
    link.snapToWindow = ini.GetInt(kDemoSection, "SnapToWindow", 1);
}
