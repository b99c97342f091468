// What an edit of one address field becomes, and the address control typed into and pasted
// into as a user does.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolTip>

#include "configuration/optiontree/grid/addressentry.h"
#include "configuration/optiontree/grid/optiontreeitemipaddress.h"
#include "configuration/optiontree/grid/tests/gridtestkit.h"

namespace {

using EKind = AddressEntry::SResult::EKind;

std::string Fields(const std::array<QString, 4>& fields)
{
    return (fields[0] + u'|' + fields[1] + u'|' + fields[2] + u'|' + fields[3]).toStdString();
}

TEST(AddressEntry, EditsOfOneField)
{
    const std::array<QString, 4> before{"127", "0", "0", "1"};
    const struct {
        int field;
        const char* edited;
        EKind kind;
        const char* fields;   // after a Take, else as before
        int focus;
        bool select;
    } cases[] = {
        {0, "10", EKind::Take, "10|0|0|1", -1, false},
        {0, "192", EKind::Take, "192|0|0|1", 1, true},            // full: on to the next field
        {3, "25", EKind::Take, "127|0|0|25", -1, false},          // the rightmost moves nowhere
        {0, "300", EKind::Refuse, "127|0|0|1", -1, false},
        {0, "1270", EKind::Refuse, "127|0|0|1", -1, false},       // a fourth digit typed
        {1, "0a", EKind::Ignore, "127|0|0|1", -1, false},
        {1, "0.", EKind::Take, "127|0|0|1", 2, true},             // a typed dot moves on
        {3, "1.", EKind::Ignore, "127|0|0|1", -1, false},         // nowhere to go
        // Several characters at once or dots: a paste that reached the field itself,
        // joined to its digits; never taken.
        {3, "254", EKind::Refuse, "127|0|0|1", -1, false},
        {0, "12710", EKind::Refuse, "127|0|0|1", -1, false},
        {3, "110.0.0.5", EKind::Refuse, "127|0|0|1", -1, false},
        {0, "10.1.2.3", EKind::Refuse, "127|0|0|1", -1, false},
        {2, "5.6", EKind::Refuse, "127|0|0|1", -1, false},
        {1, "8.", EKind::Refuse, "127|0|0|1", -1, false},
        {0, "camera.local", EKind::Refuse, "127|0|0|1", -1, false},
    };
    for (const auto& c : cases) {
        const AddressEntry::SResult r = AddressEntry::Edit(before, c.field, QString::fromUtf8(c.edited));
        const std::string label = std::string(c.edited) + " in field " + std::to_string(c.field);
        EXPECT_EQ(r.kind, c.kind) << label;
        EXPECT_EQ(Fields(r.fields), c.fields) << label;
        EXPECT_EQ(r.focus, c.focus) << label;
        EXPECT_EQ(r.selectFocus, c.select) << label;
        EXPECT_EQ(r.message.isEmpty(), c.kind != EKind::Refuse) << label;
        // The joined text is never quoted: the user never typed it.
        if (c.kind == EKind::Refuse && std::string(c.edited).size() > 4) {
            EXPECT_FALSE(r.message.contains(QString::fromUtf8(c.edited))) << label << ": " << r.message.toStdString();
        }
    }
    EXPECT_EQ(AddressEntry::Edit(before, 0, "300").message, "Address field 1: 300 is outside 0..255");
    EXPECT_EQ(AddressEntry::Edit(before, 3, "110.0.0.5").message,
              "Address: only a whole address (four numbers from 0 to 255 separated by dots) can be pasted");
}

// Every paste is judged by the pasted text alone, wherever the caret is: a whole address
// is taken, anything else is refused with that text quoted.
TEST(AddressEntry, APasteIsTakenOnlyAsAWholeAddress)
{
    const std::array<QString, 4> before{"127", "40", "", "1"};
    const QString longName = QString(300, u'w') + QStringLiteral(".example.org");
    const struct {
        QString pasted;
        EKind kind;
        const char* fields;
        const char* message;   // a part of the refusal's message; null: none
    } cases[] = {
        {"10.20.30.40", EKind::Take, "10|20|30|40", nullptr},
        {" 10.20.30.40\n", EKind::Take, "10|20|30|40", nullptr},     // blanks and line ends around
        {"\t010.001.2.3\r\n", EKind::Take, "10|1|2|3", nullptr},
        {"7", EKind::Refuse, "127|40||1", "Address: \"7\" is not four numbers from 0 to 255 separated by dots"},
        {"5.6", EKind::Refuse, "127|40||1", "Address: \"5.6\" is not"},
        {"1.2.3", EKind::Refuse, "127|40||1", "Address: \"1.2.3\" is not"},
        {"10.20.30.", EKind::Refuse, "127|40||1", "Address: \"10.20.30.\" is not"},
        {"10.20.30.40.50", EKind::Refuse, "127|40||1", "Address: \"10.20.30.40.50\" is not"},
        {"10.1.2.300", EKind::Refuse, "127|40||1", "Address field 4: 300 is outside 0..255"},
        {"999.1.2.3", EKind::Refuse, "127|40||1", "Address field 1: 999 is outside 0..255"},
        {"camera.local", EKind::Refuse, "127|40||1", "Address: \"camera.local\" is not"},
        {"10.20.30.40:2221", EKind::Refuse, "127|40||1", "\"10.20.30.40:2221\""},
        {"10.1.2.3 10.1.2.4", EKind::Refuse, "127|40||1", "\"10.1.2.3 10.1.2.4\""},
        {QString(500, u'9'), EKind::Refuse, "127|40||1", "is not four numbers"},
        {longName, EKind::Refuse, "127|40||1", "...\" is not four numbers"},
        {"   ", EKind::Ignore, "127|40||1", nullptr},
    };
    for (const auto& c : cases)
        for (int field = 0; field < 4; ++field) {
            const AddressEntry::SResult r = AddressEntry::Paste(before, field, c.pasted);
            const std::string label = c.pasted.left(30).toStdString() + " into field " + std::to_string(field);
            EXPECT_EQ(r.kind, c.kind) << label;
            EXPECT_EQ(Fields(r.fields), c.fields) << label;
            EXPECT_EQ(r.message.isEmpty(), c.message == nullptr) << label;
            if (c.message != nullptr) {
                EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.message))) << label << ": " << r.message.toStdString();
            }
            EXPECT_LE(r.message.size(), 120) << label;
            // The field's old digits are never quoted with the paste.
            EXPECT_FALSE(r.message.contains(QStringLiteral("127") + c.pasted.trimmed())) << label;
        }
}

class AddressTyping : public GridFixture {
protected:
    void SetUp() override
    {
        item = new COptionTreeItemIPAddress;
        item->SetLabel("Address");
        grid->InsertItem(item);
        ASSERT_TRUE(item->CreateEditor(2027));
        item->SetWindowText("127.0.0.1");
        Press(List(), ValuePoint(item));
        ASSERT_TRUE(item->GetControl()->Field(0)->hasFocus());
    }
    // Each character goes to whichever field has the focus then, as typing does.
    static void TypeAtFocus(const QString& text)
    {
        for (QChar c : text) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            Type(focus, QString(c));
        }
    }
    COptionTreeItemIPAddress* item = nullptr;
};

TEST_F(AddressTyping, DottedAddressesAreStoredAsTyped)
{
    for (const char* typed : {"10.1.2.3", "192.168.100.200", "1.22.3.44", "0.0.0.0"}) {
        item->SetWindowText("127.0.0.1");
        item->Activate();   // as a press on the value: the first number is selected
        TypeAtFocus(QString::fromUtf8(typed));
        EXPECT_EQ(item->GetWindowText().toStdString(), typed);
    }
}

TEST_F(AddressTyping, ImpossibleValueIsRefusedWithAMessage)
{
    TypeAtFocus("30");
    TypeAtFocus("0");
    COptionTreeIPAddressCtrl* ctrl = item->GetControl();
    EXPECT_EQ(ctrl->Field(0)->text(), "30");
    EXPECT_TRUE(ctrl->Field(0)->hasFocus());
    EXPECT_EQ(ctrl->LastRefusal(), "Address field 1: 300 is outside 0..255");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), ctrl->LastRefusal());
    EXPECT_EQ(item->GetWindowText(), "30.0.0.1");
    QToolTip::hideText();
}

TEST_F(AddressTyping, PastedAddressFillsTheFourFields)
{
    COptionTreeIPAddressCtrl* ctrl = item->GetControl();
    ctrl->Field(2)->setFocus();
    ctrl->Field(2)->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("10.1.2.3"));
    Key(ctrl->Field(2), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(item->GetWindowText(), "10.1.2.3");

    QApplication::clipboard()->setText(QStringLiteral("10.1.2.300"));
    ctrl->Field(0)->setFocus();
    ctrl->Field(0)->selectAll();
    Key(ctrl->Field(0), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(item->GetWindowText(), "10.1.2.3");
    EXPECT_EQ(ctrl->LastRefusal(), "Address field 4: 300 is outside 0..255");
    QToolTip::hideText();
}

// Pastes into the real control, by Ctrl+V and by the field's context menu.
TEST_F(AddressTyping, PasteTable)
{
    COptionTreeIPAddressCtrl* ctrl = item->GetControl();
    const QString longText = QStringLiteral("The camera is at gate-2.example.org, ask the operator ") + QString(4000, u'x');
    const struct {
        const char* name;
        const char* start;     // the item's value before
        int field;
        int selStart, selLength;   // selLength 0: the caret at selStart
        QString pasted;
        const char* after;     // the item's value after
        const char* refusal;   // a part of the tooltip; null: none
    } cases[] = {
        {"host name", "127.0.0.1", 0, 0, 3, "camera.local", "127.0.0.1", "\"camera.local\" is not four numbers"},
        {"host name without dots", "127.0.0.1", 1, 1, 0, "gatehouse", "127.0.0.1", "\"gatehouse\""},
        {"address at a caret after a number", "127.40.0.1", 1, 2, 0, "10.20.30.40", "10.20.30.40", nullptr},
        {"address at a caret inside a number", "127.40.0.1", 0, 1, 0, "10.20.30.40", "10.20.30.40", nullptr},
        {"address in an empty field", "", 2, 0, 0, "10.20.30.40", "10.20.30.40", nullptr},
        {"address over a selection", "127.0.0.1", 0, 0, 3, "10.20.30.40", "10.20.30.40", nullptr},
        {"address over part of a number", "127.0.0.1", 0, 1, 1, "10.20.30.40", "10.20.30.40", nullptr},
        {"long text", "127.0.0.1", 3, 0, 1, longText, "127.0.0.1", "\"The camera is at gate-2.example.org, ask...\""},
    };
    enum class EWay { Keys, Menu, Drop };
    for (EWay way : {EWay::Keys, EWay::Drop, EWay::Menu}) {   // the menu last: it leaves no window active
        const bool byMenu = way == EWay::Menu;
        for (const auto& c : cases) {
            const std::string label =
                std::string(c.name) + (byMenu ? " (menu)" : way == EWay::Drop ? " (drop)" : " (keys)");
            item->SetWindowText(QString::fromUtf8(c.start));
            COptionTreeIPAddressEdit* field = ctrl->Field(c.field);
            field->setFocus();
            if (c.selLength > 0)
                field->setSelection(c.selStart, c.selLength);
            else
                field->setCursorPosition(c.selStart);
            QToolTip::hideText();
            const QString before = ctrl->LastRefusal();
            QApplication::clipboard()->setText(c.pasted);
            if (byMenu) {
                bool pasted = false;
                QTimer::singleShot(0, [&] {
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    if (menu == nullptr)
                        return;
                    for (QAction* action : menu->actions())
                        if (action->objectName() == QStringLiteral("edit-paste") && action->isEnabled()) {
                            // Chosen as a user does: the menu closes, then the item runs.
                            pasted = true;
                            menu->setActiveAction(action);
                            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                            QApplication::sendEvent(menu, &enter);
                            return;
                        }
                    menu->close();
                });
                QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), field->mapToGlobal(QPoint(2, 2)));
                QApplication::sendEvent(field, &event);
                QApplication::processEvents();
                ASSERT_TRUE(pasted) << label;
            } else if (way == EWay::Drop) {
                QMimeData data;
                data.setText(c.pasted);
                QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                // Straight to the field: the application passes on only drops of a drag it runs.
                static_cast<QObject*>(field)->event(&drop);
            } else {
                Key(field, Qt::Key_V, Qt::ControlModifier);
            }
            EXPECT_EQ(item->GetWindowText().toStdString(), c.after) << label;
            // Offscreen, no window manager hands the activation back after the menu closes:
            // focus and tooltip are looked at after the keys only.
            if (c.refusal == nullptr) {
                EXPECT_EQ(ctrl->LastRefusal(), before) << label;
                EXPECT_TRUE(byMenu || ctrl->Field(3)->hasFocus()) << label;
            } else {
                EXPECT_TRUE(ctrl->LastRefusal().contains(QString::fromUtf8(c.refusal)))
                    << label << ": " << ctrl->LastRefusal().toStdString();
                EXPECT_LE(ctrl->LastRefusal().size(), 120) << label;
                EXPECT_TRUE(byMenu || QToolTip::isVisible()) << label;
                EXPECT_TRUE(byMenu || QToolTip::text() == ctrl->LastRefusal()) << label;
                // The field keeps its text.
                EXPECT_EQ(field->text().toStdString(),
                          QString::fromUtf8(c.start).split(u'.').value(c.field).toStdString())
                    << label;
            }
        }
    }
    QToolTip::hideText();
}

}   // namespace
