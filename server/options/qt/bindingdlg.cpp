/*
 * Shows one listening interface as an address and port form and edits a copy of the record. The
 * shorter constructor passes the default address choices to the longer one, which builds the
 * controls. The fields reach the copy only through accept(), so the record given by the caller
 * stays as it was.
 */
#include "server/options/qt/bindingdlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "server/options/bindingedit.h"
#include "server/options/optionsresources.h"
#include "platform/ui/qt/ddx.h"
#include "server/options/qt/pagewidgets.h"

CBindingDlg::CBindingDlg(const CInterfaceConfig& record, QWidget* parent)
    : CBindingDlg(record, BindingAddressChoices(), parent)
{
}

CBindingDlg::CBindingDlg(const CInterfaceConfig& record, const std::vector<std::string>& choices, QWidget* parent)
    : QDialog(parent), m_record(record)
{
    setObjectName(QStringLiteral("CBindingDlg"));
    setWindowTitle(DialogCaption(IDD_BINDING));
    m_address = new QComboBox(this);
    m_address->setObjectName(ControlName(IDC_BIND_ADDRESS));
    m_address->setEditable(true);
    m_address->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& choice : choices)
        m_address->addItem(FromUtf8(choice));
    // Set after the list is filled: the first item added to an empty combo box becomes current and
    // puts its text in the edit line. The record's address also shows when it is not among the
    // choices.
    m_address->setEditText(FromUtf8(record.address));
    m_port = new QLineEdit(QString::number(record.port), this);
    m_port->setObjectName(ControlName(IDC_BIND_PORT));

    auto* form = new QFormLayout;
    form->addRow(new QLabel(DialogLabel(IDD_BINDING, IDC_BIND_ADDRESS), this), m_address);
    form->addRow(new QLabel(DialogLabel(IDD_BINDING, IDC_BIND_PORT), this), m_port);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// A refused field returns before QDialog::accept(), which keeps the dialog open for a correction.
void CBindingDlg::accept()
{
    const FieldCheck check = ApplyBinding(ToUtf8(m_address->currentText()), ToUtf8(m_port->text()), m_record);
    if (!check.ok) {
        RefuseField(this, check.control == IDC_BIND_ADDRESS ? static_cast<QWidget*>(m_address) : m_port,
                    FromUtf8(check.message));
        return;
    }
    QDialog::accept();
}
