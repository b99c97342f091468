// Every way to paste into the address item, as a user pastes on a Linux desktop, under a
// private X server (the middle button's X selection exists only there): the same table of
// texts pasted by the middle button, by Ctrl+V and by a drop gives the same stored value
// or the same refusal, wherever the caret stands in the field.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>
#include <cstdlib>
#include <memory>

#include "configuration/optiontree/grid/optiontreeitemipaddress.h"
#include "configuration/optiontree/grid/tests/gridtestkit.h"
#include "testsupport/xvfb.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this hook up by its unmangled name and reads one suppression per line. A
    // leak is dropped from the report when its stack passes through a module that matches the text
    // after "leak:".
    return "leak:libfontconfig.so\n";
}

namespace {

class AddressPasteUnderX : public GridFixture {
protected:
    // The order is fixed. Qt reads DISPLAY and QT_QPA_PLATFORM while the application object is
    // built, so the server must run and the variables must be set before that.
    static void SetUpTestSuite()
    {
        s_xvfb = std::make_unique<XvfbServer>("1024x768x24");
        ASSERT_FALSE(s_xvfb->Display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", s_xvfb->Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        EnsureOffscreenApplication();   // made on xcb: the platform is given
        // An application built earlier would have kept its own platform, and the middle button
        // rows would then test nothing.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection());
    }

    void SetUp() override
    {
        item = new COptionTreeItemIPAddress;
        item->SetLabel("Address");
        grid->InsertItem(item);
        ASSERT_TRUE(item->CreateEditor(2027));
        item->SetWindowText("127.0.0.1");
        Press(List(), ValuePoint(item));
    }

    static inline std::unique_ptr<XvfbServer> s_xvfb;
    COptionTreeItemIPAddress* item = nullptr;
};

// Eleven rows times three ways make 33 pastes, each from the same starting value.
TEST_F(AddressPasteUnderX, MiddleButtonCtrlVAndADropGiveTheSameValueOrRefusal)
{
    COptionTreeIPAddressCtrl* ctrl = item->GetControl();
    const struct {
        const char* name;
        int field;
        int selStart, selLength;   // selLength 0: the caret at selStart
        QString pasted;
        const char* after;     // the item's value after
        const char* refusal;   // a part of the tooltip; null: taken
    } cases[] = {
        {"address after the 1 of the fourth field", 3, 1, 0, "10.0.0.5", "10.0.0.5", nullptr},
        {"address after 127 in the first field", 0, 3, 0, "10.0.0.5", "10.0.0.5", nullptr},
        {"address over a selection", 1, 0, 1, "10.0.0.5", "10.0.0.5", nullptr},
        {"address with a line end", 3, 1, 0, "10.0.0.5\n", "10.0.0.5", nullptr},
        {"address with blanks around", 2, 0, 0, "  10.0.0.5 \t", "10.0.0.5", nullptr},
        {"a part of an address", 0, 0, 3, "1.2.3", "127.0.0.1", "\"1.2.3\" is not four numbers"},
        {"a lone number after a digit", 3, 1, 0, "10", "127.0.0.1", "\"10\" is not four numbers"},
        {"a lone number over a selection", 0, 0, 3, "10", "127.0.0.1", "\"10\" is not four numbers"},
        {"a field above 255", 3, 1, 0, "10.0.0.300", "127.0.0.1", "field 4: 300 is outside 0..255"},
        {"a host name", 0, 3, 0, "camera.local", "127.0.0.1", "\"camera.local\" is not four numbers"},
        {"two addresses", 1, 1, 0, "10.0.0.5\n10.0.0.6", "127.0.0.1", "\"10.0.0.5 10.0.0.6\" is not"},
    };
    // The values 0 to 2 also index refusals below.
    enum class EWay { MiddleButton, CtrlV, Drop };
    const auto wayName = [](EWay way) {
        return way == EWay::MiddleButton ? "middle button" : way == EWay::CtrlV ? "Ctrl+V" : "drop";
    };
    for (const auto& c : cases) {
        QString refusals[3];
        for (EWay way : {EWay::MiddleButton, EWay::CtrlV, EWay::Drop}) {
            const std::string label = std::string(c.name) + " by " + wayName(way);
            item->SetWindowText("127.0.0.1");
            COptionTreeIPAddressEdit* field = ctrl->Field(c.field);
            field->setFocus();
            if (c.selLength > 0)
                field->setSelection(c.selStart, c.selLength);
            else
                field->setCursorPosition(c.selStart);
            QToolTip::hideText();
            // A paste that is taken must leave the last refusal as it was, neither setting nor
            // clearing it.
            const QString before = ctrl->LastRefusal();
            // A refusal that repeats the last one must still be seen.
            QToolTip::hideText();
            switch (way) {
            case EWay::MiddleButton: {
                // The selection and the clipboard used by Ctrl+V are separate stores under X, so
                // each way fills its own.
                QGuiApplication::clipboard()->setText(c.pasted, QClipboard::Selection);
                QApplication::processEvents();
                const QPoint at(2, field->height() / 2);
                QMouseEvent press(QEvent::MouseButtonPress, at, field->mapToGlobal(at), Qt::MiddleButton,
                                  Qt::MiddleButton, Qt::NoModifier);
                QApplication::sendEvent(field, &press);
                // A QLineEdit pastes on the release of the middle button, not on its press. The
                // held buttons are already empty at that moment.
                QMouseEvent release(QEvent::MouseButtonRelease, at, field->mapToGlobal(at), Qt::MiddleButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(field, &release);
                break;
            }
            case EWay::CtrlV:
                QGuiApplication::clipboard()->setText(c.pasted);
                QApplication::processEvents();
                Key(field, Qt::Key_V, Qt::ControlModifier);
                break;
            case EWay::Drop: {
                // The drop event does not own its data, so the data must outlive the call.
                QMimeData data;
                data.setText(c.pasted);
                QDropEvent drop(QPointF(2, field->height() / 2.0), Qt::CopyAction, &data, Qt::LeftButton,
                                Qt::NoModifier);
                // event() is public in QObject, and the direct call goes round the application's
                // dispatch, which sends a drop to the target of a drag under way. There is no such
                // drag here.
                static_cast<QObject*>(field)->event(&drop);
                break;
            }
            }
            QApplication::processEvents();
            EXPECT_EQ(item->GetWindowText().toStdString(), c.after) << label;
            EXPECT_EQ(field->text().contains(u'.'), false) << label << ": the field holds " << field->text().toStdString();
            if (c.refusal == nullptr) {
                EXPECT_EQ(ctrl->LastRefusal(), before) << label;
            } else {
                EXPECT_TRUE(ctrl->LastRefusal().contains(QString::fromUtf8(c.refusal)))
                    << label << ": " << ctrl->LastRefusal().toStdString();
                EXPECT_TRUE(QToolTip::isVisible()) << label;
                refusals[int(way)] = ctrl->LastRefusal();
            }
        }
        // The table holds just a part of each message; these two checks demand the same full text
        // from all three ways. For a taken row the three strings stay empty and agree.
        EXPECT_EQ(refusals[0], refusals[1]) << c.name;
        EXPECT_EQ(refusals[1], refusals[2]) << c.name;
    }
    QToolTip::hideText();
}

}   // namespace
