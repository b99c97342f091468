// Combo box, colour and hyperlink items and the colour popup.

#include <QAbstractItemView>
#include <QComboBox>

#include "configuration/optiontree/grid/optiontreecolorpopup.h"
#include "configuration/optiontree/grid/optiontreeitemcolor.h"
#include "configuration/optiontree/grid/optiontreeitemcombobox.h"
#include "configuration/optiontree/grid/optiontreeitemhyperlink.h"
#include "configuration/optiontree/grid/tests/gridtestkit.h"

using namespace OptionTree;

namespace {

// A COLORREF keeps red in its lowest byte, so this value is 0x0000FF as a number.
constexpr COLORREF kPureRed = RGB(255, 0, 0);
constexpr COLORREF kOdd = RGB(1, 2, 3);   // in no cell of the popup

// A popup that has closed is deleted through a deferred delete event. A plain processEvents
// outside a running event loop may leave such events queued, so they are sent by type first. Call
// it before checking that a guard pointer is null.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Adds colour items and drives their popup. The popup deletes itself after closing, so a raw
// pointer to it is good until FlushDeletes; tests that look at it later hold a QPointer.
class ChoiceItemTest : public GridFixture {
protected:
    // Both hooks are static and outlive the test, and the functions set in them capture locals of
    // the test body by reference. They are cleared here so that no later test calls into dead
    // variables.
    ~ChoiceItemTest() override
    {
        COptionTreeColorPopUp::SetColorDialogForTesting({});
        COptionTreeItemHyperLink::SetUrlOpenerForTesting({});
    }

    // Insertion comes before CreateEditor, which is how the items here get their grid. The check
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    COptionTreeItemColor* AddColor(DWORD options, COLORREF color)
    {
        auto* item = new COptionTreeItemColor;
        item->SetLabel("Colour");
        grid->InsertItem(item);
        EXPECT_TRUE(item->CreateEditor(options, color, 0));
        return item;
    }
    // Opens the popup as a press in the value cell does.
    COptionTreeColorPopUp* OpenPopup(COptionTreeItemColor* item)
    {
        // Just the press is sent. The matching release is left to the test, since what the popup
        // does with it is a case of its own.
        Press(List(), ValuePoint(item));
        COptionTreeColorPopUp* popup = item->GetWindow()->Popup();
        EXPECT_NE(popup, nullptr);
        return popup;
    }
    // Moves and presses carry the left button, as in a drag that began in the value cell; a
    // release carries none.
    static void PopupMouse(COptionTreeColorPopUp* popup, QEvent::Type type, QPoint pt)
    {
        SendMouse(popup, type, pt, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton);
    }
};

// Records its calls and answers 7, which no row of the opener table gives, so the test can tell
// that OpenLink hands the handler's own result back.
struct LinkHandler : COptionTreeItemHyperLink::ICallBack {
    LONG OnLinkClicked(COptionTreeItemHyperLink* item) override
    {
        clicked.push_back(item);
        return 7;
    }
    std::vector<COptionTreeItemHyperLink*> clicked;
};

}   // namespace

// The hex form prints the COLORREF as a number, so blue comes first: RGB(0x12, 0xAB, 0xCD) is
// 0xCDAB12 and pure red ends in FF. The decimal form lists red, green, blue.
TEST_F(ChoiceItemTest, ColorTextForms)
{
    EXPECT_EQ(FormatColorText(kPureRed, true), "#0000FF");
    EXPECT_EQ(FormatColorText(kPureRed, false), "RGB (255, 0, 0)");
    EXPECT_EQ(FormatColorText(RGB(0x12, 0xAB, 0xCD), true), "#CDAB12");
    EXPECT_EQ(AddColor(COptionTreeItemColor::kOptionHexText, kPureRed)->GetWindowText(), "#0000FF");
    EXPECT_EQ(AddColor(2027, kPureRed)->GetWindowText(), "RGB (255, 0, 0)");
}

TEST_F(ChoiceItemTest, PopupTableNamesAndLayout)
{
    const NamedColor* colors = OptionTreePopupColors();
    // The blank at the end belongs to the name, and ToolTipAt must return it unchanged.
    EXPECT_STREQ(colors[35].name, "Pale Green ");
    EXPECT_EQ(colors[9].color, RGB(255, 104, 32));
    EXPECT_EQ(colors[39].color, RGB(255, 255, 255));

    // kOdd is neither the automatic colour 0 nor in a cell, which leaves the custom button as the
    // current choice.
    auto* popup = new COptionTreeColorPopUp(10, 10, kOdd, 0, nullptr, "Automatic", "More Colors...");
    QPointer<COptionTreeColorPopUp> guard(popup);
    EXPECT_EQ(popup->width(), 148);
    // Forty cells, 0 to 39, in eight columns give five rows.
    EXPECT_EQ(popup->Rows(), 5);
    EXPECT_GT(popup->CellRect(0).top(), popup->AutomaticButton().bottom());
    EXPECT_GT(popup->CustomButton().top(), popup->CellRect(39).bottom());
    EXPECT_EQ(popup->CurrentChoice(), COptionTreeColorPopUp::kCustom);   // not in the table
    EXPECT_EQ(popup->ToolTipAt(popup->CellRect(35).center()), "Pale Green ");
    EXPECT_EQ(popup->ToolTipAt(popup->AutomaticButton().center()), "");
    popup->Cancel();
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());   // deletes itself after closing

    // The current colour equals the automatic one, so the choice is the automatic button.
    auto* automatic = new COptionTreeColorPopUp(10, 10, RGB(9, 9, 9), RGB(9, 9, 9), nullptr, "Automatic", "");
    EXPECT_EQ(automatic->CurrentChoice(), COptionTreeColorPopUp::kAutomatic);
    EXPECT_TRUE(automatic->CustomButton().isNull());
    automatic->Cancel();
    auto* inTable = new COptionTreeColorPopUp(10, 10, RGB(255, 0, 0), 0, nullptr, "", "");
    // Red sits in cell 16, the first of the third row: 16 / 8 = 2, remainder 0.
    EXPECT_EQ(inTable->CurrentChoice(), 16);
    EXPECT_EQ(inTable->height(), 94);
    inTable->Cancel();
    FlushDeletes();
}

// Left and Right walk a ring: automatic, cells 0 to 39, custom, then automatic again. Up and Down
// move by a row of eight, so 12 goes to 4 or 20. From 3, Up would give -5 and lands on the
// automatic button; from 35, Down would give 43, past the last cell, and lands on custom.
TEST_F(ChoiceItemTest, PopupKeyTable)
{
    auto* popup = new COptionTreeColorPopUp(10, 10, kOdd, 0, nullptr, "Automatic", "More Colors...");
    const struct { int from; int key; int to; } cases[] = {
        {39, Qt::Key_Right, COptionTreeColorPopUp::kCustom},
        {COptionTreeColorPopUp::kCustom, Qt::Key_Right, COptionTreeColorPopUp::kAutomatic},
        {COptionTreeColorPopUp::kAutomatic, Qt::Key_Right, 0},
        {7, Qt::Key_Right, 8},
        {3, Qt::Key_Up, COptionTreeColorPopUp::kAutomatic},
        {35, Qt::Key_Down, COptionTreeColorPopUp::kCustom},
        {12, Qt::Key_Down, 20},
        {12, Qt::Key_Up, 4},
        {8, Qt::Key_Left, 7},
        {0, Qt::Key_Left, COptionTreeColorPopUp::kAutomatic},
        {COptionTreeColorPopUp::kAutomatic, Qt::Key_Left, COptionTreeColorPopUp::kCustom},
        {COptionTreeColorPopUp::kCustom, Qt::Key_Left, 39},
        {COptionTreeColorPopUp::kCustom, Qt::Key_Up, 39},
        {COptionTreeColorPopUp::kAutomatic, Qt::Key_Down, 0},
    };
    for (const auto& c : cases) {
        // Setting the start for each row keeps the rows independent of each other.
        popup->ChangeHighlight(c.from);
        Key(popup, c.key);
        EXPECT_EQ(popup->Highlight(), c.to) << c.from << " key " << c.key;
    }
    popup->Cancel();

    auto* fresh = new COptionTreeColorPopUp(10, 10, kOdd, 0, nullptr, "Automatic", "More Colors...");
    // With kOdd the current choice is custom. The first key shows that choice; a step to the right
    // from it would have given the automatic button, as in the table.
    Key(fresh, Qt::Key_Right);   // no highlight yet
    EXPECT_EQ(fresh->Highlight(), COptionTreeColorPopUp::kCustom);
    fresh->Cancel();
    FlushDeletes();
}

// The popup opens on the press, so the release of that same press reaches it and may lie over a
// cell. It must not choose that cell, or a plain click on the item would change its colour at
// once.
TEST_F(ChoiceItemTest, PopupOpenedByAPressSurvivesThatRelease)
{
    COptionTreeItemColor* item = AddColor(2027, kPureRed);
    COptionTreeColorPopUp* popup = OpenPopup(item);
    QPointer<COptionTreeColorPopUp> guard(popup);
    ASSERT_TRUE(popup->isVisible());
    PopupMouse(popup, QEvent::MouseButtonRelease, popup->CellRect(5).center());
    EXPECT_FALSE(guard.isNull());
    EXPECT_TRUE(popup->isVisible());

    // Moving over the cells previews their colours; Escape restores without a commit.
    grid->log.clear();
    PopupMouse(popup, QEvent::MouseMove, popup->CellRect(13).center());
    // The preview is written into the item itself, so code that reads GetColor while the popup is
    // open can see a colour nobody has confirmed. The count of commits below shows that it is not
    // announced.
    EXPECT_EQ(item->GetColor(), RGB(0, 0, 255));
    PopupMouse(popup, QEvent::MouseMove, popup->CellRect(26).center());
    EXPECT_EQ(item->GetColor(), RGB(255, 255, 0));
    Key(popup, Qt::Key_Escape);
    EXPECT_EQ(item->GetColor(), kPureRed);
    EXPECT_EQ(grid->Count(kNotifyCommitted), 0);
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());
}

// Here the release follows a press made on the popup, so it does choose. One click must give one
// commit, though the popup also closes on it.
TEST_F(ChoiceItemTest, ClickingACellCommitsItsColourOnce)
{
    COptionTreeItemColor* item = AddColor(2027, kPureRed);
    COptionTreeColorPopUp* popup = OpenPopup(item);
    grid->log.clear();
    COLORREF atCommit = 0;
    // Reads the colour inside the notification: the item must already hold the new value when its
    // listeners are told.
    grid->onNotify = [&](int code, COptionTreeItem*) {
        if (code == kNotifyCommitted)
            atCommit = item->GetColor();
    };
    const QPoint cell = popup->CellRect(11).center();
    PopupMouse(popup, QEvent::MouseMove, cell);
    PopupMouse(popup, QEvent::MouseButtonPress, cell);
    PopupMouse(popup, QEvent::MouseButtonRelease, cell);
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    EXPECT_EQ(atCommit, RGB(0, 147, 0));
    EXPECT_EQ(item->GetWindowText(), "RGB (0, 147, 0)");
    FlushDeletes();
}

// The current choice is the custom button, but nothing is highlighted. Enter then commits the
// colour the popup was opened with and must not open the colour dialog, for which this test sets
// no function.
TEST_F(ChoiceItemTest, EnterWithoutAMoveChoosesTheInitialColour)
{
    COptionTreeItemColor* item = AddColor(2027, kOdd);
    COptionTreeColorPopUp* popup = OpenPopup(item);
    grid->log.clear();
    Key(popup, Qt::Key_Return);
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    EXPECT_EQ(item->GetColor(), kOdd);
    FlushDeletes();
}

TEST_F(ChoiceItemTest, MoreColorsDialogCancelledActsAsCancel)
{
    // An empty optional means that the user left the dialog without a colour. The popup then gives
    // up as well: no commit, and the old colour stays.
    COptionTreeColorPopUp::SetColorDialogForTesting([](QWidget*, COLORREF) { return std::optional<COLORREF>(); });
    COptionTreeItemColor* item = AddColor(2027, kPureRed);
    COptionTreeColorPopUp* popup = OpenPopup(item);
    grid->log.clear();
    popup->ChangeHighlight(COptionTreeColorPopUp::kCustom);
    Key(popup, Qt::Key_Return);
    EXPECT_EQ(grid->Count(kNotifyCommitted), 0);
    EXPECT_EQ(item->GetColor(), kPureRed);

    // The same steps with a colour from the dialog: kOdd is in no cell, so it can have come from
    // nowhere else.
    COptionTreeColorPopUp::SetColorDialogForTesting([](QWidget*, COLORREF) { return std::optional<COLORREF>(kOdd); });
    popup = OpenPopup(item);
    popup->ChangeHighlight(COptionTreeColorPopUp::kCustom);
    Key(popup, Qt::Key_Return);
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    EXPECT_EQ(item->GetColor(), kOdd);
    FlushDeletes();
}

// Losing the application's focus cancels an open popup. With the colour dialog open it restores
// the old colour too, but the popup must live on until the dialog returns and its result is
// delivered.
TEST_F(ChoiceItemTest, DeactivationCancelsButADialogOutcomeStillArrives)
{
    COptionTreeItemColor* item = AddColor(2027, kPureRed);
    COptionTreeColorPopUp* popup = OpenPopup(item);
    QPointer<COptionTreeColorPopUp> guard(popup);
    popup->ChangeHighlight(5);
    popup->OnApplicationDeactivated();
    EXPECT_EQ(item->GetColor(), kPureRed);
    EXPECT_EQ(grid->Count(kNotifyCommitted), 0);
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());

    // Deactivated while the colour dialog is open: 2029 first, then the dialog's 2028.
    popup = OpenPopup(item);
    guard = popup;
    std::vector<COLORREF> seenDuring;
    // Runs in place of the dialog, inside EndSelection, so the popup still has code on the stack
    // while it is being deactivated. Deleting it here would leave EndSelection in a dead object,
    // hence the check on guard.
    COptionTreeColorPopUp::SetColorDialogForTesting([&](QWidget*, COLORREF) {
        guard->OnApplicationDeactivated();
        seenDuring.push_back(item->GetColor());
        EXPECT_FALSE(guard.isNull());
        return std::optional<COLORREF>(RGB(0, 0, 139));
    });
    popup->ChangeHighlight(COptionTreeColorPopUp::kCustom);
    grid->log.clear();
    popup->EndSelection(2028);
    // One entry shows that the dialog ran once, and pure red shows that the cancel took effect
    // before the dialog's colour arrived.
    EXPECT_EQ(seenDuring, std::vector<COLORREF>{kPureRed});
    EXPECT_EQ(item->GetColor(), RGB(0, 0, 139));
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());
}

// The popup can outlive its item. The move and the Enter that follow must not reach the deleted
// item, so there is neither a preview nor a commit. The raw popup pointer is used after
// DeleteItem, which therefore must not destroy the popup on the spot.
TEST_F(ChoiceItemTest, ColourItemDeletedWhilePopupIsOpen)
{
    COptionTreeItemColor* item = AddColor(2027, kPureRed);
    COptionTreeColorPopUp* popup = OpenPopup(item);
    QPointer<COptionTreeColorPopUp> guard(popup);
    grid->DeleteItem(item);
    PopupMouse(popup, QEvent::MouseMove, popup->CellRect(3).center());
    Key(popup, Qt::Key_Return);
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(grid->Count(kNotifyCommitted), 0);
}

TEST_F(ChoiceItemTest, LinkOpensThroughItsHandlerOrOnlyWebAddresses)
{
    std::vector<QUrl> opened;
    int answer = 42;
    // Captures answer by reference, so each row below changes what the opener returns without
    // setting it again.
    COptionTreeItemHyperLink::SetUrlOpenerForTesting([&](const QUrl& url) {
        opened.push_back(url);
        return answer;
    });
    auto* link = new COptionTreeItemHyperLink;
    grid->InsertItem(link);
    ASSERT_TRUE(link->CreateEditor(0x40200, "https://camera.example/setup", RGB(0, 0, 0), RGB(0, 0, 255), RGB(0, 0, 0)));
    EXPECT_TRUE(link->GetWindow()->isVisible());   // the link stays shown in its cell

    // A handler takes the whole click: its result is returned and the opener is not called.
    LinkHandler handler;
    link->SetLinkHandler(&handler);
    EXPECT_EQ(link->OpenLink(), 7);
    EXPECT_EQ(handler.clicked, std::vector<COptionTreeItemHyperLink*>{link});
    EXPECT_TRUE(opened.empty());

    // The handler is a local of this test, and the rows below need the path through the opener.
    link->SetLinkHandler(nullptr);
    // The opener answers in the style of ShellExecute, where values above 32 mean success. 42
    // becomes S_OK, 2 becomes the Win32 error 2 wrapped as 0x80070002, 0 means out of memory, and
    // a value that is already negative passes through as it is.
    const struct { int answer; LONG result; } answers[] = {
        {42, S_OK}, {2, LONG(0x80070002u)}, {0, E_OUTOFMEMORY}, {-5, -5},
    };
    for (const auto& a : answers) {
        answer = a.answer;
        EXPECT_EQ(link->OpenLink(), a.result) << a.answer;
    }
    EXPECT_LT(E_OUTOFMEMORY, 0);   // a failure, not S_OK
    // The opener was called once for each row, failures included.
    EXPECT_EQ(opened.size(), 4u);

    opened.clear();
    // The link's text is also its address. Other schemes, bare paths, program names and an http
    // address with no host are refused before the opener is reached, so opened stays empty.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "calc.exe",
                                "ftp://host/file", "http://"}) {
        link->SetLinkText(QString::fromUtf8(refused));
        EXPECT_EQ(link->OpenLink(), E_ACCESSDENIED) << refused;
    }
    EXPECT_TRUE(opened.empty());
}

// The hover look starts with a move over the text but ends on a timer tick, not on the leave
// event. The text's rectangle is known after a paint, so the grab must come before the move.
TEST_F(ChoiceItemTest, LinkHoverTurnsBlueAndUnderlinedThenBack)
{
    auto* link = new COptionTreeItemHyperLink;
    grid->InsertItem(link);
    ASSERT_TRUE(link->CreateEditor(0x40200, "Camera manual", RGB(0, 0, 0), RGB(0, 0, 255), RGB(0, 0, 0)));
    grid->RefreshList();
    COptionTreeLinkWnd* wnd = link->GetWindow();
    wnd->grab();   // measures the text
    EXPECT_EQ(wnd->CurrentTextColor(), QColor(0, 0, 0));
    EXPECT_FALSE(wnd->IsUnderlinedNow());

    Move(wnd, wnd->TextRect().center());
    EXPECT_TRUE(wnd->IsHover());
    EXPECT_EQ(wnd->CurrentTextColor(), QColor(0, 0, 255));
    EXPECT_TRUE(wnd->IsUnderlinedNow());
    EXPECT_TRUE(wnd->IsHoverTimerRunning());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(wnd, &leave);
    EXPECT_TRUE(wnd->IsHover());   // until the next tick of the 100 ms timer
    // Calling the tick by hand spares the test the wait. The tick ends the hover and also stops
    // the timer.
    wnd->OnTimer(COptionTreeLinkWnd::kHoverTimerId);
    EXPECT_FALSE(wnd->IsHover());
    EXPECT_EQ(wnd->CurrentTextColor(), QColor(0, 0, 0));
    EXPECT_FALSE(wnd->IsUnderlinedNow());
    EXPECT_FALSE(wnd->IsHoverTimerRunning());
}

// While read-only, a link ignores hover and click, and a click does not mark it visited.
TEST_F(ChoiceItemTest, ReadOnlyLinkIsGreyAndInert)
{
    int opens = 0;
    COptionTreeItemHyperLink::SetUrlOpenerForTesting([&](const QUrl&) {
        ++opens;
        return 42;
    });
    auto* link = new COptionTreeItemHyperLink;
    grid->InsertItem(link);
    ASSERT_TRUE(link->CreateEditor(0x40200, "https://camera.example/", RGB(0, 0, 0), RGB(0, 0, 255), RGB(0, 0, 0)));
    link->SetReadOnly(TRUE);
    COptionTreeLinkWnd* wnd = link->GetWindow();
    wnd->grab();
    Move(wnd, wnd->TextRect().center());
    EXPECT_FALSE(wnd->IsHover());
    Click(wnd, wnd->TextRect().center());
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(link->IsVisited());
    EXPECT_EQ(wnd->CurrentTextColor(), OptionTreeColor(OptionTreeSysColor(17)));

    // The same click at the same point now opens the link, which shows that the earlier one was
    // refused and had not simply missed the text.
    link->SetReadOnly(FALSE);
    Click(wnd, wnd->TextRect().center());
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(link->IsVisited());
}

TEST_F(ChoiceItemTest, EnterInAnOpenComboBoxCommitsItsEntry)
{
    auto* combo = new COptionTreeItemComboBox;
    combo->SetLabel("Protocol");
    grid->InsertItem(combo);
    Add("other");
    ASSERT_TRUE(combo->CreateEditor(0));
    for (const char* entry : {"Pelco D", "Pelco P", "Samsung"})
        combo->AddString(QString::fromUtf8(entry));
    // SelectString returns the index of the entry it selects, or -1. A failed search or an index
    // out of range leaves the selection alone: the text is still "Pelco D" after "Sony".
    EXPECT_EQ(combo->SelectString("Pelco P"), 1);
    EXPECT_EQ(combo->SelectString("Pel"), 0);   // the first that starts with it
    EXPECT_EQ(combo->SelectString("Sony"), -1);
    EXPECT_EQ(combo->GetWindowText(), "Pelco D");
    EXPECT_EQ(combo->SetCurSel(5), -1);

    Press(List(), ValuePoint(combo));
    QComboBox* box = combo->GetComboBox();
    ASSERT_TRUE(box->hasFocus());
    grid->log.clear();
    box->showPopup();
    box->view()->setCurrentIndex(box->model()->index(2, 0));
    // The key goes to the drop-down list, not to the box. It must both take the entry and commit,
    // with one notification for the two steps and the editor hidden afterwards.
    Key(box->view(), Qt::Key_Return);
    EXPECT_EQ(combo->GetWindowText(), "Samsung");
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    EXPECT_FALSE(box->isVisible());

    // Enter on the closed box commits too.
    Press(List(), ValuePoint(combo));
    grid->log.clear();
    Key(box, Qt::Key_Return);
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
}

// Checks single pixels in the grabbed images. The coordinates are widget coordinates, so they fit
// the image at a device pixel ratio of 1.
TEST_F(ChoiceItemTest, ChoiceRowsAndThePopupDraw)
{
    Make(kOptionInfoPane | kOptionDefaultInfoText, QSize(360, 220));
    auto* combo = new COptionTreeItemComboBox;
    combo->SetLabel("Protocol");
    grid->InsertItem(combo);
    combo->CreateEditor(0);
    combo->AddString("Pelco D");
    combo->SelectString("Pelco");
    COptionTreeItemColor* hex = AddColor(COptionTreeItemColor::kOptionHexText, kPureRed);
    hex->SetLabel("Frame colour");
    COptionTreeItemColor* plain = AddColor(2027, RGB(60, 179, 113));
    plain->SetLabel("Text colour");
    auto* link = new COptionTreeItemHyperLink;
    link->SetLabel("Manual");
    grid->InsertItem(link);
    link->CreateEditor(0x40200, "https://camera.example/manual", RGB(0, 0, 0), RGB(0, 0, 255), RGB(0, 0, 0));
    grid->RefreshList();
    QApplication::processEvents();
    GrabToFile(grid.get(), "optiontree_grid_choices");
    const QImage image = grid->grab().toImage();
    // The swatch of the red colour: a shadow frame around pure red.
    const QRect cell = hex->GetValueCell();
    // Eight pixels in lies within the swatch; the left edge of the cell is its frame.
    EXPECT_EQ(image.pixel(cell.left() + 8, cell.top() + 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(cell.left(), cell.top() + 10), OptionTreeColor(OptionTreeSysColor(16)).rgb());

    COptionTreeColorPopUp* popup = OpenPopup(plain);
    // The highlight is on cell 12, away from cell 16, whose centre is checked for plain red.
    popup->ChangeHighlight(12);
    GrabToFile(popup, "optiontree_color_popup");
    const QImage popupImage = popup->grab().toImage();
    EXPECT_EQ(popupImage.pixel(popup->CellRect(16).center()), qRgb(255, 0, 0));
    popup->Cancel();
    FlushDeletes();
}

// A link's window stays shown without the item being active, so scrolling has to hide it. A row
// outside the pane is not painted, so the layout must do this, not the drawing.
TEST_F(ChoiceItemTest, LinksUnderAGroupScrolledAwayAreHidden)
{
    COptionTreeItem* group = Add("Documents");
    std::vector<COptionTreeItemHyperLink*> links;
    for (int i = 0; i < 3; ++i) {
        auto* link = new COptionTreeItemHyperLink;
        grid->InsertItem(link, group);
        link->CreateEditor(0x40200, "https://camera.example/", RGB(0, 0, 0), RGB(0, 0, 255), RGB(0, 0, 0));
        links.push_back(link);
    }
    // Enough rows below the group to let the list scroll by 400.
    for (int i = 0; i < 40; ++i)
        Add("row");
    group->SetExpanded(TRUE);
    grid->RefreshList();
    grid->UpdateLayout();
    for (COptionTreeItemHyperLink* link : links) {
        // There is no painter here: DrawValue must bear a null one and still leave the link's
        // window shown.
        link->DrawValue(nullptr, link->GetValueCell());   // as a paint of the row does
        EXPECT_TRUE(link->GetWindow()->isVisible());
    }
    List()->OnVScroll(COptionTreeList::kThumbTrack, 400);   // the whole group is above the pane
    grid->UpdateLayout();
    for (COptionTreeItemHyperLink* link : links)
        EXPECT_FALSE(link->GetWindow()->isVisible());
}
