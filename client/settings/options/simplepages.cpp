/*
 * Lays out four pages of the options sheet in code and moves their values between the widgets and
 * the settings copy held by the page. The constructors create the controls and register them under
 * resource ids, and DoDataExchange later finds them by the same ids, both to fill them and to read
 * them back. Passwords stay out of that exchange: the access page shows a placeholder and compares
 * the typed texts itself when it is left.
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "client/settings/options/generalpages.h"
#include "client/settings/options/optionsresources.h"
#include "platform/ui/qt/ddx.h"

namespace {

// The three control characters the password fields show in place of the stored password.
const QString kPasswordPlaceholder = QString(QChar(1)) + QChar(2) + QChar(3);

}  // namespace

CSpeedPage::CSpeedPage(IOptionsSheetData& sheet, QWidget* parent) : COptionsPage(IDD_SPEED, sheet, parent)
{
    auto* layout = new QVBoxLayout(this);
    // The field id is IDC_SPEED_FIRST + row * 2 + column, so row 2, column 1 is field 5.
    // DoDataExchange uses the same offset as the index into m_speed.speed, so layout and array
    // order have to change together.
    for (int row = 0; row < 4; ++row) {
        auto* group = new QGroupBox(ItemText(-2 - row), this);
        auto* grid = new QGridLayout(group);
        for (int column = 0; column < 2; ++column) {
            grid->addWidget(new QLabel(ItemText(-6 - column), group), 0, column * 2);
            grid->addWidget(Register(IDC_SPEED_FIRST + row * 2 + column, new QLineEdit(group)), 0, column * 2 + 1);
        }
        layout->addWidget(group);
    }
    layout->addStretch();
}

void CSpeedPage::DoDataExchange(CDataExchange& dx)
{
    // Row by row, horizontal before vertical: the first refused field is the one shown.
    for (int i = 0; i < SSpeedSettings::kCount; ++i) {
        DDX_Text(dx, IDC_SPEED_FIRST + i, m_speed.speed[static_cast<std::size_t>(i)]);
        // The check follows the transfer of the same field because it tests the value just stored.
        // 1 and 100 pass; 0 and 101 are refused.
        DDV_MinMaxInt(dx, IDC_SPEED_FIRST + i, m_speed.speed[static_cast<std::size_t>(i)], 1, 100);
    }
}

CMiscPage::CMiscPage(IOptionsSheetData& sheet, QWidget* parent) : COptionsPage(IDD_MISC, sheet, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Register(IDC_POWER_BUTTON, new QCheckBox(ItemText(IDC_POWER_BUTTON), this)));
    layout->addWidget(Register(IDC_TRAY, new QCheckBox(ItemText(IDC_TRAY), this)));
    layout->addStretch();
}

void CMiscPage::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, IDC_POWER_BUTTON, m_powerButtonMode);
    DDX_Check(dx, IDC_TRAY, m_tray);
}

CAccessPage::CAccessPage(IOptionsSheetData& sheet, QWidget* parent) : COptionsPage(IDD_ACCESS, sheet, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // These two are kept as pointers because OnInitDialog and OnKillActive handle their text
    // directly, outside DoDataExchange.
    m_pass = Register(IDC_ADMIN_PASS, new QLineEdit(this));
    m_confirm = Register(IDC_CONFIRM_PASS, new QLineEdit(this));
    m_pass->setEchoMode(QLineEdit::Password);
    m_confirm->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(ItemText(-2), this), 0, 0);
    grid->addWidget(m_pass, 0, 1);
    grid->addWidget(new QLabel(ItemText(-3), this), 1, 0);
    grid->addWidget(m_confirm, 1, 1);
    layout->addLayout(grid);
    auto* group = new QGroupBox(ItemText(-4), this);
    auto* rights = new QVBoxLayout(group);
    for (int id : {IDC_RIGHT_CONTROL, IDC_RIGHT_MENU, IDC_RIGHT_RECALL, IDC_RIGHT_CHANGE, IDC_RIGHT_PROGRAMS,
                   IDC_RIGHT_TERMINATE})
        rights->addWidget(Register(id, new QCheckBox(ItemText(id), group)));
    layout->addWidget(group);
    layout->addStretch();
}

BOOL CAccessPage::OnInitDialog()
{
    const BOOL result = COptionsPage::OnInitDialog();
    // Both fields get the same text, so an untouched page passes the comparison in OnKillActive
    // and the stored password is kept.
    m_pass->setText(kPasswordPlaceholder);
    m_confirm->setText(kPasswordPlaceholder);
    return result;
}

void CAccessPage::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, IDC_RIGHT_CONTROL, m_access.control);
    DDX_Check(dx, IDC_RIGHT_MENU, m_access.menu);
    DDX_Check(dx, IDC_RIGHT_RECALL, m_access.recallPresets);
    DDX_Check(dx, IDC_RIGHT_CHANGE, m_access.changePresets);
    DDX_Check(dx, IDC_RIGHT_PROGRAMS, m_access.runPrograms);
    DDX_Check(dx, IDC_RIGHT_TERMINATE, m_access.terminateClient);
}

BOOL CAccessPage::OnKillActive()
{
    // The rights are read first, so after a password mismatch m_access already holds the new check
    // box values while adminPass is unchanged.
    if (!UpdateData(TRUE))
        return FALSE;
    const QString typed = m_pass->text();
    // Comparing before looking for the placeholder catches a change to one field alone, such as ""
    // against the placeholder.
    if (typed != m_confirm->text()) {
        RefuseField(this, m_pass, ModuleString(IDS_PASSWORDS_DIFFER));
        return FALSE;
    }
    // Two cleared fields are equal and differ from the placeholder, so they store an empty
    // password.
    if (typed != kPasswordPlaceholder) {
        m_access.adminPass = typed.toStdString();
        // The fields go back to the placeholder so the text does not linger in them.
        m_pass->setText(kPasswordPlaceholder);
        m_confirm->setText(kPasswordPlaceholder);
    }
    return TRUE;
}

CVJPage::CVJPage(IOptionsSheetData& sheet, QWidget* parent) : COptionsPage(IDD_VJ, sheet, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* use = Register(IDC_VJ_USE, new QCheckBox(ItemText(IDC_VJ_USE), this));
    layout->addWidget(use);
    auto* grid = new QGridLayout;
    // The labels are registered too, under their negative ids, so that EnableControls can reach
    // them through Control().
    grid->addWidget(Register(-2, new QLabel(ItemText(-2), this)), 0, 0);
    grid->addWidget(Register(IDC_VJ_MIN, new QLineEdit(this)), 0, 1);
    grid->addWidget(Register(-3, new QLabel(ItemText(-3), this)), 1, 0);
    grid->addWidget(Register(IDC_VJ_MAX, new QLineEdit(this)), 1, 1);
    layout->addLayout(grid);
    layout->addStretch();
    connect(use, &QCheckBox::toggled, this, [this] { EnableControls(); });
}

BOOL CVJPage::OnInitDialog()
{
    const BOOL result = COptionsPage::OnInitDialog();
    // Needed besides the toggled connection: that signal fires on a change, so a box that stays
    // unchecked while being filled would leave the fields enabled.
    EnableControls();
    return result;
}

void CVJPage::EnableControls()
{
    const bool on = static_cast<QCheckBox*>(Control(IDC_VJ_USE))->isChecked();
    for (int id : {-2, IDC_VJ_MIN, -3, IDC_VJ_MAX})
        Control(id)->setEnabled(on);
}

void CVJPage::DoDataExchange(CDataExchange& dx)
{
    // The limits apply whether or not the box is checked. As min ends at 50 and max starts at 60,
    // min stays below max without a comparison of the two.
    DDX_Check(dx, IDC_VJ_USE, m_vj.use);
    DDX_Text(dx, IDC_VJ_MIN, m_vj.min);
    DDV_MinMaxInt(dx, IDC_VJ_MIN, m_vj.min, 1, 50);
    DDX_Text(dx, IDC_VJ_MAX, m_vj.max);
    DDV_MinMaxInt(dx, IDC_VJ_MAX, m_vj.max, 60, 500);
}
