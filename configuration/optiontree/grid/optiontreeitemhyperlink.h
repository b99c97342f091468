#pragma once
// The hyperlink item: a link text that stays visible in its value cell and opens on a click.
// With a link handler set, opening calls it; otherwise only an absolute http or https URL is
// handed to the desktop's URL opener (anything else, a local file or a script URL taken
// from an edited document, is refused with E_ACCESSDENIED).
//
// COptionTreeLinkWnd draws the link: colours and underline by option (0x100 always
// underlined, 0x200 underlined under the pointer, 0x400 visited colour, 0x40000 hover
// colour), the pointing-hand cursor over the text, and a 100 ms timer that notices the
// pointer leaving. A read-only item is grey and inert.
//
// Threads: the GUI thread.

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "configuration/optiontree/grid/optiontreeitem.h"

class COptionTreeItemHyperLink;

class COptionTreeLinkWnd : public QWidget {
public:
    static constexpr int kHoverTimerId = 1000;
    static constexpr int kHoverIntervalMs = 100;

    COptionTreeLinkWnd(COptionTreeItemHyperLink* item, QWidget* parent);

    bool IsHover() const { return m_hover; }
    bool IsHoverTimerRunning() const { return m_timer.isActive(); }
    QRect TextRect() const { return m_textRect; }
    // The colour and font the text is drawn with now.
    QColor CurrentTextColor() const;
    bool IsUnderlinedNow() const;
    void OnTimer(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void MeasureText();

    COptionTreeItemHyperLink* m_item;
    QTimer m_timer;
    bool m_hover = false;
    QRect m_textRect;
    QPoint m_pointer{-1, -1};   // last pointer position inside the window, (-1, -1) outside
};

class COptionTreeItemHyperLink : public COptionTreeItem {
public:
    static constexpr DWORD kOptionUnderline = 0x100;
    static constexpr DWORD kOptionUnderlineHover = 0x200;
    static constexpr DWORD kOptionVisitedColor = 0x400;
    static constexpr DWORD kOptionHoverColor = 0x40000;

    struct ICallBack {
        virtual LONG OnLinkClicked(COptionTreeItemHyperLink* item) = 0;

    protected:
        ~ICallBack() = default;
    };

    // Opens a URL on the desktop: a Win32-like result, above 32 for success, 0 for out of
    // memory, 1 to 32 an error code.
    using UrlOpener = std::function<int(const QUrl& url)>;
    static void SetUrlOpenerForTesting(UrlOpener opener);

    COptionTreeItemHyperLink() = default;
    ~COptionTreeItemHyperLink() override;

    BOOL CreateEditor(DWORD options, const QString& text, COLORREF normal, COLORREF hover, COLORREF visited);
    void SetLinkText(const QString& text);
    QString GetLinkText() const { return m_text; }
    // The cursor over the text; the pointing hand without one.
    void SetLinkCursor(const QCursor* cursor);
    QCursor GetLinkCursor() const { return m_cursor; }
    void SetLinkHandler(ICallBack* handler) { m_handler = handler; }
    // S_OK (0), the handler's result, or a failure.
    LONG OpenLink();

    DWORD GetOptions() const { return m_options; }
    COLORREF GetNormalColor() const { return m_normal; }
    COLORREF GetHoverColor() const { return m_hoverColor; }
    COLORREF GetVisitedColor() const { return m_visitedColor; }
    bool IsVisited() const { return m_visited; }
    void SetVisited() { m_visited = true; }
    const QFont& GetUnderlineFont() const { return m_underlineFont; }
    COptionTreeLinkWnd* GetWindow() const { return m_wnd; }
    BOOL HasFocus() const { return m_hasFocus; }

    void DrawValue(QPainter* dc, const QRect& cell) override;
    void OnRowHidden() override;
    void OnExpandChange(BOOL expanded) override;
    void OnActivate() override;
    void OnRefresh() override;
    void OnMove() override;
    void OnDelete() override;

private:
    ICallBack* m_handler = nullptr;
    BOOL m_hasFocus = FALSE;
    COLORREF m_normal = RGB(0, 0, 255);
    COLORREF m_hoverColor = RGB(0, 0, 255);
    COLORREF m_visitedColor = RGB(0, 0, 255);
    bool m_visited = false;
    DWORD m_options = 0;
    QString m_text;
    QCursor m_cursor{Qt::PointingHandCursor};
    QFont m_underlineFont;
    QPointer<COptionTreeLinkWnd> m_wnd;
};
