#include "client/mainwnd/forms/mainwndforms.h"

#include <QComboBox>
#include <QCursor>
#include <QMenu>

#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/mainwndart.h"
#include "client/mainwnd/mainwndresources.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/presets/mainwndprograms.h"
#include "client/presets/programrunner.h"
#include "platform/ui/qt/prompt.h"
#include "platform/ui/qt/qttext.h"

// ---- context menu ---------------------------------------------------------------------

std::unique_ptr<QMenu> CMainWndForms::PrepareContextMenu() const
{
    SContextMenuInput input;
    input.settings = &m_window.Settings();
    input.state = &m_window.State();
    const CClientDeviceList& list = m_devices.Control().List();
    for (std::size_t i = 0; i < list.Size(); ++i)
        input.devices.push_back({DeviceComboText(list[i]), DeviceLabel(list[i]), list[i].capability});
    input.selected = m_window.State().currentDevice;
    input.comboVisible = !m_window.DeviceCombo()->isHidden();
    input.programRunning = m_programs.Runner() != nullptr;
    input.programWindow = m_window.ProgramRunWindow() != nullptr;
    input.windowHidden = !m_window.isVisible();
    input.windowIconic = m_window.isMinimized();
    input.automationObject = m_window.HasAutomationObject();
    return BuildContextMenu(input);
}

void CMainWndForms::ShowContextMenu(const QPoint& global, bool rightAligned)
{
    std::unique_ptr<QMenu> menu = PrepareContextMenu();
    QPoint at = global;
    if (rightAligned)
        at.rx() -= menu->sizeHint().width();
    const SMenuChoice choice = MenuChoiceOf(ExecPopupMenu(*menu, at));
    menu.reset();
    if (choice.command != 0)
        OnMenuChoice(choice);
}

void CMainWndForms::OnMenuChoice(const SMenuChoice& choice)
{
    SMainWndHooks& hooks = m_window.Hooks();
    switch (choice.command) {
    case ID_DEVICE_FIRST: {
        // The device gone while the menu was open: nothing is selected.
        const int index = choice.label.empty() ? -1 : m_devices.Control().FindDeviceByLabel(choice.label);
        if (index < 0)
            return;
        QComboBox* combo = m_window.DeviceCombo();
        const int item = combo->findData(index);
        if (item >= 0) {
            combo->setCurrentIndex(item);
            m_devices.Control().OnSelchangeDevice();
        } else {
            m_devices.Control().SelectDevice(index);
        }
        return;
    }
    case ID_PROGRAM_FIRST: {
        const std::vector<SProgram>& list = m_window.Settings().programs.programs;
        if (choice.entry < 0 || static_cast<std::size_t>(choice.entry) >= list.size())
            return;
        const SProgram program = list[static_cast<std::size_t>(choice.entry)];
        m_programs.StopProgram();
        m_programs.RunProgram(program);
        return;
    }
    case ID_STOP_PROGRAM:
        m_programs.StopProgram();
        return;
    case ID_SHOW_PROGRESS:
        if (QWidget* run = m_window.ProgramRunWindow()) {
            run->show();
            run->raise();
        }
        return;
    case ID_ALL_PRESETS:
        (void)m_programs.ShowPresets();
        return;
    case ID_VIEW_TITLE:
    case ID_VIEW_DEVICE_LIST:
    case ID_VIEW_TOOLBAR:
    case ID_CONTEXT_MENU_OPTION:
    case ID_ALWAYS_ON_TOP:
    case ID_MINIMIZE:
    case ID_RESTORE:
        OnWindowCommand(choice.command);
        return;
    case ID_CLOSE_WINDOW:
        m_window.CloseByRule();
        return;
    case ID_ABOUT:
        m_window.OnAbout();
        return;
    case ID_DOME_FIRST:
    case ID_TOGGLE_TRACKING:
        if (hooks.Command)
            (void)hooks.Command(choice.command, choice.entry);
        return;
    default:
        if (!m_devices.Control().OnMenuCommand(choice.command))
            (void)m_window.OnCommand(choice.command);
        return;
    }
}

void CMainWndForms::OnWindowCommand(UINT id)
{
    CClientSettings& s = m_window.Settings();
    const QRect pad = PadScreenRect();
    switch (id) {
    case ID_VIEW_TITLE:
        s.caption = s.caption ? 0 : 1;
        SetWindowFlagKeepingShown(Qt::FramelessWindowHint, s.caption == 0);
        LayoutWindow(pad);
        break;
    case ID_VIEW_DEVICE_LIST: {
        QComboBox* combo = m_window.DeviceCombo();
        combo->setHidden(!combo->isHidden());
        s.deviceList = combo->isHidden() ? 0 : 1;
        LayoutWindow(pad);
        break;
    }
    case ID_VIEW_TOOLBAR:
        s.showToolbar = s.showToolbar ? 0 : 1;
        LayoutWindow(pad);
        break;
    case ID_CONTEXT_MENU_OPTION:
        m_window.State().contextMenuOnRightClick = !m_window.State().contextMenuOnRightClick;
        break;
    case ID_ALWAYS_ON_TOP:
        s.topmost = s.topmost ? 0 : 1;
        SetTopmost(s.topmost != 0);
        break;
    case ID_MINIMIZE:
        if (m_window.HidesInTray())
            m_window.hide();
        else
            m_window.showMinimized();
        break;
    case ID_RESTORE:
        ShowNormalFromMenu();
        break;
    default:
        break;
    }
}

void CMainWndForms::ShowNormalFromMenu()
{
    // The operator asks for the window: a start in the tray no longer keeps it hidden.
    m_window.State().startHidden = false;
    m_window.showNormal();
    m_window.raise();
    m_window.activateWindow();
}

// ---- tray -----------------------------------------------------------------------------

void CMainWndForms::AddTrayIcon()
{
    m_inTray = true;
    ITrayIcon* tray = m_window.Tray();
    if (!tray)
        return;
    // Without a notification area the window keeps its taskbar button: it is the only way
    // back to a minimised window there.
    SetWindowFlagKeepingShown(Qt::Tool, tray->IsAvailable());
    tray->SetIcon(TrayIcon());
    tray->SetToolTip(FromUtf16(LoadResourceString(MainWndResources(), IDS_DISPLAY_NAME).value_or(u"QVVeyra")));
    tray->SetClickHandler([this](TrayClick click) { OnTrayClick(click); });
    tray->Show();
}

void CMainWndForms::RestoreFromTray()
{
    if (!m_inTray)
        return;
    SetWindowFlagKeepingShown(Qt::Tool, false);
    m_window.State().startHidden = false;
    m_window.hide();
    m_window.showNormal();
    m_window.raise();
    m_window.activateWindow();
    RemoveTrayIcon();
}

void CMainWndForms::RemoveTrayIcon()
{
    if (!m_inTray)
        return;
    m_inTray = false;
    if (ITrayIcon* tray = m_window.Tray()) {
        tray->Hide();
        tray->SetClickHandler({});
    }
}

void CMainWndForms::OnTrayClick(TrayClick click)
{
    const bool shown = m_window.isVisible() && !m_window.isMinimized();
    if (shown) {
        m_window.raise();
        m_window.activateWindow();
    }
    switch (click) {
    case TrayClick::Double:
        if (shown) {
            if (m_window.HidesInTray())
                m_window.hide();
            else
                m_window.showMinimized();
        } else {
            m_window.State().startHidden = false;
            ShowOnTop(false);
        }
        break;
    case TrayClick::Right:
        if (m_window.isEnabled())
            ShowContextMenu(QCursor::pos(), true);
        break;
    default:
        break;
    }
}

