/*
 * Adds the main window's English dialogs and strings to the module that ClientResources returns
 * and hands out that same handle, which main passes to the localizer before it builds the window.
 */
#include "client/mainwnd/mainwndresources.h"

#include "client/clientresources.h"

HMODULE MainWndResources()
{
    // The initialiser runs once, on the first call, even when threads arrive together. Later calls
    // return the stored handle, so the items are not added a second time.
    static HMODULE module = [] {
        HMODULE client = ClientResources();
        (void)AddResourceItems(client, {
            MakeDialogItem(IDD_ABOUTBOX, kLangEnglish, DialogResource{u"About QVVeyra", 235, 55, {
                {-1, u"QVVeyra version"},
                {IDC_VERSION, u""},
                {IDC_OK, u"OK"},
            }}),
            MakeDialogItem(IDD_TOLVANECLI_DIALOG, kLangEnglish, DialogResource{u"QVVeyra", 120, 150, {
                {IDC_PAD, u""},
                {IDC_DEVICE_COMBO, u""},
            }}),
            MakeDialogItem(IDD_ADMINPASS, kLangEnglish, DialogResource{u"Administrator password", 160, 50, {
                {IDC_PASSWORD, u""},
                {IDC_OK, u"OK"},
                {2, u"Cancel"},
            }}),
            MakeStringItem(IDS_ABOUTBOX, kLangEnglish, u"&About QVVeyra..."),
            MakeStringItem(IDS_OPTIONS, kLangEnglish, u"Options"),
            MakeStringItem(IDS_OPTIONS_TITLE, kLangEnglish, u"Settings"),
            MakeStringItem(IDS_DISPLAY_NAME, kLangEnglish, u"QVVeyra"),
            MakeStringItem(IDS_MODULES_MISSING, kLangEnglish,
                           u"Modules required for program operation are not found. Please, reinstall"),
        });
        return client;
    }();
    return module;
}
