#pragma once
// The common parts of the binding pages and their dialogs: a page with a two-column list
// (input, action) and "Add", "Edit", "Delete", and a dialog with an input part above the
// action chooser. The duplicate tests of the binding dialogs are plain functions.
//
// Threads: the GUI thread.

#include <QDialog>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "client/bindings/actionchooser.h"
#include "client/settings/options/optionssheet.h"

class QGridLayout;
class QTreeWidget;
class QVBoxLayout;

// True when another entry than index (-1: none) holds the input.
bool HostKeyUsed(const std::vector<SMhKey>& keys, int index, const std::string& mk);
bool ConsoleKeyUsed(const std::vector<SKeyBinding>& keys, int index, int key);
bool HotKeyUsed(const std::vector<SKeyBinding>& keys, int index, int key, int mod);
bool ButtonUsed(const std::vector<SButtonBinding>& buttons, int index, int ofs);

// Opens dialog on entry `index` of list (index -1: a new entry), with the whole list for its
// duplicate test, and stores the entry it accepted; true when the list changed.
template <class Dialog, class Entry>
bool EditBindingEntry(Dialog& dialog, Entry Dialog::*entry, std::vector<Entry> Dialog::*others,
                      std::vector<Entry>& list, int index)
{
    if (index >= 0)
        dialog.*entry = list[static_cast<std::size_t>(index)];
    dialog.*others = list;
    dialog.m_index = index;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (index >= 0)
        list[static_cast<std::size_t>(index)] = dialog.*entry;
    else
        list.push_back(dialog.*entry);
    return true;
}

class CBindingListPage : public COptionsPage {
public:
    CBindingListPage(UINT dialogId, COptionsSheet& sheet, QWidget* parent = nullptr);
    QTreeWidget* List() const { return m_list; }

    void OnAdd();
    void OnEdit();
    void OnDelete();
    // Fills the list from the entries again.
    void Refill();

protected:
    // The list and its buttons in a row; editId is the id of the "Edit" button.
    QLayout* MakeListBlock(const QString& inputTitle, bool single, int editId);
    BOOL OnInitDialog() override;

    virtual int EntryCount() const = 0;
    // Input and action text of an entry.
    virtual QStringList RowTexts(int row) const = 0;
    // Opens the entry's dialog (index -1: a new entry); true when the entries changed.
    virtual bool RunDialog(int index) = 0;
    virtual void EraseEntries(const std::vector<int>& rows) = 0;

private:
    QTreeWidget* m_list = nullptr;
};

class CBindingDlg : public CResDialog {
public:
    CBindingDlg(UINT dialogId, unsigned kinds, SActionLists lists, QWidget* parent = nullptr);
    CActionChooser& Chooser() { return *m_chooser; }

protected:
    // The grid above the chooser for the input controls (rows 0.. inputRows-1).
    QGridLayout* Grid() const { return m_grid; }
    // Makes the chooser below the input rows and the OK and Cancel buttons.
    void FinishLayout(int inputRows);

private:
    unsigned m_kinds;
    SActionLists m_lists;
    QGridLayout* m_grid;
    QVBoxLayout* m_layout;
    std::unique_ptr<CActionChooser> m_chooser;
};
