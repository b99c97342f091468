/*
 * Drives the preset name, step and program dialogs, and the pages that list their results, through
 * the real widgets. A test puts its data into a public member such as m_names, m_step or m_program
 * before show(), because the controls are filled from it then, changes the controls and calls
 * accept(), which checks the input and writes it back. Refusals leave the dialog open and put a
 * message in the fixture's prompt catcher. Where a page opens a dialog itself, the WhenModal
 * handler is registered before the call, and it has to close the dialog so that the call can
 * return.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "client/settings/options/optionsresources.h"
#include "client/settings/options/presetnamespage.h"
#include "client/settings/options/programspage.h"
#include "client/settings/options/toolbarpage.h"
#include "optionstesting.h"

namespace {

// ---- preset names --------------------------------------------------------------------------

class PresetNames : public OptionsSheetTest {
protected:
    CPresetNamesPage& Page() { return m_sheet->PresetNamesPage(); }
    // Joins the three columns of each row with bars, as in "Gate by SRV|2|Near", so that one
    // comparison covers both the order and the contents.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        QTreeWidget* list = Page().List();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows.push_back((list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1) + "|" +
                            list->topLevelItem(i)->text(2))
                               .toStdString());
        return rows;
    }
};

// Devices compare by byte value, so "B" comes before "a" although its number is the highest.
// Within "b" the number decides, and the two entries with number 2 keep their input order, x
// before w, which shows that the preset name is no sort key and that the sort has to be stable.
TEST(SortPresetNames, ByteWiseDeviceThenNumberStable)
{
    std::vector<SPresetName> names{{"b", 2, "x"}, {"B", 9, "y"}, {"b", 1, "z"}, {"b", 2, "w"}, {"a", 5, "v"}};
    SortPresetNames(names);
    std::vector<std::string> order;
    for (const SPresetName& name : names)
        order.push_back(name.deviceName + std::to_string(name.preset) + name.presetName);
    EXPECT_EQ(order, (std::vector<std::string>{"B9y", "a5v", "b1z", "b2x", "b2w"}));
}

TEST_F(PresetNames, PageListsSortedRowsAndAddSelectsTheNewEntry)
{
    // The entries are out of order on purpose and go in before the page is shown, since the page
    // sorts and lists them when it fills its controls.
    Page().m_names = {{"Yard by NORTH", 4, "Door"}, {"Gate by SRV", 7, "Far"}, {"Gate by SRV", 2, "Near"}};
    ShowPage(Page());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Gate by SRV|2|Near", "Gate by SRV|7|Far", "Yard by NORTH|4|Door"}));
    WhenModal<CPresetNameDlg>([](CPresetNameDlg* dialog) {
        EXPECT_EQ(dialog->Devices()->count(), 2);
        EXPECT_EQ(dialog->Devices()->currentText(), "Gate by SRV");
        EXPECT_EQ(Edit(*dialog, IDC_PRESET_NAME)->text(), "#0");
        Edit(*dialog, IDC_PRESET_FIELD)->setText("5");
        Edit(*dialog, IDC_PRESET_NAME)->setText("Mid");
        dialog->accept();
    });
    Page().OnAdd();
    // Number 5 belongs between 2 and 7, so the new entry lands in row 1 and not at the end. The
    // selection has to be found again after sorting; selecting the last row would mark the Yard
    // entry.
    EXPECT_EQ(Rows()[1], "Gate by SRV|5|Mid");
    EXPECT_EQ(Page().List()->currentItem(), Page().List()->topLevelItem(1));
}

// Number and name must each be unique within one device, and an edited entry is not compared with
// itself. Editing entry 0 as 2/"Near" therefore passes, while changing its number to 7 collides
// with "Far". The new entry 3/"Door" passes because that pair belongs to Yard and the dialog
// stands on Gate. 128 is one past the highest number allowed here.
TEST_F(PresetNames, DuplicatesOfTheSameDeviceAreRefusedAnUnchangedEditIsNot)
{
    Page().m_names = {{"Gate by SRV", 2, "Near"}, {"Gate by SRV", 7, "Far"}, {"Yard by NORTH", 3, "Door"}};
    ShowPage(Page());
    struct Case {
        // Index in m_names of the entry being edited, or -1 for a new one.
        int editing;
        int preset;
        const char* name;
        std::string message;   // empty: accepted
        // Id of the control that must hold the focus after a refusal; not looked at when the case
        // is accepted.
        int focus;
    };
    for (const Case& c : {Case{-1, 2, "Other", "This preset already exists", IDC_PRESET_FIELD},
                          Case{-1, 9, "Far", "This name already exists", IDC_PRESET_NAME},
                          Case{0, 2, "Near", "", 0}, Case{0, 7, "Near", "This preset already exists", IDC_PRESET_FIELD},
                          Case{-1, 3, "Door", "", 0}, Case{-1, 128, "New", RangeMessage(0, 127), IDC_PRESET_FIELD}}) {
        SCOPED_TRACE(std::to_string(c.preset) + c.name);
        // The catcher belongs to the fixture and outlives each dialog, so messages of the previous
        // case would otherwise be counted again.
        m_prompts.requests.clear();
        CPresetNameDlg dialog(m_sheet->Devices(), Page().m_names, c.editing);
        // The index marks which entry the duplicate check passes over; the values to edit are
        // handed over separately, and before show().
        if (c.editing >= 0)
            dialog.m_entry = Page().m_names[static_cast<std::size_t>(c.editing)];
        dialog.show();
        Edit(dialog, IDC_PRESET_FIELD)->setText(QString::number(c.preset));
        Edit(dialog, IDC_PRESET_NAME)->setText(c.name);
        dialog.accept();
        // accept() may refuse and leave the dialog open, so the result tells the outcome, not the
        // call itself.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(Messages(), (std::vector<std::string>{c.message}));
            EXPECT_EQ(FocusIn(&dialog), dialog.Control(c.focus));
        }
    }
}

// An entry may name a camera that is no longer in the list. The dialog adds a line for it, making
// three lines from two cameras, so that opening and confirming the entry does not move it to
// another device. With no devices at all there is nothing to choose, and OK is disabled.
TEST_F(PresetNames, UnknownDeviceKeepsItsLineAndNoDevicesDisablesOk)
{
    CPresetNameDlg dialog(m_sheet->Devices(), Page().m_names, -1);
    dialog.m_entry.deviceName = "Old by GONE";
    dialog.show();
    EXPECT_EQ(dialog.Devices()->currentText(), "Old by GONE");
    EXPECT_EQ(dialog.Devices()->count(), 3);
    CPresetNameDlg empty({}, Page().m_names, -1);
    empty.show();
    EXPECT_FALSE(empty.Control(IDC_OPT_OK)->isEnabled());
}

TEST_F(PresetNames, DeleteRemovesEverySelectedEntry)
{
    Page().m_names = {{"a", 1, "x"}, {"a", 2, "y"}, {"a", 3, "z"}};
    ShowPage(Page());
    // Two rows that are not neighbours show up index mistakes: once row 0 is removed, the old row
    // 2 sits at index 1, so deleting by the original indexes from the top would miss it.
    Page().List()->topLevelItem(0)->setSelected(true);
    Page().List()->topLevelItem(2)->setSelected(true);
    Page().OnDelete();
    ASSERT_EQ(Page().m_names.size(), 1u);
    EXPECT_EQ(Page().m_names[0].presetName, "y");
}

// ---- step dialog ---------------------------------------------------------------------------

TEST(ParsePresetText, NumberThenNameWithoutParentheses)
{
    struct Case {
        const char* text;
        std::optional<long long> number;
        std::string name;
        // Tells a number too large for an int from text that holds no number. Both give no value,
        // but the step dialog words its message differently for them.
        bool tooBig;
    };
    // Outer spaces and all the parentheses go, so " 12  ((x y)) " gives 12 and "x y". 2147483648
    // is one more than the largest 32-bit int and sets tooBig. 300 is returned as it is, because
    // the limit of 255 is checked by the dialog and not by the parser.
    for (const Case& c : {Case{"5 (Gate@Cam by SRV)", 5, "Gate@Cam by SRV", false}, Case{"7", 7, "", false},
                          Case{" 12  ((x y)) ", 12, "x y", false}, Case{"abc", std::nullopt, "", false},
                          Case{"", std::nullopt, "", false}, Case{"99999999999999999999999", std::nullopt, "", true},
                          Case{"2147483648", std::nullopt, "", true}, Case{"300", 300, "", false}}) {
        SCOPED_TRACE(c.text);
        bool tooBig = false;
        const std::optional<SPresetText> parsed = ParsePresetText(c.text, tooBig);
        EXPECT_EQ(tooBig, c.tooBig);
        // This has to be an ASSERT: past it, a parsed value implies that c.number has one too, so
        // the dereference below is valid.
        ASSERT_EQ(parsed.has_value(), c.number.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->number, *c.number);
            EXPECT_EQ(parsed->name, c.name);
        }
    }
}

class StepDialog : public OptionsSheetTest {
protected:
    // The cast gives null when the id belongs to another kind of control, and the tests use the
    // result directly, so the id must be that of a combo box.
    QComboBox* Combo(CProgCmdDlg& dialog, int id) { return dynamic_cast<QComboBox*>(dialog.Control(id)); }
    QRadioButton* Radio(CProgCmdDlg& dialog, int id) { return dynamic_cast<QRadioButton*>(dialog.Control(id)); }
};

TEST_F(StepDialog, PresetTextStoresNumberAndName)
{
    // The step dialog offers the entries of the preset names page, which need not have been shown.
    // This one appears as "5 (Gate@Cam by SRV)": the number, then name and device joined by an at
    // sign.
    m_sheet->PresetNamesPage().m_names = {{"Cam by SRV", 5, "Gate"}};
    struct Case {
        QString text;
        bool accepted;
        int preset;
        // The whole text between the parentheses, device part included; empty when only a number
        // was typed.
        std::string name;
        std::string message;
    };
    // 256 is a valid integer just past the range. 99999999999 does not fit an int, yet gets the
    // same range message, since it is a number after all. "Gate" contains no number and gets the
    // other message.
    for (const Case& c : {Case{"5 (Gate@Cam by SRV)", true, 5, "Gate@Cam by SRV", ""}, Case{"7", true, 7, "", ""},
                          Case{"256", false, 0, "", RangeMessage(0, 255)},
                          Case{"99999999999", false, 0, "", RangeMessage(0, 255)},
                          Case{"Gate", false, 0, "", "Please enter an integer."}}) {
        SCOPED_TRACE(c.text.toStdString());
        m_prompts.requests.clear();
        CProgCmdDlg dialog(*m_sheet);
        // A marker value: an accepted "7" has to replace it with an empty name, and a refused text
        // has to leave it alone.
        dialog.m_step.presetName = "old";
        dialog.show();
        EXPECT_EQ(Combo(dialog, IDC_PRESET_COMBO)->itemText(0), "5 (Gate@Cam by SRV)");
        EXPECT_TRUE(Radio(dialog, 1028)->isChecked());
        Combo(dialog, IDC_PRESET_COMBO)->setEditText(c.text);
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            // cmd 0 is the preset kind, for which nParam1 holds the preset number.
            EXPECT_EQ(dialog.m_step.cmd, 0);
            EXPECT_EQ(dialog.m_step.nParam1, c.preset);
            EXPECT_EQ(dialog.m_step.presetName, c.name);
        } else {
            EXPECT_EQ(Messages(), (std::vector<std::string>{c.message}));
            EXPECT_EQ(dialog.m_step.presetName, "old");
        }
    }
}

TEST_F(StepDialog, DurationZeroDisablesOk)
{
    CProgCmdDlg dialog(*m_sheet);
    dialog.show();
    EXPECT_TRUE(dialog.Control(IDC_OPT_OK)->isEnabled());
    // Zero, nothing, a word and a negative number all count as no duration, and OK follows the
    // field at every change.
    for (const char* text : {"0", "", "x", "-3"}) {
        Edit(dialog, IDC_DURATION)->setText(text);
        EXPECT_FALSE(dialog.Control(IDC_OPT_OK)->isEnabled()) << text;
    }
    // Calling accept() directly goes past the disabled button, so the dialog has to refuse by
    // itself and stay open.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    Edit(dialog, IDC_DURATION)->setText("3");
    EXPECT_TRUE(dialog.Control(IDC_OPT_OK)->isEnabled());
}

TEST_F(StepDialog, RepeatPreviousStoresCountAndTimes)
{
    CProgCmdDlg dialog(*m_sheet);
    dialog.show();
    EXPECT_EQ(Edit(dialog, IDC_REPEAT_STEPS)->text(), "1");
    EXPECT_FALSE(Edit(dialog, IDC_REPEAT_STEPS)->isEnabled());
    // click() acts as the user would and so triggers the enabling of controls: the repeat fields
    // come on, and the duration and preset controls go off.
    Radio(dialog, IDC_RADIO_REPEAT)->click();
    EXPECT_TRUE(Edit(dialog, IDC_REPEAT_STEPS)->isEnabled());
    EXPECT_FALSE(Edit(dialog, IDC_DURATION)->isEnabled());
    EXPECT_FALSE(Combo(dialog, IDC_PRESET_COMBO)->isEnabled());
    Edit(dialog, IDC_REPEAT_STEPS)->setText("3");
    Edit(dialog, IDC_REPEAT_TIMES)->setText("2");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_step.cmd, 2);
    // A repetition reuses the fields of the other kinds: nParam1 is how many previous steps to
    // repeat and duration is how many times. The step text shows the 3 and not the 2.
    EXPECT_EQ(dialog.m_step.nParam1, 3);
    EXPECT_EQ(dialog.m_step.duration, 2);
    EXPECT_EQ(ProgramStepText(dialog.m_step), "Repetition 3");
}

TEST_F(StepDialog, OpensOnTheStepsKindAndDevice)
{
    CProgCmdDlg button(*m_sheet);
    button.m_step = SProgramCommand{"Yard", "", 1, 4, 9, 30};
    button.show();
    // The step stores the short name "Yard"; the dialog finds the line that shows it together with
    // its computer.
    EXPECT_EQ(Combo(button, IDC_DEVICE)->currentText(), "Yard by NORTH");
    EXPECT_TRUE(Radio(button, IDC_RADIO_BUTTON)->isChecked());
    EXPECT_EQ(Combo(button, IDC_KEY_COMBO)->currentIndex(), 4);
    EXPECT_EQ(Edit(button, IDC_SPEED_FIELD)->text(), "30");
    EXPECT_EQ(Edit(button, IDC_DURATION)->text(), "9");
    // 101 is one past the highest speed. The same dialog is then corrected to 100 and accepted, so
    // a refusal must leave it usable.
    Edit(button, IDC_SPEED_FIELD)->setText("101");
    button.accept();
    EXPECT_NE(button.result(), QDialog::Accepted);
    Edit(button, IDC_SPEED_FIELD)->setText("100");
    // The first line stands for the current device and is stored as an empty name.
    Combo(button, IDC_DEVICE)->setCurrentIndex(0);
    button.accept();
    ASSERT_EQ(button.result(), QDialog::Accepted);
    EXPECT_EQ(button.m_step.device, "");
    EXPECT_EQ(button.m_step.nParam3, 100);

    CProgCmdDlg command(*m_sheet);
    command.m_step = SProgramCommand{"Gate", "", 3, 2, 5, 50};
    command.show();
    EXPECT_TRUE(Radio(command, IDC_RADIO_COMMAND)->isChecked());
    EXPECT_EQ(Combo(command, IDC_COMMAND_COMBO)->currentIndex(), 2);
    command.accept();
    ASSERT_EQ(command.result(), QDialog::Accepted);
    // An untouched device goes back as the short "Gate" it came with, not as the longer text of
    // its line.
    EXPECT_EQ(command.m_step.device, "Gate");
    EXPECT_EQ(command.m_step.cmd, 3);
    EXPECT_EQ(command.m_step.nParam1, 2);
}

// The stored name is "Yard" although the line reads "Yard by NORTH", so accept() needs the short
// name belonging to that line. It has to come from what the dialog took over when it was filled: a
// lookup in the device list at accept() would find nothing after Clear().
TEST_F(StepDialog, DeviceLineKeepsItsNameWhenTheListChanges)
{
    CProgCmdDlg dialog(*m_sheet);
    dialog.m_step.device = "Yard";
    dialog.show();
    // The list changes under the open dialog: the line still names its own device.
    m_devices.Clear();
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_step.device, "Yard");
}

// ---- program dialog ------------------------------------------------------------------------

class ProgramDialog : public OptionsSheetTest {
protected:
    // Reads the action column of the widget rather than m_program, so a list that was not
    // refreshed after a change is noticed.
    std::vector<std::string> Actions(CProgDlg& dialog)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < dialog.Steps()->topLevelItemCount(); ++i)
            rows.push_back(dialog.Steps()->topLevelItem(i)->text(1).toStdString());
        return rows;
    }
};

// The name is checked before the steps, and one accept() reports one fault: with both missing,
// only the name is mentioned. The catcher keeps that first message, which is why the second is
// read with back().
TEST_F(ProgramDialog, EmptyNameAndNoStepsAreRefused)
{
    CProgDlg dialog(*m_sheet);
    dialog.show();
    dialog.accept();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Invalid program name"}));
    EXPECT_EQ(FocusIn(&dialog), dialog.Control(IDC_PROGRAM_NAME));
    Edit(dialog, IDC_PROGRAM_NAME)->setText("Tour");
    dialog.accept();
    EXPECT_EQ(Messages().back(), "Empty program");
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ProgramDialog, RowsAddUpDownAndDelete)
{
    CProgDlg dialog(*m_sheet);
    dialog.m_program.name = "Tour";
    // The two steps differ in kind, 0 and 2, so the cmd values alone show the order after each
    // move.
    dialog.m_program.commands = {SProgramCommand{"", "Gate", 0, 5, 4, 50}, SProgramCommand{"Yard", "", 2, 3, 2, 50}};
    dialog.show();
    EXPECT_EQ(dialog.Steps()->topLevelItem(0)->text(0), "<Current device>");
    EXPECT_EQ(dialog.Steps()->topLevelItem(0)->text(2), "4");
    EXPECT_EQ(Actions(dialog), (std::vector<std::string>{"Preset 5 (Gate)", "Repetition 3"}));
    std::vector<QString> headers;
    for (int i = 0; i < 3; ++i)
        headers.push_back(dialog.Steps()->headerItem()->text(i));
    EXPECT_EQ(headers, (std::vector<QString>{"Device", "Action", "Duration"}));

    // A new step starts with the device of the last one, even when that is a repetition. Choosing
    // the button radio gives it cmd 1, which completes the order 0, 2, 1.
    WhenModal<CProgCmdDlg>([](CProgCmdDlg* step) {
        EXPECT_EQ(step->m_step.device, "Yard");   // the last step's device
        dynamic_cast<QRadioButton*>(step->Control(IDC_RADIO_BUTTON))->click();
        step->accept();
    });
    dialog.OnAdd();
    ASSERT_EQ(dialog.m_program.commands.size(), 3u);
    EXPECT_EQ(dialog.Steps()->currentItem(), dialog.Steps()->topLevelItem(2));

    // The added step is still the current one, so the buttons act on it without another selection.
    dialog.OnDown();   // the last step: nothing moves
    EXPECT_EQ(dialog.m_program.commands[2].cmd, 1);
    dialog.Steps()->setCurrentItem(dialog.Steps()->topLevelItem(0));
    dialog.OnUp();   // the first step: nothing moves
    EXPECT_EQ(dialog.m_program.commands[0].cmd, 0);
    // The order goes from 0, 2, 1 to 2, 0, 1. The selection moves along with the step, so the
    // delete below removes the preset and leaves 2, 1.
    dialog.OnDown();
    EXPECT_EQ(dialog.m_program.commands[1].cmd, 0);
    EXPECT_EQ(Actions(dialog)[1], "Preset 5 (Gate)");
    EXPECT_EQ(dialog.Steps()->currentItem(), dialog.Steps()->topLevelItem(1));
    dialog.OnDelete();
    EXPECT_EQ(dialog.m_program.commands.size(), 2u);
    EXPECT_EQ(Actions(dialog)[0], "Repetition 3");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ProgramDialog, ResizingKeepsTheAnchors)
{
    CProgDlg dialog(*m_sheet);
    dialog.show();
    // Sizes are taken after show(), once the dialog has its opening layout.
    const QSize first = dialog.size();
    const QRect list = dialog.Steps()->geometry();
    const QRect up = dialog.Control(IDC_UP)->geometry();
    const QRect name = dialog.Control(IDC_PROGRAM_NAME)->geometry();
    const QRect cycle = dialog.Control(IDC_CYCLE)->geometry();
    // The four controls follow the frame in four ways: the list grows in both directions, the up
    // button moves right, the name field only widens, and the cycle box moves down. Using
    // different amounts, 100 and 60, reveals a mix-up of width and height.
    dialog.resize(first + QSize(100, 60));
    EXPECT_EQ(dialog.Steps()->geometry().size(), list.size() + QSize(100, 60));
    EXPECT_EQ(dialog.Control(IDC_UP)->geometry(), up.translated(100, 0));
    EXPECT_EQ(dialog.Control(IDC_PROGRAM_NAME)->geometry().width(), name.width() + 100);
    EXPECT_EQ(dialog.Control(IDC_CYCLE)->geometry(), cycle.translated(0, 60));
    // The opening size is also the smallest, so the layout never has to shrink below it.
    EXPECT_EQ(dialog.minimumSize(), first);
}

// An index beyond the known names, 99 here, gives an empty name: the button text keeps its speed,
// as "Button , 40%", and the command text is empty altogether. Kind 7 is read as a repetition.
TEST(ProgramStepText, EveryKind)
{
    EXPECT_EQ(ProgramStepText(SProgramCommand{"", "", 0, 9, 1, 50}), "Preset 9");
    EXPECT_EQ(ProgramStepText(SProgramCommand{"", "", 1, 99, 1, 40}), "Button , 40%");
    EXPECT_EQ(ProgramStepText(SProgramCommand{"", "", 7, 4, 1, 40}), "Repetition 4");
    EXPECT_EQ(ProgramStepText(SProgramCommand{"", "", 3, 99, 1, 40}), "");
}

// ---- programs page -------------------------------------------------------------------------

class ProgramsPage : public OptionsSheetTest {
protected:
    CProgramsPage& Page() { return m_sheet->ProgramsPage(); }
};

TEST_F(ProgramsPage, IdleTimeIsCheckedOnlyWithAutoStart)
{
    Page().m_programs.programs = {SProgram{1, "Tour", {}}, SProgram{1, "Night", {}}};
    // "To" is only the beginning of a program's name, and the combo box still selects "Tour".
    Page().m_programs.autoProg = "To";
    ShowPage(Page());
    EXPECT_EQ(Page().ProgramCombo()->currentText(), "Tour");
    EXPECT_FALSE(Page().ProgramCombo()->isEnabled());
    Edit(Page(), IDC_IDLE_TIME)->setText("0");
    // With autostart off the page may be left with an idle time of 0, which is stored unchecked,
    // and autoProg keeps "To" instead of being replaced by the full name shown.
    EXPECT_TRUE(Page().OnKillActive());
    EXPECT_EQ(Page().m_programs.timeout, 0);
    EXPECT_EQ(Page().m_programs.autoProg, "To");
    Check(Page(), IDC_AUTOSTART)->setChecked(true);
    EXPECT_TRUE(Page().ProgramCombo()->isEnabled());
    // False keeps the sheet on this page. The single message also proves that the earlier call,
    // with autostart off, raised none.
    EXPECT_FALSE(Page().OnKillActive());
    EXPECT_EQ(Messages(), (std::vector<std::string>{RangeMessage(1, 3600)}));
    EXPECT_EQ(FocusIn(&Page()), Edit(Page(), IDC_IDLE_TIME));
    Edit(Page(), IDC_IDLE_TIME)->setText("3600");
    Page().ProgramCombo()->setCurrentIndex(0);
    EXPECT_TRUE(Page().OnKillActive());
    EXPECT_EQ(Page().m_programs.autoProg, "Night");
}

TEST_F(ProgramsPage, AddEditDeleteKeepTheListAndComboInStep)
{
    ShowPage(Page());
    WhenModal<CProgDlg>([](CProgDlg* dialog) {
        Edit(*dialog, IDC_PROGRAM_NAME)->setText("Tour");
        // A program without steps is refused by accept(), so one default step is added to get past
        // that check.
        dialog->m_program.commands.push_back(SProgramCommand{});
        dialog->accept();
    });
    Page().OnAdd();
    ASSERT_EQ(Page().m_programs.programs.size(), 1u);
    EXPECT_EQ(Page().List()->topLevelItem(0)->text(0), "Tour");
    EXPECT_EQ(Page().ProgramCombo()->count(), 1);
    Page().List()->setCurrentItem(Page().List()->topLevelItem(0));
    WhenModal<CProgDlg>([](CProgDlg* dialog) {
        EXPECT_EQ(Edit(*dialog, IDC_PROGRAM_NAME)->text(), "Tour");
        Edit(*dialog, IDC_PROGRAM_NAME)->setText("Round");
        dialog->accept();
    });
    Page().OnEdit();
    EXPECT_EQ(Page().m_programs.programs[0].name, "Round");
    EXPECT_EQ(Page().ProgramCombo()->itemText(0), "Round");
    // The dialog must work on its own copy: the name typed before reject() may not reach the
    // page's program.
    WhenModal<CProgDlg>([](CProgDlg* dialog) {
        Edit(*dialog, IDC_PROGRAM_NAME)->setText("Changed");
        dialog->reject();
    });
    Page().OnEdit();
    EXPECT_EQ(Page().m_programs.programs[0].name, "Round");
    Page().List()->topLevelItem(0)->setSelected(true);
    Page().OnDelete();
    EXPECT_TRUE(Page().m_programs.programs.empty());
    EXPECT_EQ(Page().ProgramCombo()->count(), 0);
}

}  // namespace

namespace {

// Screenshots of every page and of the program editor when PTZ_SCREENSHOT_DIR is set.
TEST_F(OptionsSheetTest, Screenshots)
{
    // The sample data goes in before show(), so that the pages are filled with it.
    m_sheet->Network().m_settings.bindings = {"0.0.0.0:2222"};
    m_sheet->Network().m_settings.servers = {"127.0.0.1:2221"};
    m_sheet->ProgramsPage().m_programs.programs = {SProgram{1, "Tour", {}}};
    m_sheet->PresetNamesPage().m_names = {{"Gate by SRV", 2, "Near"}, {"Yard by NORTH", 4, "Door"}};
    m_sheet->show();
    // File names count the pages from 1, while the page index starts at 0.
    for (int i = 0; i < m_sheet->PageCount(); ++i) {
        ASSERT_TRUE(m_sheet->SetActivePage(i));
        (void)GrabToFile(m_sheet.get(), "options_" + std::to_string(i + 1));
    }
    CProgDlg program(*m_sheet);
    program.m_program.name = "Tour";
    program.m_program.commands = {SProgramCommand{"", "Near@Gate by SRV", 0, 2, 5, 50},
                                  SProgramCommand{"Yard", "", 1, 3, 4, 40}, SProgramCommand{"", "", 2, 2, 3, 50}};
    program.show();
    (void)GrabToFile(&program, "options_program");
    // The widened picture shows how the controls follow the frame.
    program.resize(program.size() + QSize(120, 60));
    (void)GrabToFile(&program, "options_program_wide");
    CProgCmdDlg step(*m_sheet);
    step.m_step = program.m_program.commands[1];
    step.show();
    (void)GrabToFile(&step, "options_step");
    CPresetNameDlg name(m_sheet->Devices(), m_sheet->PresetNamesPage().m_names, -1);
    name.show();
    (void)GrabToFile(&name, "options_presetname");
    CToolButtonDlg button(*m_sheet, m_sheet->Toolbar().m_toolbarImages);
    button.m_button.action = SAction{2, 3, "Gate"};
    button.show();
    (void)GrabToFile(&button, "options_toolbutton");
}

}  // namespace
