/*
 * Shows a program's steps as table rows and keeps them up to date while it runs. The constructor
 * fills the device, step and duration columns once; afterwards Refresh changes just the status
 * column and the selection, matching rows to steps by index. The usual ways of closing a dialog
 * are redirected: reject leads to the stop callback, while accept, the close box and minimising
 * hide the window, so it lives on until its owner destroys it.
 */
#include "client/presets/progrundlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSizeGrip>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "client/actions/actiontables.h"
#include "client/clientresources.h"
#include "client/settings/options/programspage.h"

namespace progrundlg {

constexpr UINT IDS_STEP_COLUMNS = 120;
constexpr UINT IDS_LOOP = 126;

void RegisterResources()
{
    static const bool done = [] {
        return AddResourceItems(ClientResources(), {
            MakeDialogItem(IDD_PROGRUN, kLangEnglish, DialogResource{u"Program run", 0, 0, {
                {IDC_PROGRUN_STOP, u"Stop"},
                {IDC_PROGRUN_CLOSE, u"Close"},
            }}),
            MakeStringItem(IDS_LOOP, kLangEnglish, u"<Loop>"),
            MakeStringItem(IDS_STEP_COLUMNS, kLangEnglish, u"Device|Preset|Duration|Status"),
        });
    }();
    (void)done;
}

QStringList Columns()
{
    // One resource string holds all four headings, separated by bars. Their order must match the
    // column numbers the rows are filled by.
    return QString::fromStdString(ActionString(IDS_STEP_COLUMNS)).split('|');
}

}  // namespace progrundlg

CProgRunDlg::CProgRunDlg(const SProgram& program, QWidget* parent)
    : CResDialog((progrundlg::RegisterResources(), ClientResources()), IDD_PROGRUN, parent)
{
    using namespace progrundlg;
    setModal(false);
    setWindowTitle(Caption() + " - " + QString::fromStdString(program.name));

    m_list = Register(IDC_PROGRUN_LIST, new QTreeWidget(this));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels(Columns());
    const int widths[] = {150, 150, 50, 150};
    for (int column = 0; column < 4; ++column)
        m_list->setColumnWidth(column, widths[column]);
    for (const SProgramCommand& step : program.commands) {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, QString::fromStdString(step.device.empty() ? ActionString(IDS_CURRENT_DEVICE)
                                                                    : step.device));
        row->setText(1, QString::fromStdString(ProgramStepText(step)));
        row->setText(2, QString::number(step.duration));
    }
    // This row comes after the steps so that row i stays step i. With one status per step, Refresh
    // never writes a status into it.
    if (program.cycle)
        (new QTreeWidgetItem(m_list))->setText(0, QString::fromStdString(ActionString(IDS_LOOP)));

    auto* stopButton = Register(IDC_PROGRUN_STOP, new QPushButton(ItemText(IDC_PROGRUN_STOP), this));
    auto* closeButton = Register(IDC_PROGRUN_CLOSE, new QPushButton(ItemText(IDC_PROGRUN_CLOSE), this));
    stopButton->setAutoDefault(false);
    closeButton->setAutoDefault(false);
    // The click goes through reject, which QDialog also calls for Escape, so both take the same
    // deferred path.
    connect(stopButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { accept(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(stopButton);
    buttons->addWidget(closeButton);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    setSizeGripEnabled(true);
    // The first size is the smallest: every column in full and a few rows.
    const int columns = widths[0] + widths[1] + widths[2] + widths[3];
    // The columns need 150 + 150 + 50 + 150 = 500 pixels, to which the list's frame on both sides
    // and 24 spare pixels are added. The layout's own minimum wins where it is larger.
    setMinimumSize(std::max(minimumSizeHint().width(), columns + 2 * m_list->frameWidth() + 24),
                   std::max(minimumSizeHint().height(), 220));
    resize(minimumSize());
}

CProgRunDlg::~CProgRunDlg() = default;

void CProgRunDlg::Refresh(const std::vector<std::string>& statuses, int currentStep)
{
    const int rows = static_cast<int>(statuses.size());
    for (int i = 0; i < rows && i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setText(3, QString::fromStdString(statuses[static_cast<std::size_t>(i)]));
    // The runner reports -1 before its first step and while it waits between untimed passes; the
    // selection then stays where it was.
    if (currentStep >= 0 && currentStep < m_list->topLevelItemCount())
        m_list->setCurrentItem(m_list->topLevelItem(currentStep));
}

void CProgRunDlg::reject()
{
    // Stop destroys this window: leave the click first.
    if (stop)
        QTimer::singleShot(0, this, [this] {
            // Tested again because the callback may have been cleared before the timer fires. As
            // the dialog is the timer's context object, the call is dropped if the dialog is gone
            // by then.
            if (stop)
                stop();
        });
}

void CProgRunDlg::accept()
{
    // QDialog::accept is not called, so no result is set and no accepted signal goes out.
    hide();
}

void CProgRunDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps Qt from closing the window itself; hiding takes the place of the
    // close.
    event->ignore();
    hide();
}

void CProgRunDlg::changeEvent(QEvent* event)
{
    CResDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // The minimised flag is cleared before hiding, or the next show would bring the window
        // back minimised.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
    }
}
