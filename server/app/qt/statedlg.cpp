/*
 * Shows the cameras' states as a snapshot: the constructor builds the widgets and calls FillList,
 * and the rows then stay as they are until OnResetErrors fills the list again. Texts come from the
 * server's resources. Column widths are set apart from the rows, by SizeColumns after each resize
 * and show, so filling the list does not disturb them.
 */
#include "server/app/qt/statedlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "server/app/dialogplace.h"
#include "server/app/qt/servericon.h"
#include "server/app/serverresources.h"
#include "server/app/staterows.h"

namespace {

QString ServerText(UINT id)
{
    return QString::fromStdU16String(LoadServerString(id));
}

// Item 0 asks for the dialog's caption, any other number for the control with that id. The
// fallback is used when the dialog or the control is not found; a control found with an empty text
// gives the empty text.
QString DialogText(UINT dialog, int item, const char* fallback)
{
    if (auto resource = LoadDialogResource(RegisterServerResources(), dialog)) {
        if (item == 0)
            return QString::fromStdU16String(resource->caption);
        for (const auto& i : resource->items)
            if (i.id == item)
                return QString::fromStdU16String(i.text);
    }
    return QString::fromUtf8(fallback);
}

}   // namespace

CStateDlg::CStateDlg(const CDeviceList* devices, std::vector<StateRow> refused, QWidget* parent)
    : CSamePlaceDlg(DialogPlaceKey(u"StateDlg"), true, parent), m_devices(devices), m_refused(std::move(refused))
{
    setWindowTitle(DialogText(IDD_STATE, 0, "Status"));
    setWindowIcon(ServerProgramIcon());
    setObjectName("StateDlg");

    m_list = new QTreeWidget(this);
    m_list->setObjectName("list");
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({ServerText(IDS_COLUMN_CAMERA), ServerText(IDS_COLUMN_STATUS),
                             ServerText(IDS_COLUMN_CLIENT), ServerText(IDS_COLUMN_ERRORS)});
    // Otherwise the header would stretch the last column beyond the width SizeColumns gives it.
    m_list->header()->setStretchLastSection(false);

    m_reset = new QPushButton(DialogText(IDD_STATE, static_cast<int>(IDC_RESET_ERRORS), "Reset error counter"), this);
    m_reset->setObjectName("reset");
    connect(m_reset, &QPushButton::clicked, this, [this] { OnResetErrors(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_reset);
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(bottom);
    // The size for a first opening. m_list must exist by now, because a resize event ends in
    // SizeColumns, which uses it.
    resize(560, 320);

    FillList();
}

void CStateDlg::FillList()
{
    // Deletes the old items; the new ones below belong to the list through their parent argument.
    m_list->clear();
    std::vector<StateRow> rows;
    if (m_devices != nullptr)
        rows = BuildStateRows(*m_devices);
    // These rows were handed over at construction and have no device behind them, so a reset adds
    // them again unchanged.
    rows.insert(rows.end(), m_refused.begin(), m_refused.end());
    for (const StateRow& row : rows) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::fromStdString(row.camera));
        item->setText(1, QString::fromStdString(row.status));
        item->setText(2, QString::fromStdString(row.client));
        item->setText(3, QString::fromStdString(row.errors));
    }
}

void CStateDlg::OnResetErrors()
{
    // Without a device list there is nothing to reset, and the refill shows the refused rows
    // alone.
    if (m_devices != nullptr)
        ResetAllErrorCounts(*m_devices);
    FillList();
}

void CStateDlg::SizeColumns()
{
    // The columns share the list's width less a vertical scroll bar, shown or not, so
    // they keep their widths when rows are added.
    const int width = m_list->contentsRect().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // With 540 pixels inside the frame and a scroll bar of 16, the columns share 524.
    const std::vector<int> widths = StateColumnWidths(width);
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
        m_list->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
}

void CStateDlg::resizeEvent(QResizeEvent* event)
{
    CSamePlaceDlg::resizeEvent(event);
    SizeColumns();
}

void CStateDlg::showEvent(QShowEvent* event)
{
    // The base class comes first because it may resize the dialog to its stored size, and the
    // columns must fit the final width.
    CSamePlaceDlg::showEvent(event);
    SizeColumns();
}
