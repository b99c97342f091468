/*
 * Puts four pages on one sheet, all working on the same copy of the camera's record.
 */
#include "server/options/qt/camsheet.h"

#include "server/options/optionsresources.h"
#include "server/options/qt/camaccesspage.h"
#include "server/options/qt/cammiscpages.h"
#include "server/options/qt/camnamepage.h"

CCamSheet::CCamSheet(const CCamConfig& record, const OptionsEnvironment& environment, QWidget* parent)
    : CPropertySheet(OptionsString(IDS_CAMERA_PROPERTIES), parent), m_record(record)
{
    setObjectName(QStringLiteral("CCamSheet"));
    // The page gets the member m_record, not the constructor's argument: pages keep a reference
    // and write through it, which must not reach the caller's record.
    m_basic = new CCamNamePage(m_record, environment, CCamNamePage::Mode::Camera);
    AddPage(m_basic);
    AddPage(new CCamAccessPage(m_record, CCamAccessPage::Mode::Camera));
    AddPage(new CCamNIVOPage(m_record));
    AddPage(new CCamMiscPage(m_record));
}
