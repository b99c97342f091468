#include "client/mainwnd/adminpassdlg.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "client/mainwnd/mainwndresources.h"

CAdminPassDlg::CAdminPassDlg(QWidget* parent) : CResDialog(MainWndResources(), IDD_ADMINPASS, parent)
{
    setWindowTitle(Caption());
    m_edit = Register(IDC_PASSWORD, new QLineEdit(this));
    m_edit->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
}

std::string CAdminPassDlg::TakePassword()
{
    std::string typed = m_edit->text().toStdString();
    m_edit->clear();
    return typed;
}

std::optional<std::string> AskAdminPassword(QWidget* parent)
{
    CAdminPassDlg dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.TakePassword();
}
