#pragma once
// Helpers shared by the item types that hold an editor widget.
//
// WatchEditorFocus  the focus rule of every editor: when the focus moves into the editor (or
//                   any widget inside it) the item's has-focus flag is set; when it later
//                   moves to a widget inside the grid that is not part of the editor, the
//                   flag is cleared, beforeCommit runs and the item commits. Focus that leaves
//                   the application (no new focus widget) or goes to another window (a popup
//                   calendar, another program) commits nothing. The connection ends with the
//                   editor widget. Threads: the GUI thread.
// PlaceEditor       moves the editor over the item's value cell.
// ValueTextColor    the value text colour, grey for a read-only item or a disabled grid.
// DrawCellText      one line of value text, vertically centred, in the grid's normal font.
// SetLineText       QLineEdit::setText for the passes that refill every item: a field that
//                   shows the text already, with nothing to undo or redo, only gets its
//                   cursor at the end, no selection and a cleared modified flag, which is all
//                   setText would change. A refill of thousands of items then costs
//                   comparisons, not text layouts and accessibility events.

#include <QColor>
#include <QRect>
#include <QString>
#include <functional>

#include "platform/base/wintypes.h"

class QLineEdit;
class QPainter;
class QWidget;
class COptionTreeItem;

void WatchEditorFocus(QWidget* editor, COptionTreeItem* item, BOOL* hasFocus,
                      std::function<void()> beforeCommit = {});
// True when w is editor itself or lies inside it (same window).
bool IsInsideWidget(const QWidget* w, const QWidget* editor);
void PlaceEditor(QWidget* editor, const COptionTreeItem* item);
QColor ValueTextColor(const COptionTreeItem* item);
void SetLineText(QLineEdit* line, const QString& text);
void DrawCellText(QPainter* dc, const QRect& cell, const QString& text, const QColor& color,
                  int flags = 0);   // flags: extra Qt::Alignment / text flags; default single line, vcentred
