// What an edit of one address field becomes, and the address control typed into and pasted
// into as a user does.

#include <QApplication>
#include <QClipboard>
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
        {3, "254", EKind::Take, "127|0|0|254", -1, false},        // the rightmost moves nowhere
        {0, "300", EKind::Refuse, "127|0|0|1", -1, false},
        {0, "1270", EKind::Refuse, "127|0|0|1", -1, false},
        {1, "0a", EKind::Ignore, "127|0|0|1", -1, false},
        {1, "0.", EKind::Take, "127|0|0|1", 2, true},             // a typed dot moves on
        {3, "1.", EKind::Ignore, "127|0|0|1", -1, false},         // nowhere to go
        {0, "10.1.2.3", EKind::Take, "10|1|2|3", 3, false},       // a pasted address
        {2, " 10.1.2.3\n", EKind::Take, "10|1|2|3", 3, false},    // in any field, blanks around
        {0, "010.001.2.3", EKind::Take, "10|1|2|3", 3, false},
        {2, "5.6", EKind::Take, "127|0|5|6", 3, false},           // a part of an address
        {1, "8.", EKind::Take, "127|8|0|1", 2, true},
        {0, "10.1.2.300", EKind::Refuse, "127|0|0|1", -1, false},
        {0, "10.1.2.3.4", EKind::Refuse, "127|0|0|1", -1, false},
        {2, "1.2.3", EKind::Refuse, "127|0|0|1", -1, false},       // past the rightmost field
        {0, "1.x.2.3", EKind::Refuse, "127|0|0|1", -1, false},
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
    }
    EXPECT_EQ(AddressEntry::Edit(before, 0, "300").message, "Address field 1: 300 is outside 0..255");
    EXPECT_EQ(AddressEntry::Edit(before, 0, "10.1.2.300").message, "Address field 4: 300 is outside 0..255");
    EXPECT_EQ(AddressEntry::Edit(before, 0, "1.x").message,
              "Address: \"1.x\" is not four numbers from 0 to 255 separated by dots");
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

}   // namespace
