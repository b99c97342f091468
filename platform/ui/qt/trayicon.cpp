/*
 * Puts a QSystemTrayIcon behind the tray interface and turns its activation signal into TrayClick
 * values. Setters and queries go straight to the Qt object, which this class owns. The signal is
 * connected once, in the constructor, and the handler is looked up at each click, so
 * SetClickHandler may come before or after Show and may replace the handler at any time.
 */
#include "platform/ui/qt/trayicon.h"

#include <QMenu>
#include <QSystemTrayIcon>

CQtTrayIcon::CQtTrayIcon() : m_icon(std::make_unique<QSystemTrayIcon>())
{
    // The icon is also the context object, so the connection ends with it.
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Calling an empty std::function throws, and none is stored until
                         // SetClickHandler.
                         if (!m_handler)
                             return;
                         switch (reason) {
                         case QSystemTrayIcon::Trigger: m_handler(TrayClick::Left); break;
                         case QSystemTrayIcon::DoubleClick: m_handler(TrayClick::Double); break;
                         case QSystemTrayIcon::Context: m_handler(TrayClick::Right); break;
                         case QSystemTrayIcon::MiddleClick: m_handler(TrayClick::Middle); break;
                         default: break;
                         }
                     });
}

// Defined here because unique_ptr needs the complete QSystemTrayIcon to delete it; the header only
// declares the name.
CQtTrayIcon::~CQtTrayIcon() = default;

bool CQtTrayIcon::IsAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CQtTrayIcon::SetIcon(const QIcon& icon)
{
    m_icon->setIcon(icon);
}

void CQtTrayIcon::SetToolTip(const QString& text)
{
    m_icon->setToolTip(text);
}

void CQtTrayIcon::Show()
{
    m_icon->show();
}

void CQtTrayIcon::Hide()
{
    m_icon->hide();
}

bool CQtTrayIcon::IsVisible() const
{
    return m_icon->isVisible();
}

void CQtTrayIcon::ShowBalloon(const QString& title, const QString& text, int timeoutMs)
{
    if (QSystemTrayIcon::supportsMessages())
        m_icon->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
}

void CQtTrayIcon::SetMenu(QMenu* menu)
{
    m_icon->setContextMenu(menu);
}

void CQtTrayIcon::SetClickHandler(std::function<void(TrayClick)> handler)
{
    m_handler = std::move(handler);
}
