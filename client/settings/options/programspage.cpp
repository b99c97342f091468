/*
 * Edits the list of programs, each a named sequence of steps, on three levels. CProgramsPage lists
 * the programs and the automatic start, CProgDlg edits one program, and CProgCmdDlg edits one
 * step. Each level hands a copy down before exec and takes it back only after Accepted, so Cancel
 * discards the changes made below it. Rows of the program and step lists follow their vectors
 * index by index, and the handlers change both together. ProgramStepText turns a step into its
 * list text, and ParsePresetText reads the typed or chosen preset.
 */
#include "client/settings/options/programspage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cctype>
#include <climits>

#include "client/actions/actiontables.h"
#include "client/settings/options/optionsresources.h"
#include "client/settings/options/optionstext.h"
#include "platform/ui/qt/ddx.h"

namespace {

// OptionsResources is called for its effect alone, before ActionString looks the text up; its
// result is dropped on purpose.
std::string ModuleText(UINT id)
{
    (void)OptionsResources();
    return ActionString(id);
}

// "%d"/"%s" of a one-argument resource string.
std::string FormatOne(UINT id, const std::string& argument)
{
    // Replaces the first '%' and the character after it, whichever letter that is: "x %d y" with
    // "7" gives "x 7 y". A text without '%', or with one only as its last character, is returned
    // unchanged and the argument is not shown.
    std::string text = ModuleText(id);
    const std::size_t at = text.find('%');
    if (at != std::string::npos && at + 1 < text.size())
        text.replace(at, 2, argument);
    return text;
}

// The text that stands for an empty device name, both as the first line of the step dialog's
// device box and in the first column of the step list.
std::string CurrentDeviceText()
{
    AddActionStrings();
    return ActionString(IDS_CURRENT_DEVICE);
}

// The cast is unchecked, so the id must belong to a control registered as a QPushButton before the
// call.
QPushButton* Button(CResDialog* dialog, int id)
{
    return static_cast<QPushButton*>(dialog->Control(id));
}

// The column width of a three-column list: a third of the list less a vertical scroll bar.
int ThirdOfList(QWidget* list)
{
    // Room for a vertical scroll bar is taken off even when none is shown, so its appearance does
    // not push the last column out. A list 316 pixels wide with a 16 pixel bar gives columns of
    // 100; the floor is 30.
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return std::max(30, (list->width() - scrollBar) / 3);
}

}  // namespace

// The meaning of nParam1 depends on cmd: a preset number for 0, a key index for 1, a command index
// for 3 and the repeated step count for 2, which is handled by the default branch. A new kind of
// step needs a case here and in CProgCmdDlg's OnInitDialog and accept.
std::string ProgramStepText(const SProgramCommand& step)
{
    AddActionStrings();
    switch (step.cmd) {
    case 0: {
        std::string text = FormatOne(IDS_STEP_PRESET, std::to_string(step.nParam1));
        if (!step.presetName.empty())
            text += " (" + step.presetName + ")";
        return text;
    }
    case 1:
        // The percentage is appended after FormatOne has run, so its '%' cannot be taken for the
        // placeholder. An index without a key name leaves the name part empty.
        return FormatOne(IDS_STEP_BUTTON, LoadKeyNames().GetItem(step.nParam1).value_or(std::string())) + ", " +
               std::to_string(step.nParam3) + "%";
    case 3:
        return CommandActionName(step.nParam1);
    default:
        return FormatOne(IDS_REPETITION, std::to_string(step.nParam1));
    }
}

// Reads leading spaces, digits, then an optional name in parentheses: "12 (Home@Cam 1)" gives 12
// and "Home@Cam 1", and "7" gives 7 with an empty name. Text without a leading number, such as
// "-5" or "Home", gives nullopt with tooBig false; a number above INT_MAX gives nullopt with
// tooBig true, so the caller can tell the two apart.
std::optional<SPresetText> ParsePresetText(const std::string& text, bool& tooBig)
{
    tooBig = false;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const std::size_t digits = i;
    long long number = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
        // Growth stops once the value has passed INT_MAX, so the long long cannot overflow however
        // many digits follow. The remaining digits are still consumed.
        if (number > INT_MAX)
            tooBig = true;
        else
            number = number * 10 + (text[i] - '0');
        ++i;
    }
    if (i == digits)
        return std::nullopt;
    // Catches a number that passed INT_MAX with its very last digit, for which the loop had no
    // further turn to set the flag.
    if (number > INT_MAX)
        tooBig = true;
    if (tooBig)
        return std::nullopt;
    std::size_t begin = i;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '('))
        ++begin;
    std::size_t end = text.size();
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == ')'))
        --end;
    return SPresetText{number, text.substr(begin, end - begin)};
}

// ---- step dialog ---------------------------------------------------------------------------

CProgCmdDlg::CProgCmdDlg(IOptionsSheetData& sheet, QWidget* parent) : CResDialog(OptionsResources(), IDD_PROGCMD, parent)
{
    // Comes before the combo boxes are filled, since their device and command lines are taken from
    // the action strings.
    AddActionStrings();
    setWindowTitle(Caption());
    m_devices = Register(IDC_DEVICE, new QComboBox(this));
    // The device's plain name rides with its line: the device list may change while the
    // sheet is open, so a list index would point at another device.
    std::vector<SSheetDevice> devices = sheet.Devices();
    std::stable_sort(devices.begin(), devices.end(),
              [](const SSheetDevice& a, const SSheetDevice& b) { return ListLess(U8(a.label), U8(b.label)); });
    m_devices->addItem(U8(CurrentDeviceText()));
    for (const SSheetDevice& device : devices)
        m_devices->addItem(U8(device.label), U8(device.name));
    m_presets = Register(IDC_PRESET_COMBO, new QComboBox(this));
    m_presets->setEditable(true);
    m_presets->setInsertPolicy(QComboBox::NoInsert);
    QStringList presetLines;
    // The two texts go into one arg call, which replaces both places in a single pass. With
    // separate calls, a preset name containing "%3" would itself be filled in. The line has the
    // form ParsePresetText reads, so a chosen line and typed text take the same path.
    for (const SPresetName& name : sheet.PresetNames())
        presetLines << QStringLiteral("%1 (%2@%3)").arg(name.preset).arg(U8(name.presetName), U8(name.deviceName));
    SortAsList(presetLines);
    m_presets->addItems(presetLines);
    m_keys = Register(IDC_KEY_COMBO, new QComboBox(this));
    // Keys and commands are added in index order and left unsorted, because the line number itself
    // is stored as nParam1.
    for (int i = 0; i < kPtzKeyCount; ++i)
        m_keys->addItem(U8(LoadKeyNames().GetItem(i).value_or(std::string())));
    m_commands = Register(IDC_COMMAND_COMBO, new QComboBox(this));
    for (int i = 0; i < kCommandCount; ++i)
        m_commands->addItem(U8(CommandActionName(i)));
    m_preset = Register(1028, new QRadioButton(ItemText(1028), this));
    m_button = Register(IDC_RADIO_BUTTON, new QRadioButton(ItemText(IDC_RADIO_BUTTON), this));
    m_command = Register(IDC_RADIO_COMMAND, new QRadioButton(this));
    m_repeat = Register(IDC_RADIO_REPEAT, new QRadioButton(ItemText(IDC_RADIO_REPEAT), this));

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(new QLabel(ItemText(-2), this), row, 0);
    grid->addWidget(m_devices, row++, 1, 1, 3);
    grid->addWidget(Register(-3, new QLabel(ItemText(-3), this)), row, 0);
    grid->addWidget(Register(IDC_DURATION, new QLineEdit(this)), row++, 1);
    grid->addWidget(m_preset, row, 0);
    grid->addWidget(m_presets, row++, 1, 1, 3);
    grid->addWidget(m_button, row, 0);
    grid->addWidget(m_keys, row, 1);
    grid->addWidget(Register(-4, new QLabel(ItemText(-4), this)), row, 2);
    grid->addWidget(Register(IDC_SPEED_FIELD, new QLineEdit(this)), row++, 3);
    grid->addWidget(m_command, row, 0);
    grid->addWidget(m_commands, row++, 1, 1, 3);
    grid->addWidget(m_repeat, row, 0);
    auto* repeat = new QHBoxLayout;
    repeat->addWidget(Register(IDC_REPEAT_STEPS, new QLineEdit(this)));
    repeat->addWidget(Register(-5, new QLabel(ItemText(-5), this)));
    repeat->addWidget(Register(IDC_REPEAT_TIMES, new QLineEdit(this)));
    repeat->addWidget(Register(-6, new QLabel(ItemText(-6), this)));
    grid->addLayout(repeat, row++, 1, 1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Register(IDC_OPT_OK, buttons->button(QDialogButtonBox::Ok));
    Register(IDC_OPT_CANCEL, buttons->button(QDialogButtonBox::Cancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // These connections come last, when every control that EnableControls and UpdateOk look up has
    // been registered.
    for (QRadioButton* radio : {m_preset, m_button, m_command, m_repeat})
        connect(radio, &QRadioButton::clicked, this, [this] { EnableControls(); });
    connect(m_devices, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
    connect(static_cast<QLineEdit*>(Control(IDC_DURATION)), &QLineEdit::textChanged, this, [this] { UpdateOk(); });
}

// Shows m_step, so the caller must set that before exec. The fields are written directly here
// instead of through a DoDataExchange, since which of them apply depends on the kind of step.
BOOL CProgCmdDlg::OnInitDialog()
{
    int device = 0;
    if (!m_step.device.empty()) {
        const int found = m_devices->findData(U8(m_step.device));
        device = found >= 0 ? found : 0;
    }
    m_devices->setCurrentIndex(device);
    // Valid starting values for when the user switches another kind of step to a repetition; a
    // step that already is one overwrites them below.
    static_cast<QLineEdit*>(Control(IDC_REPEAT_STEPS))->setText(QStringLiteral("1"));
    static_cast<QLineEdit*>(Control(IDC_REPEAT_TIMES))->setText(QStringLiteral("1"));
    m_commands->setCurrentIndex(0);
    switch (m_step.cmd) {
    case 1:
        // An index outside the present key list falls back to the first key, so the box never ends
        // up without a selection; the command box below does the same.
        m_keys->setCurrentIndex(m_step.nParam1 >= 0 && m_step.nParam1 < m_keys->count() ? m_step.nParam1 : 0);
        m_button->setChecked(true);
        break;
    case 3:
        m_commands->setCurrentIndex(m_step.nParam1 >= 0 && m_step.nParam1 < m_commands->count() ? m_step.nParam1 : 0);
        m_command->setChecked(true);
        break;
    case 0:
        // Uses the "number (name)" form that ParsePresetText takes apart again, so an unchanged
        // preset survives OK: 5 and "Home" become "5 (Home)" and are read back as 5 and "Home".
        m_presets->setEditText(m_step.presetName.empty()
                                   ? QString::number(m_step.nParam1)
                                   : QStringLiteral("%1 (%2)").arg(m_step.nParam1).arg(U8(m_step.presetName)));
        m_keys->setCurrentIndex(0);
        m_preset->setChecked(true);
        break;
    case 2:
        static_cast<QLineEdit*>(Control(IDC_REPEAT_STEPS))->setText(QString::number(m_step.nParam1));
        // A repetition has no duration of its own; the duration member holds how many times to
        // repeat, and nParam1 how many steps.
        static_cast<QLineEdit*>(Control(IDC_REPEAT_TIMES))->setText(QString::number(m_step.duration));
        m_repeat->setChecked(true);
        break;
    default:
        break;
    }
    static_cast<QLineEdit*>(Control(IDC_DURATION))->setText(QString::number(m_step.duration));
    static_cast<QLineEdit*>(Control(IDC_SPEED_FIELD))->setText(QString::number(m_step.nParam3));
    // Needed because setChecked does not emit clicked, so selecting the radio button above did not
    // update the controls.
    EnableControls();
    return TRUE;
}

// Leaves usable only the fields of the checked kind. The duration and its label are off for a
// repetition, where the duration member is taken by the count. The negative ids are the labels
// that go with the fields.
void CProgCmdDlg::EnableControls()
{
    m_presets->setEnabled(m_preset->isChecked());
    for (int id : {IDC_KEY_COMBO, -4, IDC_SPEED_FIELD})
        Control(id)->setEnabled(m_button->isChecked());
    m_commands->setEnabled(m_command->isChecked());
    for (int id : {IDC_REPEAT_STEPS, -5, IDC_REPEAT_TIMES, -6})
        Control(id)->setEnabled(m_repeat->isChecked());
    Control(-3)->setEnabled(!m_repeat->isChecked());
    Control(IDC_DURATION)->setEnabled(!m_repeat->isChecked());
    UpdateOk();
}

// OK needs a selected device and a duration that parses to more than zero: "1" turns it on, while
// "0", an empty field or letters turn it off. accept reads this state back from the button.
void CProgCmdDlg::UpdateOk()
{
    const std::optional<long long> duration =
        ParseDialogInteger(static_cast<QLineEdit*>(Control(IDC_DURATION))->text());
    Control(IDC_OPT_OK)->setEnabled(m_devices->currentIndex() >= 0 && duration && *duration > 0);
}

void CProgCmdDlg::accept()
{
    // accept can also be called without a click on OK, so the button's state is tested here as the
    // condition for going on.
    if (!Control(IDC_OPT_OK)->isEnabled())
        return;
    // All values go into a copy, which replaces m_step only at the end; a refused field leaves
    // m_step as it was. Members that the chosen kind does not use keep their earlier values.
    SProgramCommand step = m_step;
    CDataExchange dx(this, TRUE);
    step.device = m_devices->currentData().toString().toStdString();
    DDX_Text(dx, IDC_DURATION, step.duration);
    if (m_button->isChecked()) {
        step.cmd = 1;
        // Relies on the key box being filled in index order; the command box below is used in the
        // same way.
        step.nParam1 = m_keys->currentIndex();
        DDX_Text(dx, IDC_SPEED_FIELD, step.nParam3);
        DDV_MinMaxInt(dx, IDC_SPEED_FIELD, step.nParam3, 1, 100);
    } else if (m_command->isChecked()) {
        step.cmd = 3;
        step.nParam1 = m_commands->currentIndex();
    } else if (m_preset->isChecked()) {
        step.cmd = 0;
        bool tooBig = false;
        const std::optional<SPresetText> preset = ParsePresetText(m_presets->currentText().toStdString(), tooBig);
        // A duration already refused above must not be followed by a second refusal for the
        // preset.
        if (!dx.Failed()) {
            // The parsed number is not available here, so INT_MAX stands in for it. It lies
            // outside 0 to 255 and brings up the same range refusal as a preset of 300 would.
            if (tooBig)
                DDV_MinMaxInt(dx, IDC_PRESET_COMBO, INT_MAX, 0, 255);
            else if (!preset)
                dx.Fail(IDC_PRESET_COMBO, QStringLiteral("Please enter an integer."));
            else
                DDV_MinMaxInt(dx, IDC_PRESET_COMBO, static_cast<int>(preset->number), 0, 255);
        }
        // Number and name are taken together, so typing a bare "9" over "5 (Home)" also clears the
        // old name.
        if (preset && !dx.Failed()) {
            step.nParam1 = static_cast<int>(preset->number);
            step.presetName = preset->name;
        }
    } else if (m_repeat->isChecked()) {
        step.cmd = 2;
        DDX_Text(dx, IDC_REPEAT_STEPS, step.nParam1);
        DDV_MinMaxInt(dx, IDC_REPEAT_STEPS, step.nParam1, 1, 100);
        // Overwrites the value read from the duration field at the top, so this has to stay after
        // that exchange.
        DDX_Text(dx, IDC_REPEAT_TIMES, step.duration);
        DDV_MinMaxInt(dx, IDC_REPEAT_TIMES, step.duration, 1, 100);
    }
    if (dx.Failed())
        return;
    m_step = std::move(step);
    QDialog::accept();
}

// ---- program dialog ------------------------------------------------------------------------

CProgDlg::CProgDlg(IOptionsSheetData& sheet, QWidget* parent)
    : CResDialog(OptionsResources(), IDD_PROG, parent), m_sheet(sheet), m_anchors(this)
{
    setWindowTitle(Caption());
    const DialogUnits& du = Units();
    // Takes positions and sizes in dialog units, converts them to pixels and returns the widget,
    // so a control can be registered, placed and kept in one expression.
    auto place = [&](QWidget* widget, int x, int y, int w, int h) {
        widget->setGeometry(du.ToPixelsX(x), du.ToPixelsY(y), du.ToPixelsX(w), du.ToPixelsY(h));
        return widget;
    };
    QWidget* nameLabel = place(Register(-2, new QLabel(ItemText(-2), this)), 7, 8, 55, 8);
    QWidget* name = place(Register(IDC_PROGRAM_NAME, new QLineEdit(this)), 64, 6, 150, 12);
    m_steps = Register(IDC_LIST, new QTreeWidget(this));
    place(m_steps, 7, 24, 207, 128);
    m_steps->setRootIsDecorated(false);
    m_steps->setSelectionMode(QAbstractItemView::SingleSelection);
    m_steps->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_steps->setHeaderLabels({U8(SplitResourceString(IDS_STEP_COLUMNS).GetItem(0).value_or(std::string())),
                              U8(ModuleText(IDS_COL_ACTION)),
                              U8(SplitResourceString(IDS_STEP_COLUMNS).GetItem(2).value_or(std::string()))});
    int y = 6;
    // A 0 in the list is a gap of 8 units instead of a button with its 17 unit step. OK lands at
    // 6, Cancel at 23, Edit at 48 after the first gap, and Up at 107 after the second.
    for (int id : {IDC_OPT_OK, IDC_OPT_CANCEL, 0, IDC_EDIT, IDC_ADD, IDC_DELETE, 0, IDC_UP, IDC_DOWN}) {
        if (id != 0)
            place(Register(id, new QPushButton(ItemText(id), this)), 222, y, 50, 14);
        y += id != 0 ? 17 : 8;
    }
    QWidget* cycle = place(Register(IDC_CYCLE, new QCheckBox(ItemText(IDC_CYCLE), this)), 7, 160, 80, 10);
    QWidget* grip = place(Register(IDC_GRIP, new QSizeGrip(this)), 270, 170, 10, 10);
    Button(this, IDC_OPT_OK)->setDefault(true);
    resize(TemplateSize());
    // The controls are laid out for the template's size, so the dialog may grow beyond it but not
    // shrink below it.
    setMinimumSize(TemplateSize());
    // Every control keeps its distance to the top right; then the exceptions.
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            m_anchors.AddControl(widget, kAnchorTop | kAnchorRight);
    // The widgets named from here on were already registered by the loop, so these calls have to
    // stay after it to act as exceptions.
    m_anchors.AddControl(grip, kAnchorRight | kAnchorBottom);
    m_anchors.AddControl(cycle, kAnchorLeft | kAnchorBottom);
    m_anchors.AddControl(m_steps, kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom);
    m_anchors.AddControl(name, kAnchorLeft | kAnchorTop | kAnchorRight);
    m_anchors.AddControl(nameLabel, kAnchorLeft | kAnchorTop);

    connect(Button(this, IDC_OPT_OK), &QPushButton::clicked, this, &QDialog::accept);
    connect(Button(this, IDC_OPT_CANCEL), &QPushButton::clicked, this, &QDialog::reject);
    connect(Button(this, IDC_EDIT), &QPushButton::clicked, this, &CProgDlg::OnEdit);
    connect(Button(this, IDC_ADD), &QPushButton::clicked, this, &CProgDlg::OnAdd);
    connect(Button(this, IDC_DELETE), &QPushButton::clicked, this, &CProgDlg::OnDelete);
    connect(Button(this, IDC_UP), &QPushButton::clicked, this, &CProgDlg::OnUp);
    connect(Button(this, IDC_DOWN), &QPushButton::clicked, this, &CProgDlg::OnDown);
    connect(m_steps, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
}

// Builds one row per step of m_program, which must be set before exec. The empty item is added
// first because SetRow only fills in a row that exists.
BOOL CProgDlg::OnInitDialog()
{
    for (int i = 0; i < 3; ++i)
        m_steps->setColumnWidth(i, ThirdOfList(m_steps));
    m_steps->clear();
    for (std::size_t i = 0; i < m_program.commands.size(); ++i) {
        m_steps->addTopLevelItem(new QTreeWidgetItem);
        SetRow(static_cast<int>(i));
    }
    return CResDialog::OnInitDialog();
}

// Name and cycle box go through here in both directions; the steps do not, as the handlers below
// keep m_program.commands up to date themselves. The name is stored only when saving succeeded.
void CProgDlg::DoDataExchange(CDataExchange& dx)
{
    QString name = U8(m_program.name);
    DDX_Text(dx, IDC_PROGRAM_NAME, name);
    DDX_Check(dx, IDC_CYCLE, m_program.cycle);
    if (dx.m_bSaveAndValidate && !dx.Failed())
        m_program.name = name.toStdString();
}

void CProgDlg::resizeEvent(QResizeEvent* event)
{
    CResDialog::resizeEvent(event);
    // Runs after the base class has handled the event and the dialog has its new size, from which
    // the anchored controls are placed.
    m_anchors.Apply();
}

// Writes the texts of an existing row from the step at the same index. The row must be valid in
// both the list and the commands.
void CProgDlg::SetRow(int row)
{
    const SProgramCommand& step = m_program.commands[static_cast<std::size_t>(row)];
    QTreeWidgetItem* item = m_steps->topLevelItem(row);
    item->setText(0, U8(step.device.empty() ? CurrentDeviceText() : step.device));
    item->setText(1, U8(ProgramStepText(step)));
    item->setText(2, QString::number(step.duration));
}

void CProgDlg::Select(int row)
{
    QTreeWidgetItem* item = m_steps->topLevelItem(row);
    // topLevelItem gives null for a row that does not exist, and the selection is then left alone.
    if (item == nullptr)
        return;
    m_steps->setCurrentItem(item);
    item->setSelected(true);
}

void CProgDlg::OnAdd()
{
    CProgCmdDlg dialog(m_sheet, this);
    // A new step starts with the device of the last one, so a sequence for one camera needs the
    // device chosen only once. In an empty program the device stays empty, which selects the
    // current device.
    if (!m_program.commands.empty())
        dialog.m_step.device = m_program.commands.back().device;
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_program.commands.push_back(dialog.m_step);
    m_steps->addTopLevelItem(new QTreeWidgetItem);
    const int row = static_cast<int>(m_program.commands.size()) - 1;
    SetRow(row);
    Select(row);
}

void CProgDlg::OnEdit()
{
    const int row = m_steps->indexOfTopLevelItem(m_steps->currentItem());
    if (row < 0 || row >= static_cast<int>(m_program.commands.size()))
        return;
    CProgCmdDlg dialog(m_sheet, this);
    dialog.m_step = m_program.commands[static_cast<std::size_t>(row)];
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_program.commands[static_cast<std::size_t>(row)] = dialog.m_step;
    SetRow(row);
}

void CProgDlg::OnDelete()
{
    const int row = m_steps->indexOfTopLevelItem(m_steps->currentItem());
    if (row < 0 || row >= static_cast<int>(m_program.commands.size()))
        return;
    // The step and its row are removed together to keep the indexes equal. takeTopLevelItem hands
    // the item over to the caller, so it must be deleted here.
    m_program.commands.erase(m_program.commands.begin() + row);
    delete m_steps->takeTopLevelItem(row);
}

// Exchanges the steps and rewrites both rows; the list items themselves stay in place. Selecting
// `other` keeps the selection on the moved step, so repeated clicks on Up or Down carry the same
// step further.
void CProgDlg::Swap(int row, int other)
{
    std::swap(m_program.commands[static_cast<std::size_t>(row)], m_program.commands[static_cast<std::size_t>(other)]);
    SetRow(row);
    SetRow(other);
    Select(other);
}

void CProgDlg::OnUp()
{
    // The first row cannot move up. Without a current item the index is -1, so the one test covers
    // both cases.
    const int row = m_steps->indexOfTopLevelItem(m_steps->currentItem());
    if (row <= 0 || row >= static_cast<int>(m_program.commands.size()))
        return;
    Swap(row, row - 1);
}

void CProgDlg::OnDown()
{
    const int row = m_steps->indexOfTopLevelItem(m_steps->currentItem());
    if (row < 0 || row + 1 >= static_cast<int>(m_program.commands.size()))
        return;
    Swap(row, row + 1);
}

void CProgDlg::accept()
{
    // Must come first, because the name test below reads the value it stores. After a refusal here
    // or below the dialog stays open, still working on its own copy of the program.
    if (!UpdateData(TRUE))
        return;
    if (m_program.name.empty()) {
        RefuseField(this, Control(IDC_PROGRAM_NAME), U8(ModuleText(IDS_BAD_PROGRAM_NAME)));
        return;
    }
    if (m_program.commands.empty()) {
        // No single field is at fault for a program without steps, so no control is passed.
        RefuseField(this, nullptr, U8(ModuleText(IDS_EMPTY_PROGRAM)));
        return;
    }
    QDialog::accept();
}

// ---- programs page -------------------------------------------------------------------------

CProgramsPage::CProgramsPage(IOptionsSheetData& sheet, QWidget* parent) : COptionsPage(IDD_PROGRAMS, sheet, parent)
{
    // Needed before the list header, whose text is one of the action strings.
    AddActionStrings();
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_list = Register(IDC_LIST, new QTreeWidget(this));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({U8(ActionString(IDS_PROGRAM))});
    row->addWidget(m_list);
    auto* column = new QVBoxLayout;
    for (int id : {IDC_ADD, IDC_EDIT, IDC_DELETE})
        column->addWidget(Register(id, new QPushButton(ItemText(id), this)));
    column->addStretch();
    row->addLayout(column);
    layout->addLayout(row);
    auto* autoStart = Register(IDC_AUTOSTART, new QCheckBox(ItemText(IDC_AUTOSTART), this));
    layout->addWidget(autoStart);
    auto* grid = new QGridLayout;
    m_combo = Register(IDC_PROGRAM_COMBO, new QComboBox(this));
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(Register(-2, new QLabel(ItemText(-2), this)), 0, 0);
    grid->addWidget(m_combo, 0, 1);
    grid->addWidget(Register(-3, new QLabel(ItemText(-3), this)), 1, 0);
    grid->addWidget(Register(IDC_IDLE_TIME, new QLineEdit(this)), 1, 1);
    layout->addLayout(grid);
    connect(Button(this, IDC_ADD), &QPushButton::clicked, this, &CProgramsPage::OnAdd);
    connect(Button(this, IDC_EDIT), &QPushButton::clicked, this, &CProgramsPage::OnEdit);
    connect(Button(this, IDC_DELETE), &QPushButton::clicked, this, &CProgramsPage::OnDelete);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
    connect(autoStart, &QCheckBox::toggled, this, [this] { EnableControls(); });
    // activated is emitted only for a choice made by the user. Storing it at once lets RefillCombo
    // select the same program again after an add, edit or delete; text typed into the box is not
    // read until the page is saved.
    connect(m_combo, &QComboBox::activated, this, [this] { m_programs.autoProg = m_combo->currentText().toStdString(); });
}

BOOL CProgramsPage::OnInitDialog()
{
    m_list->setColumnWidth(0, std::max(40, m_list->viewport()->width()));
    // The rows keep the order of the programs vector, because OnEdit and OnDelete use the row as
    // an index into it.
    for (const SProgram& program : m_programs.programs)
        m_list->addTopLevelItem(new QTreeWidgetItem({U8(program.name)}));
    RefillCombo();
    const BOOL result = COptionsPage::OnInitDialog();
    // Called explicitly because toggled is emitted only on a change: a box that starts and stays
    // unchecked would leave the dependent fields enabled.
    EnableControls();
    return result;
}

// Rebuilds the box from the programs. Its lines are sorted, so unlike a row of the list, a line
// number here is no index into the programs vector and the choice is kept by name.
void CProgramsPage::RefillCombo()
{
    const QSignalBlocker block(m_combo);
    m_combo->clear();
    QStringList names;
    for (const SProgram& program : m_programs.programs)
        names << U8(program.name);
    SortAsList(names);
    m_combo->addItems(names);
    int line = -1;
    // Matches the beginning of a line without regard to case, and the first such line in sorted
    // order is taken: "tour" selects "Tour A" ahead of "Tour B". With no match or no stored name,
    // the first line is selected.
    if (!m_programs.autoProg.empty())
        line = m_combo->findText(U8(m_programs.autoProg), Qt::MatchStartsWith);
    m_combo->setCurrentIndex(line >= 0 ? line : 0);
}

void CProgramsPage::EnableControls()
{
    const bool on = static_cast<QCheckBox*>(Control(IDC_AUTOSTART))->isChecked();
    for (int id : {-2, IDC_PROGRAM_COMBO, -3, IDC_IDLE_TIME})
        Control(id)->setEnabled(on);
}

// The box is read before the test, so the decision rests on its new state. With the automatic
// start off, the idle time is not held to 1 to 3600 and the stored program name stays as it was.
void CProgramsPage::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, IDC_AUTOSTART, m_programs.autoStart);
    DDX_Text(dx, IDC_IDLE_TIME, m_programs.timeout);
    if (dx.m_bSaveAndValidate && m_programs.autoStart != 0) {
        DDV_MinMaxInt(dx, IDC_IDLE_TIME, m_programs.timeout, 1, 3600);
        if (!dx.Failed())
            m_programs.autoProg = m_combo->currentText().toStdString();
    }
}

void CProgramsPage::OnAdd()
{
    CProgDlg dialog(Sheet(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Appended at the end of both the vector and the list, which keeps row and index equal; only
    // the combo box is sorted.
    m_programs.programs.push_back(dialog.m_program);
    m_list->addTopLevelItem(new QTreeWidgetItem({U8(dialog.m_program.name)}));
    RefillCombo();
}

void CProgramsPage::OnEdit()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= static_cast<int>(m_programs.programs.size()))
        return;
    CProgDlg dialog(Sheet(), this);
    dialog.m_program = m_programs.programs[static_cast<std::size_t>(row)];
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_programs.programs[static_cast<std::size_t>(row)] = dialog.m_program;
    m_list->topLevelItem(row)->setText(0, U8(dialog.m_program.name));
    // The name may have changed, so the box has to be rebuilt along with the row's text.
    RefillCombo();
}

void CProgramsPage::OnDelete()
{
    std::vector<bool> selected(m_programs.programs.size(), false);
    for (QTreeWidgetItem* item : m_list->selectedItems()) {
        const int row = m_list->indexOfTopLevelItem(item);
        if (row >= 0 && row < static_cast<int>(selected.size()))
            selected[static_cast<std::size_t>(row)] = true;
    }
    // Goes from the last row to the first so that removing one does not shift those still to be
    // removed. With rows 1 and 3 selected, 3 goes first and 1 is still the right index.
    for (int row = static_cast<int>(selected.size()) - 1; row >= 0; --row) {
        if (!selected[static_cast<std::size_t>(row)])
            continue;
        m_programs.programs.erase(m_programs.programs.begin() + row);
        delete m_list->takeTopLevelItem(row);
    }
    RefillCombo();
}
