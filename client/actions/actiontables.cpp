/*
 * Turns stored actions into display text and maps their numbers to string ids, pad bits and
 * hot-key modifiers. The texts go through ActionString, which adds the built-in strings to the
 * client's resource module before it loads one, so callers need no setup step. GetActionText picks
 * a format by action type and fills it from the action's parameters, the key-name list or the
 * command table. Indexes outside the tables give empty results, not errors.
 */
#include "client/actions/actiontables.h"

#include "client/clientresources.h"
#include "client/devices/devicecontrol.h"
#include "platform/base/textconv.h"
#include "platform/ui/langid.h"
#include "platform/ui/resources.h"

// The position in this table is the number an action keeps in nParam, so the order must not
// change: nParam 2 means {178, 35}, "Start scanning". Lookups go by position, as the ids are not
// sorted.
const SCommandAction kCommandActions[kCommandCount + 1] = {
    {176, 39}, {177, 40}, {178, 35}, {179, 36}, {183, 32}, {184, 33}, {185, 37},
    {186, 79}, {187, 80}, {193, 0},  {194, 0},  {208, 113}, {209, 114}, {207, 117},
    {0, 0},
};

void AddActionStrings()
{
    static const bool done = [] {
        // The pieces of IDS_PTZ_KEYS stand in key-index order, and the plain numbers are the
        // nameId values of kCommandActions; each must change together with its table.
        return AddResourceItems(ClientResources(), {
            MakeStringItem(IDS_PRESET_N, kLangEnglish, u"Preset %d"),
            MakeStringItem(IDS_BUTTON_S, kLangEnglish, u"Button %s"),
            MakeStringItem(IDS_CURRENT_DEVICE, kLangEnglish, u"<Current device>"),
            MakeStringItem(IDS_PROGRAM, kLangEnglish, u"Program"),
            MakeStringItem(IDS_DEVICE, kLangEnglish, u"Device"),
            MakeStringItem(IDS_HOTKEY_FAILED, kLangEnglish, u"Unable to register '%s' hot key!"),
            MakeStringItem(IDS_PTZ_KEYS, kLangEnglish,
                           u"Up|Right-Up|Right|Right-Down|Down|Left-Down|Left|Left-Up|Focus+|Focus-|Zoom in|"
                           u"Zoom out|Light|Power"),
            MakeStringItem(IDS_NO_ACTION, kLangEnglish, u"No action"),
            MakeStringItem(176, kLangEnglish, u"Start automatic panning"),
            MakeStringItem(177, kLangEnglish, u"Stop automatic panning"),
            MakeStringItem(178, kLangEnglish, u"Start scanning"),
            MakeStringItem(179, kLangEnglish, u"Finish scanning"),
            MakeStringItem(183, kLangEnglish, u"Open camera menu"),
            MakeStringItem(184, kLangEnglish, u"Close camera menu"),
            MakeStringItem(185, kLangEnglish, u"Select menu item"),
            MakeStringItem(186, kLangEnglish, u"Random scanning"),
            MakeStringItem(187, kLangEnglish, u"Frame scanning"),
            MakeStringItem(193, kLangEnglish, u"Enable tracking"),
            MakeStringItem(194, kLangEnglish, u"Disable tracking"),
            MakeStringItem(207, kLangEnglish, u"Automatic focus"),
            MakeStringItem(208, kLangEnglish, u"Wiper on"),
            MakeStringItem(209, kLangEnglish, u"Wiper off"),
            MakeStringItem(207, kLangRussian, u"Автоматическая фокусировка"),
            MakeStringItem(208, kLangRussian, u"Включить очиститель"),
            MakeStringItem(209, kLangRussian, u"Выключить очиститель"),
        });
    }();
    (void)done;
}

std::string ActionString(UINT id)
{
    AddActionStrings();
    const std::optional<std::u16string> text = LoadResourceString(ClientResources(), id);
    return text ? Utf16ToUtf8(*text) : std::string();
}

const std::vector<std::string>& SplitResourceString::Items() const
{
    // Filled without a lock, so the first access to an object must not come from two threads at
    // once. Once filled, the list is not loaded again.
    if (!m_items) {
        std::vector<std::string> items;
        const std::string text = ActionString(m_id);
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('|', start);
            if (end == std::string::npos)
                end = text.size();
            // Skipping an empty piece moves the later ones down: "A||B" gives A at 0 and B at 1,
            // not at 2.
            if (end > start)
                items.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        m_items = std::move(items);
    }
    return *m_items;
}

std::optional<std::string> SplitResourceString::GetItem(int index) const
{
    const std::vector<std::string>& items = Items();
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return std::nullopt;
    return items[static_cast<std::size_t>(index)];
}

int SplitResourceString::Count() const
{
    return static_cast<int>(Items().size());
}

const SplitResourceString& LoadKeyNames()
{
    static const SplitResourceString names = [] {
        // Count is called for its side effect: it splits the string while the static's guard is
        // held, so later readers find a filled list.
        SplitResourceString list(IDS_PTZ_KEYS);
        (void)list.Count();
        return list;
    }();
    return names;
}

int PtzKeyBits(int keyIndex)
{
    if (keyIndex < 0 || keyIndex >= kPtzKeyCount)
        return 0;
    // Pad codes start at 1 and key indexes at 0: key 2, "Right", becomes pad code 3.
    return DirectionBits(keyIndex + 1);
}

std::string CommandActionName(int index)
{
    if (index < 0 || index >= kCommandCount)
        return {};
    return ActionString(kCommandActions[index].nameId);
}

namespace {

// Replaces the first "%d" only; a text without one comes back unchanged.
std::string FillNumber(const std::string& format, int value)
{
    std::string text = format;
    const std::size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(value));
    return text;
}

std::string DeviceSuffix(const std::string& label)
{
    return " (" + (label.empty() ? ActionString(IDS_CURRENT_DEVICE) : label) + ")";
}

}   // namespace

std::string GetActionText(const SAction& action)
{
    switch (action.actionType) {
    case ActionLoadPreset:
        return FillNumber(ActionString(IDS_PRESET_N), action.nParam) + DeviceSuffix(action.strParam);
    case ActionPtzKey:
        // An index outside the key names leaves the name blank, and the device suffix is still
        // added.
        return FillFormat(ActionString(IDS_BUTTON_S), {LoadKeyNames().GetItem(action.nParam).value_or("")}) +
               DeviceSuffix(action.strParam);
    case ActionSelectDevice:
        return ActionString(IDS_DEVICE) + " " + action.strParam;
    case ActionRunProgram:
        return ActionString(IDS_PROGRAM) + " " + action.strParam;
    case ActionCommand:
        return CommandActionName(action.nParam);
    default:
        return ActionString(IDS_NO_ACTION);
    }
}

// Shift and Alt trade places while Ctrl keeps its bit: 3 (Shift and Ctrl) becomes 6, and 4 (Alt)
// becomes 1. Other bits are dropped.
int HotKeyModifiers(int controlFlags)
{
    int modifiers = 0;
    if (controlFlags & 1)
        modifiers |= 4;
    if (controlFlags & 2)
        modifiers |= 2;
    if (controlFlags & 4)
        modifiers |= 1;
    return modifiers;
}
