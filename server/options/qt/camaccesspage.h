#pragma once
// CCamAccessPage: the camera sheet's Access page (dialog 133): the connection and
// administrator passwords, each with its confirmation, and the release timeout. The
// group sheet's Access page (dialog 141) has no release timeout. The password boxes
// start with the password marker, so a password nobody typed stays as it is.
//
// Threads: the GUI thread.

#include "server/config/camconfig.h"
#include "server/options/camrecordedit.h"
#include "server/options/qt/pagewidgets.h"

class QLineEdit;

class CCamAccessPage : public COptionsPage {
public:
    enum class Mode { Camera, Group };

    // record: the sheet's working record, which must outlive the page.
    CCamAccessPage(CCamConfig& record, Mode mode, QWidget* parent = nullptr);

    bool Apply() override;
    AccessPageInput Input() const;

private:
    CCamConfig& m_record;
    const Mode m_mode;
    QLineEdit* m_userPass;
    QLineEdit* m_userConfirm;
    QLineEdit* m_adminPass;
    QLineEdit* m_adminConfirm;
    QLineEdit* m_releaseTime = nullptr;
};
