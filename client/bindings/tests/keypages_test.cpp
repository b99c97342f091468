/*
 * Drives the key binding dialogs and pages through their own widgets, then compares the stored
 * records, the messages and the focus. A dialog test fills the dialog's public members, shows it
 * so that they reach the controls, changes controls and calls accept, which validates them and
 * writes the members back. Page tests arm a handler for the next modal dialog before calling OnAdd
 * or OnEdit, because the dialog runs inside that call. The fixture's sheet supplies the device and
 * program lists, and the last test passes whole records in and out of that sheet.
 */
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <functional>

#include "client/actions/actiontables.h"
#include "client/bindings/bindingsresources.h"
#include "client/bindings/keypages.h"
#include "client/settings/options/programspage.h"
#include "platform/input/hotkeys.h"
#include "optionstesting.h"

namespace {

class KeyDialogs : public OptionsSheetTest {
protected:
    KeyDialogs()
    {
        // Tour is the only program in the sheet, so a program combo that nobody touches yields it.
        SProgram tour;
        tour.name = "Tour";
        m_sheet->ProgramsPage().m_programs.programs = {tour};
    }
    // The search hook is set through a free function and outlives the test that installs it.
    // Resetting it here keeps one test's fake search out of the next, and the test of the disabled
    // search button depends on that.
    ~KeyDialogs() override { SetHostKeySearch({}); }
    // The lists are taken from the sheet at each call, so a test that changes the devices or
    // programs has to do so before it constructs the dialog.
    SActionLists Lists() const { return ActionListsOf(*m_sheet); }
    // Yields null when the id is absent or belongs to another kind of widget; Radio below behaves
    // the same. Callers dereference the result directly, so they must only ask for controls that
    // the dialog has.
    static QComboBox* Combo(CBindingDlg& dialog, int id) { return dynamic_cast<QComboBox*>(dialog.Control(id)); }
    static QRadioButton* Radio(CBindingDlg& dialog, int id)
    {
        return dynamic_cast<QRadioButton*>(dialog.Control(id));
    }
};

SMhKey HostKey(const std::string& name, const std::string& mk)
{
    SMhKey key;
    key.name = name;
    key.mk = mk;
    return key;
}

// Duplicates are judged by moniker, not by name. "Gate again" carries mk:gate, which keys[1]
// already holds, so it is refused; with m_index 1 the same moniker belongs to the entry being
// edited and passes.
TEST_F(KeyDialogs, HostKeyWithAMonikerOfAnotherKeyIsRefusedItsOwnIsKept)
{
    const std::vector<SMhKey> keys = {HostKey("Door", "mk:door"), HostKey("Gate", "mk:gate")};
    {
        CMarnholtKeyDlg dialog(Lists());
        dialog.m_keys = keys;
        // m_index keeps its default here, so the key counts as a new one and no entry of the list
        // is skipped in the comparison.
        dialog.m_key = HostKey("Gate again", "mk:gate");
        dialog.show();
        dialog.accept();
        // Rejected is also the result of a QDialog that has not been closed yet, so the visibility
        // check on the next line is what shows that accept left it open.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(Messages(), (std::vector<std::string>{"This key is already used"}));
        EXPECT_EQ(FocusIn(&dialog), dialog.Control(IDC_KEY_NAME));
    }
    CMarnholtKeyDlg dialog(Lists());
    dialog.m_keys = keys;
    // The index names the entry that the duplicate check leaves out; without it keys[1] would
    // clash with itself.
    dialog.m_index = 1;
    dialog.m_key = keys[1];
    dialog.show();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Messages accumulate within a test, so a count of one means that the second dialog added
    // nothing to the first one's refusal.
    EXPECT_EQ(Messages().size(), 1U);
}

// Each row opens a dialog on the same saved action, clicks one radio, sets that radio's controls
// and compares all three action fields after accept.
TEST_F(KeyDialogs, EachRadioGivesItsAction)
{
    struct Case {
        int radio;
        std::function<void(CBindingDlg&)> choose;
        SAction expected;
    };
    // A field that the chosen kind doesn't write keeps its value from here. That is why the device
    // and program rows expect the number 9 and the command row expects the text "before".
    const SAction before{ActionCommand, 9, "before"};
    const std::vector<Case> cases = {
        {IDC_ACT_PRESET, [](CBindingDlg& d) {
             Edit(d, IDC_ACT_PRESET_NUMBER)->setText("17");
             // Entry 0 of this combo stands for the current device, so the real devices start at 1
             // and index 2 is "Yard by NORTH". The combo of the select-device radio has no such
             // entry, and there the same device is index 1.
             Combo(d, IDC_ACT_PRESET_DEVICE)->setCurrentIndex(2);
         }, {ActionLoadPreset, 17, "Yard by NORTH"}},
        {IDC_ACT_PRESET, [](CBindingDlg& d) {
             // 255 is the highest preset number accepted; another test shows that 256 is refused.
             Edit(d, IDC_ACT_PRESET_NUMBER)->setText("255");
             // Choosing the current device is stored as an empty device name, not as the text of
             // the entry.
             Combo(d, IDC_ACT_PRESET_DEVICE)->setCurrentIndex(0);
         }, {ActionLoadPreset, 255, ""}},
        {IDC_ACT_KEY, [](CBindingDlg& d) {
             // The combo index is itself the stored key number, so entry 13 becomes nParam 13.
             // Reordering the entries would change what saved bindings do.
             Combo(d, IDC_ACT_KEY_COMBO)->setCurrentIndex(13);
             Combo(d, IDC_ACT_KEY_DEVICE)->setCurrentIndex(1);
         }, {ActionPtzKey, 13, "Gate by SRV"}},
        {IDC_ACT_KEY, [](CBindingDlg& d) { Combo(d, IDC_ACT_KEY_COMBO)->setCurrentIndex(4); },
         {ActionPtzKey, 4, ""}},
        {IDC_ACT_DEVICE, [](CBindingDlg& d) { Combo(d, IDC_ACT_DEVICE_COMBO)->setCurrentIndex(1); },
         {ActionSelectDevice, 9, "Yard by NORTH"}},
        {IDC_ACT_PROGRAM, [](CBindingDlg&) {}, {ActionRunProgram, 9, "Tour"}},
        {IDC_ACT_COMMAND, [](CBindingDlg& d) { Combo(d, IDC_ACT_COMMAND_COMBO)->setCurrentIndex(3); },
         {ActionCommand, 3, "before"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        CMarnholtKeyDlg dialog(Lists());
        dialog.m_key.action = before;
        dialog.show();
        // The click comes before the row's own changes because it enables the controls of that
        // radio's group.
        Radio(dialog, c.radio)->click();
        c.choose(dialog);
        dialog.accept();
        // A refused dialog ends the test here, as its action fields would say nothing about the
        // mapping.
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_key.action.actionType, c.expected.actionType);
        EXPECT_EQ(dialog.m_key.action.nParam, c.expected.nParam);
        EXPECT_EQ(dialog.m_key.action.strParam, c.expected.strParam);
    }
    EXPECT_TRUE(Messages().empty());
}

// An action without a radio has to survive an accepted dialog unchanged, while a chosen radio
// brings its own validation with it.
TEST_F(KeyDialogs, NoRadioKeepsTheActionAndABadPresetNumberIsRefused)
{
    {
        CMarnholtKeyDlg dialog(Lists());
        // The number and text are odd values for an action of no kind, so a dialog that reset them
        // on accept would be noticed.
        dialog.m_key.action = SAction{ActionNone, 4, "kept"};
        dialog.show();
        for (int id : {IDC_ACT_PRESET, IDC_ACT_KEY, IDC_ACT_DEVICE, IDC_ACT_PROGRAM, IDC_ACT_COMMAND})
            EXPECT_FALSE(Radio(dialog, id)->isChecked()) << id;
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_key.action.actionType, ActionNone);
        EXPECT_EQ(dialog.m_key.action.nParam, 4);
        EXPECT_EQ(dialog.m_key.action.strParam, "kept");
    }
    CMarnholtKeyDlg dialog(Lists());
    dialog.show();
    Radio(dialog, IDC_ACT_PRESET)->click();
    // One above the limit: the message names the range 0 to 255, the dialog stays open and the
    // focus moves to the offending field.
    Edit(dialog, IDC_ACT_PRESET_NUMBER)->setText("256");
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Messages(), (std::vector<std::string>{RangeMessage(0, 255)}));
    EXPECT_EQ(FocusIn(&dialog), dialog.Control(IDC_ACT_PRESET_NUMBER));
}

// The reverse of the radio table: a stored action has to check its radio and select its entries
// when the dialog is shown.
TEST_F(KeyDialogs, SavedActionSelectsItsRadioAndEntries)
{
    CMarnholtKeyDlg dialog(Lists());
    dialog.m_key.action = SAction{ActionPtzKey, 5, "Yard by NORTH"};
    dialog.show();
    EXPECT_TRUE(Radio(dialog, IDC_ACT_KEY)->isChecked());
    // The stored number 5 is used as the combo index, and the entry at that index reads
    // "Left-Down".
    EXPECT_EQ(Combo(dialog, IDC_ACT_KEY_COMBO)->currentText(), "Left-Down");
    EXPECT_EQ(Combo(dialog, IDC_ACT_KEY_DEVICE)->currentText(), "Yard by NORTH");
    // Only the checked radio's group is enabled, again after another radio is clicked.
    EXPECT_TRUE(Combo(dialog, IDC_ACT_KEY_COMBO)->isEnabled());
    EXPECT_FALSE(Edit(dialog, IDC_ACT_PRESET_NUMBER)->isEnabled());
    EXPECT_FALSE(Combo(dialog, IDC_ACT_COMMAND_COMBO)->isEnabled());
    Radio(dialog, IDC_ACT_PRESET)->click();
    EXPECT_FALSE(Combo(dialog, IDC_ACT_KEY_COMBO)->isEnabled());
    EXPECT_TRUE(Edit(dialog, IDC_ACT_PRESET_NUMBER)->isEnabled());
    EXPECT_TRUE(Combo(dialog, IDC_ACT_PRESET_DEVICE)->isEnabled());
    (void)GrabToFile(&dialog, "mhkeydlg");

    CMarnholtKeyDlg unknown(Lists());
    // A binding may name a device that is no longer in the list. The combo then falls back to
    // entry 0, the current device, while the preset number is still shown.
    unknown.m_key.action = SAction{ActionLoadPreset, 12, "Gone by SRV"};
    unknown.show();
    EXPECT_EQ(Combo(unknown, IDC_ACT_PRESET_DEVICE)->currentIndex(), 0);
    EXPECT_EQ(Edit(unknown, IDC_ACT_PRESET_NUMBER)->text(), "12");
}

// Selecting a device or running a program makes no sense with empty lists, so those radios are
// disabled. Presets and camera keys stay available because they can still address the current
// device.
TEST_F(KeyDialogs, WithoutDevicesOrProgramsTheirKindsAreDisabledAndCurrentDeviceStays)
{
    // Both lists are emptied before Lists() is called below, so the dialogs are built from the
    // emptied sheet.
    m_sheet->SetDeviceList(nullptr);
    m_sheet->ProgramsPage().m_programs.programs.clear();
    // Both dialog classes offer the same action controls, so one body checks them through the
    // common base.
    for (const bool hostKey : {true, false}) {
        std::unique_ptr<CBindingDlg> dialog;
        if (hostKey)
            dialog = std::make_unique<CMarnholtKeyDlg>(Lists());
        else
            dialog = std::make_unique<CNIVOKeyDlg>(Lists());
        dialog->show();
        EXPECT_FALSE(Radio(*dialog, IDC_ACT_DEVICE)->isEnabled());
        EXPECT_FALSE(Combo(*dialog, IDC_ACT_DEVICE_COMBO)->isEnabled());
        EXPECT_FALSE(Radio(*dialog, IDC_ACT_PROGRAM)->isEnabled());
        EXPECT_TRUE(Radio(*dialog, IDC_ACT_PRESET)->isEnabled());
        EXPECT_TRUE(Radio(*dialog, IDC_ACT_KEY)->isEnabled());
        for (int id : {IDC_ACT_PRESET_DEVICE, IDC_ACT_KEY_DEVICE}) {
            // The count is asserted first so that the text of entry 0 is only read when that entry
            // exists.
            ASSERT_EQ(Combo(*dialog, id)->count(), 1);
            EXPECT_EQ(Combo(*dialog, id)->itemText(0), "<Current device>");
        }
    }
}

// Walks one page through its life: add with a search, cancelled edit, delete, switching the page
// off and on, and leaving it with a bad value.
TEST_F(KeyDialogs, KeysPageAddsWithTheSearchEditsAndDeletes)
{
    CMarnholtKeysPage& page = m_sheet->MarnholtKeys();
    page.m_keys.use = 1;
    page.m_keys.user = "op";
    page.m_keys.keys = {HostKey("Door", "mk:door")};
    ShowPage(page);
    EXPECT_TRUE(page.Control(IDC_BIND_ADD)->isEnabled());
    // The fake search receives the page's user name, which shows that the login travels from the
    // page through the dialog. It answers with a new key and a new login, and returning true means
    // that a choice was made.
    SetHostKeySearch([](QWidget*, SHostKeyChoice& choice) {
        EXPECT_EQ(choice.user, "op");
        choice = {"Lift", "mk:lift", "admin2", "pw2"};
        return true;
    });
    // Has to be armed before OnAdd, which returns only after the dialog has closed.
    WhenModal<CMarnholtKeyDlg>([](CMarnholtKeyDlg* dialog) {
        EXPECT_TRUE(dialog->Control(IDC_KEY_SEARCH)->isEnabled());
        static_cast<QPushButton*>(dialog->Control(IDC_KEY_SEARCH))->click();
        EXPECT_EQ(Edit(*dialog, IDC_KEY_NAME)->text(), "Lift");
        dynamic_cast<QRadioButton*>(dialog->Control(IDC_ACT_PRESET))->click();
        Edit(*dialog, IDC_ACT_PRESET_NUMBER)->setText("3");
        dialog->accept();
    });
    page.OnAdd();
    ASSERT_EQ(page.m_keys.keys.size(), 2U);
    EXPECT_EQ(page.m_keys.keys[1].mk, "mk:lift");
    // The login belongs to the page's record and not to the single key, so the one returned by the
    // search replaces "op" for the whole page.
    EXPECT_EQ(page.m_keys.user, "admin2");
    EXPECT_EQ(page.m_keys.pass, "pw2");
    ASSERT_EQ(page.List()->topLevelItemCount(), 2);
    EXPECT_EQ(page.List()->topLevelItem(1)->text(0), "Lift");
    EXPECT_EQ(page.List()->topLevelItem(1)->text(1).toStdString(), GetActionText(page.m_keys.keys[1].action));
    (void)GrabToFile(m_sheet.get(), "mhkeyspage");

    // A cancelled edit changes nothing.
    page.List()->setCurrentItem(page.List()->topLevelItem(0));
    WhenModal<CMarnholtKeyDlg>([](CMarnholtKeyDlg* dialog) { dialog->reject(); });
    page.OnEdit();
    EXPECT_EQ(page.m_keys.keys[0].name, "Door");

    page.List()->topLevelItem(0)->setSelected(true);
    // Deletion works on the selected rows; with row 0 selected, Door goes and Lift moves up to
    // index 0.
    page.OnDelete();
    ASSERT_EQ(page.m_keys.keys.size(), 1U);
    EXPECT_EQ(page.m_keys.keys[0].name, "Lift");

    // The check box enables what follows it; the polling period is checked on leaving.
    Check(page, IDC_MHKEYS_USE)->click();
    EXPECT_FALSE(page.Control(IDC_POLL_PERIOD)->isEnabled());
    EXPECT_FALSE(page.List()->isEnabled());
    Check(page, IDC_MHKEYS_USE)->click();
    // 49 is one below the lower limit of 50, so OnKillActive returns false and the page can't be
    // left.
    Edit(page, IDC_POLL_PERIOD)->setText("49");
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(Messages(), (std::vector<std::string>{RangeMessage(50, 60000)}));
}

// No search is installed, because the fixture resets the hook after each test, so the dialog has
// nothing to run when the button is clicked.
TEST_F(KeyDialogs, WithoutASearchTheSearchButtonIsDisabled)
{
    CMarnholtKeyDlg dialog(Lists());
    dialog.show();
    EXPECT_FALSE(dialog.Control(IDC_KEY_SEARCH)->isEnabled());
}

// ---- binding tables --------------------------------------------------------------------------

SKeyBinding Key(int key, int mod = 0)
{
    SKeyBinding binding;
    binding.key = key;
    binding.mod = mod;
    return binding;
}

constexpr int kVkF1 = 0x70;
constexpr int kVkA = 0x41;

// A hot key is a key code plus a modifier number, and both have to match for a clash. The rows
// show Shift as 1 and Ctrl as 2; Shift with Alt gives 5, which is why Shift+Alt+A collides with
// keys[1].
TEST_F(KeyDialogs, HotKeyDialogTable)
{
    const std::vector<SKeyBinding> keys = {Key(kVkF1, 2), Key(kVkA, 5)};
    struct Case {
        const char* what;
        int index;
        std::optional<QKeySequence> typed;   // nothing: the edit is left as it opened
        const char* message;                  // null: accepted
        int key;
        int mod;
    };
    const std::vector<Case> cases = {
        {"same key and modifiers", -1, QKeySequence(Qt::CTRL | Qt::Key_F1), "This hot key is already used", 0, 0},
        {"other modifiers", -1, QKeySequence(Qt::SHIFT | Qt::Key_F1), nullptr, kVkF1, 1},
        {"no modifier", -1, QKeySequence(Qt::Key_F1), nullptr, kVkF1, 0},
        {"edited entry keeps its key", 1, std::nullopt, nullptr, kVkA, 5},
        {"edited entry retyped to its own key", 0, QKeySequence(Qt::CTRL | Qt::Key_F1), nullptr, kVkF1, 2},
        {"edited entry takes another's key", 0, QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_A),
         "This hot key is already used", 0, 0},
        {"unset", -1, std::nullopt, "Wrong parameter value", 0, 0},
        {"cleared", 1, QKeySequence(), "Wrong parameter value", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages would otherwise carry over from the refused rows and break the exact comparison
        // for later ones.
        m_prompts.requests.clear();
        CHotKeyDlg dialog(Lists());
        dialog.m_keys = keys;
        dialog.m_index = c.index;
        if (c.index >= 0)
            dialog.m_entry = keys[static_cast<std::size_t>(c.index)];
        dialog.show();
        // An edited entry has to appear in the edit when the dialog opens; the row that types
        // nothing relies on it to keep its key.
        if (c.index >= 0) {
            EXPECT_FALSE(dialog.KeyEdit()->keySequence().isEmpty());
        }
        if (c.typed)
            dialog.KeyEdit()->setKeySequence(*c.typed);
        dialog.accept();
        if (c.message != nullptr) {
            EXPECT_EQ(Messages(), (std::vector<std::string>{c.message}));
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            // A refused row has no result to compare, so its key and mod columns are only fillers.
            continue;
        }
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_entry.key, c.key);
        EXPECT_EQ(dialog.m_entry.mod, c.mod);
    }
}

// This dialog lacks the camera key and command radios, and Control returns null for them. An entry
// saved with such an action therefore opens with no radio checked.
TEST_F(KeyDialogs, HotKeyDialogOffersPresetDeviceAndProgramOnly)
{
    CHotKeyDlg dialog(Lists());
    dialog.m_entry = Key(kVkF1, 2);
    dialog.m_entry.action = SAction{ActionPtzKey, 2, ""};
    dialog.show();
    EXPECT_EQ(dialog.Control(IDC_ACT_KEY), nullptr);
    EXPECT_EQ(dialog.Control(IDC_ACT_COMMAND), nullptr);
    for (int id : {IDC_ACT_PRESET, IDC_ACT_DEVICE, IDC_ACT_PROGRAM})
        EXPECT_FALSE(Radio(dialog, id)->isChecked());
}

// Console keys are plain numbers from 0 to 255. The rows cover both sides of each limit and the
// two duplicate cases: 7 is refused for a new entry but kept when entry 0, which holds it, is
// edited.
TEST_F(KeyDialogs, ConsoleKeyDialogTable)
{
    const std::vector<SKeyBinding> keys = {Key(7), Key(9)};
    struct Case {
        int index;
        const char* typed;
        std::string message;   // empty: accepted
    };
    const std::vector<Case> cases = {
        {-1, "7", "This key is already used"},
        {-1, "8", ""},
        {0, "7", ""},
        {0, "9", "This key is already used"},
        {-1, "256", RangeMessage(0, 255)},
        {-1, "-1", RangeMessage(0, 255)},
        {-1, "255", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " at " + std::to_string(c.index));
        m_prompts.requests.clear();
        CNIVOKeyDlg dialog(Lists());
        dialog.m_keys = keys;
        // Only the index is set, not m_entry, since the text typed below replaces whatever the
        // field showed.
        dialog.m_index = c.index;
        dialog.show();
        Edit(dialog, IDC_KEY_NAME)->setText(c.typed);
        dialog.accept();
        if (!c.message.empty()) {
            EXPECT_EQ(Messages(), (std::vector<std::string>{c.message}));
            EXPECT_EQ(FocusIn(&dialog), dialog.Control(IDC_KEY_NAME));
            continue;
        }
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_entry.key, std::stoi(c.typed));
    }
}

// An index of -1 means that no entry is being edited, so all are compared; any other index is
// skipped.
TEST(BindingDuplicates, ButtonsAndKeysSkipTheEditedEntry)
{
    std::vector<SButtonBinding> buttons(3);
    buttons[0].ofs = 48;
    buttons[1].ofs = static_cast<int>(0x82000020U);
    buttons[2].ofs = 14;
    EXPECT_TRUE(ButtonUsed(buttons, -1, 48));
    EXPECT_FALSE(ButtonUsed(buttons, 0, 48));
    EXPECT_TRUE(ButtonUsed(buttons, 0, static_cast<int>(0x82000020U)));
    // Differs from buttons[1] only in the high byte, so the comparison has to use the whole value
    // and not just the low part.
    EXPECT_FALSE(ButtonUsed(buttons, -1, static_cast<int>(0x83000020U)));
    const std::vector<SMhKey> keys = {HostKey("a", "mk:1"), HostKey("b", "mk:2")};
    EXPECT_TRUE(HostKeyUsed(keys, -1, "mk:2"));
    EXPECT_FALSE(HostKeyUsed(keys, 1, "mk:2"));
    // Monikers are compared with regard to case.
    EXPECT_FALSE(HostKeyUsed(keys, -1, "MK:2"));
}

// Deletes several rows at once, where removing one entry shifts the indices of those after it.
TEST_F(KeyDialogs, HotKeysPageShowsNamesAndDeletesThreeSelectedRows)
{
    CHotKeysPage& page = m_sheet->HotKeys();
    for (int i = 0; i < 5; ++i)
        page.m_keys.push_back(Key(kVkF1 + i, i == 0 ? 2 : 0));
    ShowPage(page);
    ASSERT_EQ(page.List()->topLevelItemCount(), 5);
    EXPECT_EQ(page.List()->topLevelItem(0)->text(0).toStdString(), HotKeyName(kVkF1, 2));
    EXPECT_EQ(page.List()->selectionMode(), QAbstractItemView::ExtendedSelection);
    (void)GrabToFile(m_sheet.get(), "hotkeyspage");
    // Rows 1 to 3 of five go, so the first and the last key must remain: kVkF1 and kVkF1 + 4. A
    // deletion that used shifted indices would leave others.
    for (int row : {1, 2, 3})
        page.List()->topLevelItem(row)->setSelected(true);
    page.OnDelete();
    ASSERT_EQ(page.m_keys.size(), 2U);
    EXPECT_EQ(page.m_keys[0].key, kVkF1);
    EXPECT_EQ(page.m_keys[1].key, kVkF1 + 4);
    EXPECT_EQ(page.List()->topLevelItemCount(), 2);

    m_sheet->accept();
    CClientSettings settings;
    // The settings have to reflect the deletion as well, not just the page's own list.
    m_sheet->CopyTo(settings);
    EXPECT_EQ(settings.hotKeys.size(), 2U);
}

// The console page shows a key by its number and lets one row be selected at a time, unlike the
// hot keys page.
TEST_F(KeyDialogs, ConsolePageRowsAndSingleSelection)
{
    CNIVOKeysPage& page = m_sheet->NivoKeys();
    page.m_keys.keys = {Key(12)};
    ShowPage(page);
    EXPECT_EQ(page.List()->topLevelItem(0)->text(0), "Input 12");
    EXPECT_EQ(page.List()->selectionMode(), QAbstractItemView::SingleSelection);
    WhenModal<CNIVOKeyDlg>([](CNIVOKeyDlg* dialog) {
        Edit(*dialog, IDC_KEY_NAME)->setText("13");
        dialog->accept();
    });
    page.OnAdd();
    ASSERT_EQ(page.m_keys.keys.size(), 2U);
    EXPECT_EQ(page.List()->topLevelItem(1)->text(0), "Input 13");
}

}  // namespace

namespace {

// No page is shown here, so no controls exist that could supply the values. FillFrom and CopyTo
// have to carry the records by themselves, or saving the options would lose the settings of pages
// the user didn't open.
TEST_F(KeyDialogs, SheetCarriesTheBindingRecordsThroughPagesNeverShown)
{
    CClientSettings settings;
    settings.hotKeys = {Key(kVkF1, 2)};
    settings.nivoKeys.use = 1;
    settings.nivoKeys.keys = {Key(4)};
    settings.mhKeys.user = "op";
    settings.mhKeys.keys = {HostKey("Door", "mk:door")};
    settings.joystick.threshold = 7;
    settings.joystick.instance = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    settings.mouse.wheelTime = 900;
    m_sheet->FillFrom(settings);
    CClientSettings out;
    m_sheet->CopyTo(out);
    EXPECT_EQ(out.hotKeys.size(), 1U);
    EXPECT_EQ(out.nivoKeys.use, 1);
    EXPECT_EQ(out.nivoKeys.keys.size(), 1U);
    EXPECT_EQ(out.mhKeys.user, "op");
    EXPECT_EQ(out.mhKeys.keys.size(), 1U);
    EXPECT_EQ(out.joystick.threshold, 7);
    EXPECT_EQ(out.joystick.instance, settings.joystick.instance);
    EXPECT_EQ(out.mouse.wheelTime, 900);
}

}  // namespace
