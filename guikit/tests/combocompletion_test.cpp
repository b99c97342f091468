// The completing combo box driven by key presses, as the user types.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "guikit/combocompletion.h"
#include "testsupport/offscreen.h"

namespace guikit_combo_test {

// Each test gets a fresh combo box, so no text or selection carries over. Two entries differ from
// each other in letter case as well as number, which shows whose case the completed text takes.
class ComboCompletionTest : public OffscreenTest {
protected:
    void SetUp() override
    {
        combo.addItems({"alpha", "SERVER-01", "server-02", "station"});
        // Adding items to an empty combo box makes the first one current, so its text has to go
        // before a test types.
        combo.setEditText(QString());
        combo.resize(180, combo.sizeHint().height());
        combo.show();
        combo.setFocus();
        QApplication::processEvents();
    }

    void Type(const QString& chars)
    {
        // One event per character, delivered synchronously, so a completion is in place before the
        // next key arrives.
        for (const QChar c : chars) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(combo.lineEdit(), &press);
        }
    }
    void Press(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(combo.lineEdit(), &press);
    }
    QString Text() const { return combo.lineEdit()->text(); }
    QString Selected() const { return combo.lineEdit()->selectedText(); }

    CComboCompletion combo;
};

TEST_F(ComboCompletionTest, TypingCompletesWithTheFirstEntryAndSelectsTheRest)
{
    EXPECT_EQ(combo.completer(), nullptr);
    Type("se");
    EXPECT_EQ(Text(), "SERVER-01");   // case-insensitive, the first in list order
    EXPECT_EQ(Selected(), "RVER-01");
    EXPECT_EQ(combo.lineEdit()->selectionStart(), 2);
    GrabToFile(&combo, "combocompletion");
    // At "SERVER-0" the proposed "1" is still selected; typing "2" replaces it, and the text
    // switches to the third entry, index 2.
    Type("rver-02");   // each key replaces the selected rest
    EXPECT_EQ(Text(), "server-02");
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(combo.currentIndex(), 2);
}

TEST_F(ComboCompletionTest, BackspaceTakesTheCompletionBackWithoutANewOne)
{
    Type("st");
    ASSERT_EQ(Text(), "station");
    ASSERT_EQ(Selected(), "ation");
    // The first Backspace only removes the selected "ation"; the second one deletes the typed "t".
    Press(Qt::Key_Backspace);
    EXPECT_EQ(Text(), "st");
    EXPECT_FALSE(combo.CompletePending());
    Press(Qt::Key_Backspace);
    EXPECT_EQ(Text(), "s");
    Type("e");   // typing again completes again
    EXPECT_EQ(Text(), "SERVER-01");
    Press(Qt::Key_Delete);
    EXPECT_EQ(Text(), "SE");   // the completed text took the entry's letter case
}

TEST_F(ComboCompletionTest, TextThatStartsNoEntryStaysAsTyped)
{
    // "st" has completed to "station" by the time "x" arrives, so "x" must replace the selected
    // "ation".
    Type("stx");
    EXPECT_EQ(Text(), "stx");
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(combo.lineEdit()->cursorPosition(), 3);
}

TEST_F(ComboCompletionTest, TypingInsideTheTextKeepsTheCaret)
{
    Type("alpha");
    ASSERT_EQ(Text(), "alpha");
    combo.lineEdit()->setCursorPosition(1);
    Press(Qt::Key_Delete);   // "apha", no completion
    ASSERT_EQ(Text(), "apha");
    Type("l");   // "alpha" again, typed at position 1
    // The text equals an entry again, yet the caret stays behind the typed letter instead of
    // jumping to the end.
    EXPECT_EQ(Text(), "alpha");
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(combo.lineEdit()->cursorPosition(), 2);
}

}  // namespace guikit_combo_test
