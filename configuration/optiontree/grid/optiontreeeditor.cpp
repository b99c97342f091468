/*
 * Connects editor widgets to the tree items that own them. WatchEditorFocus turns application-wide
 * focus changes into a commit of the item, while the other functions place the editor over its
 * value cell, refill its text and draw the value. Item and flag are held as plain pointers, so
 * both must outlive the editor.
 */
#include "configuration/optiontree/grid/optiontreeeditor.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "configuration/optiontree/grid/optiontreectrl.h"

namespace {

constexpr int kEditorSysGrayText = 17;

}   // namespace

void SetLineText(QLineEdit* line, const QString& text)
{
    // Equal text is not enough: typing a letter and deleting it restores the text but leaves undo
    // history, which only setText clears.
    if (line->text() == text && !line->isUndoAvailable() && !line->isRedoAvailable()) {
        line->setModified(false);
        line->end(false);
        return;
    }
    line->setText(text);
}

bool IsInsideWidget(const QWidget* w, const QWidget* editor)
{
    return w != nullptr && editor != nullptr && (w == editor || editor->isAncestorOf(w));
}

void WatchEditorFocus(QWidget* editor, COptionTreeItem* item, BOOL* hasFocus, std::function<void()> beforeCommit)
{
    QPointer<QWidget> guard(editor);
    QObject::connect(qApp, &QApplication::focusChanged, editor,
                     [guard, item, hasFocus, beforeCommit](QWidget*, QWidget* now) {
                         if (guard.isNull())
                             return;
                         if (IsInsideWidget(now, guard.data())) {
                             *hasFocus = TRUE;
                             return;
                         }
                         if (!*hasFocus || now == nullptr)
                             return;
                         // Returning here leaves the flag set, so the commit is merely postponed
                         // until the focus lands elsewhere in the grid. Past this point the flag
                         // is cleared before the calls, so a focus change they cause does not
                         // commit again.
                         COptionTreeCtrl* grid = item->GetGrid();
                         if (grid == nullptr || !IsInsideWidget(now, grid))
                             return;
                         *hasFocus = FALSE;
                         if (beforeCommit)
                             beforeCommit();
                         item->Commit();
                     });
}

void PlaceEditor(QWidget* editor, const COptionTreeItem* item)
{
    if (editor != nullptr)
        editor->setGeometry(item->GetValueCell());
}

QColor ValueTextColor(const COptionTreeItem* item)
{
    const COptionTreeCtrl* grid = item->GetGrid();
    if (item->IsReadOnly() || grid == nullptr || !grid->isEnabled())
        return OptionTreeColor(OptionTreeSysColor(kEditorSysGrayText));
    return OptionTreeColor(item->GetTextColor());
}

// Non-zero flags replace the default set entirely, so a caller that passes only an alignment loses
// the vertical centring and the single-line mode.
void DrawCellText(QPainter* dc, const QRect& cell, const QString& text, const QColor& color, int flags)
{
    dc->save();
    dc->setPen(color);
    dc->setFont(COptionTreeCtrl::GetNormalFont());
    dc->drawText(cell, flags != 0 ? flags : int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), text);
    dc->restore();
}
