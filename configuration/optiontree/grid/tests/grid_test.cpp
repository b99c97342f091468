// The grid window: tree operations, notifications, splitter, hit testing, visibility, the
// info pane and the item base.

#include <QFontMetrics>

#include "configuration/optiontree/grid/tests/gridtestkit.h"

using namespace OptionTree;

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook for its suppressions, one rule per line. The rule drops leaks
    // whose stack passes through the fontconfig library, so a leaked tree item is still reported.
    return "leak:libfontconfig.so\n";
}

using GridTest = GridFixture;

TEST_F(GridTest, InsertIntoHiddenGridSendsNothingButGivesAnId)
{
    // Declared before the grid because locals are destroyed in reverse order: the grid goes first,
    // so a Qt parent does not get to delete a child that lives on the stack.
    QWidget parent;   // never shown, so the grid is not visible
    RecordingGrid hidden;
    ASSERT_TRUE(hidden.Create(kStyleChild | kStyleVisible, QRect(0, 0, 200, 200), &parent, 0, 100));
    auto* item = new ProbeItem("a");
    EXPECT_EQ(hidden.InsertItem(item), item);
    EXPECT_EQ(item->GetID(), 1u);
    EXPECT_EQ(item->GetParent(), hidden.GetRootItem());
    EXPECT_EQ(item->GetGrid(), &hidden);
    EXPECT_TRUE(hidden.log.empty());

    auto* shown = Add("b");
    EXPECT_EQ(grid->log, (std::vector<Notification>{{kNotifyInserted, shown, 1}}));
    EXPECT_EQ(grid->InsertItem(nullptr), nullptr);
}

TEST_F(GridTest, IdsRestartAtTwoAfterDeleteAllItemsAndTheGenerationMoves)
{
    COptionTreeItem* a = Add("a");
    Add("b", a);
    Add("c");
    const unsigned generation = grid->GetItemGeneration();
    grid->log.clear();
    grid->DeleteAllItems();
    // Three items give four notices: one with a null item that stands for the whole tree, then one
    // for each of a, b and c.
    EXPECT_EQ(grid->Codes(), (std::vector<int>{kNotifyDeleting, kNotifyDeleting, kNotifyDeleting, kNotifyDeleting}));
    EXPECT_EQ(grid->log.front().item, nullptr);   // all items
    EXPECT_EQ(grid->GetRootItem()->GetChild(), nullptr);
    EXPECT_NE(grid->GetItemGeneration(), generation);
    // A new grid starts at 1, but after a full delete the counter resumes at 2.
    EXPECT_EQ(Add("d")->GetID(), 2u);
}

// Ids follow insertion order: a is 1, b is 2, b1 is 3 and c is 4. The steps remove a middle
// sibling with a child, then the root's first child, then the last item left, because each case
// mends a different link.
TEST_F(GridTest, DeleteItemNotifiesParentsBeforeChildrenAndUnlinksFromAnyPlace)
{
    int deletes = 0;
    auto* a = new ProbeItem("a", &deletes);
    auto* b = new ProbeItem("b", &deletes);
    auto* b1 = new ProbeItem("b1", &deletes);
    auto* c = new ProbeItem("c", &deletes);
    grid->InsertItem(a);
    grid->InsertItem(b);
    grid->InsertItem(b1, b);
    grid->InsertItem(c);
    grid->log.clear();
    grid->DeleteItem(b);   // the middle sibling
    // Compares the pointer values and ids stored when the notices came, so it does not read the
    // deleted items. The parent b comes before its child b1.
    EXPECT_EQ(grid->log, (std::vector<Notification>{{kNotifyDeleting, b, 2}, {kNotifyDeleting, b1, 3}}));
    EXPECT_EQ(deletes, 2);
    EXPECT_EQ(a->GetSibling(), c);
    grid->DeleteItem(a);   // the first child
    EXPECT_EQ(grid->GetRootItem()->GetChild(), c);
    EXPECT_EQ(grid->FindItemById(4), c);
    EXPECT_EQ(grid->FindItemById(2), nullptr);
    // The last one counts into this test's counter too: it goes before the counter does.
    grid->DeleteItem(c);
    EXPECT_EQ(deletes, 4);
}

TEST_F(GridTest, SplitterPositionIsClampedToTheClient)
{
    // Each entry gives a position, whether it is a percentage, and the result in a client 300
    // wide. The limits are 16 and 300 - 16 = 284: 50 percent gives 150, while 100 percent gives
    // 300 and is cut to 284.
    const struct { int x; BOOL percent; int expected; } cases[] = {
        {10, FALSE, 16}, {290, FALSE, 284}, {50, TRUE, 150}, {200, FALSE, 200}, {-5, FALSE, 16}, {100, TRUE, 284},
    };
    for (const auto& c : cases) {
        grid->SetSplitterPosition(c.x, c.percent);
        EXPECT_EQ(grid->GetSplitterPosition(), c.expected) << c.x << (c.percent ? "%" : "");
    }
    RecordingGrid empty;   // never laid out: an empty client
    empty.resize(0, 0);
    empty.SetSplitterPosition(5, FALSE);
    // Without a client width there is no right limit to apply: 5 is still raised to 16, while 900
    // stays as it is.
    EXPECT_EQ(empty.GetSplitterPosition(), 16);
    empty.SetSplitterPosition(900, FALSE);
    EXPECT_EQ(empty.GetSplitterPosition(), 900);
}

TEST_F(GridTest, HitTestDecidesSplitterValueBoxGlyphAndLabel)
{
    FakeExtra extra;
    FakeExtra locked;
    locked.flags = IExtraFunctional::kLocked;
    COptionTreeItem* parent = Add("parent");
    // The children here stay hidden because their parents are closed. They give the parent rows an
    // expand box without taking up a row, so the four top-level rows start at y 0, 21, 42 and 63.
    Add("child", parent);
    COptionTreeItem* leaf = Add("leaf");
    leaf->SetExtraHandler(&extra);
    COptionTreeItem* lockedParent = Add("locked");
    Add("hidden", lockedParent);
    lockedParent->SetExtraHandler(&locked);
    COptionTreeItem* spanning = Add("spanning");
    spanning->SetValueColumn(FALSE);
    grid->SetSplitterPosition(150);

    // The splitter is hit within 5 pixels on either side of x = 150, both ends included: 145 and
    // 155 hit, 144 and 156 miss. The y values are a row's top plus an offset, such as 21 + 8 for
    // the second row.
    const struct { QPoint pt; int expected; const char* what; } cases[] = {
        {{145, 5}, kHitSplitter, "5 left of the splitter"},
        {{155, 5}, kHitSplitter, "5 right of the splitter"},
        {{156, 5}, kHitValue, "6 right of the splitter"},
        {{144, 5}, kHitLabel, "6 left of the splitter"},
        {{6, 8}, kHitExpandBox, "expand box of a row with children"},
        {{6, 21 + 8}, kHitGlyph, "glyph of a leaf with a handler"},
        {{6, 42 + 8}, kHitLabel, "box of a locked row"},
        {{150, 63 + 5}, kHitLabel, "no splitter on a row without a value column"},
        {{250, 63 + 5}, kHitLabel, "no value cell on a row without a value column"},
        {{50, 200}, kHitNothing, "below the rows"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid->HitTest(c.pt), c.expected) << c.what;
    EXPECT_EQ(grid->ItemAtPoint({50, 20}), parent);
    EXPECT_EQ(grid->ItemAtPoint({50, 21}), leaf);
}

TEST_F(GridTest, HitTestFollowsTheScrollPosition)
{
    for (int i = 0; i < 40; ++i)
        Add("row");
    grid->GetListWindow()->OnVScroll(COptionTreeList::kThumbTrack, 210);
    ASSERT_EQ(grid->GetScrollPosition(), 210);
    EXPECT_EQ(grid->ItemAtPoint({50, 0})->GetID(), 11u);   // document y 210 is row 11
}

TEST_F(GridTest, EnsureItemVisibleExpandsCollapsedAncestorsButNotLockedOnes)
{
    COptionTreeItem* top = Add("top");
    COptionTreeItem* middle = Add("middle", top);
    COptionTreeItem* deep = Add("deep", middle);
    EXPECT_FALSE(grid->IsItemDisplayed(deep));
    grid->EnsureItemVisible(deep, FALSE);
    EXPECT_TRUE(top->IsExpanded());
    EXPECT_TRUE(middle->IsExpanded());
    EXPECT_TRUE(grid->IsItemDisplayed(deep));

    FakeExtra locked;
    locked.flags = IExtraFunctional::kLocked;
    COptionTreeItem* closed = Add("closed");
    COptionTreeItem* inside = Add("inside", closed);
    // The lock is set once the child is in place. The row then stays closed although the call
    // below passes TRUE, and with no displayed row to go to the view does not scroll.
    closed->SetExtraHandler(&locked);
    grid->EnsureItemVisible(inside, TRUE);
    EXPECT_FALSE(closed->IsExpanded());
    EXPECT_FALSE(grid->IsItemDisplayed(inside));
    EXPECT_EQ(grid->GetScrollPosition(), 0);
}

TEST_F(GridTest, EnsureItemVisibleScrollsARowBelowTheViewTwoRowsAboveTheBottom)
{
    std::vector<COptionTreeItem*> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(Add("row"));
    const int clientHeight = grid->GetListWindow()->ClientRect().height();
    ASSERT_EQ(clientHeight, 300);
    // Row 14 (y 294) lies partly inside the pane: it is displayed, but not within the view.
    COptionTreeItem* row = rows[14];
    ASSERT_TRUE(grid->IsItemDisplayed(row));
    grid->EnsureItemVisible(row, FALSE);
    // 294 + 42 - 300 = 36. The row then runs from client y 258 to 278, which leaves one full row
    // free below it.
    EXPECT_EQ(grid->GetScrollPosition(), 14 * 21 + 2 * 21 - clientHeight);

    // A row above the view lands at the top.
    grid->GetListWindow()->OnVScroll(COptionTreeList::kThumbTrack, 400);
    grid->SetFocusedItem(rows[20]);
    EXPECT_EQ(grid->GetScrollPosition(), 400);   // 420 lies inside the view: nothing moves
    grid->EnsureItemVisible(rows[18], FALSE);    // displayed? no: not drawn, force FALSE
    EXPECT_EQ(grid->GetScrollPosition(), 400);
    // TRUE forces the scroll for a row that is not drawn: row 18 covers y 378 to 398, just above
    // the view at 400, and its top becomes the new position.
    grid->EnsureItemVisible(rows[18], TRUE);
    EXPECT_EQ(grid->GetScrollPosition(), 18 * 21);
}

namespace {

// Visitor that notes the labels it is given. data carries the address of the caller's vector, and
// returning FALSE at b asks ForEachItem to leave out the items below b.
BOOL SkipNamed(COptionTreeCtrl*, COptionTreeItem* item, LPARAM data)
{
    auto* visited = reinterpret_cast<std::vector<QString>*>(data);
    visited->push_back(item->GetLabel());
    return item->GetLabel() != QStringLiteral("b");
}

BOOL AlwaysTrue(COptionTreeCtrl*, COptionTreeItem*, LPARAM)
{
    return TRUE;
}

}   // namespace

TEST_F(GridTest, ForEachItemSkipsASubtreeAndReportsFalse)
{
    COptionTreeItem* a = Add("a");
    Add("a1", a);
    COptionTreeItem* b = Add("b");
    Add("b1", b);
    Add("c");
    std::vector<QString> visited;
    // FALSE reports that some visitor call refused, not that the walk stopped: b1 is left out but
    // c still follows. The root itself is not visited, and a1 is, although its parent is closed.
    EXPECT_FALSE(grid->ForEachItem(grid->GetRootItem(), SkipNamed, reinterpret_cast<LPARAM>(&visited)));
    EXPECT_EQ(visited, (std::vector<QString>{"a", "a1", "b", "c"}));
    EXPECT_TRUE(grid->ForEachItem(grid->GetRootItem(), AlwaysTrue, 0));
    EXPECT_FALSE(grid->ForEachItem(nullptr, AlwaysTrue, 0));
    EXPECT_FALSE(grid->ForEachItem(a, nullptr, 0));
}

TEST_F(GridTest, InfoPaneFallsBackWhenTheFocusedItemIsDeleted)
{
    for (DWORD options : {DWORD(kOptionInfoPane | kOptionDefaultInfoText), DWORD(kOptionInfoPane)}) {
        Make(options);
        COptionTreeInfo* info = grid->GetInfoWindow();
        EXPECT_TRUE(info->isVisible());
        EXPECT_EQ(info->geometry(), QRect(0, 250, 300, 50));
        EXPECT_EQ(grid->GetListWindow()->geometry(), QRect(0, 0, 300, 250));
        COptionTreeItem* item = Add("Speed");
        item->SetInfoText("How fast the dome turns.");
        grid->SetFocusedItem(item);
        EXPECT_EQ(info->Title(), "Speed");
        EXPECT_EQ(info->Body(), "How fast the dome turns.");
        grid->DeleteItem(item);
        EXPECT_EQ(grid->GetFocusedItem(), nullptr);
        if (options & kOptionDefaultInfoText) {
            EXPECT_EQ(info->Title(), "No Item Selected");
            EXPECT_EQ(info->Body(), "Select an item to see its description.");
        } else {
            EXPECT_EQ(info->Title(), "");
            EXPECT_EQ(info->Body(), "");
        }
    }
    Make(0);
    EXPECT_FALSE(grid->GetInfoWindow()->isVisible());
}

TEST_F(GridTest, CommitNotifiesOncePerActivation)
{
    auto* parent = static_cast<ProbeItem*>(Add("parent"));
    auto* item = static_cast<ProbeItem*>(Add("value", parent));
    grid->log.clear();
    // A commit closes an activation. A new item counts as open, so the first call goes through and
    // the second is dropped until Activate opens the item again.
    item->Commit();   // never activated: commits once
    item->Commit();
    EXPECT_EQ(grid->log, (std::vector<Notification>{{kNotifyCommitted, item, item->GetID()}}));
    EXPECT_EQ(item->commits, 1);
    EXPECT_EQ(parent->childCommits, 1);
    EXPECT_GE(item->moves, 1);   // editors follow their cells after a commit
    item->Activate();
    EXPECT_EQ(item->activations, 1);
    item->Commit();
    EXPECT_EQ(grid->log.size(), 2u);

    ProbeItem loose;   // without a grid: never reaches an owner
    loose.Commit();
    EXPECT_EQ(loose.commits, 0);
}

TEST_F(GridTest, DataElementHoldsOneReference)
{
    // Both start at 1, the test's own reference, so 2 means that the item holds one more. They sit
    // outside the inner block so that their counts can be read after the item is destroyed.
    CountingUnknown first, second;
    {
        ProbeItem item;
        item.SetDataElement(&first);
        EXPECT_EQ(first.refs, 2);
        item.SetDataElement(&first);   // already held
        EXPECT_EQ(first.refs, 2);
        item.SetDataElement(&second);
        EXPECT_EQ(first.refs, 1);
        EXPECT_EQ(second.refs, 2);
        EXPECT_EQ(item.GetDataElement(), &second);
    }
    EXPECT_EQ(second.refs, 1);   // released with the item
}

TEST(OptionTreeLabel, ShortenLabelCutsWithDots)
{
    // A plain TEST has no fixture to start the application, and Qt fonts need one before any text
    // is measured.
    EnsureOffscreenApplication();
    const QFontMetrics fm(COptionTreeCtrl::GetNormalFont());
    const QString longText = QString(300, u'W');
    // The third entry's width is the advance of the expected text plus 1, the same spare pixel
    // that the last check of this test asks for. Measuring it keeps the entry independent of the
    // font in use.
    const struct { QString text; int width; QString expected; } cases[] = {
        {"", 10, ""},
        {"Pan", 1000, "Pan"},
        {"Pan speed of the dome", fm.horizontalAdvance("Pan spe...") + 1, "Pan spe..."},
        {"Pan speed", 1, "P..."},   // narrower than one character: one stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenLabel(c.text, c.width, fm), c.expected) << c.text.toStdString() << " in " << c.width;
    // One pixel less than the full width forces a cut. By width alone nearly all 300 letters would
    // fit, so the limit of 256 decides the result.
    const QString cut = ShortenLabel(longText, fm.horizontalAdvance(longText) - 1, fm);
    EXPECT_EQ(cut, QString(256, u'W') + "...");   // at most 256 characters are kept
    const QString fits = ShortenLabel("Tilt limit of the dome", 60, fm);
    EXPECT_TRUE(fits.endsWith("..."));
    EXPECT_LE(fm.horizontalAdvance(fits) + 1, 60);
}

TEST_F(GridTest, BlankLabelLeavesNoLabelRectangle)
{
    COptionTreeItem* blank = Add("   ");
    COptionTreeItem* named = Add("Zoom");
    grid->UpdateLayout();
    EXPECT_TRUE(blank->GetLabelRect().isEmpty());
    EXPECT_FALSE(named->GetLabelRect().isEmpty());
    EXPECT_EQ(named->GetLabelRect().left(), 16 + 5);
}

TEST_F(GridTest, LockedItemIsNeverExpanded)
{
    FakeExtra locked;
    locked.flags = IExtraFunctional::kLocked;
    auto* item = static_cast<ProbeItem*>(Add("locked"));
    COptionTreeItem* child = Add("child", item);
    item->SetExtraHandler(&locked);

    // Tries the direct call, the Right key, a press on the box and double clicks on box and label.
    // The focus is set before the key because the key acts on the focused row.
    item->SetExpanded(TRUE);
    grid->SetFocusedItem(item);
    Key(List(), Qt::Key_Right);
    Press(List(), BoxPoint(item));
    DoubleClick(List(), BoxPoint(item));
    DoubleClick(List(), LabelPoint(item));
    EXPECT_FALSE(item->IsExpanded());
    EXPECT_TRUE(item->expandChanges.empty());
    EXPECT_FALSE(grid->IsItemDisplayed(child));

    grid->UpdateLayout();
    EXPECT_FALSE(item->GetExpandBox().isEmpty());   // the box exists but is neither drawn nor hit
    EXPECT_EQ(grid->HitTest(BoxPoint(item)), kHitLabel);
}

TEST_F(GridTest, ExpandBroadcastReachesEveryDescendant)
{
    auto* top = static_cast<ProbeItem*>(Add("top"));
    auto* mid = static_cast<ProbeItem*>(Add("mid", top));
    auto* leaf = static_cast<ProbeItem*>(Add("leaf", mid));
    top->SetExpanded(TRUE);
    EXPECT_EQ(top->expandChanges, std::vector<bool>{true});
    EXPECT_EQ(mid->expandChanges, std::vector<bool>{true});
    EXPECT_EQ(leaf->expandChanges, std::vector<bool>{true});
    EXPECT_FALSE(mid->IsExpanded());   // only the flag of the item itself changes
    // Two rows of 21: top itself and mid. leaf adds nothing while mid is closed.
    EXPECT_EQ(top->GetDisplayedHeight(), 42);
}
