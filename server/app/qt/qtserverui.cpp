/*
 * Puts the server's commands behind a tray icon. The menu is built once and lives as long as the
 * object, while the icon comes and goes with AddTrayIcon and RemoveTrayIcon. Options, Status and
 * About first call RaiseModal and stop there if a modal window is open, so two of these windows
 * are not stacked; Close only emits a signal. The server pointer may be null: Options then does
 * nothing, and Status opens with no rows.
 */
#include "server/app/qt/qtserverui.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include "platform/crash/crashmarkers.h"
#include "platform/ui/qt/prompt.h"
#include "server/app/qt/aboutdlg.h"
#include "server/app/qt/servericon.h"
#include "server/app/qt/statedlg.h"
#include "server/app/serverapp.h"
#include "server/app/serverresources.h"
#include "server/app/staterows.h"
#include "server/shared/serverlines.h"

namespace {

// The tray's tooltip holds at most 127 characters.
constexpr int kTipMax = 127;

}   // namespace

QtServerUi::QtServerUi()
{
    BuildMenu();
}

QtServerUi::~QtServerUi()
{
    RemoveTrayIcon();
}

void QtServerUi::BuildMenu()
{
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName("trayMenu");
    auto resource = LoadMenuResource(RegisterServerResources(), IDR_TRAY);
    // Without the resource the menu stays empty, and Action returns null for any id.
    if (!resource || resource->items.empty())
        return;
    for (const MenuResourceItem& item : resource->items.front().popup) {
        if (item.separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(QString::fromStdU16String(item.text));
        // The id kept here is what Action searches for.
        action->setData(static_cast<unsigned>(item.id));
        switch (item.id) {
        case ID_TRAY_OPTIONS:
            connect(action, &QAction::triggered, this, [this] { OnOptions(); });
            m_menu->setDefaultAction(action);
            break;
        case ID_TRAY_STATUS:
            connect(action, &QAction::triggered, this, [this] { OnStatus(); });
            break;
        case ID_TRAY_ABOUT:
            connect(action, &QAction::triggered, this, [this] { OnAbout(); });
            break;
        case ID_TRAY_CLOSE:
            connect(action, &QAction::triggered, this, [this] { OnClose(); });
            break;
        // An entry with another id still appears in the menu but has no command behind it.
        default:
            break;
        }
    }
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { EnableCommands(); });
}

QAction* QtServerUi::Action(unsigned id) const
{
    // A separator carries no data and would read as id 0, so separators are passed over.
    for (QAction* action : m_menu->actions())
        if (!action->isSeparator() && action->data().toUInt() == id)
            return action;
    return nullptr;
}

void QtServerUi::EnableCommands()
{
    // Worked out afresh each time the menu is about to show, so no window has to enable the
    // commands again when it closes.
    const bool enabled = QApplication::activeModalWidget() == nullptr;
    for (QAction* action : m_menu->actions())
        action->setEnabled(enabled);
}

bool QtServerUi::RaiseModal()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr)
        return false;
    modal->raise();
    modal->activateWindow();
    return true;
}

void QtServerUi::ShowMessage(const std::u16string& text)
{
    PromptMessage(nullptr, QString::fromStdU16String(text), MB_OK | MB_ICONWARNING, QStringLiteral("QVVeyraSrv"));
}

void QtServerUi::ShowNotice(const std::u16string& text)
{
    const QString message = QString::fromStdU16String(text);
    // The message needs an icon that is present, visible and able to show messages; otherwise the
    // text goes out as a warning line.
    if (m_tray && m_tray->isVisible() && QSystemTrayIcon::supportsMessages()) {
        m_tray->showMessage(QStringLiteral("QVVeyraSrv"), message, QSystemTrayIcon::Warning);
        return;
    }
    ServerLine("warning", message.toStdString());
}

void QtServerUi::AddTrayIcon()
{
    if (m_tray)
        return;
    m_tray = std::make_unique<QSystemTrayIcon>(ServerTrayIcon());
    // A tip of 130 UTF-16 units would lose its last 3.
    m_tray->setToolTip(QString::fromStdU16String(LoadServerString(IDS_TRAY_TIP)).left(kTipMax));
    // The icon does not own the menu. m_menu is declared before m_tray, so it is destroyed after
    // the icon that points to it.
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnTrayActivated(reason); });
    // Qt puts the icon back by itself when the notification area restarts.
    m_tray->show();
}

void QtServerUi::RemoveTrayIcon()
{
    if (!m_tray)
        return;
    // The icon is leaked on purpose, since its destructor would call into the toolkit. m_tray is
    // null afterwards, so a later call, such as the destructor's, returns at once.
    if (m_displayGone) {
        (void)m_tray.release();
        return;
    }
    m_tray->hide();
    m_tray.reset();
}

bool QtServerUi::ShowOptionsSheet(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces)
{
    return m_sheet ? m_sheet(cams, interfaces) : false;
}

void QtServerUi::OnTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A single click arrives as Trigger and is ignored here.
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    if (!RaiseModal())
        OnOptions();
}

void QtServerUi::OnOptions()
{
    if (RaiseModal() || m_server == nullptr)
        return;
    m_server->OnOptions();
}

void QtServerUi::OnStatus()
{
    if (RaiseModal())
        return;
    // These rows belong to cameras absent from the device list: first those refused for their
    // settings, then those the list skipped.
    std::vector<StateRow> leftOut;
    if (m_server) {
        leftOut = RefusedCameraRows(m_server->Cameras());
        if (const CDeviceList* devices = m_server->Devices())
            for (StateRow& row : SkippedCameraRows(*devices))
                leftOut.push_back(std::move(row));
    }
    CStateDlg dialog(m_server ? m_server->Devices() : nullptr, std::move(leftOut));
    // exec runs a nested event loop in which the tray still answers. The RaiseModal check in
    // OnOptions keeps the device list, which the dialog points to, from being cleared meanwhile.
    dialog.exec();
}

void QtServerUi::OnAbout()
{
    if (RaiseModal())
        return;
    CAboutDlg dialog;
    dialog.exec();
}

void QtServerUi::OnClose()
{
    AppendCrashMarker("OnExit;");
    emit CloseRequested();
}
