/*
 * Adds the dialog templates and strings of the binding pages and dialogs to the client's resource
 * module, once per process, and hands out that module. Each template carries a title and a list of
 * id and text pairs; two helpers append the texts that several templates share. Ids have to be
 * unique only within one template, so labels reuse -2 and -3 with different texts. The pages read
 * the texts by id while they build their controls, so BindingsResources() has to run before that.
 */
#include "client/bindings/bindingsresources.h"

#include "client/actions/actiontables.h"
#include "client/settings/options/optionsresources.h"

namespace {

// The texts of the action chooser's controls, shared by every binding dialog.
std::vector<DialogItemText> ChooserTexts(std::vector<DialogItemText> items)
{
    // The command kind has no text here, and kBindingChoices leaves it out; a binding dialog that
    // offers ChooseCommand would need one added.
    items.insert(items.end(), {
        {IDC_ACT_PRESET, u"Load preset"}, {IDC_ACT_KEY, u"Activate the key"},
        {IDC_ACT_DEVICE, u"Activate the device"}, {IDC_ACT_PROGRAM, u"Start program"},
        {-10, u"for device"}, {IDC_BIND_OK, u"OK"}, {IDC_BIND_CANCEL, u"Cancel"},
    });
    return items;
}

// The Edit id is a parameter because IDC_BIND_EDIT is 1030, the same number as IDC_JOY_KEY_SPEED:
// on the joystick page the button and the check box would share one id. That page and the mouse
// page pass IDC_BIND_EDIT2, 1086.
std::vector<DialogItemText> ListTexts(int editId, std::vector<DialogItemText> items)
{
    items.insert(items.end(), {{IDC_BIND_ADD, u"Add"}, {editId, u"Edit"}, {IDC_BIND_DELETE, u"Delete"}});
    return items;
}

}  // namespace

HMODULE BindingsResources()
{
    // The language runs this initializer once, even when several threads arrive together; the
    // others wait for it. Nothing called inside may call BindingsResources() again, since
    // re-entering the initialization of a static is undefined behaviour.
    static HMODULE module = [] {
        AddActionStrings();
        // The items go into the module that OptionsResources() returns, and the same handle is
        // given back to the callers.
        HMODULE client = OptionsResources();
        (void)AddResourceItems(client, {
            MakeDialogItem(IDD_NIVOKEYS, kLangEnglish, DialogResource{u"NIVO keys", 250, 200, ListTexts(IDC_BIND_EDIT, {
                {IDC_NIVO_USE, u"Use NIVO key server"}, {-2, u"Polling period (ms)"},
            })}),
            MakeDialogItem(IDD_MHKEYS, kLangEnglish, DialogResource{u"Marnholt keys", 250, 200, ListTexts(IDC_BIND_EDIT, {
                {IDC_MHKEYS_USE, u"Use Marnholt virtual keys"}, {-2, u"Polling period (ms)"},
            })}),
            MakeDialogItem(IDD_HOTKEYS, kLangEnglish, DialogResource{u"Hot keys", 250, 200, ListTexts(IDC_BIND_EDIT, {})}),
            MakeDialogItem(IDD_JOYSTICK, kLangEnglish, DialogResource{u"Joystick", 250, 200, ListTexts(IDC_BIND_EDIT2, {
                {-2, u"Device"}, {IDC_JOY_INVERT_Y, u"Invert Y axis"},
                {IDC_JOY_KEY_SPEED, u"Use keyboard speed settings"}, {-3, u"Blind zone"},
            })}),
            MakeDialogItem(IDD_MOUSE, kLangEnglish, DialogResource{u"Mouse", 250, 200, ListTexts(IDC_BIND_EDIT2, {
                {-2, u"Scroll wheel"}, {-3, u"Function"}, {-4, u"Time (ms)"},
                {IDC_MOUSE_LOCAL, u"Only in Veyra window and while controlling from Marnholt"},
            })}),
            MakeDialogItem(IDD_NIVOKEY, kLangEnglish, DialogResource{u"NIVO key", 230, 150, ChooserTexts({
                {-2, u"Key number"},
            })}),
            MakeDialogItem(IDD_MHKEY, kLangEnglish, DialogResource{u"NIVO key", 230, 160, ChooserTexts({
                {-2, u"NIVO key"}, {IDC_KEY_SEARCH, u"..."},
            })}),
            MakeDialogItem(IDD_HOTKEY, kLangEnglish, DialogResource{u"Hot key", 230, 130, ChooserTexts({
                {-2, u"Hot key"},
            })}),
            MakeDialogItem(IDD_JOYBUTTON, kLangEnglish, DialogResource{u"Joystick button", 230, 150, ChooserTexts({
                {-2, u"Button"}, {-3, u"<Press the joystick button>"},
            })}),
            MakeDialogItem(IDD_MOUSEBUTTON, kLangEnglish, DialogResource{u"Mouse button", 230, 150, ChooserTexts({
                {-2, u"Button"}, {-3, u"<Click mouse button>"},
            })}),
            MakeDialogItem(162, kLangEnglish, DialogResource{u"Marnholt keys", 220, 180, {
                {-2, u"User name"}, {-3, u"Password"}, {1150, u"Searching keys..."},
                {IDC_BIND_OK, u"OK"}, {IDC_BIND_CANCEL, u"Cancel"},
            }}),
            MakeStringItem(IDS_NO_JOYSTICK, kLangEnglish, u"Do not use joystick"),
            MakeStringItem(IDS_KEY_USED, kLangEnglish, u"This key is already used"),
            MakeStringItem(IDS_BUTTON_USED, kLangEnglish, u"This button is already used"),
            MakeStringItem(IDS_COL_KEY, kLangEnglish, u"Key"),
            MakeStringItem(IDS_HOTKEY_USED, kLangEnglish, u"This hot key is already used"),
            MakeStringItem(IDS_INPUT_NUMBER, kLangEnglish, u"Input %1"),
            MakeStringItem(IDS_COL_HOTKEY, kLangEnglish, u"Hot key"),
            MakeStringItem(IDS_WHEEL_FIRST, kLangEnglish, u"Do not use"),
            MakeStringItem(IDS_WHEEL_FIRST + 1, kLangEnglish, u"Zoom in"),
            MakeStringItem(IDS_WHEEL_FIRST + 2, kLangEnglish, u"Turn"),
            MakeStringItem(IDS_WHEEL_FIRST + 3, kLangEnglish, u"Tilt"),
        });
        return client;
    }();
    return module;
}
