#pragma once
// CMarnholtCamsDlg (dialog 165): picks a host camera from the found-camera list, which the
// search button (1150) fills through the server search component. The host password is
// typed with password echo and is never traced. The dialog code is the host search
// dialog's (hostsearchdlg.h).
//
// Threads: the GUI thread.

#include "client/hostlink/hostsearchdlg.h"

class CMarnholtCamsDlg : public CHostSearchDlg {
public:
    explicit CMarnholtCamsDlg(QWidget* parent = nullptr);

    using CHostSearchDlg::PasswordEdit;
};
