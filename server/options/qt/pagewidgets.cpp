/*
 * Turns resource texts into Qt strings and provides the base classes for pages and their sheet. A
 * page registers its controls by identifier, and Report uses the same identifiers to find the
 * control of a failed check. The sheet's accept applies the pages in the order AddPage received
 * them and calls OnApplied after the last one has accepted.
 */
#include "server/options/qt/pagewidgets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/ui/qt/ddx.h"
#include "server/options/optionsresources.h"

QString DialogCaption(UINT dialogId)
{
    return FromUtf16(LoadOptionsDialogCaption(dialogId));
}

QString DialogText(UINT dialogId, int controlId)
{
    return FromUtf16(LoadOptionsDialogText(dialogId, controlId));
}

QString DialogLabel(UINT dialogId, int controlId)
{
    return FromUtf16(LoadOptionsDialogText(dialogId, kLabelOf + controlId));
}

QString OptionsString(UINT id)
{
    return FromUtf16(LoadOptionsString(id));
}

QLineEdit* NewPasswordBox(QWidget* parent)
{
    const QString marker = FromUtf8(std::string(kPasswordMarker));
    auto* box = new QLineEdit(marker, parent);
    box->setEchoMode(QLineEdit::Password);
    // textEdited fires for user edits and not for setText, so the setText below does not call this
    // handler again, and text set by code is not cleaned. The marker's characters are also removed
    // when the user types them as part of a password.
    QObject::connect(box, &QLineEdit::textEdited, box, [box, marker](const QString& text) {
        QString cleaned = text;
        for (QChar c : marker)
            cleaned.remove(c);
        if (cleaned != text)
            box->setText(cleaned);
    });
    return box;
}

COptionsPage::COptionsPage(UINT dialogId, QWidget* parent) : QWidget(parent), m_dialogId(dialogId) {}

QWidget* COptionsPage::Control(int controlId) const
{
    // Looks the identifier up without inserting it; an unregistered one gives null.
    const auto it = m_controls.find(controlId);
    return it == m_controls.end() ? nullptr : it->second;
}

QLabel* COptionsPage::LabelFor(int controlId)
{
    auto* label = new QLabel(DialogLabel(m_dialogId, controlId), this);
    label->setObjectName(QStringLiteral("label%1").arg(controlId));
    return label;
}

bool COptionsPage::Report(const FieldCheck& check)
{
    if (check.ok)
        return true;
    RefuseField(this, Control(check.control), FromUtf8(check.message));
    return false;
}

CPropertySheet::CPropertySheet(const QString& title, QWidget* parent)
    : QDialog(parent), m_tabs(new QTabWidget(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_buttons);
    // QDialog::accept is virtual, so the OK button runs the override below and with it the page
    // checks.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CPropertySheet::AddPage(COptionsPage* page)
{
    m_pages.push_back(page);
    m_tabs->addTab(page, page->Title());
}

void CPropertySheet::accept()
{
    for (COptionsPage* page : m_pages) {
        // The page comes to the front first, so the control its check focuses is visible.
        QWidget* shown = m_tabs->currentWidget();
        // A refusal returns with the refusing page still in front; a page that accepts gives way
        // to the tab shown before. Pages applied earlier in the loop have already run their Apply
        // by then.
        m_tabs->setCurrentWidget(page);
        if (!page->Apply())
            return;
        m_tabs->setCurrentWidget(shown);
    }
    OnApplied();
    QDialog::accept();
}
