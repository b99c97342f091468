// The search wizard's page 2: the servers found, with a tick each, the search's messages
// and its progress snake.
#include <QHeaderView>
#include <QPainter>
#include <QTableView>
#include <QTreeWidget>

#include "guikit/snakectrl.h"
#include "platform/ui/qt/qttext.h"
#include "serversearch/engine/monikerkey.h"
#include "serversearch/wizard/searchwizard.h"
#include "serversearch/wizard/wizardcontrols.h"
#include "trace/trace.h"

namespace NSServerSearch {

using namespace wizard_pages;

namespace {

// The tick boxes of the result list: 1 empty, 2 ticked, 3 partly ticked.
QIcon TickIcon(int image)
{
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined contents, so it has to be cleared before anything is drawn
    // around the box.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 70, 90));
    p.setBrush(Qt::white);
    // The half-pixel offsets put the one-pixel pen on whole pixels, which keeps the frame sharp
    // under antialiasing. Image 1 takes neither branch below and stays an empty box.
    p.drawRect(QRectF(2.5, 2.5, 11, 11));
    if (image == 2) {
        p.setPen(QPen(QColor(20, 110, 40), 2));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 11), QPointF(11.5, 5)}));
    } else if (image == 3) {
        p.fillRect(QRectF(5, 5, 6, 6), QColor(80, 110, 160));
    }
    return QIcon(pixmap);
}

}   // namespace

// Reads the page's records, installed version and header state at the moment the view asks, and
// keeps nothing but the icons itself. Changes to the records therefore show after Reset, and the
// page must outlive the model.
class CResultModel : public QAbstractTableModel {
public:
    CResultModel(CSearchResultPage& page, QObject* parent) : QAbstractTableModel(parent), m_page(page)
    {
        // Entry 0 stays a null icon so that the image numbers 1 to 3 can be used as indexes
        // directly.
        for (int i = 1; i <= 3; ++i)
            m_icons[i] = TickIcon(i);
    }
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_page.m_records.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || std::size_t(index.row()) >= m_page.m_records.size())
            return {};
        const SServerInfo& r = m_page.m_records[std::size_t(index.row())];
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case 0: return FromUtf16(r.computerName + u" (" + r.addressText + u")");
            case 1: return FromUtf16(r.kindLabel);
            case 2: return FromUtf16(r.version);
            default: return FromUtf16(r.summary);
            }
        }
        // versionMatches doubles as the row's tick: it arrives with the record, is changed by
        // SetCheckState and ToggleRow, and decides what GetNextChecked returns.
        if (role == Qt::DecorationRole && index.column() == 0)
            return m_icons[r.versionMatches ? 2 : 1];
        if (role == Qt::ForegroundRole && index.column() == 2) {
            // The result of comparing the found version with the installed one picks the colour: 0
            // is green, negative olive, positive dark red.
            const int c = CompareVersions(r.version, m_page.m_installed);
            return QColor(c == 0 ? QColor(0, 128, 0) : c < 0 ? QColor(128, 128, 0) : QColor(128, 0, 0));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole)
            return WizardString(1115 + UINT(section));
        if (role == Qt::DecorationRole && section == 0)
            return m_icons[m_page.m_headerState + 1];
        return {};
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    CSearchResultPage& m_page;
    QIcon m_icons[4];
};

CSearchResultPage::CSearchResultPage(CServerHostSearchEngine& engine, QWidget* parent)
    : CNivoDialog(WizardResourceModule(), IDD_SEARCH_RESULT, 1356, 1326, 11352, 1362, 0, parent)
{
    (void)engine;
    setWindowFlags(Qt::Widget);
    m_installed = GetInstalledVersion();
    auto* group = Group(this, 16441, 4, 2, 287, 224);
    m_snake = Place(this, 16643, new CEZSnakeCtrl(this), 10, 14, 275, 7);
    m_results = Place(this, 16644, new QTableView(this), 10, 24, 275, 126);
    m_messages = Place(this, 16645, new QTreeWidget(this), 10, 154, 275, 66);
    auto* model = new CResultModel(*this, this);
    m_model = model;
    m_results->setModel(model);
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setShowGrid(true);
    m_results->verticalHeader()->hide();
    m_results->setIconSize(QSize(16, 16));
    m_results->setWordWrap(false);
    m_results->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    const int widths[4] = {120, 200, 80, 400};
    for (int i = 0; i < 4; ++i)
        m_results->setColumnWidth(i, widths[i]);
    m_messages->setRootIsDecorated(false);
    m_messages->setHeaderLabels({WizardString(1477)});
    m_layout.Clear(this);
    m_layout.Add(group, kAnchorStretch);
    m_layout.Add(m_results, kAnchorStretch);
    m_layout.Add(m_snake, kAnchorStretchX);
    m_layout.Add(m_messages, kAnchorStretchXBottom);

    // A click on the first column's header passes 3, the request to flip all ticks.
    connect(m_results->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == 0)
            SetCheckState(3);
    });
    connect(m_results, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.column() != 0)
            return;
        // The icon's rectangle: the decoration sits at the cell's left after the style's margin.
        const QRect cell = m_results->visualRect(index);
        const int margin = m_results->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_results) + 1;
        const QRect icon(cell.left() + margin, cell.top(), m_results->iconSize().width(), cell.height());
        // The cursor position is global, while visualRect works in viewport coordinates, so it is
        // mapped first. A click beside the icon just selects the row.
        if (icon.contains(m_results->viewport()->mapFromGlobal(QCursor::pos())))
            ToggleRow(index.row());
    });
    m_receiver = std::make_shared<CQtEventReceiver<SSearchEvent>>(
        this, [this](UINT message, EventParam wParam, EventParam, SSearchEvent& payload) {
            // These numbers have to match the ones the wizard passes to Subscribe. The payload
            // comes as a modifiable reference, so OnServerFound may move the record out of it.
            if (message == 1124)
                OnServerFound(payload.server);
            else if (message == 1125)
                OnSearchMessage(int(wParam), payload.text);
        });
}

CSearchResultPage::~CSearchResultPage()
{
    // The view and its model read the records: they go before the records do.
    delete m_results;
    delete m_model;
}

BOOL CSearchResultPage::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    SetCheckState(0);
    m_snake->SetGradientColors(0xC0C0C0, 0xC04040);
    return TRUE;
}

// A walk over the ticked rows with m_walk as its cursor; TRUE starts it again. With rows 0 and 2
// of three ticked, the calls return row 0, row 2, then null. The pointer is borrowed: the record
// goes on holding the moniker.
IMoniker* CSearchResultPage::GetNextChecked(BOOL first)
{
    if (first)
        m_walk = 0;
    while (m_walk < m_records.size()) {
        const SServerInfo& r = m_records[m_walk++];
        if (r.versionMatches)
            return r.moniker.Get();
    }
    return nullptr;
}

// States: 0 none ticked, 1 all ticked, 2 mixed, 3 flip. A flip goes from 1 to 0, and from 0 or 2
// to 1. State 2 changes the header alone and leaves the rows as they are.
void CSearchResultPage::SetCheckState(int state)
{
    if (state == 3)
        state = m_headerState == 1 ? 0 : 1;
    m_headerState = state;
    if (state == 0 || state == 1)
        for (SServerInfo& r : m_records)
            r.versionMatches = state == 1;
    static_cast<CResultModel*>(m_model)->Reset();
}

void CSearchResultPage::RecomputeHeader()
{
    std::size_t ticked = 0;
    for (const SServerInfo& r : m_records)
        ticked += r.versionMatches ? 1 : 0;
    // Zero is tested first, so an empty list gives 0 and not "all". With 2 of 5 ticked the state
    // is 2. For 0 or 1 SetCheckState writes the value each row already has, so no tick is lost.
    SetCheckState(ticked == 0 ? 0 : ticked == m_records.size() ? 1 : 2);
}

void CSearchResultPage::ToggleRow(int row)
{
    if (row < 0 || std::size_t(row) >= m_records.size())
        return;
    m_records[std::size_t(row)].versionMatches = !m_records[std::size_t(row)].versionMatches;
    RecomputeHeader();
}

// Order matters here: the bound first, then the search for a duplicate, and the move into the list
// last, since the checks still need the record's moniker.
void CSearchResultPage::OnServerFound(SServerInfo& record)
{
    if (m_records.size() >= kMaxFoundServers) {
        // Hosts of a search answer what they like: past the bound the operator's list and
        // memory stay as they are; the rest is traced once per page.
        if (!m_foundDropped)
            TRACE_MESSAGE("warning", "search: found list holds %u servers; later ones are dropped\n",
                          unsigned(kMaxFoundServers));
        m_foundDropped = true;
        return;
    }
    // The same server from another address is listed once; the key makes that a lookup, so
    // a long list costs no more per server than a short one.
    std::optional<std::u16string> key;
    // When no key can be made, the record is compared with the list one by one below; a record
    // without a moniker is appended with no comparison.
    if (record.moniker && FAILED(MonikerKey(record.moniker, key)))
        key.reset();
    if (key) {
        // insert reports false when the key was there already, so the test and the registration
        // are one step.
        if (!m_keys.insert(*key).second)
            return;   // the event's copy goes with the payload
    } else if (record.moniker) {
        for (const SServerInfo& r : m_records) {
            // Equal pointers spare the IsEqual call. Just S_OK counts as equal; S_FALSE and errors
            // leave the servers distinct.
            if (r.moniker && (r.moniker.Get() == record.moniker.Get() || r.moniker->IsEqual(record.moniker.Get()) == S_OK))
                return;
        }
    }
    m_records.push_back(std::move(record));
    // A new record brings its own tick, so the header may change: an unticked one joining a fully
    // ticked list turns state 1 into 2.
    RecomputeHeader();
}

void CSearchResultPage::OnSearchMessage(int kind, const std::u16string& text)
{
    if (!text.empty()) {
        auto* item = new QTreeWidgetItem(m_messages, QStringList{FromUtf16(text)});
        m_messages->scrollToItem(item);
    }
    // Kind 6 ends the search, the same value the wizard's own receiver tests. It is handled even
    // when the text is empty and no line is added.
    if (kind == 6) {
        m_snake->Stop();
        m_snake->ResetPosition();
    }
}

void CSearchResultPage::showEvent(QShowEvent* event)
{
    CNivoDialog::showEvent(event);
    // The snake's movement is tied to the page being shown: it starts here, before the wizard asks
    // the manager to search, and stops on hiding or on kind 6.
    m_snake->Start();
}

void CSearchResultPage::hideEvent(QHideEvent* event)
{
    m_snake->Stop();
    CNivoDialog::hideEvent(event);
}

void CSearchResultPage::resizeEvent(QResizeEvent* event)
{
    CNivoDialog::resizeEvent(event);
    m_layout.Reposition();
}

}   // namespace NSServerSearch
