#pragma once
// CHostSearchDlg: the dialog code the host camera search (CMarnholtCamsDlg) and the host
// key search (CMarnholtKeysDlg) share. It picks an object from a process-wide found list,
// which its search button fills through the server search component (camerasearch.h) with
// the kinds of its setup; the object chosen before (by moniker text) is selected again,
// else the first. The host password is typed with password echo and is never traced.
//
// Threads: the GUI thread.

#include <string>
#include <vector>

#include "client/hostlink/camerasearch.h"
#include "platform/ui/qt/resdialog.h"

class QLineEdit;
class QTreeWidget;

// What one search dialog has of its own, apart from its template.
struct SHostSearchDlgSetup {
    // The controls' dialog ids.
    int user;
    int password;
    int search;
    int list;
    int ok;
    int cancel;
    UINT columnString;   // the module string that heads the list
    // OK and Cancel take the template's texts; else they are the platform's standard buttons.
    bool templateButtons;
    unsigned serverKinds;   // the servers the wizard looks for
    unsigned objectKind;    // the objects listed below each chosen server
};

class CHostSearchDlg : public CResDialog {
public:
    // In: the object chosen before; out (after OK): the chosen object.
    std::string m_name;
    std::string m_mk;
    // In and out: the host system's user name and password.
    std::string m_user;
    std::string m_password;

    void OnSearch();
    QTreeWidget* List() const { return m_list; }

    void accept() override;

protected:
    // found: the process's list, which outlives the dialog.
    CHostSearchDlg(HMODULE module, UINT dialogId, const SHostSearchDlgSetup& setup, std::vector<SFoundCamera>& found,
                   QWidget* parent);

    QLineEdit* PasswordEdit() const { return m_password_edit; }

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void FillList();

    SHostSearchDlgSetup m_setup;
    std::vector<SFoundCamera>& m_found;
    QTreeWidget* m_list;
    QLineEdit* m_password_edit;
};
