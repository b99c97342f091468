/*
 * Adds the captions, control texts and strings of the tracking setup to the client's resource
 * module, once, and hands that module to the dialogs. Pages then look texts up by id: a control's
 * text within their own dialog, a string by its id in the module. A control id therefore has a
 * meaning only together with its dialog: 1098 is the zoom list on the monitoring-camera page, the
 * explicit switch-off option on the automatic page and the Auto item in the mask editor.
 */
#include "client/tracking/setup/veskresources.h"

#include "client/clientresources.h"

// The templates and the pages form a pair: an id that a page asks for through ItemText needs an
// entry in that page's template. The same negative id can serve several templates, as -2 does: a
// time-out label on the automatic page, the title of the optical center group on the speed-dome
// page. Dialogs and strings are numbered apart, so 189 is both the wait dialog and the title
// string of the speed-dome sheet.
HMODULE VeskResources()
{
    // Negative ids are labels; the texts of the automatic re-enabling page, the infrared
    // group and the minimum interval are the English forms of the Russian resources.
    static HMODULE module = [] {
        // The initialiser of a local static runs once, and threads that arrive meanwhile wait for
        // it. So the items are added a single time, and no caller gets the handle before they are
        // in.
        HMODULE client = ClientResources();
        (void)AddResourceItems(client, {
            MakeDialogItem(IDD_VESK, kLangEnglish, DialogResource{u"Monitoring", 300, 200, {
                {IDC_VESK_ADD, u"Add"}, {IDC_VESK_EDIT, u"Edit"}, {IDC_VESK_DELETE, u"Delete"},
            }}),
            MakeDialogItem(IDD_VESK_AUTO, kLangEnglish, DialogResource{u"Automatic re-enabling", 300, 200, {
                {IDC_VESK_EXP_AUTO, u"Switch tracking on again after an explicit switch-off (from the menu "
                                    u"or by the switch-off button)"},
                {-2, u"Time-out, s"},
                {IDC_VESK_IMP_AUTO, u"Switch tracking on again after an implicit switch-off (camera control, "
                                    u"entering the settings)"},
                {-3, u"Time-out, s"},
            }}),
            MakeDialogItem(IDD_VESK_AUTO, kLangRussian, DialogResource{u"Автовключение", 300, 200, {
                {IDC_VESK_EXP_AUTO, u"Включать слежение после явного отключения (из меню или кнопкой отключения)"},
                {-2, u"Тайм-аут, сек"},
                {IDC_VESK_IMP_AUTO, u"Включать слежение после неявного отключения (управление камерой, вход в "
                                    u"настройки)"},
                {-3, u"Тайм-аут, сек"},
            }}),
            MakeDialogItem(IDD_VESK_CONTROLLED, kLangEnglish, DialogResource{u"Speed dome", 300, 220, {
                {IDC_VESK_DEVICE, u"Device"},
                {IDC_VESK_DEVICE_PASS, u"Password for device access"},
                {IDC_VESK_CAM, u"Camera"},
                {IDC_VESK_CAM_BROWSE, u"..."},
                {-2, u"Optical center shift"},
                {IDC_VESK_CENTER_X, u"Horizontal"},
                {IDC_VESK_CENTER_Y, u"Vertical"},
                {IDC_VESK_HOME_PRESET, u"Home position (preset)"},
                {IDC_VESK_MOVE_HOME, u"Go into Home position after"},
                {IDC_VESK_HOME_TIMEOUT_LABEL, u"sec. idle"},
                {IDC_VESK_SKIP, u"Initial delay on motion detection, ms"},
                {IDC_VESK_MIN_INTERVAL, u"Minimum time between camera movements, ms"},
            }}),
            MakeDialogItem(IDD_VESK_CONTROLLING, kLangEnglish, DialogResource{u"Monitoring cameras", 300, 220, {
                {IDC_VESK_ADD, u"Add"}, {IDC_VESK_EDIT, u"Edit"}, {IDC_VESK_DELETE, u"Delete"},
                {IDC_VESK_UP, u"Up"}, {IDC_VESK_DOWN, u"Down"},
                {IDC_VESK_MASK, u"Detection mask"},
                {IDC_VESK_USE_ORDER, u"Consider the cameras sequence"},
                {IDC_VESK_ZOOM_TYPE, u"Zoom in"},
                {IDC_VESK_IR, u"Infrared camera"},
                {IDC_VESK_IR_LABEL, u"Aim at areas warmer than"},
                {IDC_VESK_IR_UNIT, u"°C"},
            }}),
            MakeDialogItem(IDD_VESK_SELFGUIDE, kLangEnglish, DialogResource{u"Self direction", 300, 200, {
                {IDC_VESK_FOLLOW, u"Tracking by detection at speed dome"},
                {IDC_VESK_SETTLE, u"Minimum time between detections (ms)"},
                {IDC_VESK_HOME_SETTLE, u"Minimum idle time after returning to Home position (ms)"},
                {IDC_VESK_MAX_FOLLOW, u"Maximum tracking time (sec)"},
                {IDC_VESK_MASK, u"Detection mask"},
            }}),
            MakeDialogItem(IDD_VESK_MASK, kLangEnglish, DialogResource{u"Mask", 330, 260, {
                {IDC_VESK_RESOLVE, u"Detection resolution"},
                {IDC_VESK_MASK, u"Disable detection"},
                {IDC_VESK_LOW, u"Low priority"},
                {IDC_VESK_ENTIRE, u"Entire frame"},
                {IDC_VESK_MASK_AUTO, u"Auto"},
                {IDC_VESK_RECT, u"Rectangle"},
                {IDC_VESK_BRUSH, u"Brush"},
                {IDC_VESK_SIZE, u"Size"},
                {IDC_VESK_OK, u"OK"}, {IDC_VESK_CANCEL, u"Cancel"},
            }}),
            MakeDialogItem(IDD_VESK_MASK_PTZ, kLangEnglish, DialogResource{u"Mask", 400, 260, {
                {IDC_VESK_RESOLVE, u"Detection resolution"},
                {IDC_VESK_MASK, u"Disable detection"},
                {IDC_VESK_ENTIRE, u"Entire mask"},
                {IDC_VESK_SIZE, u"Brush size"},
                {IDC_VESK_OK, u"OK"}, {IDC_VESK_CANCEL, u"Cancel"},
            }}),
            MakeDialogItem(IDD_VESK_WAIT, kLangEnglish, DialogResource{u"Please, wait", 160, 50, {
                {IDC_VESK_WAIT_TEXT, u"Waiting for server response"},
                {IDC_VESK_CANCEL, u"Cancel"},
            }}),
            MakeStringItem(IDS_VESK_DEVICE, kLangEnglish, u"Device"),
            MakeStringItem(IDS_VESK_CAMERA, kLangEnglish, u"Camera"),
            MakeStringItem(IDS_VESK_CAM, kLangEnglish, u"Camera"),
            MakeStringItem(IDS_VESK_CONTROLLING, kLangEnglish, u"Monitoring cameras"),
            MakeStringItem(IDS_VESK_CALIBRATION, kLangEnglish, u"Calibration"),
            MakeStringItem(IDS_VESK_STATIC, kLangEnglish, u"<Static camera>"),
            MakeStringItem(IDS_VESK_AUTO, kLangEnglish, u"Auto"),
            MakeStringItem(IDS_VESK_ZOOM_NONE, kLangEnglish, u"Do not change"),
            MakeStringItem(IDS_VESK_ZOOM_FIXED, kLangEnglish, u"Fixed"),
            MakeStringItem(IDS_VESK_ZOOM_VARIABLE, kLangEnglish, u"Variable. Maximum:"),
            MakeStringItem(IDS_VESK_SHEET, kLangEnglish, u"Monitoring"),
            MakeStringItem(IDS_VESK_OPTIONS, kLangEnglish, u"VESK system settings"),
        });
        // The handle is the client's own, so whoever gets it can also reach the resources that
        // were in that module before.
        return client;
    }();
    return module;
}

// Passes the id through unchanged; what counts is the side effect. CVeskPropertyPage calls this
// while building the arguments of its CResDialog base, so the templates are registered before the
// base constructor can look one up, in whichever order the arguments are evaluated.
UINT VeskDialog(UINT dialogId)
{
    (void)VeskResources();
    return dialogId;
}
