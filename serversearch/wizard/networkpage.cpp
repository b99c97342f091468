// The search wizard's page 1 (address ranges and search speed), the range dialog and its
// address boxes.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>

#include "platform/ui/qt/qttext.h"
#include "serversearch/wizard/searchwizard.h"
#include "serversearch/wizard/wizardcontrols.h"

namespace NSServerSearch {

using namespace wizard_pages;

// ---- CIpAddressCtrl ---------------------------------------------------------------------

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    for (int i = 0; i < 4; ++i) {
        m_octets[i] = new QSpinBox(this);
        // QSpinBox clamps both typed and set values to this range, so GetAddress can put four
        // octets together without testing them.
        m_octets[i]->setRange(0, 255);
        m_octets[i]->setButtonSymbols(QAbstractSpinBox::NoButtons);
        m_octets[i]->setAlignment(Qt::AlignCenter);
        m_octets[i]->setObjectName(QStringLiteral("octet%1").arg(i));
        row->addWidget(m_octets[i]);
        if (i < 3)
            row->addWidget(new QLabel(QStringLiteral("."), this));
    }
}

// The leftmost box takes the top byte: the shift runs 24, 16, 8, 0, so 0xC0A80101 appears as
// 192.168.1.1.
void CIpAddressCtrl::SetAddress(DWORD a)
{
    for (int i = 0; i < 4; ++i)
        m_octets[i]->setValue(int((a >> (24 - 8 * i)) & 0xFF));
}

// The inverse of SetAddress: what has been gathered moves up one byte before each box is added, so
// 192, 168, 1, 255 gives 0xC0A801FF.
DWORD CIpAddressCtrl::GetAddress() const
{
    DWORD a = 0;
    for (int i = 0; i < 4; ++i)
        a = (a << 8) | DWORD(m_octets[i]->value() & 0xFF);
    return a;
}

// ---- CNetIpRangeDlg ---------------------------------------------------------------------

CNetIpRangeDlg::CNetIpRangeDlg(QWidget* parent)
    : CNivoDialog(WizardResourceModule(), IDD_NET_IP_RANGE, 1356, 1326, 11352, 1362, 0, parent)
{
    Label(this, 10062, 7, 9, 60, 10);
    m_firstBox = Place(this, 10064, new CIpAddressCtrl(this), 70, 7, 92, 13);
    Label(this, 10063, 7, 25, 60, 10);
    m_lastBox = Place(this, 10065, new CIpAddressCtrl(this), 70, 23, 92, 13);
    auto* ok = Place(this, kIdOk, new CNivoButton(this), 62, 44, 50, 12);
    ok->setText(ItemText(kIdOk));
    auto* cancel = Place(this, kIdCancel, new CNivoButton(this), 112, 44, 50, 12);
    cancel->setText(ItemText(kIdCancel));
    // Qt calls the slot virtually, so the override of accept below runs and stores the boxes
    // before the dialog closes.
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

// The caller's m_first and m_last reach the boxes here, so they have to be set before the dialog
// is initialised; OnAdd and OnChange set them before DoModal.
BOOL CNetIpRangeDlg::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    m_firstBox->SetAddress(m_first);
    m_lastBox->SetAddress(m_last);
    return TRUE;
}

void CNetIpRangeDlg::accept()
{
    // Not checked against each other: the manager searches a reversed range at its first address.
    m_first = m_firstBox->GetAddress();
    // Both members are written on acceptance alone; after Cancel they still hold what the caller
    // put in.
    m_last = m_lastBox->GetAddress();
    CNivoDialog::accept();
}

// ---- CSearchNetworkOptionsPage ----------------------------------------------------------

namespace {

// A view on the page's vector by reference, without a copy. It sends no row signals of its own, so
// whoever changes the vector has to call Reset afterwards, and the vector has to outlive the
// model.
class RangeModel : public QAbstractTableModel {
public:
    explicit RangeModel(std::vector<SAddressPair>& ranges, QObject* parent)
        : QAbstractTableModel(parent), m_ranges(ranges)
    {
    }
    // A valid parent means a child level, which a flat table does not have, hence 0 rows there.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_ranges.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is tested against the vector's present size because the view may still ask by
        // its old row count: OnDelete erases an entry and touches the selection before Redraw
        // resets the model.
        if (role != Qt::DisplayRole || !index.isValid() || std::size_t(index.row()) >= m_ranges.size())
            return {};
        const SAddressPair& r = m_ranges[std::size_t(index.row())];
        return FromUtf16(FormatIpv4(index.column() == 0 ? r.first : r.last));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return WizardString(section == 0 ? 1136 : 1137);
    }
    // The vector has already been changed when this is called, so nothing stands between the two
    // calls. They make the view read everything again, at the price of its selection and current
    // row, which Redraw puts back.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    std::vector<SAddressPair>& m_ranges;
};

}   // namespace

CSearchNetworkOptionsPage::CSearchNetworkOptionsPage(CServerHostSearchEngine& engine,
                                                     std::vector<SAddressPair>& ranges, QWidget* parent)
    : CNivoDialog(WizardResourceModule(), IDD_SEARCH_NETWORK_OPTIONS, 1356, 1326, 11352, 1362, 0, parent),
      m_engine(engine), m_ranges(ranges)
{
    // A dialog is a top-level window by default; this flag makes it an ordinary child that can sit
    // inside the wizard's page view.
    setWindowFlags(Qt::Widget);
    auto* outer = Group(this, 16441, 4, 2, 287, 224);
    auto* rangeGroup = Group(this, 16958, 10, 14, 275, 116);
    m_list = Place(this, 16961, new QTableView(this), 16, 26, 200, 98);
    m_add = Place(this, 16962, new CNivoButton(this), 224, 26, 54, 12);
    m_change = Place(this, 16963, new CNivoButton(this), 224, 42, 54, 12);
    m_delete = Place(this, 16964, new CNivoButton(this), 224, 58, 54, 12);
    m_add->setText(ItemText(16962));
    m_change->setText(ItemText(16963));
    m_delete->setText(ItemText(16964));
    auto* speedGroup = Group(this, 16967, 10, 134, 275, 86);
    auto* minLabel = Label(this, 16968, 16, 148, 22, 10);
    m_speed = Place(this, 16966, new QSlider(Qt::Horizontal, this), 40, 146, 210, 14);
    auto* maxLabel = Label(this, 16969, 254, 148, 26, 10);
    m_speedText = Place(this, 16971, new QPlainTextEdit(this), 16, 164, 263, 50);
    m_speedText->setReadOnly(true);
    // The range has to be in place before LoadSpeed, since the slider clamps what it is given: a
    // stored 0 would show as 1, a stored 9 as 4.
    m_speed->setRange(1, 4);
    m_speed->setPageStep(1);
    m_speed->setTickPosition(QSlider::TicksBelow);

    auto* model = new RangeModel(m_ranges, this);
    m_model = model;
    m_list->setModel(model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_list->setShowGrid(false);

    // When the page is resized the slider stretches, while the two labels beside it are anchored
    // to their own side and so stay at its ends.
    m_layout.Clear(this);
    m_layout.Add(outer, kAnchorStretch);
    m_layout.Add(rangeGroup, kAnchorStretch);
    m_layout.Add(m_list, kAnchorStretch);
    for (QWidget* w : {static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_change),
                       static_cast<QWidget*>(m_delete), static_cast<QWidget*>(maxLabel)})
        m_layout.Add(w, kAnchorBottomRight);
    for (QWidget* w : {static_cast<QWidget*>(speedGroup), static_cast<QWidget*>(m_speed),
                       static_cast<QWidget*>(m_speedText)})
        m_layout.Add(w, kAnchorStretchXBottom);
    m_layout.Add(minLabel, kAnchorBottomLeft);

    connect(m_add, &QAbstractButton::clicked, this, [this] { OnAdd(); });
    connect(m_change, &QAbstractButton::clicked, this, [this] { OnChange(); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] { OnDelete(); });
    connect(m_speed, &QSlider::valueChanged, this, [this] { UpdateSpeedText(); });
    m_timer.setInterval(100);
    // No selection signal is connected; this poll, ten times a second, is what makes Change and
    // Delete follow a click in the list.
    connect(&m_timer, &QTimer::timeout, this, [this] { UpdateDialogControls(); });
}

// The slider is still alive here, since Qt deletes child widgets later, in the base destructor.
// The view goes before the model it shows, and both go by hand while the page is still whole.
CSearchNetworkOptionsPage::~CSearchNetworkOptionsPage()
{
    SaveSpeed();
    delete m_list;
    delete m_model;
}

BOOL CSearchNetworkOptionsPage::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    m_timer.start();
    LoadSpeed();
    // Until this is set SaveSpeed does nothing, so a page hidden or destroyed before loading
    // cannot overwrite the stored speed with the slider's starting value.
    m_loaded = true;
    for (CNivoButton* b : {m_add, m_change, m_delete}) {
        b->SetEdgeFlags(0);
        const QString text = b->text();
        // Text and geometry are taken before SetSkin and put back after it, so the button keeps
        // its place and caption whatever the skin changes.
        const QRect g = b->geometry();
        b->SetSkin(1326, 0);
        b->setGeometry(g);
        b->setText(text);
    }
    Redraw();
    UpdateDialogControls();
    return TRUE;
}

void CSearchNetworkOptionsPage::LoadSpeed()
{
    // The signal is blocked and the text updated by hand, because setValue emits nothing when the
    // value stays the same: a stored 1 on a fresh slider would leave the text box empty.
    const QSignalBlocker block(m_speed);
    m_speed->setValue(int(ReadSearchSpeed(m_engine.GetOptionTree())));
    UpdateSpeedText();
}

void CSearchNetworkOptionsPage::SaveSpeed()
{
    if (!m_loaded)
        return;
    // A missing node is not created; the speed is then simply not stored.
    if (COptionNode* node = m_engine.GetOptionTree().FindNode("NetworkOptions/SearchSpeed")) {
        CComVariant v(LONG(m_speed->value()));
        VariantCopy(&node->Value(), &v);
    }
}

QString CSearchNetworkOptionsPage::SpeedText() const
{
    return m_speedText->toPlainText();
}

// Each replacement takes the first placeholder left, so these calls must stay in the order of the
// format string, and a translated string must keep all four placeholders in that order.
void CSearchNetworkOptionsPage::UpdateSpeedText()
{
    const SSearchSpeedInfo info = GetSearchSpeedInfo(m_speed->value());
    QString format = WizardString(1129);
    // "%s ... %d sec ... %d. %s"
    format.replace(format.indexOf(QStringLiteral("%s")), 2, WizardString(info.nameId));
    // Whole seconds by integer division: 2500 ms would read as 2.
    format.replace(format.indexOf(QStringLiteral("%d")), 2, QString::number(info.timeoutMs / 1000));
    format.replace(format.indexOf(QStringLiteral("%d")), 2, QString::number(info.parallel));
    format.replace(format.indexOf(QStringLiteral("%s")), 2, WizardString(info.descriptionId));
    m_speedText->setPlainText(format);
}

// Read from the slider as it stands and not from the option tree, so a search uses the speed on
// screen even before it has been saved.
DWORD CSearchNetworkOptionsPage::GetReplyTimeout() const
{
    return GetSearchSpeedInfo(m_speed->value()).timeoutMs;
}

int CSearchNetworkOptionsPage::GetParallelQueries() const
{
    return GetSearchSpeedInfo(m_speed->value()).parallel;
}

// Returns -1 when there is no current row; callers also test the upper bound before they index
// m_ranges.
int CSearchNetworkOptionsPage::SelectionMark() const
{
    const QModelIndex i = m_list->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void CSearchNetworkOptionsPage::UpdateDialogControls()
{
    const bool selected = m_list->selectionModel() != nullptr && m_list->selectionModel()->hasSelection();
    m_change->setEnabled(selected);
    m_delete->setEnabled(selected);
}

void CSearchNetworkOptionsPage::Redraw()
{
    // The row is noted before Reset, which clears it, and selected again if it still exists. After
    // a change to row 1 of three, row 1 stays selected.
    const int mark = SelectionMark();
    static_cast<RangeModel*>(m_model)->Reset();
    if (mark >= 0 && std::size_t(mark) < m_ranges.size())
        m_list->selectRow(mark);
    UpdateDialogControls();
}

void CSearchNetworkOptionsPage::OnAdd()
{
    CNetIpRangeDlg dialog(parentWidget());
    dialog.m_first = 0xC0A80101;
    dialog.m_last = 0xC0A801FF;
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    m_ranges.push_back({dialog.m_first, dialog.m_last});
    Redraw();
}

void CSearchNetworkOptionsPage::OnChange()
{
    const int mark = SelectionMark();
    if (mark < 0 || std::size_t(mark) >= m_ranges.size())
        return;
    CNetIpRangeDlg dialog(this);
    dialog.m_first = m_ranges[std::size_t(mark)].first;
    dialog.m_last = m_ranges[std::size_t(mark)].last;
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    // Replaced in place, so the order of the ranges stays and Redraw can select the same row.
    m_ranges[std::size_t(mark)] = {dialog.m_first, dialog.m_last};
    Redraw();
}

void CSearchNetworkOptionsPage::OnDelete()
{
    const int mark = SelectionMark();
    if (mark < 0 || std::size_t(mark) >= m_ranges.size())
        return;
    m_ranges.erase(m_ranges.begin() + mark);
    // Without this Redraw would select the same row number again, which is now the next range:
    // after deleting row 1 of three, a second click on Delete would remove the former row 2.
    m_list->clearSelection();
    m_list->setCurrentIndex(QModelIndex());
    Redraw();
}

void CSearchNetworkOptionsPage::hideEvent(QHideEvent* event)
{
    // Leaving the page is what stores the speed in normal use; the destructor does it once more.
    SaveSpeed();
    CNivoDialog::hideEvent(event);
}

void CSearchNetworkOptionsPage::resizeEvent(QResizeEvent* event)
{
    CNivoDialog::resizeEvent(event);
    m_layout.Reposition();
}

// QDialog would take Enter as a click on the default button and Escape as a reject, which would
// hide this embedded page. The keys stop here: the event stays accepted and so does not travel on
// to the wizard either.
void CSearchNetworkOptionsPage::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space)
        return;
    CNivoDialog::keyPressEvent(event);
}

}   // namespace NSServerSearch
