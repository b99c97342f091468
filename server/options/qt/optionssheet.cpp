/*
 * Owns the edited copies and builds the two pages over them. The pages get references to the
 * members, not to the constructor's arguments, which have been moved from by then, so page edits
 * show up in Cams() and Interfaces().
 */
#include "server/options/qt/optionssheet.h"

#include "server/options/optionsresources.h"
#include "server/options/qt/camspage.h"
#include "server/options/qt/netpage.h"

COptionsSheet::COptionsSheet(std::vector<CCamConfig> cams, std::vector<CInterfaceConfig> interfaces,
                             const OptionsEnvironment& environment, QWidget* parent)
    : CPropertySheet(OptionsString(IDS_OPTIONS), parent), m_cams(std::move(cams)), m_interfaces(std::move(interfaces))
{
    setObjectName(QStringLiteral("COptionsSheet"));
    m_camsPage = new CCamsPage(m_cams, environment);
    m_netPage = new CNetPage(m_interfaces);
    AddPage(m_camsPage);
    AddPage(m_netPage);
}
