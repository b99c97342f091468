#pragma once
// COptionsSheet: the server's options (title string 103 "Options") on copies of the
// camera records and the listening interfaces: the Cameras page and the Network page.
// The caller reads the copies back when the sheet ends with OK.
//
// Threads: the GUI thread.

#include <vector>

#include "server/config/camconfig.h"
#include "server/options/optionsenvironment.h"
#include "server/options/qt/pagewidgets.h"

class CCamsPage;
class CNetPage;

class COptionsSheet : public CPropertySheet {
public:
    COptionsSheet(std::vector<CCamConfig> cams, std::vector<CInterfaceConfig> interfaces,
                  const OptionsEnvironment& environment, QWidget* parent = nullptr);

    const std::vector<CCamConfig>& Cams() const { return m_cams; }
    const std::vector<CInterfaceConfig>& Interfaces() const { return m_interfaces; }
    CCamsPage* CamsPage() const { return m_camsPage; }
    CNetPage* NetPage() const { return m_netPage; }

private:
    std::vector<CCamConfig> m_cams;
    std::vector<CInterfaceConfig> m_interfaces;
    CCamsPage* m_camsPage;
    CNetPage* m_netPage;
};
