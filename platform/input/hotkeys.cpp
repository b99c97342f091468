/*
 * Turns a virtual-key code with flags into a key that calls one shared handler with the caller's
 * id. Both working backends translate the code through the same static table and first drop
 * whatever the id held before. The X11 one grabs the key, then wakes on its connection's socket
 * and drains the queued events into the handler, while the other leaves detection to QShortcut.
 * Grabbing and ungrabbing swap Xlib's process-wide error handler and share one error counter, so
 * these calls must not overlap between threads.
 */
#include "platform/input/hotkeys.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QSocketNotifier>
#include <QWidget>
#include <map>
#include <vector>

#include "platform/x11/x11connection.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/XF86keysym.h>

namespace hotkeystable {

constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kAlt = 4;

// Virtual keys are unique in the table but Qt keys are not: 0x6D and 0xBD both give Qt::Key_Minus.
// A search from Qt key back to virtual key would therefore be ambiguous.
std::vector<SVirtualKey> BuildTable()
{
    std::vector<SVirtualKey> table = {
        {0x08, Qt::Key_Backspace, XK_BackSpace}, {0x09, Qt::Key_Tab, XK_Tab},
        {0x0C, Qt::Key_Clear, XK_KP_Begin},      {0x0D, Qt::Key_Return, XK_Return},
        {0x13, Qt::Key_Pause, XK_Pause},         {0x1B, Qt::Key_Escape, XK_Escape},
        {0x20, Qt::Key_Space, XK_space},         {0x21, Qt::Key_PageUp, XK_Prior},
        {0x22, Qt::Key_PageDown, XK_Next},       {0x23, Qt::Key_End, XK_End},
        {0x24, Qt::Key_Home, XK_Home},           {0x25, Qt::Key_Left, XK_Left},
        {0x26, Qt::Key_Up, XK_Up},               {0x27, Qt::Key_Right, XK_Right},
        {0x28, Qt::Key_Down, XK_Down},           {0x2D, Qt::Key_Insert, XK_Insert},
        {0x2E, Qt::Key_Delete, XK_Delete},       {0x6A, Qt::Key_Asterisk, XK_KP_Multiply},
        {0x6B, Qt::Key_Plus, XK_KP_Add},         {0x6D, Qt::Key_Minus, XK_KP_Subtract},
        {0x6E, Qt::Key_Period, XK_KP_Decimal},   {0x6F, Qt::Key_Slash, XK_KP_Divide},
        {0xBA, Qt::Key_Semicolon, XK_semicolon}, {0xBB, Qt::Key_Equal, XK_equal},
        {0xBC, Qt::Key_Comma, XK_comma},         {0xBD, Qt::Key_Minus, XK_minus},
        {0xBE, Qt::Key_Period, XK_period},       {0xBF, Qt::Key_Slash, XK_slash},
        {0xC0, Qt::Key_QuoteLeft, XK_grave},     {0xDB, Qt::Key_BracketLeft, XK_bracketleft},
        {0xDC, Qt::Key_Backslash, XK_backslash}, {0xDD, Qt::Key_BracketRight, XK_bracketright},
        {0xDE, Qt::Key_Apostrophe, XK_apostrophe},
    };
    // The digit row and the keypad share Qt keys and differ by keysym. 0x35 and 0x65 both give
    // Qt::Key_5, but XK_5 and XK_KP_5, so only the X11 backend can tell them apart.
    for (int i = 0; i < 10; ++i) {
        table.push_back({0x30 + i, Qt::Key_0 + i, static_cast<unsigned long>(XK_0 + i)});
        table.push_back({0x60 + i, Qt::Key_0 + i, static_cast<unsigned long>(XK_KP_0 + i)});
    }
    // The keysyms are the lower-case ones, as Shift travels separately in the modifiers. 0x43
    // gives Qt::Key_C and XK_c.
    for (int i = 0; i < 26; ++i)
        table.push_back({0x41 + i, Qt::Key_A + i, static_cast<unsigned long>(XK_a + i)});
    // Relies on the function keys being consecutive in all three numberings: 0x74 is i = 4, hence
    // F5.
    for (int i = 0; i < 24; ++i)
        table.push_back({0x70 + i, Qt::Key_F1 + i, static_cast<unsigned long>(XK_F1 + i)});
    return table;
}

// The modifier bits that do not change what a grabbed key means.
constexpr unsigned kIgnoredMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Flags 6 (2 + 4) become ControlMask | Mod1Mask. Other bits are ignored.
unsigned X11Modifiers(int flags)
{
    unsigned mods = 0;
    if (flags & kShift)
        mods |= ShiftMask;
    if (flags & kCtrl)
        mods |= ControlMask;
    if (flags & kAlt)
        mods |= Mod1Mask;
    return mods;
}

// Grab errors of one synchronous check; Xlib's handler is process-wide, so it is set only
// around the check.
int g_grabErrors = 0;
// Replaces Xlib's default handler, which would end the program on an error. Errors of other kinds
// are swallowed without being counted, and Xlib ignores the return value.
int CountGrabError(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess || error->error_code == BadValue)
        ++g_grabErrors;
    return 0;
}

class X11HotKeys final : public HotKeyService {
public:
    X11HotKeys(std::unique_ptr<X11Connection> connection, Handler handler)
        : m_connection(std::move(connection)), m_display(m_connection->Get()), m_handler(std::move(handler))
    {
        m_root = DefaultRootWindow(m_display);
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        // The notifier is also the context object, so the connection ends with it and the lambda
        // cannot run after the notifier is gone.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { Drain(); });
    }
    ~X11HotKeys() override
    {
        // Goes first so that no socket activity can call Drain while the grabs are being released.
        m_notifier.reset();
        // A server that went away took the grabs with it.
        if (!m_connection->Lost())
            for (const auto& [id, key] : m_keys)
                Ungrab(key);
    }

    bool Register(int id, int vk, int flags) override
    {
        // Comes before every check, so a refused key leaves the id with no key at all, not with
        // its former one.
        Unregister(id);
        if (m_connection->Lost())
            return false;
        const std::optional<SVirtualKey> entry = LookUpVirtualKey(vk);
        if (!entry)
            return false;
        // Zero means that no key of the current keyboard mapping produces this keysym.
        const KeyCode code = XKeysymToKeycode(m_display, entry->keysym);
        if (code == 0)
            return false;
        const Grab key{code, X11Modifiers(flags)};
        // Errors of earlier requests arrive during this sync, under the old handler, and so are
        // not blamed on the grabs. The second sync waits until the server has dealt with all four
        // grabs, which makes the count complete before it is read.
        XSync(m_display, False);
        g_grabErrors = 0;
        XErrorHandler previous = XSetErrorHandler(CountGrabError);
        for (unsigned extra : kIgnoredMasks)
            XGrabKey(m_display, code, key.mods | extra, m_root, False, GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        if (g_grabErrors != 0) {
            // Some of the four grabs may have succeeded, so all are released. A key is held in
            // every lock state or not at all.
            Ungrab(key);
            return false;
        }
        m_keys[id] = key;
        // The syncs may have moved key presses from the socket into Xlib's queue, where the
        // notifier cannot see them. The key is stored first so that its own presses are found too.
        Drain();
        return true;
    }

    void Unregister(int id) override
    {
        const auto found = m_keys.find(id);
        if (found == m_keys.end())
            return;
        if (!m_connection->Lost()) {
            Ungrab(found->second);
            XSync(m_display, False);
        }
        m_keys.erase(found);
    }

    const char* BackendName() const override { return "X11"; }

private:
    // The modifiers are kept without lock bits, in the form Drain compares against.
    struct Grab {
        KeyCode code;
        unsigned mods;
    };

    void Ungrab(const Grab& key)
    {
        // An error while releasing must not end the program. What it adds to the counter does no
        // harm, since Register zeroes it before each use.
        XErrorHandler previous = XSetErrorHandler(CountGrabError);
        for (unsigned extra : kIgnoredMasks)
            XUngrabKey(m_display, key.code, key.mods | extra, m_root);
        XSync(m_display, False);
        XSetErrorHandler(previous);
    }

    void Drain()
    {
        if (m_connection->Lost()) {
            // The descriptor of a lost connection stays readable: stop watching it.
            if (m_notifier)
                m_notifier->setEnabled(false);
            return;
        }
        // Runs until the queue is empty, because the notifier reports only new socket data and not
        // events Xlib has already read. The loss check is repeated since the connection can fail
        // between two events, or during the handler.
        while (!m_connection->Lost() && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != KeyPress)
                continue;
            // Drops lock and mouse button bits: Ctrl with NumLock on arrives as ControlMask |
            // Mod2Mask and is compared as ControlMask.
            const unsigned mods = event.xkey.state & (ShiftMask | ControlMask | Mod1Mask);
            for (const auto& [id, key] : m_keys)
                if (key.code == event.xkey.keycode && key.mods == mods) {
                    // The handler may register or unregister keys and so change the map. The id is
                    // copied beforehand and the loop is left right after the call, so no stale
                    // iterator is used.
                    const int fired = id;
                    m_handler(fired);
                    break;
                }
        }
    }

    std::unique_ptr<X11Connection> m_connection;
    Display* m_display;
    Handler m_handler;
    Window m_root;
    std::map<int, Grab> m_keys;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The shortcuts are children of the window, and Qt deletes children with their parent, while the
// map holds plain pointers to them. The window must therefore outlive this object.
class ShortcutHotKeys final : public HotKeyService {
public:
    ShortcutHotKeys(QWidget* window, Handler handler) : m_window(window), m_handler(std::move(handler)) {}
    ~ShortcutHotKeys() override
    {
        for (auto& [id, shortcut] : m_keys)
            delete shortcut;
    }
    bool Register(int id, int vk, int flags) override
    {
        Unregister(id);
        const std::optional<SVirtualKey> entry = LookUpVirtualKey(vk);
        if (!entry || !m_window)
            return false;
        // Qt keeps key and modifiers in separate bits of one integer, so OR joins them without
        // loss.
        auto* shortcut = new QShortcut(QKeySequence(QKeyCombination::fromCombined(entry->qtKey | QtModifiersOfFlags(flags))),
                                       m_window);
        shortcut->setContext(Qt::ApplicationShortcut);
        // The id is captured by value, and deleting the shortcut also ends this connection.
        QObject::connect(shortcut, &QShortcut::activated, shortcut, [this, id] { m_handler(id); });
        m_keys[id] = shortcut;
        return true;
    }
    void Unregister(int id) override
    {
        const auto found = m_keys.find(id);
        if (found == m_keys.end())
            return;
        delete found->second;
        m_keys.erase(found);
    }
    const char* BackendName() const override { return "shortcut"; }

private:
    QWidget* m_window;
    Handler m_handler;
    std::map<int, QShortcut*> m_keys;
};

class NullHotKeys final : public HotKeyService {
public:
    bool Register(int, int, int) override { return false; }
    void Unregister(int) override {}
    const char* BackendName() const override { return "null"; }
};

}   // namespace hotkeystable

std::optional<SVirtualKey> LookUpVirtualKey(int vk)
{
    // Built on the first call and kept for the life of the process. Callers get a copy of the row.
    static const std::vector<SVirtualKey> table = hotkeystable::BuildTable();
    for (const SVirtualKey& entry : table)
        if (entry.vk == vk)
            return entry;
    return std::nullopt;
}

int QtModifiersOfFlags(int flags)
{
    int modifiers = 0;
    if (flags & hotkeystable::kShift)
        modifiers |= Qt::ShiftModifier;
    if (flags & hotkeystable::kCtrl)
        modifiers |= Qt::ControlModifier;
    if (flags & hotkeystable::kAlt)
        modifiers |= Qt::AltModifier;
    return modifiers;
}

// The fallback also serves a key for which Qt has no text. Both numbers are decimal: virtual key
// 0x07 with flags 6 gives "6:7".
std::string HotKeyName(int vk, int flags)
{
    const std::optional<SVirtualKey> entry = LookUpVirtualKey(vk);
    if (entry) {
        const QString text =
            QKeySequence(QKeyCombination::fromCombined(entry->qtKey | QtModifiersOfFlags(flags))).toString(QKeySequence::NativeText);
        if (!text.isEmpty())
            return text.toStdString();
    }
    return std::to_string(flags) + ":" + std::to_string(vk);
}

std::unique_ptr<HotKeyService> CreateX11HotKeys(const std::string& display, HotKeyService::Handler handler)
{
    std::unique_ptr<X11Connection> connection = X11Connection::Open(display);
    if (!connection)
        return nullptr;
    return std::make_unique<hotkeystable::X11HotKeys>(std::move(connection), std::move(handler));
}

std::unique_ptr<HotKeyService> CreateShortcutHotKeys(QWidget* window, HotKeyService::Handler handler)
{
    return std::make_unique<hotkeystable::ShortcutHotKeys>(window, std::move(handler));
}

std::unique_ptr<HotKeyService> CreateNullHotKeys()
{
    return std::make_unique<hotkeystable::NullHotKeys>();
}

std::unique_ptr<HotKeyService> CreateHotKeyService(QWidget* window, HotKeyService::Handler handler)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal"))
        return CreateNullHotKeys();
    if (platform == QStringLiteral("xcb")) {
        // The handler is copied here, not moved, because the shortcut backend below still needs it
        // when the display cannot be opened.
        if (auto x11 = CreateX11HotKeys({}, handler))
            return x11;
    }
    return CreateShortcutHotKeys(window, std::move(handler));
}
