#pragma once
// CAboutDlg: the About box: the program icon, "QVVeyraSrv version" and the program file's
// version ("1.0.0.0S").
//
// Threads: the GUI thread.

#include "platform/ui/qt/sameplacedlg.h"

class QLabel;

class CAboutDlg : public CSamePlaceDlg {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* VersionLabel() const { return m_version; }

private:
    QLabel* m_version;
};
