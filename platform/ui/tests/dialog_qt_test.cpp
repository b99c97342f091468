// Dialogs from a resource table, data exchange with range checks, prompts and colours.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QVBoxLayout>

#include "platform/ui/qt/ddx.h"
#include "platform/ui/qt/dialogunits.h"
#include "platform/ui/qt/resdialog.h"
#include "platform/ui/qt/syscolors.h"
#include "testsupport/offscreen.h"

// LeakSanitizer calls this hook by its unmangled name, hence extern "C". Leaks whose stack passes
// through the named library are then not reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// The primary language goes in the low ten bits and the sublanguage above them: 0x07 with
// sublanguage 1 gives 0x0407.
constexpr LANGID kGerman = MAKELANGID(0x07, SUBLANG_DEFAULT);

// Dialog 200 in English and German; string 300 in English only.
HMODULE TestModule()
{
    // The static keeps one handle for all tests in this program, so a language chosen in one test
    // is seen by the next. The German dialog has no text for 1003 and names 1002 differently,
    // which lets a test tell the two templates apart.
    static HMODULE module = RegisterResourceModule(u"UiDialogTest", u"UiDialogTest", {
        MakeDialogItem(200, kLangEnglish, DialogResource{u"Camera", 200, 100,
            {{1001, u"Name"}, {1002, u"Speed"}, {1003, u"Slow"}}}),
        MakeDialogItem(200, kGerman, DialogResource{u"Kamera", 200, 100, {{1001, u"Name"}, {1002, u"Tempo"}}}),
        MakeStringItem(300, kLangEnglish, u"Camera missing"),
    });
    return module;
}

// A small dialog with one field of each exchanged kind: text, integer, real number and check box.
// Its members start with values that pass their own checks, so a test that edits one field can be
// refused for that field alone.
class CSpeedDlg : public CResDialog {
public:
    explicit CSpeedDlg(QWidget* parent = nullptr) : CResDialog(TestModule(), 200, parent)
    {
        auto* layout = new QVBoxLayout(this);
        // Register ties the control to its identifier, by which the exchange and Edit find it
        // later, and hands the widget on to the layout.
        layout->addWidget(Register(1001, new QLineEdit(this)));
        layout->addWidget(Register(1002, new QLineEdit(this)));
        // Field 1004 has no entry in either template; it is created and exchanged by identifier
        // all the same.
        layout->addWidget(Register(1004, new QLineEdit(this)));
        layout->addWidget(Register(1003, new QCheckBox(ItemText(1003), this)));
    }

    int m_speed = 5;
    double m_ratio = 0.5;
    QString m_name = QStringLiteral("Gate");
    int m_slow = 1;

protected:
    // The same list serves both directions: members to controls when the dialog is shown, controls
    // to members on accept. Each check directly follows the transfer of its value, because it
    // tests the member just filled. The order of the lines is also the order in which fields are
    // refused.
    void DoDataExchange(CDataExchange& dx) override
    {
        DDX_Text(dx, 1001, m_name);
        DDV_MaxChars(dx, 1001, m_name, 8);
        DDX_Text(dx, 1002, m_speed);
        DDV_MinMaxInt(dx, 1002, m_speed, 1, 63);
        DDX_Text(dx, 1004, m_ratio);
        DDV_MinMaxDouble(dx, 1004, m_ratio, 0.0, 1.0);
        DDX_Check(dx, 1003, m_slow);
    }
};

// Looks the control up by the object name derived from its identifier; null when the dialog has no
// line edit of that name.
QLineEdit* Edit(QWidget* dialog, int id)
{
    return dialog->findChild<QLineEdit*>(ControlName(id));
}

class DialogQtTest : public OffscreenTest {};

TEST_F(DialogQtTest, TemplateTextsFollowTheChosenLanguageWithEnglishFallback)
{
    const struct {
        LANGID chosen;
        const char* caption;
        const char* name;
        const char* speed;
    } cases[] = {
        {0, "Camera", "Name", "Speed"},
        {kLangEnglish, "Camera", "Name", "Speed"},
        {kGerman, "Kamera", "Name", "Tempo"},
        {kLangRussian, "Camera", "Name", "Speed"},   // no Russian template: English
    };
    for (const auto& c : cases) {
        // Chosen before the dialog is built, because the caption and size are compared without the
        // dialog being shown.
        ASSERT_TRUE(SetResourceLanguage(TestModule(), c.chosen));
        CSpeedDlg dialog;
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption) << c.chosen;
        EXPECT_EQ(dialog.ItemText(1001).toStdString(), c.name) << c.chosen;
        EXPECT_EQ(dialog.ItemText(1002).toStdString(), c.speed) << c.chosen;
        // The template's 200 by 100 are dialog units, so the expected pixels are worked out with
        // the dialog's own font measure instead of being fixed numbers.
        EXPECT_EQ(dialog.size(), dialog.Units().ToPixels(200, 100));
    }
    // The module outlives this test, so the choice is set back to none for the tests that follow.
    ASSERT_TRUE(SetResourceLanguage(TestModule(), 0));
}

TEST_F(DialogQtTest, ExchangeFillsControlsLocaleFreeAndTakesThemBack)
{
    CSpeedDlg dialog;
    dialog.show();   // OnInitDialog fills the controls
    EXPECT_EQ(Edit(&dialog, 1001)->text(), "Gate");
    EXPECT_EQ(Edit(&dialog, 1002)->text(), "5");
    EXPECT_EQ(Edit(&dialog, 1004)->text(), "0.5") << "never the decimal comma of de_DE";
    EXPECT_EQ(Edit(&dialog, 1001)->maxLength(), 8) << "the text limit holds the field to it";

    // Two limits in one: blanks around a number are accepted, and 63 is the highest value allowed,
    // so the range includes its ends.
    Edit(&dialog, 1002)->setText(" 63 ");
    // A whole number is valid for a real field, and 1 is again the inclusive upper end.
    Edit(&dialog, 1004)->setText("1");
    // Made before accept, so that a refusal would be recorded here and show up in the empty-list
    // check.
    PromptCatcher prompts;
    dialog.accept();
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_speed, 63);
    EXPECT_EQ(dialog.m_ratio, 1.0);
    GrabToFile(&dialog, "ui_speed_dialog");
}

TEST_F(DialogQtTest, RefusedValueShowsItsMessageAndFocusesItsField)
{
    // 64 and 0 lie just outside 1 to 63 and get the range message. Text that is no integer,
    // including an empty field and 99999999999, which does not fit 32 bits, fails earlier in the
    // transfer and gets the plain message. "0,5" is refused because only the point counts as
    // decimal separator, while 1.5 parses and then fails the range.
    const struct {
        int control;
        const char* text;
        const char* message;
    } cases[] = {
        {1002, "64", "Please enter an integer between 1 and 63."},
        {1002, "0", "Please enter an integer between 1 and 63."},
        {1002, "five", "Please enter an integer."},
        {1002, "", "Please enter an integer."},
        {1002, "99999999999", "Please enter an integer."},
        {1002, "+-5", "Please enter an integer."},
        {1004, "0,5", "Please enter a number."},
        {1004, "1.5", "Please enter a number between 0 and 1."},
    };
    for (const auto& c : cases) {
        CSpeedDlg dialog;
        dialog.show();
        // Qt reports a focus widget only inside the active window, so the focus check below needs
        // this.
        QApplication::setActiveWindow(&dialog);
        Edit(&dialog, c.control)->setText(QString::fromUtf8(c.text));
        PromptCatcher prompts;
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << c.text << ": the dialog stays open";
        EXPECT_EQ(prompts.Messages(), std::vector<std::string>{c.message}) << c.text;
        EXPECT_EQ(QApplication::focusWidget(), Edit(&dialog, c.control)) << c.text;
        // The whole text is selected, so the user's next keystroke replaces the refused value.
        EXPECT_EQ(Edit(&dialog, c.control)->selectedText(), Edit(&dialog, c.control)->text()) << c.text;
        EXPECT_EQ(dialog.m_slow, 1) << c.text << ": no field after the refused one is taken";
        dialog.reject();
    }
}

TEST_F(DialogQtTest, BuildersAreFoundByModuleAndDialogId)
{
    // The builder is filed under module name and dialog number together; the last two checks
    // change one of them at a time and must both find nothing.
    RegisterDialogBuilder(u"UiDialogTest", 200, [](QWidget* parent) { return new CSpeedDlg(parent); });
    // Built without a parent, so the test owns the dialog and has to delete it.
    std::unique_ptr<QDialog> made(CreateResourceDialog(u"UiDialogTest", 200, nullptr));
    EXPECT_NE(dynamic_cast<CSpeedDlg*>(made.get()), nullptr);
    EXPECT_EQ(CreateResourceDialog(u"UiDialogTest", 201, nullptr), nullptr);
    EXPECT_EQ(CreateResourceDialog(u"Other", 200, nullptr), nullptr);
}

TEST_F(DialogQtTest, MessagesByStringIdComeFromTheModule)
{
    PromptCatcher prompts;
    // The catcher gives this answer to each prompt in place of a user. Both calls return it, even
    // the second, whose string does not exist.
    prompts.answer = IDYES;
    EXPECT_EQ(PromptMessageId(nullptr, TestModule(), 300, MB_YESNO), IDYES);
    EXPECT_EQ(PromptMessageId(nullptr, TestModule(), 301), IDYES);
    // String 301 is not in the table, so the prompt shows its number instead of an empty text.
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Camera missing", "String 301"}));
    EXPECT_EQ(prompts.requests[0].type, MB_YESNO);
}

TEST_F(DialogQtTest, FileDialogsAndPopupMenusAreAnsweredBySeams)
{
    PromptCatcher prompts;
    // No path is set yet, which stands for a cancelled dialog and gives an empty result. Once a
    // path is set, the save prompt returns it unchanged.
    EXPECT_FALSE(PromptOpenFile(nullptr, QStringLiteral("Open"), Temp().Path().c_str(), QStringLiteral("*.xml")));
    prompts.path = QStringLiteral("/data/config.xml");
    EXPECT_EQ(PromptSaveFile(nullptr, QStringLiteral("Save"), QString(), QString()), QStringLiteral("/data/config.xml"));
    ASSERT_EQ(prompts.requests.size(), 2U);
    EXPECT_EQ(prompts.requests[0].kind, PromptRequest::Kind::OpenFile);
    EXPECT_EQ(prompts.requests[0].filter, "*.xml");
    EXPECT_EQ(prompts.requests[1].kind, PromptRequest::Kind::SaveFile);

    QMenu menu;
    menu.addAction(QStringLiteral("Start"));
    QAction* stop = menu.addAction(QStringLiteral("Stop"));
    // The hook takes the place of the user's choice: index 1 is the second action, Stop. Without
    // it the menu would wait for a click.
    SetPopupMenuHook([](QMenu& shown) { return shown.actions().value(1); });
    EXPECT_EQ(ExecPopupMenu(menu, QPoint(10, 10)), stop);
    // The hook outlasts this test unless it is removed.
    SetPopupMenuHook(nullptr);
}

TEST_F(DialogQtTest, DialogUnitsScaleWithTheFont)
{
    // Four horizontal units make one base width and eight vertical units one base height, so these
    // inputs give the base sizes exactly, without rounding. A negative distance mirrors the
    // positive one.
    const DialogUnits units(QApplication::font());
    EXPECT_EQ(units.ToPixelsX(4), units.BaseX());
    EXPECT_EQ(units.ToPixelsY(8), units.BaseY());
    EXPECT_EQ(units.ToPixelsX(-4), -units.BaseX());
    EXPECT_EQ(units.ToPixels(0, 0), QSize(0, 0));
}

TEST(SystemColors, OleColorsMapToRgbAndPaletteRoles)
{
    // Each role under test gets a colour of its own, so a mix-up of roles cannot pass. Grey text
    // is read from the disabled group, the other two from the active one.
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
    palette.setColor(QPalette::Active, QPalette::Button, QColor(4, 5, 6));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(7, 8, 9));
    // The lowest byte is red: 0x00332211 gives red 0x11, green 0x22, blue 0x33. With the top bit
    // set, the rest is a system colour index, so 0x8000000F is index 15. Values with no colour
    // give an invalid QColor, which is not the same as black.
    const struct {
        OLE_COLOR color;
        QColor expected;
    } cases[] = {
        {0x00332211, QColor(0x11, 0x22, 0x33)},
        {0x02332211, QColor(0x11, 0x22, 0x33)},   // palette-relative: the RGB part
        {0x80000005, QColor(1, 2, 3)},            // window
        {0x8000000F, QColor(4, 5, 6)},            // button face
        {0x80000011, QColor(7, 8, 9)},            // grey text
        {0x80000019, QColor()},                   // index 25 has no colour
        {0x80000105, QColor()},                   // not a system colour index
        {0x40000000, QColor()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OleColorToQColor(c.color, palette), c.expected) << std::hex << c.color;
    EXPECT_EQ(QColorToColorRef(QColor(0x11, 0x22, 0x33)), 0x00332211U);
}

}   // namespace
