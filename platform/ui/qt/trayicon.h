#pragma once
// The notification-area icon behind an interface, so programs run and tests check their
// tray without a desktop: CQtTrayIcon shows a real one (where the desktop offers a tray),
// CFakeTrayIcon records what it is told and lets a test click it.
//
// Threads: the GUI thread.

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QSystemTrayIcon;

enum class TrayClick { Left, Double, Right, Middle };

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;

    // False where the desktop has no tray (the icon then shows nothing).
    virtual bool IsAvailable() const = 0;
    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetToolTip(const QString& text) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    // A balloon message near the icon; ignored where the tray cannot show one.
    virtual void ShowBalloon(const QString& title, const QString& text, int timeoutMs) = 0;
    // The menu a right click opens (not owned; null: none).
    virtual void SetMenu(QMenu* menu) = 0;
    // Called on every click; replaces the previous handler.
    virtual void SetClickHandler(std::function<void(TrayClick)> handler) = 0;
};

class CQtTrayIcon final : public ITrayIcon {
public:
    CQtTrayIcon();
    ~CQtTrayIcon() override;

    bool IsAvailable() const override;
    void SetIcon(const QIcon& icon) override;
    void SetToolTip(const QString& text) override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const override;
    void ShowBalloon(const QString& title, const QString& text, int timeoutMs) override;
    void SetMenu(QMenu* menu) override;
    void SetClickHandler(std::function<void(TrayClick)> handler) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::function<void(TrayClick)> m_handler;
};

// Knobs: available (IsAvailable's answer). Records icon, tool tip, visibility, balloons
// and menu; Click() acts as the user's click.
class CFakeTrayIcon final : public ITrayIcon {
public:
    struct Balloon {
        QString title;
        QString text;
        int timeoutMs;
    };

    bool available = true;
    QIcon icon;
    QString toolTip;
    bool visible = false;
    QMenu* menu = nullptr;
    std::vector<Balloon> balloons;

    bool IsAvailable() const override { return available; }
    void SetIcon(const QIcon& newIcon) override { icon = newIcon; }
    void SetToolTip(const QString& text) override { toolTip = text; }
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
    void ShowBalloon(const QString& title, const QString& text, int timeoutMs) override
    {
        balloons.push_back({title, text, timeoutMs});
    }
    void SetMenu(QMenu* newMenu) override { menu = newMenu; }
    void SetClickHandler(std::function<void(TrayClick)> handler) override { m_handler = std::move(handler); }

    void Click(TrayClick click)
    {
        if (m_handler)
            m_handler(click);
    }

private:
    std::function<void(TrayClick)> m_handler;
};
