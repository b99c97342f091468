#pragma once
// QtServerUi: the server's user interface with a display. The tray icon with its tooltip
// and menu ("Options...", the default, "Status...", "About...", "Close"), message boxes,
// and the hook for the options sheet.
//
// While a modal window of the server is open (the sheet, the Status window, the About
// box) the menu's commands are disabled and a double click on the icon brings that window
// to the front instead of opening the sheet.
//
// The options sheet is supplied through SetOptionsSheet; without one the procedure runs
// as after Cancel (the server restarts its listener and devices unchanged).
//
// Threads: the GUI thread, which is the server's main thread.

#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "server/app/serverparts.h"

class CQVVeyraSrvDlg;
class QMenu;
class QAction;

class QtServerUi : public QObject, public IServerUi {
    Q_OBJECT
public:
    using OptionsSheet = std::function<bool(std::vector<CCamConfig>&, std::vector<CInterfaceConfig>&)>;

    QtServerUi();
    ~QtServerUi() override;

    // The server the menu commands act on; null detaches them.
    void SetServer(CQVVeyraSrvDlg* server) { m_server = server; }
    void SetOptionsSheet(OptionsSheet sheet) { m_sheet = std::move(sheet); }

    void ShowMessage(const std::u16string& text) override;
    // A tray message; on stderr as well when the notification area cannot show one.
    void ShowNotice(const std::u16string& text) override;
    void AddTrayIcon() override;
    void RemoveTrayIcon() override;
    // The display has gone: from now on the icon is dropped without a call into the
    // toolkit, whose connection is broken (the process ends right after).
    void ForgetDisplay() { m_displayGone = true; }
    bool ShowOptionsSheet(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces) override;

    // The menu commands and the icon's activation.
    void OnOptions();
    void OnStatus();
    void OnAbout();
    void OnClose();
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon* TrayIcon() const { return m_tray.get(); }
    QMenu* Menu() const { return m_menu.get(); }
    // The action of a menu command (ID_TRAY_...), or null.
    QAction* Action(unsigned id) const;

signals:
    // Emitted by "Close": the application should quit.
    void CloseRequested();

private:
    void BuildMenu();
    void EnableCommands();
    // True (after raising it) when a modal window of the server is open.
    bool RaiseModal();

    CQVVeyraSrvDlg* m_server = nullptr;
    OptionsSheet m_sheet;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_displayGone = false;
};
