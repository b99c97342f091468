/*
 * Tests the toolbar page and the dialog for a single button: which action a radio stands for, how
 * an icon is loaded, and when changes take effect. The dialog edits its own m_button, the page
 * takes that over into its m_toolbar when the dialog is accepted, and the caller's settings stay
 * as they were if the sheet is cancelled. The choices in the dialog come from the sheet, namely
 * its device list and the programs page, so these are set up before the dialog is built. Icon
 * files are written to the test's temporary folder and handed over through the prompt catcher's
 * path.
 */
#include <arpa/inet.h>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "client/actions/actiontables.h"
#include "client/actions/toolbaricons.h"
#include "client/settings/options/optionsresources.h"
#include "client/settings/options/toolbarpage.h"
#include "optionstesting.h"

namespace {

class ToolbarPage : public OptionsSheetTest {
protected:
    // A one-icon .ico file of a solid colour.
    QString IconFile(const std::string& name, QColor colour)
    {
        // Twice the size of the picture the dialog shows, so loading has to scale it to 16 x 16.
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = QString::fromStdString(Temp().File(name));
        EXPECT_TRUE(image.save(path, "ICO"));
        return path;
    }
    QString BrokenFile(const std::string& name, QByteArray bytes)
    {
        const QString path = QString::fromStdString(Temp().File(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when it goes out of scope, so the bytes are on disk before the caller
        // uses the path.
        file.write(bytes);
        return path;
    }
};

// The button refers to a program, but the list of programs is empty. The dialog then opens on the
// none radio, and OK replaces the action with ActionNone.
TEST_F(ToolbarPage, EmptyProgramListDisablesStartProgram)
{
    CToolButtonDlg dialog(*m_sheet, m_sheet->Toolbar().m_toolbarImages);
    dialog.m_button.action = SAction{ActionRunProgram, 0, "Tour"};
    dialog.show();
    EXPECT_TRUE(dialog.Radio(IDC_TB_NONE)->isChecked());
    EXPECT_FALSE(dialog.Radio(IDC_TB_PROGRAM)->isEnabled());
    EXPECT_FALSE(dialog.Combo(IDC_TB_PROGRAM_COMBO)->isEnabled());
    EXPECT_TRUE(dialog.Radio(IDC_TB_DEVICE)->isEnabled());
    dialog.accept();
    EXPECT_EQ(dialog.m_button.action.actionType, ActionNone);
}

// No radio stands for this kind of action. The dialog must not pick one in its place, and OK
// without a choice has to keep type, number and text as they were.
TEST_F(ToolbarPage, PtzKeyActionOpensWithoutRadioAndIsKeptOnOk)
{
    CToolButtonDlg dialog(*m_sheet, m_sheet->Toolbar().m_toolbarImages);
    dialog.m_button.action = SAction{ActionPtzKey, 7, "x"};
    dialog.show();
    for (int id : {IDC_TB_NONE, IDC_TB_PRESET, IDC_TB_DEVICE, IDC_TB_PROGRAM, IDC_TB_COMMAND})
        EXPECT_FALSE(dialog.Radio(id)->isChecked()) << id;
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_button.action.actionType, ActionPtzKey);
    EXPECT_EQ(dialog.m_button.action.nParam, 7);
    EXPECT_EQ(dialog.m_button.action.strParam, "x");
}

TEST_F(ToolbarPage, ActionsFromTheRadios)
{
    m_sheet->ProgramsPage();   // the programs the dialog lists come from that page
    CToolButtonDlg dialog(*m_sheet, m_sheet->Toolbar().m_toolbarImages);
    dialog.m_button.action = SAction{ActionLoadPreset, 3, "Yard"};
    dialog.show();
    EXPECT_TRUE(dialog.Radio(IDC_TB_PRESET)->isChecked());
    EXPECT_EQ(dialog.Combo(IDC_TB_PRESET_DEVICE)->currentText(), "Yard by NORTH");
    EXPECT_EQ(dialog.Combo(IDC_TB_PRESET_DEVICE)->itemText(0), "<Current device>");
    // 256 is one past the highest preset number; the dialog stays open, and the corrected 9 is
    // accepted in the same dialog.
    Edit(dialog, IDC_TB_PRESET_NUMBER)->setText("256");
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Messages(), (std::vector<std::string>{RangeMessage(0, 255)}));
    Edit(dialog, IDC_TB_PRESET_NUMBER)->setText("9");
    dialog.Combo(IDC_TB_PRESET_DEVICE)->setCurrentIndex(0);
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_button.action.actionType, ActionLoadPreset);
    EXPECT_EQ(dialog.m_button.action.nParam, 9);
    EXPECT_EQ(dialog.m_button.action.strParam, "");

    CToolButtonDlg command(*m_sheet, m_sheet->Toolbar().m_toolbarImages);
    command.m_button.action = SAction{ActionCommand, 4, ""};
    command.show();
    EXPECT_EQ(command.Combo(IDC_TB_COMMAND_COMBO)->currentIndex(), 4);
    command.Radio(IDC_TB_DEVICE)->click();
    EXPECT_TRUE(command.Combo(IDC_TB_DEVICE_COMBO)->isEnabled());
    EXPECT_FALSE(command.Combo(IDC_TB_COMMAND_COMBO)->isEnabled());
    // This list has no line for the current device, unlike the preset one, so index 1 is the
    // second camera. The action stores the whole line, "Yard by NORTH".
    command.Combo(IDC_TB_DEVICE_COMBO)->setCurrentIndex(1);
    command.accept();
    EXPECT_EQ(command.m_button.action.actionType, ActionSelectDevice);
    EXPECT_EQ(command.m_button.action.strParam, "Yard by NORTH");
}

TEST_F(ToolbarPage, LoadShowsTheIconAndSheetCancelBringsTheOldOneBack)
{
    CClientSettings settings;
    // A copy and not a reference, so that the comparison at the end would notice a change.
    const std::vector<std::uint8_t> before = settings.toolbar.buttons[0].iconData;
    // The catcher answers the file prompt with this path.
    m_prompts.path = IconFile("red.ico", Qt::red);
    WhenModal<COptionsSheet>([](COptionsSheet* sheet) {
        ASSERT_TRUE(sheet->SetActivePage(sheet->Tabs()->indexOf(&sheet->Toolbar())));
        sheet->Toolbar().List()->setCurrentItem(sheet->Toolbar().List()->topLevelItem(0));
        // Registered inside the outer handler, since the button dialog opens while the sheet is
        // still running. Accepting it changes the page's toolbar only; the reject() of the sheet
        // then drops that change as well.
        WhenModal<CToolButtonDlg>([](CToolButtonDlg* dialog) {
            dialog->OnLoad();
            EXPECT_EQ(dialog->Picture().size(), QSize(16, 16));
            EXPECT_EQ(dialog->Picture().pixelColor(8, 8), QColor(Qt::red));
            dialog->accept();
        });
        sheet->Toolbar().OnEdit();
        const std::vector<std::uint8_t>& loaded = sheet->Toolbar().m_toolbar.buttons[0].iconData;
        EXPECT_FALSE(loaded.empty());
        EXPECT_EQ(ReadIconData(loaded).pixelColor(8, 8), QColor(Qt::red));
        sheet->reject();
    });
    EXPECT_FALSE(RunOptionsSheet(nullptr, settings, &m_devices));
    EXPECT_EQ(settings.toolbar.buttons[0].iconData, before);
    ASSERT_EQ(m_prompts.requests.size(), 1u);
    EXPECT_EQ(m_prompts.requests[0].kind, PromptRequest::Kind::OpenFile);
    EXPECT_EQ(m_prompts.requests[0].filter, "Files with icons (*.ico);;All files (*.*)");
}

TEST_F(ToolbarPage, DialogCancelAndBrokenFilesLeaveTheIconData)
{
    CToolButtonDlg dialog(*m_sheet, m_sheet->Toolbar().m_toolbarImages);
    // Starting from a blue icon makes a failed load visible, whether it clears the data or
    // replaces it.
    dialog.m_button.iconData = WriteIconData([] {
        QImage blue(16, 16, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        return blue;
    }());
    const std::vector<std::uint8_t> blue = dialog.m_button.iconData;
    dialog.show();
    // One byte over the limit, the smallest size that must be refused.
    QByteArray big(static_cast<int>(kMaxIconFileBytes) + 1, '\0');
    for (const QString& path : {BrokenFile("broken.ico", "\0\0\1\0\1\0garbage"), BrokenFile("big.ico", big),
                                QString::fromStdString(Temp().File("missing.ico"))}) {
        m_prompts.path = path;
        dialog.OnLoad();
        EXPECT_EQ(dialog.m_button.iconData, blue) << path.toStdString();
    }
    // The loader itself enforces the size limit, not just the dialog.
    EXPECT_FALSE(LoadIconFile(BrokenFile("big2.ico", big)).has_value());
    // Restoring empties the icon data; it does not bring back the blue icon the dialog opened
    // with.
    dialog.OnRestore();
    EXPECT_TRUE(dialog.m_button.iconData.empty());
}

TEST_F(ToolbarPage, RowsShowTheActionsAndRoundIsBound)
{
    m_sheet->Toolbar().m_toolbar.buttons[1].action = SAction{ActionNone, 0, ""};
    ShowPage(m_sheet->Toolbar());
    QTreeWidget* list = m_sheet->Toolbar().List();
    // The list has one row per button, also for a button without an action.
    ASSERT_EQ(list->topLevelItemCount(), SToolbarSettings::kButtons);
    EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), GetActionText(SAction{ActionNone, 0, ""}));
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), GetActionText(SToolbarSettings::DefaultButton(0).action));
    Check(m_sheet->Toolbar(), IDC_TB_ROUND)->setChecked(true);
    // The check box reaches m_toolbar only when the page is left, as the number 1.
    ASSERT_TRUE(m_sheet->Toolbar().OnKillActive());
    EXPECT_EQ(m_sheet->Toolbar().m_toolbar.round, 1);
}

}  // namespace

namespace {

// The dialog's sorted lists order their lines without regard to case, "<Current device>"
// first.
TEST_F(ToolbarPage, SortedListsIgnoreCase)
{
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The fixture uses ports 0 and 1, so the third computer gets 2.
    from.sin_port = htons(2);
    (void)m_devices.Merge(nullptr, from, "id-low", "low", {{"alpha", 259}, {"beta", 259}}, 0, false);
    for (const char* name : {"tour", "Alarm", "beach"}) {
        SProgram program;
        program.name = name;
        m_sheet->ProgramsPage().m_programs.programs.push_back(program);
    }
    // The dialog is never shown here, so its lists are read as construction left them; the devices
    // and programs above have to be in place first.
    CToolButtonDlg dialog(*m_sheet, m_sheet->Toolbar().m_toolbarImages);
    const auto lines = [&](int id) {
        QStringList texts;
        // An id of another control gives an empty list, so the comparison fails and the test does
        // not crash.
        const auto* combo = dynamic_cast<QComboBox*>(dialog.Control(id));
        for (int i = 0; combo && i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    };
    // By byte value "Gate" and "Yard" would come before "alpha", as capitals sort before small
    // letters.
    EXPECT_EQ(lines(IDC_TB_DEVICE_COMBO), (QStringList{"alpha by low", "beta by low", "Gate by SRV", "Yard by NORTH"}));
    EXPECT_EQ(lines(IDC_TB_PRESET_DEVICE),
              (QStringList{"<Current device>", "alpha by low", "beta by low", "Gate by SRV", "Yard by NORTH"}));
    EXPECT_EQ(lines(IDC_TB_PROGRAM_COMBO), (QStringList{"Alarm", "beach", "tour"}));
}

}   // namespace
