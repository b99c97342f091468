/*
 * Builds and runs the part of a dialog in which the user picks what a binding does: load a preset,
 * press a key, select a device, run a program or give a command. The constructor adds one row of
 * controls for each kind asked for and registers them with the owning dialog by id; later calls
 * find them again through that id. Show puts an action into the controls, EnableControls keeps
 * just the chosen row usable, and Take reads the choice back. Show and Take share one convention:
 * positions in the key and command combos are the action's number, while devices and programs are
 * kept by their text. The free functions at the end serve the two-column list of bindings.
 */
#include "client/bindings/actionchooser.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

#include "client/actions/actiontables.h"
#include "client/bindings/bindingsresources.h"
#include "client/settings/options/optionspage.h"

namespace {

QString Utf8Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// The radios and the controls each one enables.
struct SChooserGroup {
    // One single Choose flag, not a mask; EnableControls compares it for equality.
    unsigned kind;
    int radio;
    std::vector<int> controls;
};
const std::vector<SChooserGroup>& ChooserGroups()
{
    static const std::vector<SChooserGroup> groups = {
        {ChoosePreset, IDC_ACT_PRESET, {IDC_ACT_PRESET_NUMBER, IDC_ACT_PRESET_DEVICE}},
        {ChooseKey, IDC_ACT_KEY, {IDC_ACT_KEY_COMBO, IDC_ACT_KEY_DEVICE}},
        {ChooseDevice, IDC_ACT_DEVICE, {IDC_ACT_DEVICE_COMBO}},
        {ChooseProgram, IDC_ACT_PROGRAM, {IDC_ACT_PROGRAM_COMBO}},
        {ChooseCommand, IDC_ACT_COMMAND, {IDC_ACT_COMMAND_COMBO}},
    };
    return groups;
}

// The entry whose text equals text; the first entry when none does.
void SelectText(QComboBox* combo, const std::string& text)
{
    const int index = combo->findText(Utf8Text(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An empty combo gets -1, no selection, since it has no first entry to fall back on.
    combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
}

}  // namespace

// These texts are also what an action stores: Take writes the chosen one to strParam, and Show
// looks it up again by an exact match.
SActionLists ActionListsOf(const IOptionsSheetData& sheet)
{
    SActionLists lists;
    for (const SSheetDevice& device : sheet.Devices())
        lists.devices.push_back(device.label);
    for (const SProgram& program : sheet.Programs().programs)
        lists.programs.push_back(program.name);
    return lists;
}

// kinds is a mask of Choose flags. A kind left out gets no controls and no row: with presets and
// commands only and row 2, the preset row is 2 and the command row 3. The row is counted in a
// copy, so the caller must work out for itself how many rows were used.
CActionChooser::CActionChooser(CResDialog& owner, unsigned kinds, SActionLists lists, QGridLayout* grid, int row)
    : m_owner(owner), m_kinds(kinds), m_lists(std::move(lists))
{
    QStringList devices;
    for (const std::string& device : m_lists.devices)
        devices << Utf8Text(device);
    // Goes first in the preset and key device combos, ahead of the real devices. Take relies on
    // this position, reading index 0 as the current device.
    const QString current = Utf8Text(ActionString(IDS_CURRENT_DEVICE));
    const QString forDevice = owner.ItemText(-10);
    if ((kinds & ChoosePreset) != 0) {
        AddRadio(IDC_ACT_PRESET, grid, row);
        auto* number = owner.Register(IDC_ACT_PRESET_NUMBER, new QLineEdit(&owner));
        number->setText(QStringLiteral("0"));
        grid->addWidget(number, row, 1);
        grid->addWidget(new QLabel(forDevice, &owner), row, 2);
        auto* device = owner.Register(IDC_ACT_PRESET_DEVICE, new QComboBox(&owner));
        device->addItem(current);
        device->addItems(devices);
        grid->addWidget(device, row++, 3);
    }
    if ((kinds & ChooseKey) != 0) {
        AddRadio(IDC_ACT_KEY, grid, row);
        auto* key = owner.Register(IDC_ACT_KEY_COMBO, new QComboBox(&owner));
        const SplitResourceString& names = LoadKeyNames();
        // A name that is missing still adds an empty entry: the position in the combo is the key
        // number stored in nParam, and skipping one would shift all the later keys.
        for (int i = 0; i < names.Count(); ++i)
            key->addItem(Utf8Text(names.GetItem(i).value_or(std::string())));
        grid->addWidget(key, row, 1);
        grid->addWidget(new QLabel(forDevice, &owner), row, 2);
        auto* device = owner.Register(IDC_ACT_KEY_DEVICE, new QComboBox(&owner));
        device->addItem(current);
        device->addItems(devices);
        grid->addWidget(device, row++, 3);
    }
    if ((kinds & ChooseDevice) != 0) {
        AddRadio(IDC_ACT_DEVICE, grid, row);
        auto* device = owner.Register(IDC_ACT_DEVICE_COMBO, new QComboBox(&owner));
        // No entry for the current device here, so index 0 is already a real device and an empty
        // device list leaves the combo empty.
        device->addItems(devices);
        grid->addWidget(device, row++, 1, 1, 3);
    }
    if ((kinds & ChooseProgram) != 0) {
        AddRadio(IDC_ACT_PROGRAM, grid, row);
        auto* program = owner.Register(IDC_ACT_PROGRAM_COMBO, new QComboBox(&owner));
        for (const std::string& name : m_lists.programs)
            program->addItem(Utf8Text(name));
        grid->addWidget(program, row++, 1, 1, 3);
    }
    if ((kinds & ChooseCommand) != 0) {
        AddRadio(IDC_ACT_COMMAND, grid, row);
        auto* command = owner.Register(IDC_ACT_COMMAND_COMBO, new QComboBox(&owner));
        // Added in number order, because Take stores the combo's position as the command number.
        for (int i = 0; i < kCommandCount; ++i)
            command->addItem(Utf8Text(CommandActionName(i)));
        grid->addWidget(command, row++, 1, 1, 3);
    }
    // Combos of kinds that were not asked for come back null and are passed over.
    for (int id : {IDC_ACT_PRESET_DEVICE, IDC_ACT_KEY_COMBO, IDC_ACT_KEY_DEVICE, IDC_ACT_DEVICE_COMBO,
                   IDC_ACT_PROGRAM_COMBO, IDC_ACT_COMMAND_COMBO})
        if (QComboBox* combo = Combo(id); combo != nullptr)
            combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

// The radios share the dialog as their parent, which is what makes Qt uncheck the others when one
// is checked. The connection ends with the dialog, not with the chooser, and its lambda uses this:
// the chooser must live as long as the radios can be clicked.
QRadioButton* CActionChooser::AddRadio(int id, QGridLayout* grid, int row)
{
    auto* radio = m_owner.Register(id, new QRadioButton(m_owner.ItemText(id), &m_owner));
    grid->addWidget(radio, row, 0);
    QObject::connect(radio, &QRadioButton::clicked, &m_owner, [this] { EnableControls(); });
    return radio;
}

// Null when there is no such control or it is of another class; callers use this to tell which
// kinds are on offer.
QRadioButton* CActionChooser::Radio(int id) const
{
    return dynamic_cast<QRadioButton*>(m_owner.Control(id));
}

QComboBox* CActionChooser::Combo(int id) const
{
    return dynamic_cast<QComboBox*>(m_owner.Control(id));
}

// Brings the enabled state in line with the radios. It must run after every change of the checked
// radio or the old row stays open for input.
void CActionChooser::EnableControls()
{
    for (const SChooserGroup& group : ChooserGroups()) {
        QRadioButton* radio = Radio(group.radio);
        if (radio == nullptr)
            continue;
        // Selecting a device or running a program needs something to name, so an empty list turns
        // off the whole row, even when its radio is checked. Presets and keys stay usable without
        // devices, as they can go to the current one.
        const bool usable = !(group.kind == ChooseDevice && m_lists.devices.empty()) &&
                            !(group.kind == ChooseProgram && m_lists.programs.empty());
        radio->setEnabled(usable);
        for (int id : group.controls)
            if (QWidget* control = m_owner.Control(id); control != nullptr)
                control->setEnabled(usable && radio->isChecked());
    }
}

// Fills only the row of the action's own kind; the other rows keep what they held.
void CActionChooser::Show(const SAction& action)
{
    // 0 stands for an action type without a row. Then, as for a kind that was not asked for, the
    // radios stay as they are.
    const int radio = action.actionType == ActionLoadPreset     ? IDC_ACT_PRESET
                      : action.actionType == ActionPtzKey       ? IDC_ACT_KEY
                      : action.actionType == ActionSelectDevice ? IDC_ACT_DEVICE
                      : action.actionType == ActionRunProgram   ? IDC_ACT_PROGRAM
                      : action.actionType == ActionCommand      ? IDC_ACT_COMMAND
                                                                : 0;
    if (QRadioButton* button = radio != 0 ? Radio(radio) : nullptr; button != nullptr)
        button->setChecked(true);
    const int combo = action.actionType == ActionLoadPreset     ? IDC_ACT_PRESET_DEVICE
                      : action.actionType == ActionPtzKey       ? IDC_ACT_KEY_DEVICE
                      : action.actionType == ActionSelectDevice ? IDC_ACT_DEVICE_COMBO
                      : action.actionType == ActionRunProgram   ? IDC_ACT_PROGRAM_COMBO
                                                                : 0;
    // A text that is not in the list selects the first entry. For presets and keys that is the
    // current device, which is how an empty strParam is shown.
    if (QComboBox* box = combo != 0 ? Combo(combo) : nullptr; box != nullptr)
        SelectText(box, action.strParam);
    if (action.actionType == ActionLoadPreset)
        if (auto* number = dynamic_cast<QLineEdit*>(m_owner.Control(IDC_ACT_PRESET_NUMBER)); number != nullptr)
            number->setText(QString::number(action.nParam));
    // The number comes from a stored action and may not fit the list: with 5 keys, 4 is selected,
    // while 5 or -1 leaves the selection alone.
    if (QComboBox* keys = Combo(IDC_ACT_KEY_COMBO);
        keys != nullptr && action.actionType == ActionPtzKey && action.nParam >= 0 && action.nParam < keys->count())
        keys->setCurrentIndex(action.nParam);
    if (QComboBox* commands = Combo(IDC_ACT_COMMAND_COMBO); commands != nullptr &&
        action.actionType == ActionCommand && action.nParam >= 0 && action.nParam < commands->count())
        commands->setCurrentIndex(action.nParam);
    // Needed here because setChecked does not emit clicked, the signal that otherwise leads to
    // this call.
    EnableControls();
}

// Returns false only for a preset number that fails its check, and the action is then untouched.
// With no radio checked it returns true and changes nothing. Fields that the chosen kind does not
// use keep their earlier values.
bool CActionChooser::Take(CDataExchange& dx, SAction& action)
{
    const auto checked = [this](int id) {
        QRadioButton* radio = Radio(id);
        return radio != nullptr && radio->isChecked();
    };
    // "<Current device>" (the first entry) or no selection: the empty device text.
    const auto deviceText = [this](int id) {
        // Used without a null test: the constructor makes this combo together with its radio, and
        // callers get here only when that radio is checked.
        QComboBox* combo = Combo(id);
        return combo->currentIndex() > 0 ? combo->currentText().toStdString() : std::string();
    };
    if (checked(IDC_ACT_PRESET)) {
        int number = 0;
        DDX_Text(dx, IDC_ACT_PRESET_NUMBER, number);
        DDV_MinMaxInt(dx, IDC_ACT_PRESET_NUMBER, number, 0, 255);
        // Asked before the first write to action, so a refused number such as 256 cannot leave it
        // half changed.
        if (dx.Failed())
            return false;
        action.actionType = ActionLoadPreset;
        action.nParam = number;
        action.strParam = deviceText(IDC_ACT_PRESET_DEVICE);
    } else if (checked(IDC_ACT_KEY)) {
        action.actionType = ActionPtzKey;
        // No selection gives -1, which is stored as key 0.
        action.nParam = std::max(0, Combo(IDC_ACT_KEY_COMBO)->currentIndex());
        action.strParam = deviceText(IDC_ACT_KEY_DEVICE);
    } else if (checked(IDC_ACT_DEVICE) || checked(IDC_ACT_PROGRAM)) {
        const bool device = checked(IDC_ACT_DEVICE);
        action.actionType = device ? ActionSelectDevice : ActionRunProgram;
        QComboBox* combo = Combo(device ? IDC_ACT_DEVICE_COMBO : IDC_ACT_PROGRAM_COMBO);
        if (combo->currentIndex() >= 0)
            action.strParam = combo->currentText().toStdString();
    } else if (checked(IDC_ACT_COMMAND)) {
        action.actionType = ActionCommand;
        if (Combo(IDC_ACT_COMMAND_COMBO)->currentIndex() >= 0)
            action.nParam = Combo(IDC_ACT_COMMAND_COMBO)->currentIndex();
    }
    return true;
}

// The parent owns the list. With single set one row can be selected at a time, otherwise several.
QTreeWidget* MakeBindingList(QWidget* parent, const QString& inputTitle, bool single)
{
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setColumnCount(2);
    list->setHeaderLabels({inputTitle, Utf8Text(ActionString(137))});
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(single ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    list->setAllColumnsShowFocus(true);
    return list;
}

// Room for a vertical scroll bar is set aside even when none shows, so its arrival does not push
// the columns out of view. A viewport of 417 with a bar of 17 gives two columns of 200; a very
// narrow one still gives 20 each. The viewport must have its final width before the call.
void SizeBindingColumns(QTreeWidget* list)
{
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int half = std::max(20, (list->viewport()->width() - scrollBar) / 2);
    list->setColumnWidth(0, half);
    list->setColumnWidth(1, half);
}

// The row with the focus, which need not be selected; -1 when there is none.
int FocusedRow(const QTreeWidget* list)
{
    return list->currentItem() != nullptr ? list->indexOfTopLevelItem(list->currentItem()) : -1;
}

// Rows come in ascending order, whatever order they were selected in. A caller that removes them
// one by one should go from the back, so that the remaining numbers stay right.
std::vector<int> SelectedRows(const QTreeWidget* list)
{
    std::vector<int> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            rows.push_back(i);
    return rows;
}
