#pragma once
// CMarnholtCamsDlg (dialog 165): picks a host camera from the found-camera list, which the
// search button (1150) fills through the server search component. The host password is
// typed with password echo and is never traced.
//
// Threads: the GUI thread.

#include <string>

#include "platform/ui/qt/resdialog.h"

class QLineEdit;
class QTreeWidget;

class CMarnholtCamsDlg : public CResDialog {
public:
    explicit CMarnholtCamsDlg(QWidget* parent = nullptr);

    // In: the camera chosen before; out (after OK): the chosen camera.
    std::string m_name;
    std::string m_mk;
    // In and out: the host system's user name and password.
    std::string m_user;
    std::string m_password;

    void OnSearch();
    QTreeWidget* List() const { return m_list; }
    QLineEdit* PasswordEdit() const { return m_password_edit; }

    void accept() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void FillList();

    QTreeWidget* m_list;
    QLineEdit* m_password_edit;
};
