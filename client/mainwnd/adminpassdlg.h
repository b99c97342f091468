#pragma once
// The administrator password dialog (160): one password edit (1017). The main window
// compares what was typed with the stored administrator password; the typed text is wiped
// from the dialog once taken.
//
// Threads: the GUI thread.

#include <optional>
#include <string>

#include "platform/ui/qt/resdialog.h"

class QLineEdit;

class CAdminPassDlg : public CResDialog {
public:
    explicit CAdminPassDlg(QWidget* parent = nullptr);
    QLineEdit* Edit() const { return m_edit; }
    // The typed text, taken out of the edit (which is emptied).
    std::string TakePassword();

private:
    QLineEdit* m_edit;
};

// Runs the dialog modally; nothing when cancelled.
std::optional<std::string> AskAdminPassword(QWidget* parent);
