#pragma once
// COptionTreeItemEdit: a row whose value is free text, edited in a QLineEdit (a QPlainTextEdit
// when multi-line). Options: 0x200 digits only, 0x400 password (the row shows one "*" per
// character), 0x40000 multi-line (row height 75); extra style 0x1000 lets Enter break the
// line in a multi-line edit instead of committing. An optional validation pattern (ATL
// syntax) turns the text red while it does not match; the text itself is kept as typed.
//
// Threads: the GUI thread. The editor is a child of the grid's list pane, deleted in OnDelete.

#include <QPointer>
#include <QWidget>

#include "configuration/optiontree/grid/atlpattern.h"
#include "configuration/optiontree/grid/optiontreeitem.h"

class COptionTreeItemEdit : public COptionTreeItem {
public:
    static constexpr DWORD kOptionDigits = 0x200;
    static constexpr DWORD kOptionPassword = 0x400;
    static constexpr DWORD kOptionMultiLine = 0x40000;
    static constexpr DWORD kStyleWantReturn = 0x1000;
    static constexpr int kMultiLineHeight = 75;

    COptionTreeItemEdit() = default;
    ~COptionTreeItemEdit() override;

    // FALSE without a grid or when the editor exists.
    BOOL CreateEditor(DWORD options, DWORD extraStyle = 0);
    BOOL SetValidationPattern(const char* pattern);
    BOOL SetValidationPattern(const QString& pattern);
    BOOL IsTextValid() const;

    // The value: exactly the text set until the user edits it.
    QString GetWindowText() const;
    void SetWindowText(const QString& text);

    // What the row shows: the text, or one "*" per character for a password.
    QString DisplayText() const;
    QWidget* GetEditor() const { return m_editor; }
    DWORD GetOptions() const { return m_options; }
    BOOL HasFocus() const { return m_hasFocus; }

    void DrawValue(QPainter* dc, const QRect& cell) override;
    void OnActivate() override;
    void OnRefresh() override;
    void OnMove() override;
    void OnCommit() override;
    void OnDelete() override;
    void OnDeselect() override;

private:
    friend class EditKeyFilter;
    void UpdateTextColor();
    bool HandleEnter();

    std::optional<AtlPattern> m_validator;
    DWORD m_options = 0;
    DWORD m_style = 0;
    BOOL m_hasFocus = FALSE;
    QPointer<QWidget> m_editor;
    QString m_given;
    bool m_edited = false;
    bool m_setting = false;
};
