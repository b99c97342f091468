#pragma once
// HotKeyService: system-wide hot keys. Keys are given as Windows virtual-key codes with the
// hot-key control's modifier flags (1 Shift, 2 Ctrl, 4 Alt), the form the settings file
// keeps; one table maps a virtual key to its Qt key and X11 keysym.
//
// Backends:
//   X11       grabs the key on the root window for every NumLock/CapsLock combination; a
//             grab another client holds is found by a synchronous error check and the key
//             is refused; presses arrive on the GUI thread (a socket notifier on the
//             display's connection).
//   shortcut  on displays without X11: an application shortcut of the window, so the key
//             acts only while a window of the client has the focus.
//   null      without a display: every key is refused.
//
// Threads: the GUI thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

struct SVirtualKey {
    int vk;
    int qtKey;
    unsigned long keysym;
};

// The table row of a virtual key; nothing for a key outside the table.
std::optional<SVirtualKey> LookUpVirtualKey(int vk);
// Qt modifiers of the hot-key control's flags.
int QtModifiersOfFlags(int flags);
// The key's name as the platform writes it ("Ctrl+Alt+F5"); "flags:vk" for a key the
// table lacks.
std::string HotKeyName(int vk, int flags);

class HotKeyService {
public:
    using Handler = std::function<void(int id)>;
    virtual ~HotKeyService() = default;
    // False when the key cannot be registered (unknown, or held by another program).
    virtual bool Register(int id, int vk, int flags) = 0;
    virtual void Unregister(int id) = 0;
    virtual const char* BackendName() const = 0;
};

// The X11 backend on the display of that name (empty: $DISPLAY); null when the display
// cannot be opened.
std::unique_ptr<HotKeyService> CreateX11HotKeys(const std::string& display, HotKeyService::Handler handler);
// The shortcut backend on the window.
std::unique_ptr<HotKeyService> CreateShortcutHotKeys(QWidget* window, HotKeyService::Handler handler);
std::unique_ptr<HotKeyService> CreateNullHotKeys();
// The platform's backend: X11 on an xcb platform, shortcuts on other displays, null on the
// offscreen and minimal platforms.
std::unique_ptr<HotKeyService> CreateHotKeyService(QWidget* window, HotKeyService::Handler handler);
