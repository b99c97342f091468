#pragma once
// The main window's forms plugged into CTolvaneCliDlg: toolbar 181, the full dialog and
// the pad-only form with its circular buttons (LayoutWindow), the window options and the
// start position (ApplyWindowOptions), showing on top and fading to the bottom, the
// context menu and its commands, the tray icon, and the mouse gestures of the window and
// the pad (dragging the window, the virtual joystick with commands 33018 and 33019).
//
// On this platform: the window region is setMask; the caption is the frameless hint;
// layered opacity is setWindowOpacity when the window says layered windows are available
// (never offscreen: then nothing is made transparent and the fade only lowers); topmost is
// the stays-on-top hint and the bottom is lower(); the tray form is the tool-window flag
// (no taskbar button) where the desktop has a notification area, and only there does
// minimising hide the window; the system move is QWindow::startSystemMove; the joystick's
// capture is grabMouse with the cross cursor, and any loss of it (another grab, focus out,
// hide) ends the drag as a cancel does.
//
// The fade steps the opacity down by 10 every 20 ms on a timer of the window's clock, then
// lowers the window and puts the opacity back; nothing waits on the GUI thread.
//
// A layout keeps the pad where it is unless that would put the window's top above its
// screen's work area (turning the toolbar on at the top of the screen): then the window
// comes down to the work area's top.
//
// Ownership: lives no longer than the window and the parts given; the toolbar and the
// circular buttons are children of the window.
//
// Threads: the GUI thread.

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <functional>
#include <memory>
#include <vector>

#include "client/mainwnd/forms/mainwndmenu.h"
#include "client/mainwnd/windowforms.h"
#include "platform/ui/qt/timerset.h"
#include "platform/ui/qt/trayicon.h"

class CMainWndActions;
class CMainWndDevices;
class CMainWndPrograms;
class CRoundButton;
class CTolvaneCliDlg;
class CVJWnd;
class IClock;
class QMenu;
class QToolButton;
class QWidget;

class CMainWndForms final : public QObject {
public:
    // Plugs itself into the window's hooks and its input.
    CMainWndForms(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndActions& actions,
                  CMainWndPrograms& programs, IClock& clock);
    ~CMainWndForms() override;

    // Start-up step 8: measures the margins and creates the toolbar.
    void CreateLayout();
    // Lays the window out in the form the settings ask for, the pad at padScreen.
    void LayoutWindow(const QRect& padScreen);
    void RelayoutKeepingPad();
    // Start-up step 14: caption, combo, toolbar, the position, the tray and the band.
    void ApplyWindowOptions();
    void ShowOnTop(bool layered);
    void FadeToBottom();
    bool Fading() const { return m_fadeLevel >= 0; }

    // Enables the circular buttons (pad-only form) or the toolbar's buttons with an action.
    void EnableToolbar(bool enable);
    // The icons and tips of the buttons after the settings changed.
    void UpdateToolbarButtons();

    // The context menu as prepared now; the caller shows it.
    std::unique_ptr<QMenu> PrepareContextMenu() const;
    // Prepares and shows the menu at the global point (through the popup seam) and runs
    // the chosen item. rightAligned puts the menu's right edge at the point.
    void ShowContextMenu(const QPoint& global, bool rightAligned);
    // Carries out a menu item (entry: the list entry it stands for, else -1).
    void OnMenuChoice(const SMenuChoice& choice);

    // The tray form: the icon, and the tool-window form where the desktop has a
    // notification area (HidesInTray).
    void AddTrayIcon();
    // Leaves the tray form: the window a dialog again, shown and brought to the front.
    void RestoreFromTray();
    // The icon goes and the window is left as it is (the shutdown, which must not show a
    // hidden window for an instant).
    void RemoveTrayIcon();
    void OnTrayClick(TrayClick click);
    bool InTray() const { return m_inTray; }

    // Mouse gestures; each returns whether it consumed the event. Points are global.
    bool OnLButtonDown(const QPoint& global, Qt::MouseButtons buttons);
    bool OnLButtonUp();
    bool OnMouseMove(const QPoint& global);
    bool OnRButtonDown();
    bool OnRButtonUp(const QPoint& global);
    // Commands 33018 and 33019 (posted by the gestures).
    void StartVirtualJoystick();
    void StopVirtualJoystick();
    bool JoystickCaptured() const { return m_capture && m_vjActive; }

    // The parts, for the program and the tests.
    QWidget* Toolbar() const;
    QToolButton* ToolbarButton(int index) const;
    CRoundButton* RoundButton(int index) const;
    CVJWnd* VirtualJoystickWindow() const { return m_vj.get(); }
    bool FullForm() const;
    QRect PadScreenRect() const;
    QRegion PadRegion() const;
    int CurrentOpacity() const { return m_opacity; }
    // The fade's timer (a test drives it on its manual clock).
    CTimerSet& Timers() { return m_timers; }

    // Seams: the window manager's move, and lowering the window (tests record them).
    std::function<void()> startSystemMove;
    std::function<void()> lowerWindow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InWindow(QObject* object) const;
    void CreateToolbar();
    void LayoutFull(const QRect& padScreen);
    void LayoutPadOnly(const QRect& padScreen);
    void KeepTopOnScreen();
    void SetOpacity(int alpha);
    void SetTopmost(bool topmost);
    void SetWindowFlagKeepingShown(Qt::WindowType flag, bool on);
    void ShowNormalFromMenu();
    void OnWindowCommand(UINT id);
    void OnToolbarButton(int index);
    void OnFadeTimer();
    void PostCommand(UINT id);
    bool ToolbarEnableState() const;
    QPoint PadCentreGlobal() const;

    CTolvaneCliDlg& m_window;
    CMainWndDevices& m_devices;
    CMainWndActions& m_actions;
    CMainWndPrograms& m_programs;
    CTimerSet m_timers;
    QPointer<QWidget> m_toolbar;
    std::vector<QToolButton*> m_toolButtons;
    std::vector<CRoundButton*> m_roundButtons;
    std::unique_ptr<CVJWnd> m_vj;
    std::vector<QImage> m_images;
    // Margins between the pad and the client area, and the combo box's top and height,
    // measured once from the template.
    int m_left = 0;
    int m_right = 0;
    int m_bottom = 0;
    int m_comboTop = 0;
    int m_comboGap = 0;
    bool m_layoutReady = false;
    bool m_fullForm = true;
    bool m_inTray = false;
    bool m_capture = false;
    bool m_vjActive = false;
    QPoint m_vjStart;
    int m_fadeLevel = -1;
    int m_fadeStart = 255;
    int m_opacity = 255;
    const QEvent* m_lastMouse = nullptr;
    quint64 m_lastMouseTime = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
