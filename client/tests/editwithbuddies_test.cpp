// An edit box with two buddy buttons: placement and the Tab walk.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QKeyEvent>

#include "client/editwithbuddies.h"
#include "testsupport/offscreen.h"

namespace {

// Places an edit and two buttons in one row between two plain line edits, then checks what
// AttachBuddies made of them. The constructor builds and shows a new dialog for each case, so
// focus, a disabled button or a default mark left by one case cannot reach the next. The cases
// move the focus with setFocus and Press, and read it back through Focused.
class EditWithBuddiesTest : public OffscreenTest {
protected:
    EditWithBuddiesTest()
    {
        m_dialog.resize(400, 120);
        m_before = new QLineEdit(QStringLiteral("before"), &m_dialog);
        m_before->setGeometry(10, 10, 100, 24);
        m_edit = new CEditWithBuddies(QStringLiteral("192.0.2.7"), &m_dialog);
        m_edit->setGeometry(10, 40, 200, 24);
        m_browse = new CButtonBuddy(QStringLiteral("..."), &m_dialog);
        m_browse->setGeometry(215, 40, 30, 24);
        m_test = new CButtonBuddy(QStringLiteral("Test"), &m_dialog);
        m_test->setGeometry(250, 40, 50, 24);
        m_after = new QLineEdit(QStringLiteral("after"), &m_dialog);
        m_after->setGeometry(10, 70, 100, 24);
        m_edit->AttachBuddies(m_browse, m_test);
        m_dialog.show();
        // Qt gives keyboard focus only inside the active window; without this, Focused would not
        // report what setFocus and Press reach.
        QApplication::setActiveWindow(&m_dialog);
    }

    QWidget* Focused() const { return QApplication::focusWidget(); }

    static void Press(QWidget* target, bool shift)
    {
        // Qt reports Shift+Tab as a key of its own, Key_Backtab. sendEvent delivers at once, so
        // the focus can be read as soon as Press returns.
        QKeyEvent press(QEvent::KeyPress, shift ? Qt::Key_Backtab : Qt::Key_Tab,
                        shift ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

    QWidget m_dialog;
    QLineEdit* m_before;
    CEditWithBuddies* m_edit;
    CButtonBuddy* m_browse;
    CButtonBuddy* m_test;
    QLineEdit* m_after;
};

TEST_F(EditWithBuddiesTest, BuddiesSitInsideTheWidenedEditsRightEnd)
{
    // The last buddy spans 250 to 250 + 50 - 1 = 299, so the edit, starting at 10, grows from 200
    // to 290 wide.
    EXPECT_EQ(m_edit->geometry().right(), 299) << "reaches the last buddy's right edge";
    EXPECT_EQ(m_browse->parentWidget(), m_edit);
    EXPECT_EQ(m_test->parentWidget(), m_edit);
    EXPECT_LT(m_browse->geometry().x(), m_test->geometry().x()) << "the second buddy is rightmost";
    EXPECT_LE(m_test->geometry().right(), m_edit->rect().right());
    // The text stops short of both buttons: 30 + 50 = 80.
    EXPECT_EQ(m_edit->textMargins().right(), 80);
    EXPECT_LE(m_browse->height(), m_edit->height());
    GrabToFile(&m_dialog, "client_edit_with_buddies");
}

TEST_F(EditWithBuddiesTest, TabAndShiftTabWalkTheEditAndItsBuddies)
{
    m_edit->setFocus();
    Press(m_edit, false);
    EXPECT_EQ(Focused(), m_browse);
    EXPECT_EQ(m_edit->text(), "192.0.2.7") << "no Tab character reaches the text";
    Press(m_browse, false);
    EXPECT_EQ(Focused(), m_test);
    Press(m_test, false);
    EXPECT_EQ(Focused(), m_after);
    EXPECT_EQ(m_after->selectedText(), "after") << "the control reached is selected whole";

    m_test->setFocus();
    Press(m_test, true);
    EXPECT_EQ(Focused(), m_browse);
    // Going back from the first buddy passes over the edit that holds it.
    Press(m_browse, true);
    EXPECT_EQ(Focused(), m_before);
    EXPECT_EQ(m_before->selectedText(), "before");

    m_edit->setFocus();
    Press(m_edit, true);
    EXPECT_EQ(Focused(), m_before);

    // A disabled buddy is passed over.
    m_browse->setEnabled(false);
    m_edit->setFocus();
    Press(m_edit, false);
    EXPECT_EQ(Focused(), m_test);
    Press(m_test, true);
    EXPECT_EQ(Focused(), m_before);
}

TEST_F(EditWithBuddiesTest, BuddyLosingFocusDropsItsDefaultLook)
{
    m_browse->setFocus();
    // The dialog is a plain QWidget, so no QDialog is there to manage the default mark.
    m_browse->setDefault(true);
    m_after->setFocus();
    EXPECT_FALSE(m_browse->isDefault());
}

}   // namespace
