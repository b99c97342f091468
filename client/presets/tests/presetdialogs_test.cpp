// The operator's number, preset and position dialogs offscreen, alone and behind the device
// asker.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/presets/mainwndprograms.h"
#include "client/presets/presetask.h"
#include "client/presets/presetdialogs.h"
#include "testsupport/offscreen.h"
#include "platform/base/clock.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this hook up by its C name and leaves out leaks whose stack matches the
    // pattern.
    return "leak:libfontconfig.so\n";
}

namespace presetdialogstest {

class PresetDialogs : public OffscreenTest {};

TEST_F(PresetDialogs, AskParamRefusesOutOfRangeKeepsOpenAndWritesBackOnOk)
{
    PromptCatcher prompts;
    int value = 10;
    std::vector<std::string> seen;
    // AskParam blocks until its dialog closes, so the script that works the dialog has to be
    // installed before the call.
    WhenModal<CParamDlg>([&](CParamDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Automatic panning speed"));
        EXPECT_EQ(dialog->Label()->text(), QStringLiteral("Automatic panning speed"));
        EXPECT_EQ(dialog->Edit()->text(), QStringLiteral("10"));
        GrabToFile(dialog, "paramdlg");
        // 0 and 101 lie just outside 1..100 and lead to the range message; "abc" is no number and
        // gets a message of its own. After each refusal the dialog stays open with the focus back
        // in the field.
        for (const char* typed : {"0", "101", "abc"}) {
            dialog->Edit()->setText(QString::fromLatin1(typed));
            dialog->accept();
            EXPECT_TRUE(dialog->isVisible()) << typed;
            EXPECT_EQ(dialog->focusWidget(), dialog->Edit()) << typed;
        }
        // Spaces around the number are accepted, and 100 shows that the upper limit belongs to the
        // range.
        dialog->Edit()->setText(QStringLiteral(" 100 "));
        dialog->accept();
    });
    EXPECT_TRUE(AskParam(nullptr, 196, 196, value, 1, 100));
    EXPECT_EQ(value, 100);
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Please enter an integer between 1 and 100.",
                                                           "Please enter an integer between 1 and 100.",
                                                           "Please enter an integer."}));
}

TEST_F(PresetDialogs, AskParamKeepsTheValueOnCancel)
{
    int value = 7;
    WhenModal<CParamDlg>([](CParamDlg* dialog) {
        // 12 would be valid for 1..16, so it is the cancel alone that keeps the caller's 7.
        dialog->Edit()->setText(QStringLiteral("12"));
        dialog->reject();
    });
    EXPECT_FALSE(AskParam(nullptr, 195, 195, value, 1, 16));
    EXPECT_EQ(value, 7);
}

TEST_F(PresetDialogs, SpinButtonsStepWithinTheRange)
{
    // Starts at the upper limit, so the first click up has nowhere to go.
    CParamDlg dialog(198, 198, 239, 1, 239);
    dialog.show();
    const QList<QToolButton*> buttons = dialog.Control(IDC_PARAM_SPIN)->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The two buttons are told apart by their arrows, so the test does not depend on the order in
    // which they were created.
    QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
    QToolButton* down = up == buttons[0] ? buttons[1] : buttons[0];
    up->click();
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("239"));
    down->click();
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("238"));
    // Text that is not a number makes the step land on the lower limit instead of counting on from
    // the last valid value.
    dialog.Edit()->setText(QStringLiteral("junk"));
    up->click();
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("1"));
}

TEST_F(PresetDialogs, PresetNumberIsHeldToZeroTo127)
{
    PromptCatcher prompts;
    CPresetNumDlg dialog;
    dialog.show();
    GrabToFile(&dialog, "presetnumdlg");
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("0"));
    // One value on each side of 0..127; each refusal adds one prompt.
    for (const char* typed : {"128", "-1"}) {
        dialog.Edit()->setText(QString::fromLatin1(typed));
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << typed;
    }
    EXPECT_EQ(prompts.Messages().size(), 2u);
    EXPECT_EQ(prompts.Messages()[0], "Please enter an integer between 0 and 127.");
    dialog.Edit()->setText(QStringLiteral("127"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Value(), 127);
}

TEST_F(PresetDialogs, SaveDialogEnablesTheNameWithItsCheckBox)
{
    // "Gate" is given twice but offered once, hence the count of 2 below. The false leaves the
    // number open for editing.
    CPresetSaveDlg dialog(3, false, {"Gate", "Door", "Gate"});
    dialog.show();
    EXPECT_EQ(dialog.Name()->count(), 2);
    EXPECT_FALSE(dialog.Name()->isEnabled());
    EXPECT_TRUE(dialog.Edit()->isEnabled());
    dialog.Named()->setChecked(true);
    EXPECT_TRUE(dialog.Name()->isEnabled());
    GrabToFile(&dialog, "presetsavedlg");
    // The name need not be in the list; free text is returned as typed.
    dialog.Name()->setCurrentText(QStringLiteral("Parking lot"));
    dialog.Edit()->setText(QStringLiteral("12"));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Value(), 12);
    EXPECT_TRUE(dialog.HasName());
    EXPECT_EQ(dialog.PresetName(), QStringLiteral("Parking lot"));
}

TEST_F(PresetDialogs, SaveDialogWithoutTheCheckGivesNoNameAndFixedNumberCannotChange)
{
    // The true fixes the number, so both the field and its spin buttons are disabled and 5 comes
    // back unchanged.
    CPresetSaveDlg dialog(5, true, {"Gate"});
    dialog.show();
    EXPECT_FALSE(dialog.Edit()->isEnabled());
    EXPECT_FALSE(dialog.Spin()->isEnabled());
    // A name is chosen while the check box stays clear, which shows that the box and not the text
    // decides whether a name is returned.
    dialog.Name()->setCurrentText(QStringLiteral("Gate"));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Value(), 5);
    EXPECT_FALSE(dialog.HasName());
    EXPECT_TRUE(dialog.PresetName().isEmpty());
}

TEST_F(PresetDialogs, PositionIsTypedInTheOperatorsLocaleAndRangeChecked)
{
    // An operator with a German locale: the comma is the decimal separator.
    const QLocale before;
    // The default locale is shared by the whole process, so it is set before the dialogs are built
    // and has to be put back for later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Restore {
        QLocale locale;
        // Runs on an early return from a failed ASSERT as well, so the German locale does not leak
        // into other tests.
        ~Restore() { QLocale::setDefault(locale); }
    } restore{before};
    PromptCatcher prompts;
    CPositionDlg dialog({10.5f, 20.0f, 2.0f}, false);
    dialog.show();
    GrabToFile(&dialog, "positiondlg");
    EXPECT_EQ(dialog.Field(0)->text(), QStringLiteral("10,5"));
    struct Case {
        int field;
        const char* typed;
    };
    // Each case breaks one field and leaves the other two at 0, so the refusal and the focus can
    // be traced to that field. Together with the accepted values further down, 359,75 passes and
    // 360,5 fails in field 0, and 20 passes and 21 fails in field 2.
    for (const Case& bad : {Case{0, "360,5"}, Case{1, "-1"}, Case{2, "21"}, Case{0, "east"}}) {
        CPositionDlg probe({0, 0, 0}, false);
        probe.show();
        probe.Field(bad.field)->setText(QString::fromLatin1(bad.typed));
        probe.accept();
        EXPECT_NE(probe.result(), QDialog::Accepted) << bad.typed;
        EXPECT_EQ(probe.focusWidget(), probe.Field(bad.field)) << bad.typed;
    }
    // One message for each of the four refused inputs.
    EXPECT_EQ(prompts.Messages().size(), 4u);
    dialog.Field(0)->setText(QStringLiteral("359,75"));
    // A decimal point is understood too, although this locale uses it to group thousands: the
    // result must be 45.5 and not 455.
    dialog.Field(1)->setText(QStringLiteral("45.5"));
    dialog.Field(2)->setText(QStringLiteral("20"));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(dialog.Position()[0], 359.75f);
    EXPECT_FLOAT_EQ(dialog.Position()[1], 45.5f);
    EXPECT_FLOAT_EQ(dialog.Position()[2], 20.0f);
}

TEST_F(PresetDialogs, PositionWithZoomDisabledKeepsTheStartZoom)
{
    CPositionDlg dialog({1.0f, 2.0f, 3.5f}, true);
    dialog.show();
    EXPECT_FALSE(dialog.Field(2)->isEnabled());
    // 99 is beyond the range tested above, yet the dialog closes with OK: a disabled zoom field is
    // neither checked nor read, and the start value 3.5 comes back.
    dialog.Field(2)->setText(QStringLiteral("99"));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(dialog.Position()[2], 3.5f);
}

TEST_F(PresetDialogs, AskerAnswersTheDeviceQuestionsThroughTheDialogs)
{
    // The function supplies the names offered when a preset is saved; here that is "Gate" alone.
    CPresetAsk ask(nullptr, [] { return QStringList{"Gate"}; });

    WhenModal<CParamDlg>([](CParamDlg* dialog) {
        dialog->Edit()->setText(QStringLiteral("16"));
        dialog->accept();
    });
    EXPECT_EQ(ask.AskNumber(195, 1, 16, 1), std::optional<int>(16));

    WhenModal<CParamDlg>([](CParamDlg* dialog) { dialog->reject(); });
    // Cancelling gives an empty optional and not the start value 10, so a caller can tell it from
    // an answer of 10.
    EXPECT_EQ(ask.AskNumber(197, 1, 100, 10), std::nullopt);

    WhenModal<CPresetSaveDlg>([](CPresetSaveDlg* dialog) {
        EXPECT_EQ(dialog->Name()->itemText(0), QStringLiteral("Gate"));
        dialog->Edit()->setText(QStringLiteral("4"));
        dialog->Named()->setChecked(true);
        dialog->Name()->setCurrentIndex(0);
        dialog->accept();
    });
    // The start number 0 was overwritten with 4, and the name comes along because the box was
    // checked.
    EXPECT_EQ(ask.AskSavePreset(0, false), (std::optional<std::pair<int, std::string>>{{4, "Gate"}}));

    WhenModal<CPresetNumDlg>([](CPresetNumDlg* dialog) {
        dialog->Edit()->setText(QStringLiteral("9"));
        dialog->accept();
    });
    EXPECT_EQ(ask.AskDeletePreset(), std::optional<int>(9));

    WhenModal<CPositionDlg>([](CPositionDlg* dialog) {
        // The true passed to AskPosition below must reach the dialog as a disabled zoom field.
        EXPECT_FALSE(dialog->Field(2)->isEnabled());
        dialog->Field(0)->setText(QStringLiteral("90"));
        dialog->accept();
    });
    const auto position = ask.AskPosition({1.0f, 2.0f, 3.0f}, true);
    ASSERT_TRUE(position);
    // Only field 0 was edited; the other two return with their start values.
    EXPECT_EQ(*position, (std::array<float, 3>{90.0f, 2.0f, 3.0f}));

    std::pair<int, int> recorded{0, 0};
    // Recording is not handled by a dialog of the asker itself but handed on through this
    // callback, with the number first and the device second.
    ask.recordTemplate = [&](int number, int device) { recorded = {number, device}; };
    ask.RecordTemplate(3, 1);
    EXPECT_EQ(recorded, std::make_pair(3, 1));
}

TEST_F(PresetDialogs, ProgramsPartInstallsTheDialogsAsTheDeviceAskerUnlessOneIsSet)
{
    ManualClock clock;
    SMainWndEnvironment environment;
    environment.clock = &clock;
    // The program folder is the test's temporary one and the registry import is off, so the window
    // does not start from settings imported on the machine.
    environment.programFolder = Temp().Path();
    environment.importRegistry = false;
    CTolvaneCliDlg window(environment);
    // Both devices name their preset 2. The save dialog must offer the two names together, as the
    // count of 2 below checks.
    window.Settings().presetNames = {SPresetName{"Dome 1", 2, "Gate"}, SPresetName{"Dome 2", 2, "Yard"}};
    CMainWndDevices devices(window, clock);
    CMainWndActions actions(window, devices);
    {
        // The inner scope ends the programs part before the window, devices and actions it was
        // given, and lets the test look at the asker afterwards.
        CMainWndPrograms programs(window, devices, actions, clock);
        ASSERT_EQ(devices.Ask(), &programs.Ask());
        WhenModal<CPresetSaveDlg>([](CPresetSaveDlg* dialog) {
            EXPECT_EQ(dialog->Name()->count(), 2);
            EXPECT_EQ(dialog->Name()->itemText(1), QStringLiteral("Yard"));
            dialog->Edit()->setText(QStringLiteral("8"));
            dialog->accept();
        });
        // The box was left clear, so the answer carries an empty name next to the number 8.
        EXPECT_EQ(devices.AskSavePreset(0, false), (std::optional<std::pair<int, std::string>>{{8, ""}}));

        // Without a current device every button stays and no tooltip shows; one window at a
        // time; closing it tells the programs part.
        CPresetsDlg* presets = programs.ShowPresets();
        ASSERT_NE(presets, nullptr);
        // A second request returns the window that is already open.
        EXPECT_EQ(programs.ShowPresets(), presets);
        EXPECT_NE(presets->Button(IDC_PRESET_LAST), nullptr);
        // Preset 2 has stored names, but without a current device there is nothing to look them up
        // for.
        EXPECT_TRUE(presets->ToolTipFor(IDC_PRESET_FIRST + 2).isEmpty());
        presets->CloseButton()->click();
        // The window deletes itself on close through a deferred delete event. No event loop runs
        // here, so that event is delivered by hand before the pointer is checked.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(programs.Presets(), nullptr);
        // A window still open when the programs part goes is closed with it.
        ASSERT_NE(programs.ShowPresets(), nullptr);
    }
    // The programs part takes its own asker out again when it goes, so the devices part is not
    // left with a dangling pointer.
    EXPECT_EQ(devices.Ask(), nullptr);

    CPresetAsk scripted(nullptr, {});
    // Set before the programs part exists, which must then leave this asker in place.
    devices.SetAsk(&scripted);
    {
        CMainWndPrograms programs(window, devices, actions, clock);
        EXPECT_EQ(devices.Ask(), &scripted);
    }
    // An asker the programs part did not install survives its destruction as well.
    EXPECT_EQ(devices.Ask(), &scripted);
    // The asker is declared after the devices part and so destroyed before it; the pointer is
    // cleared while both still exist.
    devices.SetAsk(nullptr);
}

}  // namespace presetdialogstest
