// The list pane: splitter drag and auto-fit, presses, scrolling, keys and painting.

#include <QImage>
#include <QScrollBar>

#include "configuration/optiontree/grid/tests/gridtestkit.h"

using namespace OptionTree;

using ListTest = GridFixture;

TEST_F(ListTest, SplitterDragReleaseIsClampedToTheLimits)
{
    Add("row");
    // A new 300-pixel grid has its splitter at 150, which is where this press lands.
    Press(List(), {150, 5});
    EXPECT_TRUE(List()->IsDragging());
    EXPECT_EQ(grid->log, (std::vector<Notification>{{kNotifyInserted, grid->FindItemById(1), 1},
                                                    {kNotifySplitterDrag, nullptr, 0}}));
    Move(List(), {10, 5});
    Release(List(), {10, 5});
    EXPECT_FALSE(List()->IsDragging());
    // A drag is held to narrower limits than SetSplitterPosition: 10 becomes 41 here, where the
    // direct call gives 16. On the right, a release at w - 5 ends at w - 25, so 295 becomes 275 in
    // a 300-pixel pane.
    EXPECT_EQ(grid->GetSplitterPosition(), 41);

    const int w = List()->ClientRect().width();
    // Starts from 41 because the splitter now stands there; a press away from it would not begin a
    // drag.
    Press(List(), {41, 5});
    Release(List(), {w - 5, 5});
    EXPECT_EQ(grid->GetSplitterPosition(), w - 25);

    Press(List(), {100, 5});   // not on the splitter: a release moves nothing
    Release(List(), {120, 5});
    EXPECT_EQ(grid->GetSplitterPosition(), w - 25);
}

TEST_F(ListTest, SplitterAutoFitTakesTheWidestChildLabel)
{
    COptionTreeItem* parent = Add("Parent with a label wider than any child");
    COptionTreeItem* child = Add("Child label", parent);
    parent->SetExpanded(TRUE);
    grid->RefreshList();
    grid->UpdateLayout();
    const QRect label = child->GetLabelRect();
    ASSERT_FALSE(label.isEmpty());
    DoubleClick(List(), {150, 5});   // the splitter on the parent's row
    EXPECT_EQ(grid->GetSplitterPosition(), label.x() + label.width() + 5);

    Make(0);
    Add("Only a top-level row with a long label");
    DoubleClick(List(), {150, 5});
    EXPECT_EQ(grid->GetSplitterPosition(), 16);   // top-level labels do not count
}

TEST_F(ListTest, PressesOnBoxGlyphAndValueCell)
{
    FakeExtra extra;
    auto* parent = static_cast<ProbeItem*>(Add("parent"));
    Add("child", parent);
    auto* leaf = static_cast<ProbeItem*>(Add("leaf"));
    leaf->SetExtraHandler(&extra);
    auto* readOnly = static_cast<ProbeItem*>(Add("read-only"));
    readOnly->SetReadOnly(TRUE);
    auto* writable = static_cast<ProbeItem*>(Add("writable"));
    grid->log.clear();

    Press(List(), BoxPoint(parent));
    EXPECT_TRUE(parent->IsExpanded());
    EXPECT_EQ(grid->log, (std::vector<Notification>{{kNotifyToggling, parent, parent->GetID()}}));
    EXPECT_EQ(grid->GetFocusedItem(), nullptr);   // a box press does not move the focus

    grid->log.clear();
    // The leaf has no children, so there is nothing to open, but a press on the glyph still sends
    // the toggling notice and reports a single click to the handler.
    Press(List(), BoxPoint(leaf));   // the glyph
    EXPECT_FALSE(leaf->IsExpanded());
    EXPECT_EQ(grid->log, (std::vector<Notification>{{kNotifyToggling, leaf, leaf->GetID()}}));
    EXPECT_EQ(extra.clicks, (std::vector<std::pair<int, bool>>{{kHitGlyph, false}}));

    grid->log.clear();
    Press(List(), ValuePoint(readOnly));
    // The focus moves before the activation is announced. A read-only row still gets the
    // activating notice; what it is denied is OnActivate, so its counter stays 0.
    EXPECT_EQ(grid->log, (std::vector<Notification>{{kNotifyFocusChanged, readOnly, readOnly->GetID()},
                                                    {kNotifyActivating, readOnly, readOnly->GetID()}}));
    EXPECT_EQ(readOnly->activations, 0);
    EXPECT_TRUE(readOnly->IsSelected());
    EXPECT_EQ(grid->GetFocusedItem(), readOnly);

    grid->log.clear();
    Press(List(), ValuePoint(readOnly));   // same row again: no focus change
    EXPECT_EQ(grid->Codes(), std::vector<int>{kNotifyActivating});

    Press(List(), ValuePoint(writable));
    EXPECT_EQ(writable->activations, 1);
    EXPECT_FALSE(readOnly->IsSelected());

    grid->log.clear();
    // Five rows are displayed by now, 105 pixels in all, so y 290 hits none of them. That clears
    // focus and selection, with a null item in the notice.
    Press(List(), {50, 290});   // below the rows
    EXPECT_EQ(grid->log, (std::vector<Notification>{{kNotifyFocusChanged, nullptr, 0}}));
    EXPECT_EQ(grid->GetFocusedItem(), nullptr);
    EXPECT_FALSE(writable->IsSelected());
}

TEST_F(ListTest, DisabledGridIgnoresInput)
{
    auto* item = static_cast<ProbeItem*>(Add("item"));
    grid->setEnabled(false);
    grid->log.clear();
    Press(List(), ValuePoint(item));
    Key(List(), Qt::Key_Down);
    EXPECT_TRUE(grid->log.empty());
    EXPECT_EQ(item->activations, 0);
}

TEST_F(ListTest, ShortContentNeverScrolls)
{
    for (int i = 0; i < 3; ++i)
        Add("row");
    Wheel(List(), -120);
    // 63 pixels of rows fit in 300, so even a thumb position of 100 must end at 0.
    for (auto code : {COptionTreeList::kLineDown, COptionTreeList::kPageDown, COptionTreeList::kThumbTrack})
        List()->OnVScroll(code, 100);
    EXPECT_EQ(grid->GetScrollPosition(), 0);
    EXPECT_TRUE(List()->ScrollBar()->isHidden());
}

TEST_F(ListTest, WheelMovesOneLinePerEventWithinTheRange)
{
    for (int i = 0; i < 20; ++i)
        Add("row");   // 420 pixels in a 300-pixel pane
    EXPECT_FALSE(List()->ScrollBar()->isHidden());
    // Ten notches of 120 move one line of 21 pixels, and the 15 below, an eighth of a notch, moves
    // one line back: the sign counts, the size does not.
    Wheel(List(), -1200);
    EXPECT_EQ(grid->GetScrollPosition(), 21);
    Wheel(List(), 15);
    EXPECT_EQ(grid->GetScrollPosition(), 0);
    Wheel(List(), 120);
    EXPECT_EQ(grid->GetScrollPosition(), 0);
    // A page down from 0 would pass the end, so it stops at 420 - 301 = 119, and the scroll bar
    // has to agree with the grid.
    List()->OnVScroll(COptionTreeList::kPageDown, 0);
    EXPECT_EQ(grid->GetScrollPosition(), 420 - 301);   // the maximum less the page
    EXPECT_EQ(List()->ScrollBar()->value(), 420 - 301);
}

TEST_F(ListTest, KeysMoveTheFocusThroughTheDisplayedRows)
{
    auto* a = static_cast<ProbeItem*>(Add("a"));
    auto* b = static_cast<ProbeItem*>(Add("b"));
    auto* c = static_cast<ProbeItem*>(Add("c"));
    c->SetReadOnly(TRUE);
    // The steps build on one another: each starts from the focus that the step before left behind,
    // so their order matters. notified tells whether a focus notice is expected, which is not so
    // when the focus stays where it is.
    const struct { int key; Qt::KeyboardModifiers mods; COptionTreeItem* focused; bool notified; const char* what; }
        steps[] = {
            {Qt::Key_Down, Qt::NoModifier, a, true, "Down without focus: first row"},
            {Qt::Key_Down, Qt::NoModifier, b, true, "Down"},
            {Qt::Key_End, Qt::NoModifier, c, true, "End"},
            {Qt::Key_Down, Qt::NoModifier, c, false, "Down at the last row stays"},
            {Qt::Key_Up, Qt::NoModifier, b, true, "Up"},
            {Qt::Key_Home, Qt::NoModifier, a, true, "Home"},
            {Qt::Key_Up, Qt::NoModifier, a, false, "Up at the first row stays"},
            {Qt::Key_Tab, Qt::NoModifier, b, true, "Tab"},
            {Qt::Key_Backtab, Qt::ShiftModifier, a, true, "Shift+Tab"},
            {Qt::Key_Return, Qt::NoModifier, a, false, "Enter opens the editor"},
            {Qt::Key_Right, Qt::NoModifier, b, true, "Right on a leaf acts as Down"},
        };
    for (const auto& s : steps) {
        grid->log.clear();
        Key(List(), s.key, s.mods);
        EXPECT_EQ(grid->GetFocusedItem(), s.focused) << s.what;
        EXPECT_TRUE(s.focused->IsSelected()) << s.what;
        // Looks for the focus notice alone, since a key may send other notices as well.
        const bool sawFocus = std::find_if(grid->log.begin(), grid->log.end(), [](const Notification& n) {
                                  return n.code == kNotifyFocusChanged;
                              }) != grid->log.end();
        EXPECT_EQ(sawFocus, s.notified) << s.what;
    }
    EXPECT_EQ(a->activations, 1);
    EXPECT_FALSE(b->IsSelected() && a->IsSelected());

    Key(List(), Qt::Key_End);
    Key(List(), Qt::Key_Return);   // read-only: stays shut
    EXPECT_EQ(c->activations, 0);

    Make(0);
    Add("x");
    COptionTreeItem* last = Add("y");
    Key(List(), Qt::Key_Up);
    EXPECT_EQ(grid->GetFocusedItem(), last);   // Up without focus: last row
    // Keyboard focus needs an active window, and the platform may not grant that in an offscreen
    // run, so a missing focus counts as a failure just when the window is active.
    EXPECT_TRUE(List()->hasFocus() || !List()->isActiveWindow());
}

TEST_F(ListTest, LeftOnALeafTogglesThenMovesUp)
{
    COptionTreeItem* a = Add("a");
    COptionTreeItem* b = Add("b");
    grid->SetFocusedItem(b);
    grid->log.clear();
    Key(List(), Qt::Key_Left);
    EXPECT_EQ(grid->log, (std::vector<Notification>{{kNotifyToggling, b, 2}, {kNotifyFocusChanged, a, 1}}));
}

TEST_F(ListTest, LeftAndRightCollapseAndExpandAndCollapsingDropsTheFocus)
{
    COptionTreeItem* parent = Add("parent");
    COptionTreeItem* child = Add("child", parent);
    grid->SetFocusedItem(parent);
    Key(List(), Qt::Key_Right);
    EXPECT_TRUE(parent->IsExpanded());
    Key(List(), Qt::Key_Down);
    ASSERT_EQ(grid->GetFocusedItem(), child);
    ASSERT_TRUE(child->IsSelected());

    grid->log.clear();
    Press(List(), BoxPoint(parent));   // collapse under the focused row
    // The child's row disappears, so it cannot keep focus or selection. The toggle is announced
    // first, and the lost focus follows with a null item.
    EXPECT_EQ(grid->log, (std::vector<Notification>{{kNotifyToggling, parent, 1}, {kNotifyFocusChanged, nullptr, 0}}));
    EXPECT_EQ(grid->GetFocusedItem(), nullptr);
    EXPECT_FALSE(child->IsSelected());
}

TEST_F(ListTest, DownAndUpFromAFocusedRowScrolledOutOfViewStartAtTheEdges)
{
    std::vector<COptionTreeItem*> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(Add("row"));
    grid->SetFocusedItem(rows[0]);
    // The view covers y 400 to 699. Row 19 covers 399 to 419 and row 33 starts at 693, so both are
    // partly displayed and form the edges where Down and Up start.
    List()->OnVScroll(COptionTreeList::kThumbTrack, 400);   // rows 19 to 33 are displayed
    ASSERT_FALSE(grid->IsItemDisplayed(rows[0]));
    Key(List(), Qt::Key_Down);
    EXPECT_EQ(grid->GetFocusedItem(), rows[19]);

    // The key press moved the focus and may have scrolled, so both are set again before the next
    // key.
    grid->SetFocusedItem(rows[0]);
    List()->OnVScroll(COptionTreeList::kThumbTrack, 400);
    Key(List(), Qt::Key_Tab);
    EXPECT_EQ(grid->GetFocusedItem(), rows[19]);

    grid->SetFocusedItem(rows[0]);
    List()->OnVScroll(COptionTreeList::kThumbTrack, 400);
    Key(List(), Qt::Key_Up);
    EXPECT_EQ(grid->GetFocusedItem(), rows[33]);
}

TEST_F(ListTest, ExtraHandlerMayDeleteItsRowDuringThePress)
{
    FakeExtra remover;
    COptionTreeItem* keep = Add("keep");
    COptionTreeItem* doomed = Add("doomed");
    doomed->SetExtraHandler(&remover);
    // The handler deletes the row while the list is still handling the press on it, so the list
    // must not touch the item after OnClick returns.
    remover.onClick = [this](COptionTreeItem* item) { grid->DeleteItem(item); };
    const QPoint value = ValuePoint(doomed);
    grid->log.clear();
    Press(List(), value);
    // A single notice: the handler runs before focus and activation, and once the row is gone
    // neither of them may follow.
    EXPECT_EQ(grid->Codes(), std::vector<int>{kNotifyDeleting});
    EXPECT_EQ(grid->FindItemById(2), nullptr);
    EXPECT_EQ(grid->GetFocusedItem(), nullptr);

    // Same on a double click of a row with children, and with every row going at once.
    COptionTreeItem* group = Add("group");
    Add("member", group);
    group->SetExtraHandler(&remover);
    remover.onClick = [this](COptionTreeItem*) { grid->DeleteAllItems(); };
    DoubleClick(List(), LabelPoint(group));
    EXPECT_EQ(grid->GetRootItem()->GetChild(), nullptr);
    (void)keep;
}

TEST_F(ListTest, PaintingShowsBoxesGutterAndGridLines)
{
    FakeExtra extra;
    COptionTreeItem* parent = Add("Camera");
    COptionTreeItem* child = Add("Speed", parent);
    COptionTreeItem* closed = Add("Presets");
    Add("Home", closed);
    COptionTreeItem* leaf = Add("Extra");
    leaf->SetExtraHandler(&extra);
    parent->SetExpanded(TRUE);
    grid->SetFocusedItem(child);
    child->Select(TRUE);
    grid->RefreshList();

    // The rows are Camera at y 0, Speed at 21, Presets at 42 and Extra at 63; Home stays hidden
    // under its closed parent. The pixel checks below add their offsets to these row tops.
    const QImage image = grid->grab().toImage();
    GrabToFile(grid.get(), "optiontree_grid_rows");
    const QRgb shadow = OptionTreeColor(OptionTreeSysColor(16)).rgb();
    const QRgb window = OptionTreeColor(OptionTreeSysColor(5)).rgb();
    const QRgb face = OptionTreeColor(OptionTreeSysColor(15)).rgb();
    const QRgb highlight = OptionTreeColor(OptionTreeSysColor(13)).rgb();

    // Expand boxes sit at x = 4 whatever the depth: outline, white inside, black strokes.
    EXPECT_EQ(image.pixel(4, 5), shadow);
    EXPECT_EQ(image.pixel(12, 13), shadow);
    EXPECT_EQ(image.pixel(5, 6), window);
    EXPECT_EQ(image.pixel(6, 9), qRgb(0, 0, 0));   // minus stroke of the open row
    EXPECT_EQ(image.pixel(8, 7), window);          // no plus stroke while open
    EXPECT_EQ(image.pixel(8, 42 + 7), qRgb(0, 0, 0));   // plus stroke of the closed row
    EXPECT_EQ(image.pixel(8, 21 + 9), window);     // the child has no box
    // The gutter and the grid lines.
    EXPECT_EQ(image.pixel(10, 200), window);
    // The rows end at 84, so y 200 shows that the gutter and its line at x 16 go on below them.
    EXPECT_EQ(image.pixel(16, 200), shadow);
    EXPECT_EQ(image.pixel(80, 20), shadow);        // under the first row
    EXPECT_EQ(image.pixel(150, 10), shadow);       // the splitter line
    EXPECT_EQ(image.pixel(36, 21 + 3), highlight); // the selected child's label
    EXPECT_EQ(extra.glyphs.size() >= 1, true);
    // The glyph may have been drawn in more than one paint, so the latest box is compared. Extra
    // is the fourth row, at y 63, and its glyph sits 5 pixels below the row's top.
    EXPECT_EQ(extra.glyphs.back(), QRect(4, 63 + 5, 8, 8));

    Make(kOptionShadeGutter);
    Add("row");
    const QImage shaded = grid->grab().toImage();
    // The same pixel had the window colour without the option.
    EXPECT_EQ(shaded.pixel(10, 200), face);
}

TEST_F(ListTest, CursorShowsSplitterAndBoxes)
{
    COptionTreeItem* parent = Add("parent");
    Add("child", parent);
    // No press comes first, so this is a hover and not a drag, even though Move reports the left
    // button as held.
    Move(List(), {150, 5});
    EXPECT_EQ(List()->cursor().shape(), Qt::SplitHCursor);
    Move(List(), BoxPoint(parent));
    EXPECT_EQ(List()->cursor().shape(), Qt::PointingHandCursor);
    // The shape has to be set back once the mouse leaves the box, or the hand would stay over the
    // label.
    Move(List(), LabelPoint(parent));
    EXPECT_EQ(List()->cursor().shape(), Qt::ArrowCursor);
}
