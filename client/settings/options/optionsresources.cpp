#include "client/settings/options/optionsresources.h"

#include "client/clientresources.h"

HMODULE OptionsResources()
{
    static HMODULE module = [] {
        HMODULE client = ClientResources();
        (void)AddResourceItems(client, {
            MakeDialogItem(IDD_NETWORK, kLangEnglish, DialogResource{u"Network", 250, 200, {
                {IDC_BINDING_EDIT, u"Edit"}, {IDC_BINDING_ADD, u"Add"}, {IDC_BINDING_DELETE, u"Delete"},
                {IDC_SERVER_EDIT, u"Edit"}, {IDC_SERVER_ADD, u"Add"}, {IDC_SERVER_DELETE, u"Delete"},
                {IDC_AUTOSEARCH, u"Auto search"}, {IDC_AUTOSEARCH_PORT_LABEL, u"Port"},
                {IDC_USE_SOCKS, u"Use SOCKS4"}, {-2, u"Associating"}, {-3, u"Servers"},
            }}),
            MakeDialogItem(IDD_ASSOCIATE, kLangEnglish, DialogResource{u"Associating", 160, 60, {
                {-2, u"Address"}, {-3, u"Port"}, {IDC_OPT_OK, u"OK"}, {IDC_OPT_CANCEL, u"Cancel"},
            }}),
            MakeDialogItem(IDD_SERVER, kLangEnglish, DialogResource{u"Server", 160, 60, {
                {-2, u"Address"}, {-3, u"Port"}, {IDC_OPT_OK, u"OK"}, {IDC_OPT_CANCEL, u"Cancel"},
            }}),
            MakeDialogItem(IDD_SPEED, kLangEnglish, DialogResource{u"Speed", 250, 200, {
                {-2, u"No extra keys"}, {-3, u"With Shift"}, {-4, u"With Ctrl"}, {-5, u"With Ctrl and Shift"},
                {-6, u"Horizontal"}, {-7, u"Vertical"},
            }}),
            MakeDialogItem(IDD_MISC, kLangEnglish, DialogResource{u"Advanced", 250, 200, {
                {IDC_POWER_BUTTON, u"Use Power button to set NIVO sensor status"},
                {IDC_TRAY, u"Use notification area"},
            }}),
            MakeDialogItem(IDD_ACCESS, kLangEnglish, DialogResource{u"Access", 250, 200, {
                {-2, u"Administrator password"}, {-3, u"Confirm password"}, {-4, u"Operator rights"},
                {IDC_RIGHT_CONTROL, u"Control direction of the cameras"},
                {IDC_RIGHT_MENU, u"Open camera menu"},
                {IDC_RIGHT_RECALL, u"Load camera preset"},
                {IDC_RIGHT_CHANGE, u"Change camera preset"},
                {IDC_RIGHT_PROGRAMS, u"Start the recorded programs"},
                {IDC_RIGHT_TERMINATE, u"Shutdown Veyra client"},
            }}),
            MakeDialogItem(IDD_VJ, kLangEnglish, DialogResource{u"On-screen joystick", 250, 200, {
                {IDC_VJ_USE, u"Use the on-screen joystick"},
                {-2, u"Minimum offset (pixels)"}, {-3, u"Maximum offset (pixels)"},
            }}),
            MakeDialogItem(IDD_PRESETNAMES, kLangEnglish, DialogResource{u"Presets", 250, 200, {
                {-2, u"Preset names"}, {IDC_ADD, u"Add"}, {IDC_EDIT, u"Edit"}, {IDC_DELETE, u"Delete"},
            }}),
            MakeDialogItem(IDD_PRESETNAME, kLangEnglish, DialogResource{u"Preset name", 180, 80, {
                {-2, u"Device"}, {-3, u"Preset"}, {-4, u"Name"}, {IDC_OPT_OK, u"OK"}, {IDC_OPT_CANCEL, u"Cancel"},
            }}),
            MakeDialogItem(IDD_PROGRAMS, kLangEnglish, DialogResource{u"Programs", 250, 200, {
                {IDC_ADD, u"Add"}, {IDC_EDIT, u"Edit"}, {IDC_DELETE, u"Delete"},
                {IDC_AUTOSTART, u"Auto start"}, {-2, u"Program"}, {-3, u"Idle time (sec)"},
            }}),
            MakeDialogItem(IDD_PROG, kLangEnglish, DialogResource{u"Program", 280, 180, {
                {-2, u"Program name"}, {IDC_CYCLE, u"Cycling"}, {IDC_EDIT, u"Edit"}, {IDC_ADD, u"Add"},
                {IDC_DELETE, u"Delete"}, {IDC_UP, u"Up"}, {IDC_DOWN, u"Down"},
                {IDC_OPT_OK, u"OK"}, {IDC_OPT_CANCEL, u"Cancel"},
            }}),
            MakeDialogItem(IDD_PROGCMD, kLangEnglish, DialogResource{u"Command", 220, 140, {
                {-2, u"Device"}, {-3, u"Duration (sec)"}, {1028, u"Preset"}, {IDC_RADIO_BUTTON, u"Button"},
                {-4, u"Speed (%)"}, {IDC_RADIO_REPEAT, u"Repeat previous"}, {-5, u"commands"}, {-6, u"times"},
                {IDC_OPT_OK, u"OK"}, {IDC_OPT_CANCEL, u"Cancel"},
            }}),
            MakeDialogItem(IDD_TOOLBAR, kLangEnglish, DialogResource{u"Toolbar", 250, 200, {
                {IDC_EDIT, u"Edit"}, {IDC_TB_ROUND, u"Circular panel"},
            }}),
            MakeDialogItem(IDD_TOOLBUTTON, kLangEnglish, DialogResource{u"Toolbar button", 230, 150, {
                {-2, u"Image"}, {IDC_TB_LOAD, u"Load"}, {IDC_TB_RESTORE, u"Restore"},
                {IDC_TB_NONE, u"No action"}, {IDC_TB_PRESET, u"Load preset"},
                {IDC_TB_DEVICE, u"Activate the device"}, {IDC_TB_PROGRAM, u"Start program"},
                {IDC_OPT_OK, u"OK"}, {IDC_OPT_CANCEL, u"Cancel"},
            }}),
            MakeStringItem(IDS_ICON_FILTER, kLangEnglish, u"Files with icons (*.ico)|*.ico|All files (*.*)|*.*|"),
            MakeStringItem(IDS_COL_DEVICE, kLangEnglish, u"Device"),
            MakeStringItem(IDS_STEP_BUTTON, kLangEnglish, u"Button %s"),
            MakeStringItem(IDS_STEP_PRESET, kLangEnglish, u"Preset %d"),
            MakeStringItem(IDS_STEP_COLUMNS, kLangEnglish, u"Device|Preset|Duration|Status"),
            MakeStringItem(IDS_BAD_PROGRAM_NAME, kLangEnglish, u"Invalid program name"),
            MakeStringItem(IDS_EMPTY_PROGRAM, kLangEnglish, u"Empty program"),
            MakeStringItem(IDS_REPETITION, kLangEnglish, u"Repetition %d"),
            MakeStringItem(IDS_COL_ACTION, kLangEnglish, u"Action"),
            MakeStringItem(IDS_PASSWORDS_DIFFER, kLangEnglish, u"Passwords do not match!"),
            MakeStringItem(IDS_WRONG_PARAMETER, kLangEnglish, u"Wrong parameter value"),
            MakeStringItem(IDS_NO_SOCKS_SERVER, kLangEnglish, u"SOCKS4 server is not specified."),
            MakeStringItem(IDS_COL_PRESET, kLangEnglish, u"Preset"),
            MakeStringItem(IDS_COL_NAME, kLangEnglish, u"Name"),
            MakeStringItem(IDS_PRESET_EXISTS, kLangEnglish, u"This preset already exists"),
            MakeStringItem(IDS_NAME_EXISTS, kLangEnglish, u"This name already exists"),
        });
        return client;
    }();
    return module;
}
