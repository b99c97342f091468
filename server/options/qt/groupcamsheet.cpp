/*
 * Edits several selected cameras through one working record. The constructor opens that record
 * from the copied records and the selection, the two pages edit it, and OnApplied, reached once
 * both pages have accepted, writes it back into the copy.
 */
#include "server/options/qt/groupcamsheet.h"

#include "server/options/groupedit.h"
#include "server/options/optionsresources.h"
#include "server/options/qt/camaccesspage.h"
#include "server/options/qt/camnamepage.h"

CGroupCamSheet::CGroupCamSheet(std::vector<CCamConfig> records, std::vector<std::size_t> selected,
                               const OptionsEnvironment& environment, QWidget* parent)
    : CPropertySheet(OptionsString(IDS_CAMERA_PROPERTIES), parent),
      m_records(std::move(records)),
      m_selected(std::move(selected)),
      m_working(OpenGroupRecord(m_records, m_selected))
{
    setObjectName(QStringLiteral("CGroupCamSheet"));
    AddPage(new CCamNamePage(m_working, environment, CCamNamePage::Mode::Group));
    AddPage(new CCamAccessPage(m_working, CCamAccessPage::Mode::Group));
}

void CGroupCamSheet::OnApplied()
{
    ApplyGroupRecord(m_working, m_records, m_selected);
}
