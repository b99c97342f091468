/*
 * Adds the host link's two English dialog templates and its strings to the client's resource
 * module, and hands that module out. The registration runs inside a static initialiser, so it
 * happens on the first call and later calls only return the stored handle. Both functions go
 * through it, whichever is called first.
 */
#include "client/hostlink/hostlinkresources.h"

#include "client/clientresources.h"

HMODULE HostLinkResources()
{
    // The language lets one thread run this initialiser while others wait, so concurrent first
    // calls cannot add the items twice.
    static HMODULE module = [] {
        HMODULE client = ClientResources();
        (void)AddResourceItems(client, {
            MakeDialogItem(IDD_MARNHOLT, kLangEnglish, DialogResource{u"Marnholt", 250, 200, {
                {IDC_HL_USE, u"?"},
                {-2, u"Select the device and click inside the Marnholt window to connect to the camera"},
                {IDC_HL_REMOVE, u"Remove association"},
                {IDC_HL_SNAP, u"Move Veyra window to Marnholt window"},
                {IDC_HL_SET_ALPHA, u"Set Veyra window transparency"},
                {IDC_HL_HIDE, u"Hide Veyra when closing the Marnholt window"},
                {IDC_HL_FLASH, u"Show control areas"},
                {IDC_HL_PROPORTIONAL, u"Rotation speed is proportional to the shifting from centre"},
            }}),
            MakeDialogItem(IDD_MARNHOLT_CAMS, kLangEnglish, DialogResource{u"Cameras", 220, 200, {
                {-2, u"User name"}, {-3, u"Password"},
                {IDC_HL_SEARCH, u"Searching for cameras..."},
                {IDC_HL_OK, u"OK"}, {IDC_HL_CANCEL, u"Cancel"},
            }}),
            MakeStringItem(IDS_HL_DEVICE, kLangEnglish, u"Device"),
            MakeStringItem(IDS_HL_CAMERA, kLangEnglish, u"Camera"),
            MakeStringItem(IDS_HL_ADMINISTRATOR, kLangEnglish, u"Administrator"),
        });
        return client;
    }();
    return module;
}

// Returns the id unchanged; the call serves to have the templates registered before the id is used
// to open a dialog.
UINT HostLinkDialog(UINT dialogId)
{
    (void)HostLinkResources();
    return dialogId;
}
