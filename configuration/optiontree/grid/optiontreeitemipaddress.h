#pragma once
// The IPv4 address item. COptionTreeIPAddressCtrl is the editor: four fields (0..255, three
// characters each) separated by painted dots; a field that fills up, a typed ".", or the
// Delete key moves the focus to the field on its right (the rightmost moves nowhere). A
// pasted dotted address fills the four fields wherever the caret is. A value outside 0..255,
// or a pasted text that is no whole address (a host name, a part of one, a lone number), is
// refused: the field keeps its number and a tooltip at the field says why (AddressEntry
// decides). Every paste (keys, the context menu, the middle button's X selection, a drop,
// an input method's commit of several characters) is judged whole, before the field's
// character filter, and never joined to the field's digits. Moving between the fields
// never commits the item; moving to another row does.
//
// The value is the text "a.b.c.d" (first byte leftmost). A text that is no such address (a
// host name, say) is kept as given and handed back unchanged until the user edits a field.
//
// Threads: the GUI thread.

#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <array>

#include "configuration/optiontree/grid/optiontreeitem.h"

class COptionTreeIPAddressCtrl;
namespace AddressEntry {
struct SResult;
}

class COptionTreeIPAddressEdit : public QLineEdit {
public:
    COptionTreeIPAddressEdit(COptionTreeIPAddressCtrl* owner, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    COptionTreeIPAddressCtrl* m_owner;
};

class COptionTreeIPAddressCtrl : public QWidget {
public:
    explicit COptionTreeIPAddressCtrl(QWidget* parent = nullptr);

    // Field i, 0 the leftmost.
    COptionTreeIPAddressEdit* Field(int i) const { return m_fields[size_t(i)]; }
    // Lays the fields out for the current size: w = (W - 25) / 4, fields at 5, w + 10, 2w + 15,
    // 3w + 20; dots at k * (w + 5).
    void LayoutFields();
    int DotX(int k) const;

    // The four bytes (blank fields read 0); returns the number of non-blank fields.
    int GetAddress(std::array<BYTE, 4>& bytes) const;
    void SetAddress(const std::array<BYTE, 4>& bytes);
    QString GetWindowText() const;
    void SetWindowText(const QString& text);
    bool IsEdited() const { return m_edited; }

    // A field asks to hand the focus to the field on its right.
    void MoveRight(COptionTreeIPAddressEdit* from);
    void SetTextColor(const QColor& color) { m_dotColor = color; }
    // The message of the last refused edit (also shown as the field's tooltip).
    QString LastRefusal() const { return m_refusal; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class COptionTreeIPAddressEdit;
    void FieldEdited(COptionTreeIPAddressEdit* field);
    // A paste (keys, context menu or drop) of text into field at its caret or selection.
    void Pasted(COptionTreeIPAddressEdit* field, const QString& text);
    void Take(COptionTreeIPAddressEdit* field, int index, const AddressEntry::SResult& result);
    void DotTyped(COptionTreeIPAddressEdit* field);
    void Refuse(COptionTreeIPAddressEdit* field, const QString& message);
    void SetField(int i, const QString& text);
    int IndexOf(const COptionTreeIPAddressEdit* field) const;

    std::array<COptionTreeIPAddressEdit*, 4> m_fields{};
    std::array<QString, 4> m_accepted;   // what each field holds between edits
    QString m_given;
    QString m_refusal;
    bool m_edited = false;
    bool m_autoMoved = false;   // the last key filled a field and moved on
    QColor m_dotColor;
};

class COptionTreeItemIPAddress : public COptionTreeItem {
public:
    COptionTreeItemIPAddress() = default;
    ~COptionTreeItemIPAddress() override;

    BOOL CreateEditor(DWORD style = 0);
    QString GetWindowText() const;
    void SetWindowText(const QString& text);
    COptionTreeIPAddressCtrl* GetControl() const { return m_ctrl; }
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
    QPointer<COptionTreeIPAddressCtrl> m_ctrl;
};
