#pragma once
// The date or time item. Dates are edited in a QDateEdit with its calendar popup and the
// given display format ("yyyy-MM-dd" without one); times (style 9) in a QTimeEdit that always
// shows "HH:mm:ss", the fixed form the value is written back in, whatever the locale's
// 12-hour or unpadded habits. Opening the calendar commits nothing; the focus moving from
// it to another row does.
//
// The value is the shown text; a text the widget cannot show is kept as given and handed
// back unchanged until the user edits the value.
//
// Threads: the GUI thread.

#include <QDateTimeEdit>
#include <QPointer>

#include "configuration/optiontree/grid/optiontreeitem.h"

class COptionTreeItemDate : public COptionTreeItem {
public:
    static constexpr DWORD kStyleTime = 0x0009;

    COptionTreeItemDate() = default;
    ~COptionTreeItemDate() override;

    // format null or empty: the default of the kind.
    BOOL CreateEditor(const char* format, DWORD style);
    QString GetWindowText() const;
    void SetWindowText(const QString& text);
    QDateTimeEdit* GetPicker() const { return m_picker; }
    BOOL HasFocus() const { return m_hasFocus; }

    void DrawValue(QPainter* dc, const QRect& cell) override;
    void OnActivate() override;
    void OnRefresh() override;
    void OnMove() override;
    void OnCommit() override;
    void OnDelete() override;
    void OnDeselect() override;

private:
    BOOL m_hasFocus = FALSE;
    QPointer<QDateTimeEdit> m_picker;
    QString m_given;
    bool m_edited = false;
    bool m_setting = false;
};
