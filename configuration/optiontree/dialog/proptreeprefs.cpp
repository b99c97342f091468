// The property dialog's expansion preferences: "open one element only" (CollapseSiblings)
// and "open editable items in separate window" (ExpandModalEdits), switched from the tree's
// context menu and kept in the user's CommonSettings.ini, section [XmlConfig].
#include <QContextMenuEvent>
#include <QMenu>
#include <filesystem>
#include <system_error>

#include "configuration/optiontree/dialog/groupdropdownbutton.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "trace/trace.h"
#include "platform/base/ini.h"
#include "platform/base/paths.h"
#include "platform/ui/qt/prompt.h"

namespace PropTreePrefsDetail {

// These numbers travel in each action's data and are compared again once the menu closes, so they
// must stay distinct.
constexpr int kCmdCollapseSiblings = 1;
constexpr int kCmdExpandModalEdits = 2;

// Expects exactly one preference bit. Anything other than kPrefCollapseSiblings, a combined mask
// included, gets the ExpandModalEdits key.
const char* PreferenceKey(unsigned preference)
{
    return preference == PropTreeIds::kPrefCollapseSiblings ? "CollapseSiblings" : "ExpandModalEdits";
}

// Stores the same "true" and "false" words that ReadPreferences compares with. The folder is
// created first because a profile write does not create missing directories.
bool WritePreference(unsigned preference, bool on)
{
    const std::filesystem::path path(CPropTreeDlg::PreferencesPath());
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);   // a failure shows in the write
    return WritePrivateProfileString("XmlConfig", PreferenceKey(preference), on ? "true" : "false", path.string());
}

// Visitor for ForEachItem, run by ExpandModalEdits. It returns TRUE whether or not the item was a
// group it collapsed, so the result says nothing about what was done.
BOOL CollapseModalEdit(COptionTreeCtrl*, COptionTreeItem* item, LPARAM)
{
    auto* group = dynamic_cast<COptionTreeItemGroup*>(item);
    if (group != nullptr && group->IsModalEdit() && group->IsExpanded())
        group->SetExpanded(FALSE);
    return TRUE;
}

}   // namespace PropTreePrefsDetail

std::string CPropTreeDlg::PreferencesPath()
{
    return JoinPath(JoinPath(AppDataFolder(), "Quorvel/Marnholt"), "CommonSettings.ini");
}

// Starts from zero, so a missing file or key leaves its preference off, and so does any text other
// than the exact "true": "True" or "1" would read as off.
void CPropTreeDlg::ReadPreferences()
{
    const std::string path = PreferencesPath();
    m_preferences = 0;
    if (GetPrivateProfileString("XmlConfig", "CollapseSiblings", "false", path) == "true")
        m_preferences |= PropTreeIds::kPrefCollapseSiblings;
    if (GetPrivateProfileString("XmlConfig", "ExpandModalEdits", "false", path) == "true")
        m_preferences |= PropTreeIds::kPrefExpandModalEdits;
}

void CPropTreeDlg::contextMenuEvent(QContextMenuEvent* event)
{
    OnContextMenu(event->globalPos());
    event->accept();
}

// Builds one checkable entry for each preference, ticked from m_preferences, and passes the chosen
// one with its state inverted to SetPreference.
void CPropTreeDlg::OnContextMenu(const QPoint& globalPos)
{
    namespace ppd = PropTreePrefsDetail;
    QMenu menu(this);
    const struct {
        UINT text;
        int command;
        unsigned preference;
    } entries[] = {
        {GroupMenuIds::kStrCollapseSiblings, ppd::kCmdCollapseSiblings, PropTreeIds::kPrefCollapseSiblings},
        {GroupMenuIds::kStrExpandModalEdits, ppd::kCmdExpandModalEdits, PropTreeIds::kPrefExpandModalEdits},
    };
    for (const auto& entry : entries) {
        QString text = Message(entry.text);
        if (text.isEmpty())
            text = GroupMenuBuiltinText(entry.text);
        // An entry without a text from the module or the built-in table is traced and left out;
        // the other entry still appears.
        if (text.isEmpty()) {
            (void)TRACE_FAILED_CHECK(VERIFY, E_FAIL);
            continue;
        }
        QAction* action = menu.addAction(text);
        action->setCheckable(true);
        action->setChecked((m_preferences & entry.preference) != 0);
        action->setData(entry.command);
    }
    QAction* chosen = ExecPopupMenu(menu, globalPos);
    if (chosen == nullptr)
        return;
    const unsigned preference = chosen->data().toInt() == ppd::kCmdCollapseSiblings
                                    ? PropTreeIds::kPrefCollapseSiblings
                                    : PropTreeIds::kPrefExpandModalEdits;
    // The state is inverted from m_preferences, not from the action's check mark: a bit that is
    // set passes false, a clear one passes true.
    SetPreference(preference, (m_preferences & preference) == 0);
}

// The bit changes first because both effects below read m_preferences. A failed write is only
// traced, so the choice still holds for this dialog but is not stored.
void CPropTreeDlg::SetPreference(unsigned preference, bool on)
{
    if (on)
        m_preferences |= preference;
    else
        m_preferences &= ~preference;
    if (!PropTreePrefsDetail::WritePreference(preference, on))
        (void)TRACE_FAILED_CHECK(VERIFY, E_FAIL);
    if (preference == PropTreeIds::kPrefCollapseSiblings)
        UpdateCollapseSiblings();
    else
        ExpandModalEdits();
    m_grid->UpdateLayout();
    m_grid->RefreshList();
    update();
}

// With a focused item, its row is switched twice and ends as it began: an open one goes closed
// then open, a closed one open then closed. Without focus there is no row to keep open, so turning
// the preference on closes all top-level items.
void CPropTreeDlg::UpdateCollapseSiblings()
{
    if (COptionTreeItem* focused = m_grid->GetFocusedItem()) {
        // Toggled and back: opening it collapses its siblings while the preference is on.
        const BOOL expanded = focused->IsExpanded();
        focused->SetExpanded(!expanded);
        focused->SetExpanded(expanded);
        return;
    }
    // Turning the preference off without a focused item leaves the rows as they are; nothing is
    // reopened.
    if ((m_preferences & PropTreeIds::kPrefCollapseSiblings) == 0)
        return;
    for (COptionTreeItem* top = m_grid->GetRootItem()->GetChild(); top != nullptr; top = top->GetSibling())
        top->SetExpanded(FALSE);
}

// Acts only when the preference has just been turned off, closing the modal-edit groups that were
// opened in place. Turning it on opens nothing by itself.
void CPropTreeDlg::ExpandModalEdits()
{
    if ((m_preferences & PropTreeIds::kPrefExpandModalEdits) != 0)
        return;
    // A modal-edit group locks its row while the preference is off: the walk runs with it on,
    // so the rows can still be collapsed.
    m_preferences |= PropTreeIds::kPrefExpandModalEdits;
    (void)m_grid->ForEachItem(m_grid->GetRootItem(), &PropTreePrefsDetail::CollapseModalEdit, 0);
    // The early return above guarantees that the bit was off on entry, so clearing it restores the
    // caller's state. An exit added between the two changes would leave the preference on.
    m_preferences &= ~PropTreeIds::kPrefExpandModalEdits;
}
