#include "client/settings/options/optionspage.h"

#include "client/settings/options/optionsresources.h"

COptionsPage::COptionsPage(UINT dialogId, IOptionsSheetData& sheet, QWidget* parent)
    : CResDialog(OptionsResources(), dialogId, parent), m_sheet(sheet)
{
    setWindowFlags(Qt::Widget);
}

BOOL COptionsPage::OnInitDialog()
{
    m_created = true;
    return CResDialog::OnInitDialog();
}
