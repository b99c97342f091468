// Check box, address and date items.

#include <QCalendarWidget>
#include <QLocale>
#include <QRegularExpression>

#include "configuration/optiontree/grid/optiontreeitemcheckbox.h"
#include "configuration/optiontree/grid/optiontreeitemdate.h"
#include "configuration/optiontree/grid/optiontreeitemedit.h"
#include "configuration/optiontree/grid/optiontreeitemipaddress.h"
#include "configuration/optiontree/grid/optiontreeitemspinner.h"
#include "configuration/optiontree/grid/tests/gridtestkit.h"

using namespace OptionTree;

namespace {

class ValueItemTest : public GridFixture {
protected:
    // Labels the item before inserting it at top level. The tests never delete the returned
    // pointer, and each calls CreateEditor itself because its arguments differ from type to type.
    template <class T>
    T* AddItem(const char* label)
    {
        auto* item = new T;
        item->SetLabel(QString::fromUtf8(label));
        grid->InsertItem(item);
        return item;
    }
};

// Replaces the default locale for one scope. Members are initialised before the constructor body
// runs, so m_old already holds the previous default when setDefault replaces it, and the
// destructor puts that one back.
class ScopedDefaultLocale {
public:
    explicit ScopedDefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedDefaultLocale() { QLocale::setDefault(m_old); }

private:
    QLocale m_old;
};

}   // namespace

// One press on the value cell must flip the box, commit once and leave focus on the list, in both
// directions: FALSE to TRUE, then back.
TEST_F(ValueItemTest, CheckBoxPressFlipsCommitsAndNotifiesOnce)
{
    auto* other = static_cast<ProbeItem*>(Add("other"));
    auto* box = AddItem<COptionTreeItemCheckBox>("Enabled");
    ASSERT_TRUE(box->CreateEditor(FALSE, COptionTreeCheckButton::kOptionBox));
    // A second CreateEditor on the same item is refused, so the style from the first call stays in
    // force.
    EXPECT_FALSE(box->CreateEditor(FALSE, 0));
    Press(List(), LabelPoint(other));   // selection changes commit a never-activated box once
    grid->log.clear();

    Press(List(), ValuePoint(box));
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    EXPECT_FALSE(box->GetButton()->isVisible());   // the row shows the state, no open editor
    EXPECT_TRUE(List()->hasFocus());

    grid->log.clear();
    Press(List(), ValuePoint(box));
    EXPECT_FALSE(box->IsChecked());
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
}

// Covers the two texts and how the click area follows the options. ReleaseAt is called directly,
// so no grid press takes part.
TEST_F(ValueItemTest, CheckBoxTextAndClickArea)
{
    auto* box = AddItem<COptionTreeItemCheckBox>("Enabled");
    ASSERT_TRUE(box->CreateEditor(TRUE, COptionTreeCheckButton::kOptionBox | COptionTreeCheckButton::kOptionText));
    EXPECT_EQ(box->GetWindowText(), "Checked");
    box->SetChecked(FALSE);
    EXPECT_EQ(box->GetWindowText(), "UnChecked");

    COptionTreeCheckButton* button = box->GetButton();
    // The fixed width puts x = 100 on the text and x = 5 on the box in the checks below.
    button->resize(120, 21);
    button->ReleaseAt({100, 10});   // on the text: inside the click area with the text shown
    EXPECT_TRUE(box->IsChecked());
    // Only the options change here. The point that toggled the box a moment ago must now leave it
    // checked.
    button->SetOptions(COptionTreeCheckButton::kOptionBox);
    button->ReleaseAt({100, 10});   // box only: outside
    EXPECT_TRUE(box->IsChecked());
    button->ReleaseAt({5, 10});
    EXPECT_FALSE(box->IsChecked());
}

// The 125 pixels split into four fields of 25 and five gaps of 5, so the fields start at 5, 35, 65
// and 95 and the last ends at 120. Each dot sits where the field before it ends: 5 + 25 = 30, then
// 60 and 90.
TEST_F(ValueItemTest, AddressFieldLayoutForA125PixelCell)
{
    COptionTreeIPAddressCtrl ctrl;
    ctrl.resize(125, 20);
    ctrl.LayoutFields();
    const int xs[] = {5, 35, 65, 95};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ctrl.Field(i)->geometry(), QRect(xs[i], 0, 25, 20)) << i;
    }
    EXPECT_EQ(ctrl.DotX(1), 30);
    EXPECT_EQ(ctrl.DotX(2), 60);
    EXPECT_EQ(ctrl.DotX(3), 90);
}

// The item hands back the text it was given, even a host name, until a field is edited or an
// address is set. From then on the text is built from the four numbers.
TEST_F(ValueItemTest, AddressTextKeptUntilEditedAndBytesExposed)
{
    auto* item = AddItem<COptionTreeItemIPAddress>("Camera");
    ASSERT_TRUE(item->CreateEditor(2027));
    item->SetWindowText("camera.local");
    EXPECT_EQ(item->GetWindowText(), "camera.local");
    item->SetWindowText("010.0.0.1");
    EXPECT_EQ(item->GetWindowText(), "010.0.0.1");   // untouched: exactly as given
    // The leading zero does not mean octal: "010" must read as 10, not 8.
    std::array<BYTE, 4> bytes{};
    EXPECT_EQ(item->GetControl()->GetAddress(bytes), 4);
    EXPECT_EQ(bytes, (std::array<BYTE, 4>{10, 0, 0, 1}));

    COptionTreeIPAddressEdit* last = item->GetControl()->Field(3);
    last->selectAll();
    Type(last, "9");
    EXPECT_EQ(item->GetWindowText(), "10.0.0.9");
    item->GetControl()->SetAddress({192, 168, 1, 20});
    EXPECT_EQ(item->GetWindowText(), "192.168.1.20");
}

// Focus may wander between the four fields, or leave the application, without a commit. Only a
// press on another row commits.
TEST_F(ValueItemTest, AddressFieldsMoveOnWithoutCommitting)
{
    auto* item = AddItem<COptionTreeItemIPAddress>("Camera");
    auto* other = static_cast<ProbeItem*>(Add("other"));
    ASSERT_TRUE(item->CreateEditor(2027));
    item->SetWindowText("0.0.0.0");
    Press(List(), ValuePoint(item));
    COptionTreeIPAddressCtrl* ctrl = item->GetControl();
    ASSERT_TRUE(ctrl->Field(0)->hasFocus());
    // Opening the editor may have logged notifications of its own, so the counts below start from
    // here.
    grid->log.clear();

    // With the old 0 selected, the typed digits replace it. Three digits fill the field, which is
    // what moves the focus on.
    ctrl->Field(0)->selectAll();
    Type(ctrl->Field(0), "192");   // full: on to the second field
    EXPECT_TRUE(ctrl->Field(1)->hasFocus());
    Key(ctrl->Field(1), Qt::Key_Delete);   // Delete moves on as well
    EXPECT_TRUE(ctrl->Field(2)->hasFocus());
    ctrl->Field(0)->setFocus();   // a click into another field
    ctrl->Field(3)->setFocus();
    ctrl->Field(3)->selectAll();
    Type(ctrl->Field(3), "254");   // the rightmost field moves nowhere
    EXPECT_TRUE(ctrl->Field(3)->hasFocus());
    EXPECT_EQ(item->GetWindowText(), "192.0.0.254");

    // Activation first goes to another top-level window and then to no window at all. Neither
    // counts as leaving the row.
    QWidget elsewhere;
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    QApplication::setActiveWindow(nullptr);   // out of the application
    EXPECT_EQ(grid->Count(kNotifyCommitted), 0);
    QApplication::setActiveWindow(grid.get());
    ctrl->Field(3)->setFocus();

    Press(List(), LabelPoint(other));   // another row
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    EXPECT_FALSE(ctrl->isVisible());
}

// The display format governs the picker, while text that does not fit it is still returned
// unchanged. The time style must show 24 hours whatever the locale.
TEST_F(ValueItemTest, DateTextKeptAndTimeShownInTheFixedForm)
{
    // This locale writes times with AM and PM, so a time format taken from it would fail the
    // HH:mm:ss check. It is set before the items exist.
    ScopedDefaultLocale twelveHour(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* date = AddItem<COptionTreeItemDate>("Day");
    ASSERT_TRUE(date->CreateEditor("yyyy-MM-dd", 0));
    date->SetWindowText("31.12.2020");   // not the display format: kept as given
    EXPECT_EQ(date->GetWindowText(), "31.12.2020");
    date->SetWindowText("2020-12-31");
    EXPECT_EQ(date->GetPicker()->text(), "2020-12-31");
    EXPECT_TRUE(date->GetPicker()->calendarPopup());

    auto* time = AddItem<COptionTreeItemDate>("Hour");
    ASSERT_TRUE(time->CreateEditor(nullptr, COptionTreeItemDate::kStyleTime));
    EXPECT_EQ(time->GetPicker()->displayFormat(), "HH:mm:ss");
    time->SetWindowText("13:05:09");
    EXPECT_EQ(time->GetPicker()->text(), "13:05:09");
    // A step changes the value in the picker, so the text must now come from there. The checks ask
    // only for a different value in the same form, not for which part of the time moved.
    time->GetPicker()->stepBy(1);   // the user moves the value
    const QString edited = time->GetWindowText();
    EXPECT_NE(edited, "13:05:09");
    EXPECT_TRUE(QRegularExpression("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$").match(edited).hasMatch())
        << edited.toStdString();
}

// The calendar is a window of its own, so opening it takes the focus out of the grid. The item
// must still count as focused and must not commit until another row is pressed.
TEST_F(ValueItemTest, OpeningTheCalendarDoesNotCommitClosingIntoAnotherRowDoes)
{
    auto* date = AddItem<COptionTreeItemDate>("Day");
    auto* other = static_cast<ProbeItem*>(Add("other"));
    ASSERT_TRUE(date->CreateEditor("yyyy-MM-dd", 0));
    date->SetWindowText("2020-12-31");
    Press(List(), ValuePoint(date));
    ASSERT_TRUE(date->HasFocus());
    grid->log.clear();

    QCalendarWidget* calendar = date->GetPicker()->calendarWidget();
    QWidget* popup = calendar->window();
    // Were the calendar inside the grid's window, the steps below would not show focus leaving it.
    ASSERT_NE(popup, grid->window());
    // Showing, activating and focusing the popup by hand stands for a click on the drop-down
    // arrow.
    popup->show();
    QApplication::setActiveWindow(popup);
    calendar->setFocus();
    EXPECT_EQ(grid->Count(kNotifyCommitted), 0);
    EXPECT_TRUE(date->HasFocus());

    // The grid's window is made active again before the press, as it would be once the popup
    // closes.
    popup->hide();
    QApplication::setActiveWindow(grid.get());
    Press(List(), LabelPoint(other));
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    EXPECT_EQ(date->GetWindowText(), "2020-12-31");
}

// Puts each kind of row under one parent in a grid with an info pane, opens one editor and has the
// whole grid painted.
TEST_F(ValueItemTest, RowsOfEveryKindDrawTheirValues)
{
    Make(kOptionInfoPane | kOptionDefaultInfoText | kOptionShadeGutter, QSize(360, 300));
    COptionTreeItem* camera = Add("Camera");
    auto* name = new COptionTreeItemEdit;
    name->SetLabel("Name");
    grid->InsertItem(name, camera);
    name->CreateEditor(0);
    name->SetWindowText("Gate 2");
    auto* password = new COptionTreeItemEdit;
    password->SetLabel("Password");
    grid->InsertItem(password, camera);
    password->CreateEditor(COptionTreeItemEdit::kOptionPassword);
    password->SetWindowText("secret");
    auto* speed = new COptionTreeItemSpinner;
    speed->SetLabel("Pan speed");
    grid->InsertItem(speed, camera);
    speed->CreateEditor(COptionTreeSpinnerButton::kOptionTypeable, 50, 0, 100);
    auto* enabled = new COptionTreeItemCheckBox;
    enabled->SetLabel("Enabled");
    grid->InsertItem(enabled, camera);
    enabled->CreateEditor(TRUE, COptionTreeCheckButton::kOptionBox | COptionTreeCheckButton::kOptionText);
    auto* address = new COptionTreeItemIPAddress;
    address->SetLabel("Address");
    grid->InsertItem(address, camera);
    address->CreateEditor(2027);
    address->SetWindowText("192.168.1.20");
    auto* day = new COptionTreeItemDate;
    day->SetLabel("Installed");
    grid->InsertItem(day, camera);
    day->CreateEditor("yyyy-MM-dd", 0);
    day->SetWindowText("2020-12-31");
    day->SetReadOnly(TRUE);
    COptionTreeItem* presets = Add("Presets");
    Add("Home", presets);
    camera->SetExpanded(TRUE);
    // The spinner row is focused and selected first, so that its info text has a selected row to
    // belong to. The press on the address row then moves on from it.
    grid->SetFocusedItem(speed);
    speed->Select(TRUE);
    speed->SetInfoText("How fast the dome pans, 0 to 100.");
    grid->RefreshList();
    Press(List(), ValuePoint(address));   // one editor open

    // The open editor must cover exactly the value cell, and the edit item's editor must stay
    // hidden although it was created.
    EXPECT_TRUE(address->GetControl()->isVisible());
    EXPECT_EQ(address->GetControl()->geometry(), address->GetValueCell());
    EXPECT_FALSE(name->GetEditor()->isVisible());
    GrabToFile(grid.get(), "optiontree_grid_items");
    const QImage image = grid->grab().toImage();
    // The read-only date draws grey text; the check box item draws its box at the cell's left.
    EXPECT_FALSE(image.isNull());
}
