#pragma once
// The key pages of the options sheet and their dialogs:
//   CMarnholtKeysPage (151) and CMarnholtKeyDlg (159)  the host system's virtual keys
//   CNIVOKeysPage (139) and CNIVOKeyDlg (161)          the key console's keys
//   CHotKeysPage (154) and CHotKeyDlg (155)            global hot keys
// Each page edits its copy; the dialogs edit a copy of one entry and refuse an input that
// another entry of the list holds.
//
// Hot keys are typed into a one-key sequence edit and kept as Windows virtual-key codes
// with the hot-key control's modifier flags (1 Shift, 2 Ctrl, 4 Alt, 8 extended); a
// stored key that is not retyped keeps its code and flags as they are.
//
// Threads: the GUI thread.

#include <QKeySequence>
#include <functional>
#include <optional>

#include "client/bindings/bindingpage.h"

class QCheckBox;
class QKeySequenceEdit;
class QLineEdit;

// ---- host virtual keys ---------------------------------------------------------------------

// The key search the key dialog's "..." opens: in the key's name and moniker and the
// login, out (true for OK) the chosen key and the login as changed.
struct SHostKeyChoice {
    std::string name;
    std::string mk;
    std::string user;
    std::string pass;
};
using HostKeySearch = std::function<bool(QWidget* parent, SHostKeyChoice& choice)>;
// The search every key dialog offers from then on; without one "..." is disabled.
void SetHostKeySearch(HostKeySearch search);

class CMarnholtKeyDlg : public CBindingDlg {
public:
    CMarnholtKeyDlg(SActionLists lists, QWidget* parent = nullptr);

    SMhKey m_key;
    std::vector<SMhKey> m_keys;   // the page's list
    int m_index = -1;             // the edited key in m_keys; -1 for a new key
    std::string m_user;
    std::string m_pass;

    void OnSearch();
    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    QLineEdit* m_name;
};

class CMarnholtKeysPage : public CBindingListPage {
public:
    explicit CMarnholtKeysPage(COptionsSheet& sheet, QWidget* parent = nullptr);
    SMhKeys m_keys;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    int EntryCount() const override { return static_cast<int>(m_keys.keys.size()); }
    QStringList RowTexts(int row) const override;
    bool RunDialog(int index) override;
    void EraseEntries(const std::vector<int>& rows) override { EraseRows(m_keys.keys, rows); }

private:
    void EnableControls();
    QCheckBox* m_use;
};

// ---- key console ---------------------------------------------------------------------------

class CNIVOKeyDlg : public CBindingDlg {
public:
    CNIVOKeyDlg(SActionLists lists, QWidget* parent = nullptr);
    SKeyBinding m_entry;
    std::vector<SKeyBinding> m_keys;
    int m_index = -1;
    void accept() override;

protected:
    BOOL OnInitDialog() override;
};

class CNIVOKeysPage : public CBindingListPage {
public:
    explicit CNIVOKeysPage(COptionsSheet& sheet, QWidget* parent = nullptr);
    SNivoKeys m_keys;

protected:
    void DoDataExchange(CDataExchange& dx) override;
    int EntryCount() const override { return static_cast<int>(m_keys.keys.size()); }
    QStringList RowTexts(int row) const override;
    bool RunDialog(int index) override;
    void EraseEntries(const std::vector<int>& rows) override { EraseRows(m_keys.keys, rows); }
};

// ---- hot keys ------------------------------------------------------------------------------

// A typed key as a virtual key with the hot-key control's flags; nothing for a key the
// virtual-key table lacks.
std::optional<SKeyBinding> HotKeyFromSequence(const QKeySequence& sequence);
// The stored key as the edit shows it; empty for key 0 or a key the table lacks.
QKeySequence HotKeySequence(int vk, int mod);

class CHotKeyDlg : public CBindingDlg {
public:
    CHotKeyDlg(SActionLists lists, QWidget* parent = nullptr);
    SKeyBinding m_entry;
    std::vector<SKeyBinding> m_keys;
    int m_index = -1;
    QKeySequenceEdit* KeyEdit() const { return m_edit; }
    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    QKeySequenceEdit* m_edit;
    bool m_typed = false;
};

class CHotKeysPage : public CBindingListPage {
public:
    explicit CHotKeysPage(COptionsSheet& sheet, QWidget* parent = nullptr);
    std::vector<SKeyBinding> m_keys;

protected:
    int EntryCount() const override { return static_cast<int>(m_keys.size()); }
    QStringList RowTexts(int row) const override;
    bool RunDialog(int index) override;
    void EraseEntries(const std::vector<int>& rows) override { EraseRows(m_keys, rows); }
};
