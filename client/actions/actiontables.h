#pragma once
// The tables every input path shares: the PTZ key names, the command actions, the display
// text of an action and the hot-key modifier conversion. The binding pages, the program
// editor and the program runner read the same tables.
//
// Threads: any thread (the resource module is thread-safe; the key-name list is filled
// once under a static's guard).

#include <optional>
#include <string>
#include <vector>

#include "client/settings/settingsmodel.h"
#include "platform/base/wintypes.h"

// Action types of SAction::actionType.
enum ActionType : int {
    ActionNone = 0,
    ActionLoadPreset = 2,
    ActionPtzKey = 3,
    ActionSelectDevice = 4,
    ActionRunProgram = 5,
    ActionCommand = 6,
};

// String ids of the action texts.
enum : UINT {
    IDS_PRESET_N = 112,
    IDS_BUTTON_S = 113,
    IDS_CURRENT_DEVICE = 119,
    IDS_PROGRAM = 123,
    IDS_DEVICE = 129,
    IDS_HOTKEY_FAILED = 134,
    IDS_PTZ_KEYS = 149,
    IDS_NO_ACTION = 188,
};

inline constexpr int kPtzKeyCount = 14;
inline constexpr int kCommandCount = 14;

// Command actions: the name's string id and the camera command code (0 for the tracking
// commands 9 and 10, which send nothing).
struct SCommandAction {
    UINT nameId;
    int code;
};
// kCommandCount entries, then one entry with nameId 0 that ends lists filled from it.
extern const SCommandAction kCommandActions[kCommandCount + 1];

// A text of the client's resource module in UTF-8; empty when the id has no text.
std::string ActionString(UINT id);
// Adds the action strings to the client's resource module (once).
void AddActionStrings();

// A list of texts bound to one string id, split at "|" on first access (empty pieces are
// skipped).
class SplitResourceString {
public:
    explicit SplitResourceString(UINT id) : m_id(id) {}
    // The text at index; nothing outside the list.
    std::optional<std::string> GetItem(int index) const;
    int Count() const;

private:
    const std::vector<std::string>& Items() const;
    UINT m_id;
    mutable std::optional<std::vector<std::string>> m_items;
};

// The 14 PTZ key names (string 149).
const SplitResourceString& LoadKeyNames();
// Direction bits of PTZ key index 0..13 (pad code index + 1); 0 outside.
int PtzKeyBits(int keyIndex);
// The command action's name (empty outside 0..13) and code (nothing outside 0..13).
std::string CommandActionName(int index);

// The display text of an action for lists and buttons.
std::string GetActionText(const SAction& action);

// Hot-key control flags (1 Shift, 2 Ctrl, 4 Alt) to the registration's modifier bits
// (Alt 1, Ctrl 2, Shift 4).
int HotKeyModifiers(int controlFlags);
