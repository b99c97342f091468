/*
 * A settings page lists the toolbar's buttons, each with its icon and the text of its action, and
 * a modal dialog edits one of them. CToolbarPage::OnEdit copies the selected button into the
 * dialog's m_button, runs the dialog, copies the result back when it was accepted, and rebuilds
 * the list. Inside the dialog, OnInitDialog turns m_button into radio, combo and edit states,
 * EnableControls keeps those states consistent while the user clicks, and accept() turns them back
 * into an action. The button therefore has to be assigned before exec(). Icon changes go into
 * m_button.iconData at once, while the action is written only in accept().
 */
#include "client/settings/options/toolbarpage.h"

#include "client/mainwnd/mainwndart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/actions/actiontables.h"
#include "client/actions/toolbaricons.h"
#include "client/mainwnd/mainwndart.h"
#include "client/settings/options/optionsresources.h"
#include "client/settings/options/optionstext.h"
#include "platform/ui/qt/ddx.h"
#include "platform/ui/qt/prompt.h"

namespace {

// Both constructors run this before they look up texts. The dialog does so in its initializer
// list, so the action strings are already added when its body calls ActionString; the page calls
// it for that effect and drops the handle.
HMODULE ToolbarResources()
{
    AddActionStrings();
    return OptionsResources();
}

// "Name (*.x)|*.x|..." to the file dialog's "Name (*.x);;...".
QString FileDialogFilter(const QString& pairs)
{
    // "Icons (*.ico)|*.ico|All (*.*)|*.*" splits into four parts, of which parts 0 and 2 are kept:
    // "Icons (*.ico);;All (*.*)". The patterns can be dropped because Qt takes them from the
    // parentheses in the name.
    const QStringList parts = pairs.split('|', Qt::SkipEmptyParts);
    QStringList filters;
    // The i + 1 bound leaves out a last name that has no pattern after it.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    return filters.join(QStringLiteral(";;"));
}

}  // namespace

// Returns an empty optional on each failure, so a caller can leave its present icon alone without
// telling the causes apart.
std::optional<QImage> LoadIconFile(const QString& path)
{
    const QFileInfo info(path);
    // The size is tested before the reader gets the file, so an oversized one is never decoded. A
    // file of exactly kMaxIconFileBytes still passes.
    if (!info.isFile() || info.size() > kMaxIconFileBytes)
        return std::nullopt;
    QImageReader reader(path, "ico");
    // Keeps the reader to the "ico" format named above instead of choosing a decoder from the
    // file's bytes alone.
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();   // the first icon of the file
    if (image.isNull())
        return std::nullopt;
    // The conversion comes first so that scaling works on pixels with an alpha channel. The aspect
    // ratio is given up to fill the square: a 32 x 16 image is squeezed to half its width and
    // keeps its height.
    return image.convertToFormat(QImage::Format_ARGB32)
        .scaled(kToolbarIconSide, kToolbarIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// ---- button dialog -------------------------------------------------------------------------

CToolButtonDlg::CToolButtonDlg(IOptionsSheetData& sheet, const std::vector<QImage>& toolbarImages, QWidget* parent)
    : CResDialog(ToolbarResources(), IDD_TOOLBUTTON, parent), m_toolbarImages(toolbarImages)
{
    // Each control is registered under its resource id, which is how Control(), Radio() and
    // Combo() find it later. An id used in the other methods has to be registered here first.
    setWindowTitle(Caption());
    m_pictureLabel = Register(IDC_TB_PICTURE, new QLabel(this));
    m_pictureLabel->setFixedSize(20, 20);
    m_pictureLabel->setAlignment(Qt::AlignCenter);
    const std::vector<SSheetDevice> devices = sheet.Devices();
    QStringList labels;
    for (const SSheetDevice& device : devices)
        labels << U8(device.label);
    // Both device combos take their names from this one sorted list, so they differ only by the
    // extra first entry of the preset combo.
    SortAsList(labels);
    auto* presetDevice = Register(IDC_TB_PRESET_DEVICE, new QComboBox(this));
    // Entry 0 stands for the current device and is present even without devices. accept() relies
    // on this position: index 0 is stored as an empty strParam, a higher index as the device's
    // name.
    presetDevice->addItem(U8(ActionString(IDS_CURRENT_DEVICE)));
    presetDevice->addItems(labels);
    auto* device = Register(IDC_TB_DEVICE_COMBO, new QComboBox(this));
    device->addItems(labels);
    auto* program = Register(IDC_TB_PROGRAM_COMBO, new QComboBox(this));
    QStringList programs;
    for (const SProgram& entry : sheet.Programs().programs)
        programs << U8(entry.name);
    // After sorting, a combo index no longer matches the position in the sheet's program list, so
    // programs are stored and looked up by name.
    SortAsList(programs);
    program->addItems(programs);
    auto* command = Register(IDC_TB_COMMAND_COMBO, new QComboBox(this));
    // Left unsorted on purpose of the index: line i is command i, and OnInitDialog and accept()
    // use the combo index directly as nParam.
    for (int i = 0; i < kCommandCount; ++i)
        command->addItem(U8(CommandActionName(i)));
    // Both flags are taken once, here; EnableControls reads them for as long as the dialog lives.
    m_noPrograms = programs.isEmpty();
    m_noDevices = devices.empty();

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(ItemText(-2), this), 0, 0);
    grid->addWidget(m_pictureLabel, 0, 1);
    grid->addWidget(Register(IDC_TB_LOAD, new QPushButton(ItemText(IDC_TB_LOAD), this)), 0, 2);
    grid->addWidget(Register(IDC_TB_RESTORE, new QPushButton(ItemText(IDC_TB_RESTORE), this)), 0, 3);
    // The five radio buttons share the dialog as their parent, which makes Qt treat them as one
    // exclusive group.
    grid->addWidget(Register(IDC_TB_NONE, new QRadioButton(ItemText(IDC_TB_NONE), this)), 1, 0, 1, 4);
    grid->addWidget(Register(IDC_TB_PRESET, new QRadioButton(ItemText(IDC_TB_PRESET), this)), 2, 0);
    grid->addWidget(Register(IDC_TB_PRESET_NUMBER, new QLineEdit(this)), 2, 1);
    grid->addWidget(presetDevice, 2, 2, 1, 2);
    grid->addWidget(Register(IDC_TB_DEVICE, new QRadioButton(ItemText(IDC_TB_DEVICE), this)), 3, 0);
    grid->addWidget(device, 3, 1, 1, 3);
    grid->addWidget(Register(IDC_TB_PROGRAM, new QRadioButton(ItemText(IDC_TB_PROGRAM), this)), 4, 0);
    grid->addWidget(program, 4, 1, 1, 3);
    grid->addWidget(Register(IDC_TB_COMMAND, new QRadioButton(this)), 5, 0);
    grid->addWidget(command, 5, 1, 1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Register(IDC_OPT_OK, buttons->button(QDialogButtonBox::Ok));
    Register(IDC_OPT_CANCEL, buttons->button(QDialogButtonBox::Cancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(static_cast<QPushButton*>(Control(IDC_TB_LOAD)), &QPushButton::clicked, this, &CToolButtonDlg::OnLoad);
    connect(static_cast<QPushButton*>(Control(IDC_TB_RESTORE)), &QPushButton::clicked, this,
            &CToolButtonDlg::OnRestore);
    // The clicked signal comes from the user and not from setChecked(), so the setChecked() call
    // inside EnableControls does not call it again.
    for (int id : {IDC_TB_NONE, IDC_TB_PRESET, IDC_TB_DEVICE, IDC_TB_PROGRAM, IDC_TB_COMMAND})
        connect(Radio(id), &QRadioButton::clicked, this, [this] { EnableControls(); });
}

QRadioButton* CToolButtonDlg::Radio(int id) const
{
    // The cast gives null for an id that belongs to another kind of control, and callers use the
    // result unchecked, so pass radio ids only.
    return dynamic_cast<QRadioButton*>(Control(id));
}

QComboBox* CToolButtonDlg::Combo(int id) const
{
    return dynamic_cast<QComboBox*>(Control(id));
}

// Keeps m_picture, which Picture() returns, in step with the label. A null image empties the
// label.
void CToolButtonDlg::ShowPicture(const QImage& image)
{
    m_picture = image;
    m_pictureLabel->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

// Fills the controls from m_button. The combos are reset first and then moved to the action's own
// value, and the enabling comes last because it reads the radio states set here.
BOOL CToolButtonDlg::OnInitDialog()
{
    ShowPicture(ToolButtonIcon(m_button, m_toolbarImages));
    // An empty combo stays at index -1 after this, which accept() checks for before it takes a
    // device or program name.
    for (int id : {IDC_TB_PRESET_DEVICE, IDC_TB_DEVICE_COMBO, IDC_TB_PROGRAM_COMBO, IDC_TB_COMMAND_COMBO})
        Combo(id)->setCurrentIndex(0);
    const SAction& action = m_button.action;
    // An action type outside these five gives 0, so no radio is checked, and accept() then leaves
    // the action as it was.
    const int radio = action.actionType == ActionNone            ? IDC_TB_NONE
                      : action.actionType == ActionLoadPreset    ? IDC_TB_PRESET
                      : action.actionType == ActionSelectDevice  ? IDC_TB_DEVICE
                      : action.actionType == ActionRunProgram    ? IDC_TB_PROGRAM
                      : action.actionType == ActionCommand       ? IDC_TB_COMMAND
                                                                 : 0;
    if (radio != 0)
        Radio(radio)->setChecked(true);
    const int combo = action.actionType == ActionLoadPreset     ? IDC_TB_PRESET_DEVICE
                      : action.actionType == ActionSelectDevice ? IDC_TB_DEVICE_COMBO
                      : action.actionType == ActionRunProgram   ? IDC_TB_PROGRAM_COMBO
                                                                : 0;
    if (combo != 0 && !action.strParam.empty()) {
        // Matches the start of the entry without regard to case, and the first hit in sorted order
        // wins. A name that is not found falls back to entry 0, which in the preset combo is the
        // current device.
        const int line = Combo(combo)->findText(U8(action.strParam), Qt::MatchStartsWith);
        Combo(combo)->setCurrentIndex(line >= 0 ? line : 0);
    }
    // An nParam outside the command range keeps the combo at entry 0.
    if (action.actionType == ActionCommand && action.nParam >= 0 && action.nParam < kCommandCount)
        Combo(IDC_TB_COMMAND_COMBO)->setCurrentIndex(action.nParam);
    // Shown whatever the action type is: a button with command 7 has "7" in the disabled box, and
    // it becomes the starting number if the user switches to a preset.
    static_cast<QLineEdit*>(Control(IDC_TB_PRESET_NUMBER))->setText(QString::number(action.nParam));
    EnableControls();
    return TRUE;
}

// Derives the enabled state of the controls from the checked radio and the two flags. It runs once
// at the start and again after each click on a radio.
void CToolButtonDlg::EnableControls()
{
    // Has to come before the other lines, which read the radio states. A button that ran a program
    // is thereby turned to no action when there are no programs, and OK stores that.
    if (m_noPrograms && Radio(IDC_TB_PROGRAM)->isChecked())
        Radio(IDC_TB_NONE)->setChecked(true);
    Radio(IDC_TB_PROGRAM)->setEnabled(!m_noPrograms);
    Radio(IDC_TB_DEVICE)->setEnabled(!m_noDevices);
    Radio(IDC_TB_COMMAND)->setEnabled(!m_noDevices);
    // The preset controls do not depend on m_noDevices, since the current-device entry is there in
    // any case.
    const bool preset = Radio(IDC_TB_PRESET)->isChecked();
    Control(IDC_TB_PRESET_NUMBER)->setEnabled(preset);
    Control(IDC_TB_PRESET_DEVICE)->setEnabled(preset);
    Control(IDC_TB_DEVICE_COMBO)->setEnabled(!m_noDevices && Radio(IDC_TB_DEVICE)->isChecked());
    Control(IDC_TB_PROGRAM_COMBO)->setEnabled(!m_noPrograms && Radio(IDC_TB_PROGRAM)->isChecked());
    Control(IDC_TB_COMMAND_COMBO)->setEnabled(!m_noDevices && Radio(IDC_TB_COMMAND)->isChecked());
}

void CToolButtonDlg::OnLoad()
{
    const std::optional<QString> path = PromptOpenFile(this, ItemText(IDC_TB_LOAD), QString(),
                                                       FileDialogFilter(ModuleString(IDS_ICON_FILTER)));
    if (!path)
        return;
    const std::optional<QImage> icon = LoadIconFile(*path);
    if (!icon)
        return;   // the icon data stay as they are
    // Changes the dialog's own copy of the button, together with the picture, so the two stay in
    // agreement.
    m_button.iconData = WriteIconData(*icon);
    ShowPicture(*icon);
}

void CToolButtonDlg::OnRestore()
{
    // The data have to be cleared before the lookup, so that ToolButtonIcon returns the toolbar's
    // own image for the button's index.
    m_button.iconData.clear();
    ShowPicture(ToolButtonIcon(m_button, m_toolbarImages));
}

// Writes the checked choice into m_button.action and closes the dialog. An invalid preset number
// returns early instead, leaving the dialog open and the action untouched.
void CToolButtonDlg::accept()
{
    SAction& action = m_button.action;
    if (Radio(IDC_TB_NONE)->isChecked()) {
        // Only the type changes; nParam and strParam keep their old values.
        action.actionType = ActionNone;
    } else if (Radio(IDC_TB_PRESET)->isChecked()) {
        // TRUE sets the direction from the controls to the variables. The number goes into a local
        // first, so a failed check cannot leave a half-changed action.
        CDataExchange dx(this, TRUE);
        int number = action.nParam;
        DDX_Text(dx, IDC_TB_PRESET_NUMBER, number);
        DDV_MinMaxInt(dx, IDC_TB_PRESET_NUMBER, number, 0, 255);
        if (dx.Failed())
            return;
        action.actionType = ActionLoadPreset;
        action.nParam = number;
        QComboBox* device = Combo(IDC_TB_PRESET_DEVICE);
        action.strParam = device->currentIndex() > 0 ? device->currentText().toStdString() : std::string();
    } else if (Radio(IDC_TB_DEVICE)->isChecked() || Radio(IDC_TB_PROGRAM)->isChecked()) {
        const bool device = Radio(IDC_TB_DEVICE)->isChecked();
        action.actionType = device ? ActionSelectDevice : ActionRunProgram;
        QComboBox* combo = Combo(device ? IDC_TB_DEVICE_COMBO : IDC_TB_PROGRAM_COMBO);
        // Index -1 means an empty combo; the old name is then kept rather than replaced by an
        // empty text.
        if (combo->currentIndex() >= 0)
            action.strParam = combo->currentText().toStdString();
    } else if (Radio(IDC_TB_COMMAND)->isChecked()) {
        action.actionType = ActionCommand;
        action.nParam = Combo(IDC_TB_COMMAND_COMBO)->currentIndex();
    }
    QDialog::accept();
}

// ---- page ----------------------------------------------------------------------------------

CToolbarPage::CToolbarPage(IOptionsSheetData& sheet, QWidget* parent)
    : COptionsPage(IDD_TOOLBAR, sheet, parent), m_toolbarImages(ToolbarImages())
{
    (void)ToolbarResources();
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_list = Register(IDC_LIST, new QTreeWidget(this));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setIconSize(QSize(kToolbarIconSide, kToolbarIconSide));
    m_list->setHeaderLabels({QStringLiteral("#"), ModuleString(IDS_COL_ACTION)});
    m_list->headerItem()->setTextAlignment(0, Qt::AlignRight);
    row->addWidget(m_list);
    auto* column = new QVBoxLayout;
    column->addWidget(Register(IDC_EDIT, new QPushButton(ItemText(IDC_EDIT), this)));
    column->addStretch();
    row->addLayout(column);
    layout->addLayout(row);
    layout->addWidget(Register(IDC_TB_ROUND, new QCheckBox(ItemText(IDC_TB_ROUND), this)));
    connect(static_cast<QPushButton*>(Control(IDC_EDIT)), &QPushButton::clicked, this, &CToolbarPage::OnEdit);
    // The lambda drops the item and column that the signal carries; OnEdit works from the current
    // row.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
}

BOOL CToolbarPage::OnInitDialog()
{
    m_list->setColumnWidth(0, 32);
    // A list 400 pixels wide gives this column 336; below 104 pixels the minimum of 40 applies.
    m_list->setColumnWidth(1, std::max(40, m_list->width() - 64));
    Refill();
    return COptionsPage::OnInitDialog();
}

void CToolbarPage::DoDataExchange(CDataExchange& dx)
{
    // Only the check box takes part in the exchange. The buttons are changed in m_toolbar directly
    // by OnEdit.
    DDX_Check(dx, IDC_TB_ROUND, m_toolbar.round);
}

void CToolbarPage::Refill()
{
    // Read before clear(), which deletes the items. Without a current item the result is -1, and
    // no row is selected again at the end.
    const int current = m_list->indexOfTopLevelItem(m_list->currentItem());
    const std::vector<QImage> icons = FillImageList(m_toolbar, m_toolbarImages);
    m_list->clear();
    for (std::size_t i = 0; i < m_toolbar.buttons.size(); ++i) {
        auto* item = new QTreeWidgetItem({QString(), U8(GetActionText(m_toolbar.buttons[i].action))});
        // With fewer icons than buttons, the remaining rows are still added, just without a
        // picture.
        if (i < icons.size())
            item->setIcon(0, QIcon(QPixmap::fromImage(icons[i])));
        m_list->addTopLevelItem(item);
    }
    if (current >= 0 && current < m_list->topLevelItemCount())
        m_list->setCurrentItem(m_list->topLevelItem(current));
}

// Rows and m_toolbar.buttons share their indexes because Refill adds one row per button in order.
// The bounds test also covers -1, the result when no row is current.
void CToolbarPage::OnEdit()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= static_cast<int>(m_toolbar.buttons.size()))
        return;
    CToolButtonDlg dialog(Sheet(), m_toolbarImages, this);
    // The dialog edits this copy, so leaving it with Cancel discards icon changes along with the
    // rest.
    dialog.m_button = m_toolbar.buttons[static_cast<std::size_t>(row)];
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_toolbar.buttons[static_cast<std::size_t>(row)] = dialog.m_button;
    Refill();
}
