/*
 * Turns dialog templates into the tabs of one sheet and moves values in and out of them. Showing
 * the sheet or pressing OK first runs InitPages, which fills the pages not filled yet. OK then
 * asks the pages, in AddPage order, to save themselves and stops at the first refusal.
 */
#include "client/tracking/setup/veskpropsheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/tracking/setup/veskresources.h"

CVeskPropertyPage::CVeskPropertyPage(UINT dialogId, QWidget* parent)
    : CResDialog(VeskResources(), VeskDialog(dialogId), parent)
{
    // A QDialog is a top-level window by default; as a plain widget the page can sit inside a tab.
    setWindowFlags(Qt::Widget);
}

void CVeskPropertyPage::InitPage()
{
    if (m_initialised)
        return;
    // Set before the call, so a show event raised during OnInitDialog does not enter it again.
    m_initialised = true;
    (void)OnInitDialog();
}

void CVeskPropertyPage::showEvent(QShowEvent* event)
{
    InitPage();
    // The base would run OnInitDialog a second time.
    QDialog::showEvent(event);   // NOLINT(bugprone-parent-virtual-call)
}

QLabel* CVeskPropertyPage::Label(int id)
{
    return Register(id, new QLabel(ItemText(id), this));
}

CVeskPropertySheet::CVeskPropertySheet(const QString& title, QWidget* parent)
    : QDialog(parent), m_tabs(new QTabWidget(this))
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ctl1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ctl2"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
}

void CVeskPropertySheet::AddPage(CVeskPropertyPage* page)
{
    m_pages.push_back(page);
    m_tabs->addTab(page, page->Title());
}

void CVeskPropertySheet::InitPages()
{
    for (CVeskPropertyPage* page : m_pages)
        page->InitPage();
}

void CVeskPropertySheet::showEvent(QShowEvent* event)
{
    InitPages();
    QDialog::showEvent(event);
}

void CVeskPropertySheet::accept()
{
    // accept can be reached without a show; filling first keeps UpdateData from reading controls
    // that were not loaded.
    InitPages();
    QWidget* shown = m_tabs->currentWidget();
    for (CVeskPropertyPage* page : m_pages) {
        // In front first, so the field a check refuses is visible and takes the focus.
        m_tabs->setCurrentWidget(page);
        // Pages before the refusing one have already handed over their values by then.
        if (!page->UpdateData(TRUE))
            return;
    }
    m_tabs->setCurrentWidget(shown);
    OnApplied();
    QDialog::accept();
}

void EnableWidgets(const std::vector<QWidget*>& widgets, bool enable)
{
    for (QWidget* widget : widgets)
        if (widget)
            widget->setEnabled(enable);
}
