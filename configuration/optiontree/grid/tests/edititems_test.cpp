// Edit and spinner items: editors, focus rule, patterns, numbers and the spinner's menu.

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

#include "configuration/optiontree/grid/optiontreeeditor.h"
#include "configuration/optiontree/grid/optiontreeitemedit.h"
#include "configuration/optiontree/grid/optiontreeitemspinner.h"
#include "configuration/optiontree/grid/tests/gridtestkit.h"

using namespace OptionTree;

namespace {

// An optional sign, then digits with an optional dot or a fraction with digits after its dot, then
// an optional exponent that needs at least one digit. "3.", ".5" and "1e5" match; "1e", "." and an
// empty text do not.
const char* const kRealNumberPattern = R"(^([\+\-]?(((\d+(\.)?)|(\d*\.\d+))([eE][\+\-]?\d+)?))$)";

// Makes edit and spinner items that are already in the grid. The order in both helpers matters,
// since CreateEditor fails for an item that has no grid.
class EditItemTest : public GridFixture {
protected:
    COptionTreeItemEdit* AddEdit(DWORD options, DWORD style = 0, const char* label = "Name")
    {
        auto* item = new COptionTreeItemEdit;
        item->SetLabel(QString::fromUtf8(label));
        grid->InsertItem(item);
        EXPECT_TRUE(item->CreateEditor(options, style));
        return item;
    }
    COptionTreeItemSpinner* AddSpinner(DWORD options, double value, double minimum, double maximum)
    {
        auto* item = new COptionTreeItemSpinner;
        item->SetLabel("Speed");
        grid->InsertItem(item);
        EXPECT_TRUE(item->CreateEditor(options, value, minimum, maximum));
        return item;
    }
};

}   // namespace

// An item gets one editor, a hidden child of the list named after the item's ID. Deleting the item
// must take the editor with it.
TEST_F(EditItemTest, CreateEditorNeedsAGridAndOnlyOnce)
{
    COptionTreeItemEdit loose;
    EXPECT_FALSE(loose.CreateEditor(0));
    COptionTreeItemEdit* item = AddEdit(0);
    EXPECT_FALSE(item->CreateEditor(0));
    QWidget* editor = item->GetEditor();
    EXPECT_EQ(editor->parentWidget(), List());
    EXPECT_EQ(editor->objectName(), QString::number(item->GetID()));
    EXPECT_TRUE(editor->isHidden());
    grid->DeleteItem(item);
    QApplication::processEvents();
    EXPECT_TRUE(List()->findChildren<QLineEdit*>().isEmpty());
}

// The stars are for display; GetWindowText still returns the real text.
TEST_F(EditItemTest, PasswordShowsOneStarPerCharacter)
{
    COptionTreeItemEdit* item = AddEdit(COptionTreeItemEdit::kOptionPassword);
    item->SetWindowText("abcd");
    EXPECT_EQ(item->DisplayText(), "****");
    EXPECT_EQ(static_cast<QLineEdit*>(item->GetEditor())->echoMode(), QLineEdit::Password);
    EXPECT_EQ(item->GetWindowText(), "abcd");
}

// Validation colours the text but never rejects it: "1e" is stored and shown red, and typing 5
// makes it "1e5", valid and back in the normal colour.
TEST_F(EditItemTest, RealNumberPatternTurnsInvalidTextRedAndKeepsIt)
{
    COptionTreeItemEdit* item = AddEdit(0);
    ASSERT_TRUE(item->SetValidationPattern(kRealNumberPattern));
    auto* line = static_cast<QLineEdit*>(item->GetEditor());
    const QColor normal = QApplication::palette(line).color(QPalette::Text);
    item->SetWindowText("1e");
    EXPECT_FALSE(item->IsTextValid());
    EXPECT_EQ(line->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(item->GetWindowText(), "1e");
    // Puts the caret at the end with no selection, so that the typed 5 is appended and replaces
    // nothing.
    line->end(false);
    Type(line, "5");
    EXPECT_TRUE(item->IsTextValid());
    EXPECT_EQ(line->palette().color(QPalette::Text), normal);
    EXPECT_EQ(item->GetWindowText(), "1e5");
    // A pattern that does not compile returns false and also drops the earlier one, after which
    // every text counts as valid.
    EXPECT_FALSE(item->SetValidationPattern("(unclosed"));
    EXPECT_TRUE(item->IsTextValid());   // no validator left
}

// SetLineText skips the change signal when the text is already shown, yet must leave the caret,
// selection and modified flag as setText does: caret at the end, nothing selected, not modified.
TEST_F(EditItemTest, RefillWithTheShownTextLeavesTheFieldAsSetTextWould)
{
    QLineEdit line;
    int changed = 0;
    QObject::connect(&line, &QLineEdit::textChanged, [&] { ++changed; });
    // Prepares a state that differs from the expected one in all three points, then resets the
    // counter so that this setText is not counted.
    line.setText("abc");
    line.setSelection(0, 2);
    line.setModified(true);
    changed = 0;
    SetLineText(&line, "abc");
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(line.cursorPosition(), 3);
    EXPECT_FALSE(line.hasSelectedText());
    EXPECT_FALSE(line.isModified());
    // Typed text leaves something to undo: the same text then clears that history too.
    line.end(false);
    Type(&line, "d");
    ASSERT_TRUE(line.isUndoAvailable());
    SetLineText(&line, "abcd");
    EXPECT_FALSE(line.isUndoAvailable());
    SetLineText(&line, "x");
    EXPECT_EQ(line.text(), "x");

    // A refill that keeps the text keeps the colour of its validity as well.
    COptionTreeItemEdit* item = AddEdit(0);
    ASSERT_TRUE(item->SetValidationPattern(kRealNumberPattern));
    auto* editor = static_cast<QLineEdit*>(item->GetEditor());
    // Each text is set twice before the next, so a refill that changes nothing runs in both the
    // invalid and the valid state.
    for (const char* text : {"1e", "1e", "2", "2", "x"})
        item->SetWindowText(text);
    // Inactive and Disabled are read by name because the plain colour query answers for the
    // current group alone; the red must be set and removed in the other groups as well.
    EXPECT_EQ(editor->palette().color(QPalette::Inactive, QPalette::Text), QColor(255, 0, 0));
    item->SetWindowText("2");
    EXPECT_EQ(editor->palette().color(QPalette::Disabled, QPalette::Text),
              QApplication::palette(editor).color(QPalette::Text));
}

// The editor widgets alter some texts, so an item whose text was not edited must return what it
// was given. A QPlainTextEdit, for one, turns "\r\n" into "\n".
TEST_F(EditItemTest, UntouchedTextComesBackExactly)
{
    const QString given = QStringLiteral("line one\r\nline two\twith tab");
    COptionTreeItemEdit* multi = AddEdit(COptionTreeItemEdit::kOptionMultiLine);
    multi->SetWindowText(given);
    EXPECT_EQ(multi->GetWindowText(), given);
    EXPECT_EQ(multi->GetRowHeight(), 75);

    // The digits option does not filter text set by code.
    COptionTreeItemEdit* digits = AddEdit(COptionTreeItemEdit::kOptionDigits);
    digits->SetWindowText("not digits");
    EXPECT_EQ(digits->GetWindowText(), "not digits");

    COptionTreeItemEdit* longText = AddEdit(0);
    // The default limit is 32767 characters, so 40000 would be cut if it were left in place.
    const QString huge(40000, u'x');   // beyond a line edit's default limit
    longText->SetWindowText(huge);
    EXPECT_EQ(longText->GetWindowText(), huge);
}

// Being multi-line is not enough to keep Enter: without kStyleWantReturn the key commits and hides
// the editor. With the style it inserts a line break and commits nothing.
TEST_F(EditItemTest, EnterCommitsUnlessAMultiLineEditWantsIt)
{
    COptionTreeItemEdit* plain = AddEdit(COptionTreeItemEdit::kOptionMultiLine);
    COptionTreeItemEdit* wants =
        AddEdit(COptionTreeItemEdit::kOptionMultiLine, COptionTreeItemEdit::kStyleWantReturn, "Notes");
    Press(List(), ValuePoint(plain));
    ASSERT_TRUE(plain->GetEditor()->isVisible());
    ASSERT_TRUE(plain->HasFocus());
    grid->log.clear();
    Key(plain->GetEditor(), Qt::Key_Return);
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    EXPECT_FALSE(plain->GetEditor()->isVisible());

    Press(List(), ValuePoint(wants));
    auto* text = static_cast<QPlainTextEdit*>(wants->GetEditor());
    ASSERT_TRUE(text->hasFocus());
    grid->log.clear();
    Type(text, "a");
    Key(text, Qt::Key_Return);
    Type(text, "b");
    EXPECT_EQ(grid->Count(kNotifyCommitted), 0);
    EXPECT_EQ(wants->GetWindowText(), "a\nb");
}

// An edit commits when the focus moves to another part of its own grid. When another window or
// another application takes the focus, the edit stays uncommitted.
TEST_F(EditItemTest, FocusRuleCommitsInsideTheGridOnly)
{
    COptionTreeItemEdit* first = AddEdit(0);
    COptionTreeItemEdit* second = AddEdit(0, 0, "Other");
    Press(List(), ValuePoint(first));
    ASSERT_TRUE(first->GetEditor()->hasFocus());
    grid->log.clear();

    // Another window takes the focus: nothing commits.
    QWidget other;
    auto* elsewhere = new QLineEdit(&other);
    other.show();
    QApplication::setActiveWindow(&other);
    elsewhere->setFocus();
    EXPECT_EQ(grid->Count(kNotifyCommitted), 0);
    // Leaving the application altogether commits nothing either.
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(grid->Count(kNotifyCommitted), 0);

    QApplication::setActiveWindow(grid.get());
    Press(List(), ValuePoint(second));   // another row of the grid
    // The log has not been cleared since the first press, so the count covers all the focus
    // changes. The commit of the first item must also come before any other notification of the
    // press on the second row.
    EXPECT_EQ(grid->log.front(), (Notification{kNotifyCommitted, first, first->GetID()}));
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    EXPECT_TRUE(second->GetEditor()->hasFocus());
}

// Reading stops at the first character that does not belong to the number, and text with no number
// gives 0. So do nan, infinity and 1e999, which overflows a double.
TEST(SpinnerNumber, ReadsTheLeadingNumberLocaleFree)
{
    // In this locale the decimal sign is a comma. A reader that follows the locale would take
    // "2,5" as 2.5 and stop "-3.75" at -3.
    ScopedLocale comma("de_DE.UTF-8");
    const struct { const char* text; double value; } cases[] = {
        {"42", 42}, {"42abc", 42}, {"  7", 7}, {"-3.75", -3.75}, {"2,5", 2}, {"x", 0}, {"", 0},
        {"0x10", 16}, {"1e3", 1000}, {"nan", 0}, {"-inf", 0}, {"1e999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadSpinnerNumber(QString::fromUtf8(c.text)), c.value) << c.text;
    // Values are written as whole numbers rounded to the nearest, with no digit grouping and no
    // exponent.
    const struct { double value; const char* text; } writes[] = {
        {2.6, "3"}, {2.4, "2"}, {-7.0, "-7"}, {1234567.0, "1234567"}, {100.0, "100"},
    };
    for (const auto& w : writes)
        EXPECT_EQ(FormatSpinnerNumber(w.value).toStdString(), w.text) << w.value;
}

// A step past a limit is dropped, not cut to the limit: 95 + 10 = 105 leaves 95, not 100. With
// wrapping it goes to the opposite limit, 0, and 5 - 10 gives 100.
TEST_F(EditItemTest, SpinnerArrowsStepWithinTheLimitsOrWrap)
{
    const struct { DWORD options; double start; bool up; const char* expected; } cases[] = {
        {0, 95, true, "95"},
        {COptionTreeSpinnerButton::kOptionWrap, 95, true, "0"},
        {0, 5, false, "5"},
        {COptionTreeSpinnerButton::kOptionWrap, 5, false, "100"},
        {0, 50, true, "60"},
    };
    for (const auto& c : cases) {
        COptionTreeItemSpinner* item = AddSpinner(c.options, c.start, 0, 100);
        item->SetStep(10);
        COptionTreeSpinnerButton* spinner = item->GetSpinner();
        // The button rectangles depend on the size of the widget, which is set by hand because
        // these items are never opened.
        spinner->resize(120, 21);
        const QPoint at = (c.up ? spinner->UpButton() : spinner->DownButton()).center();
        Press(spinner, at);
        Release(spinner, at);
        EXPECT_EQ(item->GetText().toStdString(), c.expected) << c.start << (c.up ? " up" : " down");
    }
}

// The press itself uses the step of 10, from 50 to 60; each repeat while the button is held adds
// 1. The first wait is 500 ms and later ones 200 ms. The ticks are called directly, so the test
// does not wait.
TEST_F(EditItemTest, SpinnerAutoRepeatStepsByOne)
{
    COptionTreeItemSpinner* item = AddSpinner(0, 50, 0, 100);
    item->SetStep(10);
    COptionTreeSpinnerButton* spinner = item->GetSpinner();
    spinner->resize(120, 21);
    const QPoint up = spinner->UpButton().center();
    Press(spinner, up);
    EXPECT_EQ(item->GetText(), "60");
    EXPECT_TRUE(spinner->IsRepeating());
    EXPECT_EQ(spinner->RepeatIntervalNow(), 500);
    spinner->OnTimer(COptionTreeSpinnerButton::kRepeatTimerId);
    EXPECT_EQ(item->GetText(), "61");
    EXPECT_EQ(spinner->RepeatIntervalNow(), 200);
    EXPECT_TRUE(spinner->IsUpPressed());
    spinner->OnTimer(COptionTreeSpinnerButton::kRepeatTimerId);
    EXPECT_EQ(item->GetText(), "62");
    Release(spinner, up);
    EXPECT_FALSE(spinner->IsRepeating());
    EXPECT_FALSE(spinner->IsUpPressed());
}

// Up at 100 wraps to 0 and Down at 0 wraps back to 100, so both ends are covered. Without the
// option, Up at the maximum changes nothing.
TEST_F(EditItemTest, SpinnerKeysStepByOneAndWrapAtTheMaximum)
{
    COptionTreeItemSpinner* wrapping = AddSpinner(COptionTreeSpinnerButton::kOptionWrap, 100, 0, 100);
    Key(wrapping->GetSpinner()->Edit(), Qt::Key_Up);
    EXPECT_EQ(wrapping->GetText(), "0");
    Key(wrapping->GetSpinner()->Edit(), Qt::Key_Down);
    EXPECT_EQ(wrapping->GetText(), "100");
    COptionTreeItemSpinner* plain = AddSpinner(0, 100, 0, 100);
    Key(plain->GetSpinner()->Edit(), Qt::Key_Up);
    EXPECT_EQ(plain->GetText(), "100");
    Key(plain->GetSpinner()->Edit(), Qt::Key_Down);
    EXPECT_EQ(plain->GetText(), "99");
}

// Without the typing option the menu keeps all its entries, but just Copy is enabled, and a
// command that arrives anyway is ignored.
TEST_F(EditItemTest, SpinnerWithoutTypingOptionRefusesTextAndMenuCommands)
{
    // Gives the clipboard some text, so that Paste is greyed because of the option and not for
    // want of something to paste.
    QApplication::clipboard()->setText("12");
    COptionTreeItemSpinner* item = AddSpinner(0, 40, 0, 100);
    COptionTreeSpinnerEdit* edit = item->GetSpinner()->Edit();
    Type(edit, "7");
    EXPECT_EQ(item->GetText(), "40");
    edit->selectAll();
    // The menu is built but not shown, so its entries can be read without a modal loop.
    std::unique_ptr<QMenu> menu = edit->BuildContextMenu();
    QStringList enabled, entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        entries << action->text();
        if (action->isEnabled())
            enabled << action->text();
    }
    EXPECT_EQ(entries, (QStringList{"&Undo", "Cu&t", "&Copy", "&Paste", "&Delete", "Select &All"}));
    EXPECT_EQ(enabled, QStringList{"&Copy"});
    edit->OnCommand(COptionTreeSpinnerEdit::kCmdClear);   // ignored without the option
    EXPECT_EQ(item->GetText(), "40");

    COptionTreeItemSpinner* typeable = AddSpinner(COptionTreeSpinnerButton::kOptionTypeable, 40, 0, 100);
    COptionTreeSpinnerEdit* typed = typeable->GetSpinner()->Edit();
    typed->selectAll();
    menu = typed->BuildContextMenu();
    enabled.clear();
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->isEnabled())
            enabled << action->text();
    }
    // Undo stays disabled because nothing has been typed in this field yet.
    EXPECT_EQ(enabled, (QStringList{"Cu&t", "&Copy", "&Paste", "&Delete", "Select &All"}));
    // The whole text is still selected, so the paste replaces "40" instead of adding to it.
    typed->OnCommand(COptionTreeSpinnerEdit::kCmdPaste);
    EXPECT_EQ(typeable->GetText(), "12");
}

// The text is brought into the range before the commit is announced, so a listener never reads a
// value out of range. With limits 5 and 100, "150" becomes 100, "nan" reads as 0 and becomes 5,
// and "2.6" becomes 5 too.
TEST_F(EditItemTest, SpinnerClampsBeforeItCommits)
{
    COptionTreeItemSpinner* item = AddSpinner(COptionTreeSpinnerButton::kOptionTypeable, 40, 5, 100);
    COptionTreeItemEdit* other = AddEdit(0, 0, "Other");
    QString atCommit;
    grid->onNotify = [&](int code, COptionTreeItem* which) {
        if (code == kNotifyCommitted && which == item)
            atCommit = item->GetText();
    };
    const struct { const char* typed; const char* stored; } cases[] = {
        {"150", "100"}, {"nan", "5"}, {"2.6", "5"}, {"60", "60"},
    };
    for (const auto& c : cases) {
        Press(List(), ValuePoint(item));
        COptionTreeSpinnerEdit* edit = item->GetSpinner()->Edit();
        ASSERT_TRUE(edit->hasFocus()) << c.typed;
        edit->selectAll();
        Type(edit, QString::fromUtf8(c.typed));
        // Cleared so that a press which commits nothing fails, instead of passing on the text of
        // the row before.
        atCommit.clear();
        Press(List(), ValuePoint(other));
        EXPECT_EQ(atCommit.toStdString(), c.stored) << c.typed;
        // Starts outside the range, so a GetValue that leaves it untouched is noticed.
        double value = -1;
        EXPECT_TRUE(item->GetValue(&value));
        EXPECT_EQ(FormatSpinnerNumber(value).toStdString(), c.stored);
    }
    // Enter clamps and hands the focus back to the list, which commits.
    Press(List(), ValuePoint(item));
    item->GetSpinner()->Edit()->selectAll();
    Type(item->GetSpinner()->Edit(), "999");
    grid->log.clear();
    Key(item->GetSpinner()->Edit(), Qt::Key_Return);
    EXPECT_EQ(grid->Count(kNotifyCommitted), 1);
    EXPECT_EQ(item->GetText(), "100");
    EXPECT_TRUE(List()->hasFocus());

    // SetValue rounds but does not clamp: 3 is below the minimum of 5 and stays.
    item->SetValue(2.6);
    EXPECT_EQ(item->GetText(), "3");
}
