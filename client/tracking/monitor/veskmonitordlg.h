#pragma once
// CVeskMonitorDlg (dialog 186, "Tracking: status monitor"): a modeless window in which the
// operator watches what automatic tracking does. A tree holds one branch per controlled
// speed dome and one item per camera that can steer it; each decision of the tracking
// engine lights an icon on the deciding camera's item for one second, and the camera
// whose detection moved the dome is bold for two seconds.
//
// Keys of the item map: (dome, camera), camera -2 the dome's branch, -1 the dome's own
// camera, 0 and up its monitoring cameras; ordered by camera, then dome.
//
// Close, Escape and the close box hide the window; the tree and the map stay and keep
// taking events. Its place is kept under the user's key
// "Software\Quorvel\Veyra\Client\DlgPos\VeskMonitorDlg" and saved when the window is destroyed.
//
// Deadlines run on the injected monotonic clock (a wall clock that steps back would
// freeze the icons); timer 1 of the dialog checks them every 100 ms.
//
// Threads: the GUI thread.

#include <QPixmap>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "client/anchorlayout.h"
#include "client/settings/settingsmodel.h"
#include "client/tracking/control/trackcontrol.h"
#include "platform/ui/qt/sameplacedlg.h"
#include "platform/ui/qt/timerset.h"

class IClock;
class QPushButton;
class QSizeGrip;
class QTreeWidget;
class QTreeWidgetItem;

class CVeskMonitorDlg final : public CSamePlaceDlg, public ITrackingMonitorWindow {
public:
    static constexpr UINT kDialogId = 186;
    static constexpr int kTreeId = 1126;
    static constexpr int kGripId = 1085;
    static constexpr int kCloseId = 2;
    static constexpr int kIconCount = 17;
    static constexpr int kIconSize = 16;
    static constexpr UINT_PTR kRefreshTimer = 1;
    static constexpr UINT kRefreshMs = 100;
    static constexpr std::int64_t kIconMs = 1000;
    static constexpr std::int64_t kBoldMs = 2000;

    explicit CVeskMonitorDlg(QWidget* parent = nullptr, IClock* clock = nullptr);
    ~CVeskMonitorDlg() override;

    // The 17 icons of bitmap 187 (magenta transparent).
    static const std::vector<QPixmap>& Icons();

    // ITrackingMonitorWindow
    void Rebuild(const std::vector<SControlledCamera>& cams) override;
    void ShowEvent(int dome, int camera, int icon, bool bold) override;
    void ShowMonitor() override;

    // Timer 1's step (tests call it after advancing the clock).
    void OnRefreshTimer();
    CTimerSet& Timers() { return m_timers; }

    bool Detail() const { return m_detail; }
    QTreeWidget* Tree() const { return m_tree; }
    // The item of a key, its icon index, its bold state; null / -1 / false without one.
    QTreeWidgetItem* Item(int dome, int camera) const;
    int IconOf(int dome, int camera) const;
    bool IsBold(int dome, int camera) const;

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SKey {
        int dome;
        int camera;
        bool operator<(const SKey& o) const { return std::pair(camera, dome) < std::pair(o.camera, o.dome); }
    };
    struct SItemState {
        QTreeWidgetItem* item = nullptr;
        int icon = 0;
        std::int64_t iconUntil = 0;   // clock ms; 0: none
        std::int64_t boldUntil = 0;
    };

    void SetIcon(SItemState& state, int icon);
    static void SetBold(QTreeWidgetItem* item, bool bold);

    IClock& m_clock;
    CTimerSet m_timers;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_close = nullptr;
    QSizeGrip* m_grip = nullptr;
    CAnchorLayout m_anchors{this};
    std::map<SKey, SItemState> m_items;
    bool m_detail = false;
};
