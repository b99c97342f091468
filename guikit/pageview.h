#pragma once
// CPageView: holds pages (child widgets, not owned) in one place and shows exactly one.
// The numeric messages are the interface (SendMessage, in process); the wrappers send them.
//
// The current page changes only by a move, or when there was none or it was removed
// (then the page with the smallest id takes its place), so one page is visible at a time.

#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/base/wintypes.h"

inline constexpr UINT PVM_ADDPAGE = 1124;
inline constexpr UINT PVM_REMOVEPAGE = 1125;
inline constexpr UINT PVM_REMOVEALLPAGES = 1126;
inline constexpr UINT PVM_GOTOPAGE = 1127;
inline constexpr UINT PVM_BACK = 1128;
inline constexpr UINT PVM_SHOWPAGE = 1129;
inline constexpr UINT PVM_GETPAGEWND = 1130;
inline constexpr UINT PVM_GETACTIVEPAGE = 1131;
inline constexpr UINT PVM_SETPAGEDATA = 1132;
inline constexpr UINT PVM_GETPAGEDATA = 1133;
inline constexpr UINT PVM_ADDTRANSITION = 1134;
inline constexpr UINT PVM_REMOVETRANSITION = 1135;
inline constexpr UINT PVM_CANGOTO = 1136;
inline constexpr UINT PVM_CANGOBACK = 1137;

class CPageView : public QWidget {
public:
    explicit CPageView(QWidget* parent = nullptr);
    // The pages belong to their owners: they are handed back (without a parent).
    ~CPageView() override;

    // Page windows travel as QWidget* in lParam and in results.
    LONG_PTR SendMessage(UINT message, WPARAM wParam = 0, LONG_PTR lParam = 0);

    BOOL AddPage(QWidget* page, int id, LONG_PTR pageData = 0);
    LONG_PTR GoTo(int id) { return SendMessage(PVM_GOTOPAGE, WPARAM(id)); }
    LONG_PTR Back() { return SendMessage(PVM_BACK); }
    LONG_PTR GetActivePage() { return SendMessage(PVM_GETACTIVEPAGE); }
    LONG_PTR AddTransition(int from, int to) { return SendMessage(PVM_ADDTRANSITION, WPARAM(from), LONG_PTR(to)); }
    LONG_PTR CanGoBack() { return SendMessage(PVM_CANGOBACK); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Page {
        QPointer<QWidget> window;
        LONG_PTR data = 0;
    };
    void MakeCurrent(std::optional<int> id);
    QWidget* WindowOf(int id) const;

    std::map<int, Page> m_pages;
    std::map<int, std::set<int>> m_transitions;
    std::vector<int> m_history;
    std::optional<int> m_current;
};
