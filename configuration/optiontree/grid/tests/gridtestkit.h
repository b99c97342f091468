/*
 * Supplies the recording doubles, the input helpers and the fixture on which the grid and list
 * tests run. The fixture builds a grid and fills it with items through InsertItem; overridden
 * virtuals write what happens into the grid's log and the items' counters, which the tests then
 * compare, often after clearing the log. Input helpers build Qt events on the stack and deliver
 * them at once, so the effects can be checked on the next line. The point helpers bring the layout
 * up to date first, so they may be called right after a change to the tree.
 */
#pragma once
// Test kit of the grid tests.
//
// RecordingGrid      a grid that records every notification (code, item pointer, item id).
// ProbeItem          an item that counts its virtual calls; knobs: children via the grid.
// CountingUnknown    an IUnknown that counts its references.
// FakeExtra          an extra handler; knobs: flags (bit 0 locked), onClick (called on every
//                    click), records clicks and glyph draws.
// Press/Release/Move/DoubleClick/Key/Wheel   synthetic input sent straight to a widget.
// GridFixture        an offscreen test with a created, shown 300 x 300 grid (no info pane).

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreelist.h"
#include "testsupport/offscreen.h"

struct Notification {
    int code;
    COptionTreeItem* item;
    UINT id;
    bool operator==(const Notification&) const = default;
};

class RecordingGrid : public COptionTreeCtrl {
public:
    using COptionTreeCtrl::COptionTreeCtrl;
    void OnItemNotify(int code, COptionTreeItem* item) override
    {
        // The id is copied now because the item may be deleted before the test reads the log. A
        // notice about the grid as a whole has no item and gets id 0.
        log.push_back({code, item, item != nullptr ? item->GetID() : 0});
        // Runs after the entry is stored, so notices that the hook itself causes come later in the
        // log. The test for an empty hook is needed because calling an empty std::function throws.
        if (onNotify)
            onNotify(code, item);
    }
    int Count(int code) const
    {
        return int(std::count_if(log.begin(), log.end(), [code](const Notification& n) { return n.code == code; }));
    }
    std::function<void(int, COptionTreeItem*)> onNotify;
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const Notification& n : log)
            codes.push_back(n.code);
        return codes;
    }
    std::vector<Notification> log;
};

class ProbeItem : public COptionTreeItem {
public:
    explicit ProbeItem(const char* label = "item", int* deletes = nullptr)
        : m_deletes(deletes)
    {
        SetLabel(QString::fromUtf8(label));
    }
    void OnActivate() override { ++activations; }
    void OnCommit() override
    {
        ++commits;
        COptionTreeItem::OnCommit();
    }
    void OnChildCommitted(COptionTreeItem*) override { ++childCommits; }
    // Counting comes first so that nothing of the item is touched after the base call. The counter
    // belongs to the test and must outlive the item.
    void OnDelete() override
    {
        if (m_deletes != nullptr)
            ++*m_deletes;
        COptionTreeItem::OnDelete();
    }
    void OnExpandChange(BOOL expanded) override { expandChanges.push_back(expanded != FALSE); }
    void OnMove() override { ++moves; }

    int activations = 0;
    int commits = 0;
    int childCommits = 0;
    int moves = 0;
    std::vector<bool> expandChanges;

private:
    int* m_deletes;
};

// Counts references without freeing anything, so it can live on the stack and its count can still
// be read after the last Release. The starting 1 is the test's own reference.
class CountingUnknown : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
    int refs = 1;
};

class FakeExtra : public IExtraFunctional {
public:
    BOOL DrawGlyph(QPainter*, const QRect& box) override
    {
        glyphs.push_back(box);
        return TRUE;
    }
    DWORD GetFlags() override { return flags; }
    void OnClick(COptionTreeItem* item, BOOL doubleClick, int hitCode) override
    {
        // Stored before the hook runs, because the hook may delete the item.
        clicks.push_back({hitCode, doubleClick != FALSE});
        if (onClick)
            onClick(item);
    }
    DWORD flags = 0;
    std::function<void(COptionTreeItem*)> onClick;
    std::vector<std::pair<int, bool>> clicks;
    std::vector<QRect> glyphs;
};

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pt, Qt::MouseButtons buttons = Qt::LeftButton)
{
    // Qt expects no causing button on a move event; the buttons held down go in the next argument.
    // Move leaves that at its default, the left button, so it serves for drags.
    QMouseEvent event(type, QPointF(pt), QPointF(w->mapToGlobal(pt)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
inline void Press(QWidget* w, QPoint pt) { SendMouse(w, QEvent::MouseButtonPress, pt); }
inline void Release(QWidget* w, QPoint pt) { SendMouse(w, QEvent::MouseButtonRelease, pt, Qt::NoButton); }
inline void Move(QWidget* w, QPoint pt) { SendMouse(w, QEvent::MouseMove, pt); }
inline void DoubleClick(QWidget* w, QPoint pt) { SendMouse(w, QEvent::MouseButtonDblClick, pt); }
inline void Click(QWidget* w, QPoint pt)
{
    Press(w, pt);
    Release(w, pt);
}
inline void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &event);
}
// Types text into w as key presses.
inline void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &event);
    }
}
inline void Wheel(QWidget* w, int delta)
{
    QWheelEvent event(QPointF(50, 50), QPointF(w->mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

class GridFixture : public OffscreenTest {
protected:
    GridFixture() { Make(0); }

    void Make(DWORD options, QSize size = QSize(300, 300))
    {
        // Destroys the old grid first; assigning alone would build the new one while the old one
        // still lived. Pointers to the old grid's items and list are invalid from here on.
        grid.reset();
        grid = std::make_unique<RecordingGrid>();
        grid->Create(OptionTree::kStyleChild | OptionTree::kStyleVisible, QRect(QPoint(0, 0), size), nullptr,
                     options, 100);
        QApplication::setActiveWindow(grid.get());
        QApplication::processEvents();
    }
    COptionTreeList* List() const { return grid->GetListWindow(); }
    ProbeItem* Add(const char* label, COptionTreeItem* parent = nullptr)
    {
        auto* item = new ProbeItem(label);
        grid->InsertItem(item, parent);
        return item;
    }
    // Client point in the middle of a displayed row's label, value cell or expand box.
    QPoint LabelPoint(COptionTreeItem* item) const
    {
        grid->UpdateLayout();
        return QPoint(item->GetPosition().x() + 30, item->GetPosition().y() - grid->GetScrollPosition() + 10);
    }
    QPoint ValuePoint(COptionTreeItem* item) const
    {
        grid->UpdateLayout();
        return QPoint(grid->GetSplitterPosition() + 30, item->GetPosition().y() - grid->GetScrollPosition() + 10);
    }
    QPoint BoxPoint(COptionTreeItem* item) const
    {
        grid->UpdateLayout();
        // The middle of the expand box, which covers x 4 to 12 and lies 5 to 13 below the row's
        // top: a second row at y 21, unscrolled, gives (8, 30).
        return QPoint(8, item->GetPosition().y() - grid->GetScrollPosition() + 9);
    }

    std::unique_ptr<RecordingGrid> grid;
};
