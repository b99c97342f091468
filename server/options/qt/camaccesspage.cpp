/*
 * Builds the password rows, and the release timeout row in camera mode only, then gives their
 * texts to ApplyAccessPage through Input(). Checking and storing are left to that function; Report
 * turns its result into the page's own.
 */
#include "server/options/qt/camaccesspage.h"

#include <QFormLayout>
#include <QLineEdit>

#include "server/options/optionsresources.h"

CCamAccessPage::CCamAccessPage(CCamConfig& record, Mode mode, QWidget* parent)
    : COptionsPage(mode == Mode::Group ? IDD_CAM_ACCESS_GROUP : IDD_CAM_ACCESS, parent), m_record(record), m_mode(mode)
{
    auto* form = new QFormLayout(this);
    // Registers a password box under its control id before the row is added, with the label looked
    // up by the same id.
    auto password = [&](int id) {
        auto* box = Register(id, NewPasswordBox(this));
        form->addRow(LabelFor(id), box);
        return box;
    };
    m_userPass = password(IDC_USER_PASS);
    m_userConfirm = password(IDC_USER_PASS_CONFIRM);
    m_adminPass = password(IDC_ADMIN_PASS);
    m_adminConfirm = password(IDC_ADMIN_PASS_CONFIRM);
    if (m_mode == Mode::Camera) {
        m_releaseTime = Register(IDC_RELEASE_TIME, new QLineEdit(QString::number(record.releaseTime), this));
        form->addRow(LabelFor(IDC_RELEASE_TIME), m_releaseTime);
    }
}

AccessPageInput CCamAccessPage::Input() const
{
    AccessPageInput in;
    in.userPass = ToUtf8(m_userPass->text());
    in.userPassConfirm = ToUtf8(m_userConfirm->text());
    in.adminPass = ToUtf8(m_adminPass->text());
    in.adminPassConfirm = ToUtf8(m_adminConfirm->text());
    // In group mode the pointer stays null, and this flag marks releaseTime as not given rather
    // than empty.
    in.hasReleaseTime = m_releaseTime != nullptr;
    if (m_releaseTime)
        in.releaseTime = ToUtf8(m_releaseTime->text());
    return in;
}

bool CCamAccessPage::Apply()
{
    return Report(ApplyAccessPage(Input(), m_record));
}
