/*
 * Shows tracking decisions as icons and bold names in a tree that keeps running while the window
 * is hidden. Rebuild fills the tree and m_items together, so the item pointers in the map belong
 * to the current tree. ShowEvent finds an item by its key, changes its look and stores deadlines
 * on the injected clock; the refresh timer returns whatever has expired to the idle look. The icon
 * pictures are cut from one strip on first use and shared from then on.
 */
#include "client/tracking/monitor/veskmonitordlg.h"

#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QSizeGrip>
#include <QTreeWidget>

#include "platform/base/clock.h"

namespace veskmonitor_detail {

constexpr int kIconIdle = 0;
constexpr int kIconRejected = 2;
constexpr int kIconLastPlain = 3;

std::vector<QPixmap> LoadIcons()
{
    // The strip lives in the library's Qt resources (linked with the library).
    std::vector<QPixmap> icons;
    QImage strip(QStringLiteral(":/tracking/monitoricons.png"));
    if (strip.isNull())
        strip = QImage(CVeskMonitorDlg::kIconSize * CVeskMonitorDlg::kIconCount, CVeskMonitorDlg::kIconSize,
                       QImage::Format_ARGB32);
    // The loop fixes the number of pictures, whatever the strip holds, so an index that SetIcon
    // has checked stays inside the vector.
    for (int i = 0; i < CVeskMonitorDlg::kIconCount; ++i) {
        QImage icon = strip.copy(i * CVeskMonitorDlg::kIconSize, 0, CVeskMonitorDlg::kIconSize, CVeskMonitorDlg::kIconSize)
                          .convertToFormat(QImage::Format_ARGB32);
        // The mask drops alpha before the comparison with magenta. Writing 0 clears alpha as well,
        // which needs the ARGB32 format chosen above.
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if ((icon.pixel(x, y) & 0xFFFFFF) == 0xFF00FF)
                    icon.setPixel(x, y, 0);
        icons.push_back(QPixmap::fromImage(icon));
    }
    return icons;
}

}   // namespace veskmonitor_detail

using namespace veskmonitor_detail;

const std::vector<QPixmap>& CVeskMonitorDlg::Icons()
{
    // Built at the first call, which must come after the Qt application exists because QPixmap
    // needs it.
    static const std::vector<QPixmap> icons = LoadIcons();
    return icons;
}

CVeskMonitorDlg::CVeskMonitorDlg(QWidget* parent, IClock* clock)
    : CSamePlaceDlg(u"Software\\Quorvel\\Veyra\\Client\\DlgPos\\VeskMonitorDlg", true, parent),
      m_clock(clock ? *clock : SystemClock::Instance()),
      m_timers(m_clock, [this](UINT_PTR id) {
          if (id == kRefreshTimer)
              OnRefreshTimer();
      }, this)
{
    setWindowTitle(QStringLiteral("Tracking: status monitor"));
    setModal(false);
    setMinimumSize(100, 100);
    resize(240, 300);
    m_tree = Register(kTreeId, new QTreeWidget(this));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setIconSize(QSize(kIconSize, kIconSize));
    m_tree->setGeometry(7, 7, 226, 252);
    m_close = Register(kCloseId, new QPushButton(QStringLiteral("Close"), this));
    m_close->setGeometry(82, 268, 75, 23);
    connect(m_close, &QPushButton::clicked, this, [this] { reject(); });
    m_grip = Register(kGripId, new QSizeGrip(this));
    m_grip->setGeometry(224, 284, 16, 16);
    (void)m_anchors.AddControl(m_tree, kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom);
    (void)m_anchors.AddControl(m_close, kAnchorCentreH | kAnchorBottom);
    (void)m_anchors.AddControl(m_grip, kAnchorRight | kAnchorBottom);
    m_timers.SetTimer(kRefreshTimer, kRefreshMs);
    (void)LoadPlace();
}

CVeskMonitorDlg::~CVeskMonitorDlg()
{
    (void)SavePlace();
}

void CVeskMonitorDlg::Rebuild(const std::vector<SControlledCamera>& cams)
{
    // clear() deletes the items, so the map that points to them has to be emptied along with it.
    // Running icon and bold deadlines are lost too.
    m_tree->clear();
    m_items.clear();
    const QIcon idle(Icons()[kIconIdle]);
    for (std::size_t i = 0; i < cams.size(); ++i) {
        const SControlledCamera& dome = cams[i];
        if (!dome.control)
            continue;
        // The key is the position in cams, not the number of the branch: if cams[0] is not
        // controlled, the first branch still has dome key 1. Events must use the same numbering.
        const int di = static_cast<int>(i);
        auto* root = new QTreeWidgetItem(m_tree, QStringList(QString::fromStdString(dome.device)));
        root->setIcon(0, idle);
        m_items[SKey{di, kMonitorDomeOwnLine}] = SItemState{root};
        if (dome.followDetections && !dome.mk.empty()) {
            auto* own = new QTreeWidgetItem(root, QStringList(QString::fromStdString(dome.cam)));
            own->setIcon(0, idle);
            m_items[SKey{di, kMonitorDomeOwnCamera}] = SItemState{own};
        }
        for (std::size_t j = 0; j < dome.controlling.size(); ++j) {
            const SControllingCamera& camera = dome.controlling[j];
            if (!camera.use || !camera.autoControl)
                continue;
            auto* child = new QTreeWidgetItem(root, QStringList(QString::fromStdString(camera.name)));
            child->setIcon(0, idle);
            // j also counts the cameras skipped above, so a camera's key stays its index in
            // controlling.
            m_items[SKey{di, static_cast<int>(j)}] = SItemState{child};
        }
        root->setExpanded(true);
    }
}

void CVeskMonitorDlg::SetIcon(SItemState& state, int icon)
{
    // Any index outside the strip falls back to the rejected icon, which keeps the lookup below in
    // range.
    if (icon < 0 || icon >= kIconCount)
        icon = kIconRejected;
    state.icon = icon;
    // The tree shows one icon for the selected and the normal state.
    state.item->setIcon(0, QIcon(Icons()[std::size_t(icon)]));
}

void CVeskMonitorDlg::SetBold(QTreeWidgetItem* item, bool bold)
{
    QFont font = item->font(0);
    // Leaves an item that already has the wanted weight untouched; the expiry step relies on this
    // for items that lost their bold early.
    if (font.bold() == bold)
        return;
    font.setBold(bold);
    item->setFont(0, font);
}

void CVeskMonitorDlg::ShowEvent(int dome, int camera, int icon, bool bold)
{
    const auto found = m_items.find(SKey{dome, camera});
    // Events for cameras that Rebuild left out have no item and are dropped.
    if (found == m_items.end())
        return;
    // With detail off, icon 7 is shown as 2 while icon 3 stays 3.
    if (icon > kIconLastPlain && !m_detail)
        icon = kIconRejected;
    SItemState& state = found->second;
    SetIcon(state, icon);
    const std::int64_t now = m_clock.NowMs();
    // Each event restarts the second: one at 5000 ms keeps its icon until the first tick at or
    // after 6000 ms.
    state.iconUntil = now + kIconMs;
    if (!bold)
        return;
    // At most one child of a branch is bold, so the siblings are reset here. A sibling's old
    // deadline may still run out later, which then changes nothing. A dome's branch has no parent,
    // and its font is left alone.
    if (QTreeWidgetItem* parent = state.item->parent()) {
        for (int i = 0; i < parent->childCount(); ++i)
            SetBold(parent->child(i), parent->child(i) == state.item);
    }
    state.boldUntil = now + kBoldMs;
}

void CVeskMonitorDlg::ShowMonitor()
{
    show();
    raise();
}

void CVeskMonitorDlg::OnRefreshTimer()
{
    const std::int64_t now = m_clock.NowMs();
    for (auto& [key, state] : m_items) {
        // Zero means no deadline, so an idle item is not given its icon again at every tick.
        if (state.iconUntil != 0 && state.iconUntil <= now) {
            SetIcon(state, kIconIdle);
            state.iconUntil = 0;
        }
        if (state.boldUntil != 0 && state.boldUntil <= now) {
            SetBold(state.item, false);
            state.boldUntil = 0;
        }
    }
}

QTreeWidgetItem* CVeskMonitorDlg::Item(int dome, int camera) const
{
    const auto found = m_items.find(SKey{dome, camera});
    return found == m_items.end() ? nullptr : found->second.item;
}

int CVeskMonitorDlg::IconOf(int dome, int camera) const
{
    const auto found = m_items.find(SKey{dome, camera});
    // This is the icon on display, after any replacement by the rejected one, not the number
    // passed to ShowEvent.
    return found == m_items.end() ? -1 : found->second.icon;
}

bool CVeskMonitorDlg::IsBold(int dome, int camera) const
{
    const QTreeWidgetItem* item = Item(dome, camera);
    return item && item->font(0).bold();
}

void CVeskMonitorDlg::reject()
{
    // A cancelled modeless dialog only hides: the map keeps taking events.
    hide();
    setResult(QDialog::Rejected);
}

void CVeskMonitorDlg::keyPressEvent(QKeyEvent* event)
{
    // The 1 of the main keyboard, not the keypad's.
    if (event->key() == Qt::Key_1 && !(event->modifiers() & Qt::KeypadModifier)) {
        // Only later events follow the new setting; icons already lit are not redrawn. The key is
        // consumed here and does not reach the base dialog.
        m_detail = !m_detail;
        return;
    }
    CSamePlaceDlg::keyPressEvent(event);
}

void CVeskMonitorDlg::resizeEvent(QResizeEvent* event)
{
    CSamePlaceDlg::resizeEvent(event);
    m_anchors.Apply();
}
