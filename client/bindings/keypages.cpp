/*
 * Shows lists of bindings that tie host keys, console keys and global hot keys to actions, and
 * edits one entry at a time in a dialog. A page's RunDialog hands EditBindingEntry a new dialog,
 * the members that take the entry and the list, and its own vector. OnInitDialog shows the entry;
 * accept checks the input against the list, lets the chooser take the action and stores that
 * action last. Host keys are not typed: they come from one search function that the dialogs share
 * and that must be set before a dialog is built.
 */
#include "client/bindings/keypages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/actions/actiontables.h"
#include "client/bindings/bindingsresources.h"
#include "client/settings/options/optionsresources.h"
#include "platform/input/hotkeys.h"

namespace {

HostKeySearch& KeySearch()
{
    // Built on first use, so setting the search does not depend on the order in which globals are
    // initialised. It is empty until SetHostKeySearch runs.
    static HostKeySearch search;
    return search;
}

QString ActionCell(const SAction& action)
{
    return QString::fromStdString(GetActionText(action));
}

// The flags of the hot-key control: 1 Shift, 2 Ctrl, 4 Alt, 8 extended.
enum : int { kHotShift = 1, kHotCtrl = 2, kHotAlt = 4, kHotModifiers = kHotShift | kHotCtrl | kHotAlt };

// The page's edit for the polling period and its label in one row.
QHBoxLayout* PollRow(CResDialog& page)
{
    auto* row = new QHBoxLayout;
    // The label is registered under -2 so that a page can reach it with Control(-2) and grey it
    // together with the edit.
    row->addWidget(page.Register(-2, new QLabel(page.ItemText(-2), &page)));
    row->addWidget(page.Register(IDC_POLL_PERIOD, new QLineEdit(&page)));
    row->addStretch();
    return row;
}

}  // namespace

void SetHostKeySearch(HostKeySearch search)
{
    KeySearch() = std::move(search);
}

// ---- host virtual keys ---------------------------------------------------------------------

CMarnholtKeyDlg::CMarnholtKeyDlg(SActionLists lists, QWidget* parent)
    : CBindingDlg(IDD_MHKEY, kBindingChoices | ChooseCommand, std::move(lists), parent)
{
    Grid()->addWidget(new QLabel(ItemText(-2), this), 0, 0);
    m_name = Register(IDC_KEY_NAME, new QLineEdit(this));
    // The name only mirrors the key the search returned. Typing here would change the text while
    // the moniker still named another key.
    m_name->setReadOnly(true);
    Grid()->addWidget(m_name, 0, 1, 1, 2);
    auto* search = Register(IDC_KEY_SEARCH, new QPushButton(ItemText(IDC_KEY_SEARCH), this));
    // Read once, while the dialog is built: a search set later enables the button only in dialogs
    // opened after that.
    search->setEnabled(static_cast<bool>(KeySearch()));
    Grid()->addWidget(search, 0, 3);
    connect(search, &QPushButton::clicked, this, [this] { OnSearch(); });
    FinishLayout(1);
}

BOOL CMarnholtKeyDlg::OnInitDialog()
{
    m_name->setText(QString::fromStdString(m_key.name));
    Chooser().Show(m_key.action);
    return CBindingDlg::OnInitDialog();
}

void CMarnholtKeyDlg::OnSearch()
{
    // OnSearch is public and can be called without the button; calling an empty std::function
    // would throw.
    if (!KeySearch())
        return;
    // The search works on a copy, so a cancelled one leaves the key and the login as they were.
    // The initialisers follow the member order of SHostKeyChoice; all four are strings, so a swap
    // would still compile.
    SHostKeyChoice choice{m_key.name, m_key.mk, m_user, m_pass};
    if (!KeySearch()(this, choice))
        return;
    m_key.name = choice.name;
    m_key.mk = choice.mk;
    m_user = choice.user;
    m_pass = choice.pass;
    m_name->setText(QString::fromStdString(m_key.name));
}

void CMarnholtKeyDlg::accept()
{
    CDataExchange dx(this, TRUE);
    // Keys are compared by moniker, not by the name shown. m_index tells which entry is being
    // edited, so that keeping its own key is no duplicate.
    if (HostKeyUsed(m_keys, m_index, m_key.mk)) {
        dx.Fail(IDC_KEY_NAME, ModuleString(IDS_KEY_USED));
        return;
    }
    // The chooser fills a local copy; when it refuses, the entry keeps its old action and the
    // dialog stays open.
    SAction action = m_key.action;
    if (!Chooser().Take(dx, action))
        return;
    m_key.action = action;
    QDialog::accept();
}

CMarnholtKeysPage::CMarnholtKeysPage(COptionsSheet& sheet, QWidget* parent) : CBindingListPage(IDD_MHKEYS, sheet, parent)
{
    auto* layout = new QVBoxLayout(this);
    m_use = Register(IDC_MHKEYS_USE, new QCheckBox(ItemText(IDC_MHKEYS_USE), this));
    layout->addWidget(m_use);
    layout->addLayout(PollRow(*this));
    layout->addLayout(MakeListBlock(ModuleString(IDS_COL_KEY), true, IDC_BIND_EDIT));
    // clicked fires for the user only, not for setChecked, so OnInitDialog has to call
    // EnableControls itself after the state is loaded.
    connect(m_use, &QCheckBox::clicked, this, [this] { EnableControls(); });
}

BOOL CMarnholtKeysPage::OnInitDialog()
{
    const BOOL result = CBindingListPage::OnInitDialog();
    EnableControls();
    return result;
}

void CMarnholtKeysPage::EnableControls()
{
    // The check box is left out of the list; were it disabled too, the page could not be switched
    // on again.
    for (int id : {-2, IDC_POLL_PERIOD, IDC_BIND_LIST, IDC_BIND_ADD, IDC_BIND_EDIT, IDC_BIND_DELETE})
        Control(id)->setEnabled(m_use->isChecked());
}

void CMarnholtKeysPage::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, IDC_MHKEYS_USE, m_keys.use);
    DDX_Text(dx, IDC_POLL_PERIOD, m_keys.pollPeriod);
    // Checked even while the box is off and the edit is disabled, so a period of 49 keeps the page
    // from being left in either state.
    DDV_MinMaxInt(dx, IDC_POLL_PERIOD, m_keys.pollPeriod, 50, 60000);
}

QStringList CMarnholtKeysPage::RowTexts(int row) const
{
    const SMhKey& key = m_keys.keys[static_cast<std::size_t>(row)];
    return {QString::fromStdString(key.name), ActionCell(key.action)};
}

bool CMarnholtKeysPage::RunDialog(int index)
{
    CMarnholtKeyDlg dialog(ActionListsOf(Sheet()), this);
    // The login belongs to the page, not to a key: each dialog starts from the last one used, and
    // it is copied back only when the dialog ends with OK.
    dialog.m_user = m_keys.user;
    dialog.m_pass = m_keys.pass;
    if (!EditBindingEntry(dialog, &CMarnholtKeyDlg::m_key, &CMarnholtKeyDlg::m_keys, m_keys.keys, index))
        return false;
    m_keys.user = dialog.m_user;
    m_keys.pass = dialog.m_pass;
    return true;
}

// ---- key console ---------------------------------------------------------------------------

CNIVOKeyDlg::CNIVOKeyDlg(SActionLists lists, QWidget* parent)
    : CBindingDlg(IDD_NIVOKEY, kBindingChoices, std::move(lists), parent)
{
    Grid()->addWidget(new QLabel(ItemText(-2), this), 0, 0);
    Grid()->addWidget(Register(IDC_KEY_NAME, new QLineEdit(this)), 0, 1);
    FinishLayout(1);
}

BOOL CNIVOKeyDlg::OnInitDialog()
{
    static_cast<QLineEdit*>(Control(IDC_KEY_NAME))->setText(QString::number(m_entry.key));
    Chooser().Show(m_entry.action);
    return CBindingDlg::OnInitDialog();
}

void CNIVOKeyDlg::accept()
{
    CDataExchange dx(this, TRUE);
    // The number goes into a local first, so input that is no number, is out of range or is
    // already used leaves m_entry alone.
    int key = 0;
    DDX_Text(dx, IDC_KEY_NAME, key);
    DDV_MinMaxInt(dx, IDC_KEY_NAME, key, 0, 255);
    if (dx.Failed())
        return;
    if (ConsoleKeyUsed(m_keys, m_index, key)) {
        dx.Fail(IDC_KEY_NAME, ModuleString(IDS_KEY_USED));
        return;
    }
    SAction action = m_entry.action;
    if (!Chooser().Take(dx, action))
        return;
    m_entry.key = key;
    // A console key is a number alone; a modifier value left in the stored entry is cleared.
    m_entry.mod = 0;
    m_entry.action = action;
    QDialog::accept();
}

CNIVOKeysPage::CNIVOKeysPage(COptionsSheet& sheet, QWidget* parent) : CBindingListPage(IDD_NIVOKEYS, sheet, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Register(IDC_NIVO_USE, new QCheckBox(ItemText(IDC_NIVO_USE), this)));
    layout->addLayout(PollRow(*this));
    layout->addLayout(MakeListBlock(ModuleString(IDS_COL_KEY), true, IDC_BIND_EDIT));
}

void CNIVOKeysPage::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, IDC_NIVO_USE, m_keys.use);
    DDX_Text(dx, IDC_POLL_PERIOD, m_keys.pollPeriod);
    DDV_MinMaxInt(dx, IDC_POLL_PERIOD, m_keys.pollPeriod, 50, 60000);
}

QStringList CNIVOKeysPage::RowTexts(int row) const
{
    const SKeyBinding& key = m_keys.keys[static_cast<std::size_t>(row)];
    return {ModuleString(IDS_INPUT_NUMBER).arg(key.key), ActionCell(key.action)};
}

bool CNIVOKeysPage::RunDialog(int index)
{
    CNIVOKeyDlg dialog(ActionListsOf(Sheet()), this);
    return EditBindingEntry(dialog, &CNIVOKeyDlg::m_entry, &CNIVOKeyDlg::m_keys, m_keys.keys, index);
}

// ---- hot keys ------------------------------------------------------------------------------

std::optional<SKeyBinding> HotKeyFromSequence(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return std::nullopt;
    // Only the first key of the sequence counts; later ones are dropped.
    const QKeyCombination combination = sequence[0];
    const int qtKey = static_cast<int>(combination.key());
    // Searches the table backwards, from Qt key to virtual key. Where several codes share a Qt key
    // the lowest wins, and 0 is skipped because it stands for no key.
    for (int vk = 1; vk < 256; ++vk) {
        const std::optional<SVirtualKey> entry = LookUpVirtualKey(vk);
        if (!entry || entry->qtKey != qtKey)
            continue;
        SKeyBinding binding;
        binding.key = vk;
        const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        // Ctrl+Shift gives 2 | 1 = 3. Other modifiers, such as the keypad one, are ignored, and
        // the extended flag 8 is not set here.
        binding.mod = (modifiers.testFlag(Qt::ShiftModifier) ? kHotShift : 0) |
                      (modifiers.testFlag(Qt::ControlModifier) ? kHotCtrl : 0) |
                      (modifiers.testFlag(Qt::AltModifier) ? kHotAlt : 0);
        return binding;
    }
    return std::nullopt;
}

QKeySequence HotKeySequence(int vk, int mod)
{
    const std::optional<SVirtualKey> entry = LookUpVirtualKey(vk & 0xFF);
    if (vk == 0 || !entry)
        return {};
    // The mask drops the extended flag, which has no Qt modifier: mod 10 (8 + 2) is shown as Ctrl.
    return QKeySequence(entry->qtKey | QtModifiersOfFlags(mod & kHotModifiers));
}

CHotKeyDlg::CHotKeyDlg(SActionLists lists, QWidget* parent)
    : CBindingDlg(IDD_HOTKEY, kHotKeyChoices, std::move(lists), parent)
{
    Grid()->addWidget(new QLabel(ItemText(-2), this), 0, 0);
    m_edit = Register(IDC_HOTKEY, new QKeySequenceEdit(this));
    Grid()->addWidget(m_edit, 0, 1, 1, 3);
    connect(m_edit, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& sequence) {
        // Set for a cleared edit too; accept then sees an empty sequence and refuses it instead of
        // keeping the old key.
        m_typed = true;
        // One key: setting the sequence ends the recording, so the next press starts anew.
        if (!sequence.isEmpty()) {
            // Without the blocker, setting the shortened sequence would call this handler again.
            const QSignalBlocker blocker(m_edit);
            m_edit->setKeySequence(QKeySequence(sequence[0]));
        }
    });
    FinishLayout(1);
}

BOOL CHotKeyDlg::OnInitDialog()
{
    if (m_entry.key != 0) {
        // Blocked so that loading the stored key does not count as typing, which would make accept
        // convert it back and lose its extended flag.
        const QSignalBlocker blocker(m_edit);
        m_edit->setKeySequence(HotKeySequence(m_entry.key, m_entry.mod));
    }
    m_typed = false;
    Chooser().Show(m_entry.action);
    return CBindingDlg::OnInitDialog();
}

void CHotKeyDlg::accept()
{
    CDataExchange dx(this, TRUE);
    // A key not typed again keeps its stored code and flags.
    SKeyBinding typed = m_entry;
    if (m_typed) {
        const std::optional<SKeyBinding> key = HotKeyFromSequence(m_edit->keySequence());
        // An empty edit or a key the table lacks becomes key 0 without modifiers, which the next
        // check refuses.
        typed.key = key ? key->key : 0;
        typed.mod = key ? key->mod : 0;
    }
    // Only Shift, Ctrl and Alt count here: key 0 with mod 8 gives 8 & 7 = 0 and is refused like an
    // empty entry.
    if (typed.key == 0 && (typed.mod & kHotModifiers) == 0) {
        dx.Fail(IDC_HOTKEY, ModuleString(IDS_WRONG_PARAMETER));
        return;
    }
    if (HotKeyUsed(m_keys, m_index, typed.key, typed.mod)) {
        dx.Fail(IDC_HOTKEY, ModuleString(IDS_HOTKEY_USED));
        return;
    }
    SAction action = m_entry.action;
    if (!Chooser().Take(dx, action))
        return;
    // Written only after each check has passed, so a refused OK leaves the entry as it was loaded.
    m_entry.key = typed.key;
    m_entry.mod = typed.mod;
    m_entry.action = action;
    QDialog::accept();
}

CHotKeysPage::CHotKeysPage(COptionsSheet& sheet, QWidget* parent) : CBindingListPage(IDD_HOTKEYS, sheet, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeListBlock(ModuleString(IDS_COL_HOTKEY), false, IDC_BIND_EDIT));
}

QStringList CHotKeysPage::RowTexts(int row) const
{
    const SKeyBinding& key = m_keys[static_cast<std::size_t>(row)];
    return {QString::fromStdString(HotKeyName(key.key, key.mod & kHotModifiers)), ActionCell(key.action)};
}

bool CHotKeysPage::RunDialog(int index)
{
    CHotKeyDlg dialog(ActionListsOf(Sheet()), this);
    return EditBindingEntry(dialog, &CHotKeyDlg::m_entry, &CHotKeyDlg::m_keys, m_keys, index);
}
