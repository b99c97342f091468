#pragma once
// The action part that the host key dialog and the four binding dialogs share: one radio
// per action kind, each enabling the controls of its own group (preset number and device;
// PTZ key and device; device; program; client command). The controls are registered in
// the owning dialog under their dialog ids.
//
// Device combos list "<Current device>" first where a current device makes sense (preset
// and key), then every device as "name by computer"; "<Current device>" is stored as an
// empty device text. Without devices the device kind is disabled, without programs the
// program kind.
//
// Threads: the GUI thread.

#include <string>
#include <vector>

#include "client/settings/settingsmodel.h"
#include "platform/ui/qt/ddx.h"
#include "platform/ui/qt/resdialog.h"

class IOptionsSheetData;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QRadioButton;

enum ActionChoice : unsigned {
    ChoosePreset = 1,
    ChooseKey = 2,
    ChooseDevice = 4,
    ChooseProgram = 8,
    ChooseCommand = 16,
};
inline constexpr unsigned kBindingChoices = ChoosePreset | ChooseKey | ChooseDevice | ChooseProgram;
inline constexpr unsigned kHotKeyChoices = ChoosePreset | ChooseDevice | ChooseProgram;

// What the combos list: device labels and program names.
struct SActionLists {
    std::vector<std::string> devices;
    std::vector<std::string> programs;
};
// The lists of an open options sheet (its device list and the programs being edited).
SActionLists ActionListsOf(const IOptionsSheetData& sheet);

class CActionChooser {
public:
    // Makes the controls of the given kinds in owner and lays them out in grid from row.
    CActionChooser(CResDialog& owner, unsigned kinds, SActionLists lists, QGridLayout* grid, int row);

    // Checks the action's radio (none for a kind not offered) and shows its values; then
    // enables the groups.
    void Show(const SAction& action);
    // The checked kind's action into action; unchanged with no radio checked. False (the
    // exchange failed, the message shown) for a preset number outside 0..255.
    bool Take(CDataExchange& dx, SAction& action);

    QRadioButton* Radio(int id) const;
    QComboBox* Combo(int id) const;
    void EnableControls();

private:
    QRadioButton* AddRadio(int id, QGridLayout* grid, int row);
    CResDialog& m_owner;
    unsigned m_kinds;
    SActionLists m_lists;
};

// ---- lists of the binding pages ----------------------------------------------------------

class QTreeWidget;

// A two-column report list (input, action) with full-row selection; several selectable
// rows unless single.
QTreeWidget* MakeBindingList(QWidget* parent, const QString& inputTitle, bool single);
// Sets both columns to half the list's width less a vertical scroll bar.
void SizeBindingColumns(QTreeWidget* list);
// The focused row; -1 without one.
int FocusedRow(const QTreeWidget* list);
// The selected rows, ascending.
std::vector<int> SelectedRows(const QTreeWidget* list);

// Removes the entries at rows (ascending, each in range) from entries.
template <class T>
void EraseRows(std::vector<T>& entries, const std::vector<int>& rows)
{
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it >= 0 && static_cast<std::size_t>(*it) < entries.size())
            entries.erase(entries.begin() + *it);
}
