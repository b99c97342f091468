/*
 * The options texts are built as a list of string and dialog items and registered as a resource
 * module, from which the three lookups read. Registration hangs on OptionsModule, which every
 * lookup calls, so no separate set-up call is needed. A text that is not found comes back empty,
 * so callers cannot tell a missing text from an empty one.
 */
#include "server/options/optionsresources.h"

#include <utility>
#include <vector>

#include "platform/ui/langid.h"
#include "platform/ui/resources.h"

namespace {

// The offset keeps a label apart from the control's own text in the same dialog: the label of
// IDC_CAM_NAME (1007) is filed under 11007.
DialogItemText Label(int control, std::u16string text)
{
    return {kLabelOf + control, std::move(text)};
}

DialogResource Dialog(std::u16string caption, std::vector<DialogItemText> items)
{
    DialogResource d;
    d.caption = std::move(caption);
    d.items = std::move(items);
    return d;
}

// Strings and dialogs are numbered separately: 135, 137, 138 and 140 each occur once as a string
// and once as a dialog, so a number means something only together with its kind.
std::vector<ResourceItem> OptionsItems()
{
    // Numbers are narrowed to a WORD here and in D, so a new one must not exceed 65535.
    const auto S = [](UINT id, std::u16string text) {
        return MakeStringItem(static_cast<WORD>(id), kLangEnglish, std::move(text));
    };
    const auto D = [](UINT id, DialogResource dialog) {
        return MakeDialogItem(static_cast<WORD>(id), kLangEnglish, std::move(dialog));
    };
    const std::vector<DialogItemText> listButtons = {{IDC_ADD, u"Add"}, {IDC_EDIT, u"Edit"}, {IDC_DELETE, u"Delete"}};
    // The single-camera and the group dialog share this list, as they do the access list below; a
    // text changed here changes in both.
    const std::vector<DialogItemText> basic = {
        Label(IDC_CAM_NAME, u"Name"),
        Label(IDC_CAM_TYPE, u"Type"),
        Label(IDC_CONNECTION, u"Connection"),
        Label(IDC_COM_PORT, u"Port"),
        Label(IDC_SPEED, u"Speed"),
        Label(IDC_ADDR485, u"RS-485 address"),
        {IDC_SEARCH, u"Search"},
        Label(IDC_IP_ADDRESS, u"IP address"),
        Label(IDC_INET_USER, u"User name"),
        Label(IDC_INET_PASS, u"Password"),
        Label(IDC_MODEL, u"Model"),
        {IDC_CHECK_WORK, u"Operation monitoring"},
        {IDC_RESET, u"Reset camera every"},
        Label(IDC_RESET_MINUTES, u"minutes"),
    };
    // Control numbers are unique within a dialog, not across dialogs: 1009 is the password box on
    // the Basic page, the confirm box here and the check box on the NIVO page. That is why a text
    // lookup needs the dialog number too.
    const std::vector<DialogItemText> access = {
        Label(IDC_USER_PASS, u"Password for connection"),
        Label(IDC_USER_PASS_CONFIRM, u"Confirm"),
        Label(IDC_ADMIN_PASS, u"Administrator password"),
        Label(IDC_ADMIN_PASS_CONFIRM, u"Confirm"),
        Label(IDC_RELEASE_TIME, u"Release timeout (sec)"),
    };
    // The connection type numbers below are repeated in the table of connectiontexts.cpp. Changing
    // one side alone leaves that type with an empty or a wrong display text.
    return {
        S(IDS_OPTIONS, u"Options"),
        S(IDS_COLUMN_NAME, u"Name"),
        S(IDS_COLUMN_CONNECTING, u"Connecting"),
        S(IDS_CAMERA_PROPERTIES, u"Camera properties"),
        S(IDS_PASSWORDS_DIFFER, u"Passwords do not match!"),
        S(IDS_WRONG_PARAMETER, u"Wrong parameter value"),
        S(IDS_COLUMN_INTERFACE, u"Interface"),
        S(IDS_COLUMN_PORT, u"Port"),
        S(IDS_COLUMN_PROTOCOL, u"Protocol"),
        // Connection types (connectiontexts.cpp files each type under its number).
        S(134, u"QV485 hub via COM port"),
        S(135, u"QV485 hub via QVDA"),
        S(110, u"IP camera"),
        S(111, u"RS485 via AXIS IP server (Generic HTTP)"),
        S(113, u"RS485 via AXIS IP server (Generic TCP)"),
        S(112, u"RS485 via CBC IP server"),
        S(120, u"RS485 converter via COM port"),
        S(121, u"RS485 converter via QVDA"),
        S(127, u"RS485 via Quorvel IP server"),
        S(128, u"CBC IP server"),
        S(137, u"Hikvision"),
        S(138, u"Dallmeier"),
        S(139, u"Bosch"),
        S(140, u"RS485 via Quorvel Kestrix-II IP server"),
        D(IDD_CAMS, Dialog(u"Cameras", listButtons)),
        D(IDD_NET, Dialog(u"Network", listButtons)),
        D(IDD_CAM_NAME, Dialog(u"Basic", basic)),
        D(IDD_CAM_NAME_GROUP, Dialog(u"Basic", basic)),
        D(IDD_CAM_ACCESS, Dialog(u"Access", access)),
        D(IDD_CAM_ACCESS_GROUP, Dialog(u"Access", access)),
        D(IDD_CAM_NIVO, Dialog(u"NIVO", {{IDC_SET_NIVO, u"Trigger NIVO sensor by clicking Power button on the client"},
                                         Label(IDC_NIVO_SENSOR, u"Sensor number")})),
        D(IDD_CAM_MISC, Dialog(u"Advanced", {Label(IDC_OFF_TIME, u"Auto off (ms)")})),
        D(IDD_BINDING, Dialog(u"Associating", {Label(IDC_BIND_ADDRESS, u"Interface"), Label(IDC_BIND_PORT, u"Port")})),
    };
}

// The function-local static makes registration happen once even when several threads make the
// first lookup together; the others wait until it is done.
HMODULE OptionsModule()
{
    // The server program's own table; the program adds its other resources to it.
    static const HMODULE module = RegisterResourceModule(u"QVVeyraSrv", u"QVVeyraSrv", OptionsItems());
    return module;
}

}   // namespace

std::u16string LoadOptionsString(UINT id)
{
    return LoadResourceString(OptionsModule(), id).value_or(std::u16string());
}

std::u16string LoadOptionsDialogCaption(UINT dialogId)
{
    const auto dialog = LoadDialogResource(OptionsModule(), dialogId);
    return dialog ? dialog->caption : std::u16string();
}

// Searches the dialog's items in order. On the Basic page kLabelOf + IDC_COM_PORT (11004) gives
// "Port", while IDC_COM_PORT alone gives an empty text, since just its label is filed.
std::u16string LoadOptionsDialogText(UINT dialogId, int itemId)
{
    const auto dialog = LoadDialogResource(OptionsModule(), dialogId);
    if (!dialog)
        return {};
    for (const DialogItemText& item : dialog->items) {
        if (item.id == itemId)
            return item.text;
    }
    return {};
}
