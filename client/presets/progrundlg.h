#pragma once
// CProgRunDlg (dialog 148): the running program's window. One row per step (device,
// step, duration, status) and a "<Loop>" row for a cycling program; Refresh copies the
// runner's current step and statuses into the rows. Stop (also Escape) asks the main window
// to stop the program; Close, minimising and the close box only hide the window.
//
// Modeless, owned by the main window, created hidden when a program starts and destroyed
// when it stops.
//
// Threads: the GUI thread.

#include <functional>

#include "client/settings/settingsmodel.h"
#include "platform/ui/qt/resdialog.h"

class QTreeWidget;

inline constexpr UINT IDD_PROGRUN = 148;
inline constexpr int IDC_PROGRUN_LIST = 1029;
inline constexpr int IDC_PROGRUN_STOP = 2;
inline constexpr int IDC_PROGRUN_CLOSE = 1;

class CProgRunDlg : public CResDialog {
public:
    explicit CProgRunDlg(const SProgram& program, QWidget* parent = nullptr);
    ~CProgRunDlg() override;

    // The rows' status column from the runner, with the current step selected.
    void Refresh(const std::vector<std::string>& statuses, int currentStep);

    QTreeWidget* List() const { return m_list; }
    // The main window's Stop command (32952).
    std::function<void()> stop;

    void reject() override;   // Escape: Stop
    void accept() override;   // Close: hide

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QTreeWidget* m_list;
};
