#pragma once
// The Messages window (dialog 163) and the main window's message 1026 that feeds it.
//
// CMsgDlg is modeless and owned by the main window: a list (1029) anchored to all four
// edges, OK anchored to the bottom and centred, a size grip (1085) at the bottom right. Its
// first size is its smallest. OK, Cancel and close destroy it. Each message is shown whole:
// wrapped to the list's width (at word boundaries, inside a word such as a long path only
// where it must), never cut or scrolled sideways; a message that does not fit makes the
// window wider (up to a comfortable reading width) and higher, within the screen's free
// area, and the window is kept on that screen.
//
// CMessagesFeed is the main window's side of message 1026 (WM_USER + 2). Post queues the
// message from any thread as a call on the main window's thread: a text adds it to the
// window (made and shown first when there is none), no text (lParam 0) destroys the window.
// The window's destruction tells the feed at once (as 1026 without text would), so the
// main window forgets it.
//
// Threads: CMsgDlg and OnMessage on the GUI thread; Post from any thread.

#include <QListWidget>
#include <QPointer>
#include <optional>
#include <string>

#include "client/anchorlayout.h"
#include "platform/ui/qt/resdialog.h"

class QSizeGrip;

class CMsgDlg : public CResDialog {
public:
    explicit CMsgDlg(QWidget* owner);

    // Appends in arrival order, makes room for it and shows the newest.
    void AddMessage(const QString& text);
    QListWidget* List() const { return m_list; }

    // The height a message takes wrapped to that width in that font.
    static int MessageHeight(const QString& text, const QFont& font, int width);
    // The inner margin of a message in the list, each side.
    static constexpr int kMessageMargin = 3;
    // The width the window grows to for a long message, when the screen has it.
    static constexpr int kReadingWidth = 640;

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Grows the window until its messages fit, within the screen's free area.
    void MakeRoom();
    // The list's height that shows every message at that list width.
    int NeededListHeight(int listWidth) const;

    QListWidget* m_list;
    CAnchorLayout m_anchors;
};

inline constexpr UINT WM_USER_MESSAGES = 0x0400 + 2;   // message 1026

class CMessagesFeed : public QObject {
public:
    explicit CMessagesFeed(QWidget* mainWindow);
    ~CMessagesFeed() override;

    // Any thread.
    void Post(std::optional<std::u16string> text);
    // The handler of message 1026 on the main window's thread; null text is lParam 0.
    void OnMessage(const std::u16string* text);

    // The open window; null when there is none.
    CMsgDlg* Window() const { return m_window.data(); }

private:
    QWidget* m_mainWindow;
    QPointer<CMsgDlg> m_window;
};
