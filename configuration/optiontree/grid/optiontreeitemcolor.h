#pragma once
// The colour item: a COLORREF (0x00BBGGRR) shown as a swatch and its text, "RGB (r, g, b)"
// or, with option 0x40000, "#" and the stored word as six hexadecimal digits (so pure red
// is "#0000FF"). Its editor is the colour popup; option 0x400 previews the highlighted colour
// while the popup is open. The item commits only when a colour is chosen.
//
// COptionTreeColorWnd is the item's small window (shown only while the popup opens) and the
// popup's owner: the popup calls it, and through it the item.
//
// Threads: the GUI thread.

#include <QPointer>
#include <QWidget>

#include "configuration/optiontree/grid/optiontreecolorpopup.h"
#include "configuration/optiontree/grid/optiontreeitem.h"

class COptionTreeItemColor;

QString FormatColorText(COLORREF color, bool hex);

class COptionTreeColorWnd : public ColorPopupOwner {
public:
    COptionTreeColorWnd(COptionTreeItemColor* item, QWidget* parent);

    // The popup's messages.
    void OnHighlightColor(COLORREF color) override;   // 2025
    void OnColorChosen(COLORREF color) override;      // 2028
    void OnColorCancelled(COLORREF color) override;   // 2029

    // As a button release at pt (list-pane client coordinates): opens the popup there.
    void OpenPopupAt(QPoint listPoint);
    COptionTreeColorPopUp* Popup() const { return m_popup; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    COptionTreeItemColor* m_item;
    QPointer<COptionTreeColorPopUp> m_popup;
};

class COptionTreeItemColor : public COptionTreeItem {
public:
    static constexpr DWORD kOptionLivePreview = 0x400;
    static constexpr DWORD kOptionHexText = 0x40000;

    COptionTreeItemColor() = default;
    ~COptionTreeItemColor() override;

    BOOL CreateEditor(DWORD options, COLORREF color, COLORREF automaticColor);
    COLORREF GetColor() const { return m_color; }
    void SetColor(COLORREF color) { m_color = color; }
    COLORREF GetAutomaticColor() const { return m_automatic; }
    DWORD GetOptions() const { return m_options; }
    QString GetWindowText() const;
    COptionTreeColorWnd* GetWindow() const { return m_wnd; }
    BOOL HasFocus() const { return m_hasFocus; }

    // The swatch and the text into rect.
    void DrawColorValue(QPainter* dc, const QRect& rect) const;

    void DrawValue(QPainter* dc, const QRect& cell) override;
    void OnActivate() override;
    void OnRefresh() override;
    void OnMove() override;
    void OnCommit() override;
    void OnDelete() override;
    void OnDeselect() override;

private:
    friend class COptionTreeColorWnd;

    BOOL m_hasFocus = FALSE;
    COLORREF m_color = 0;
    COLORREF m_automatic = 0;
    DWORD m_options = 0;
    QPointer<COptionTreeColorWnd> m_wnd;
};
