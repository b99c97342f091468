/*
 * Registers the client's resource module with its English message dialog once, in a function-local
 * static that later calls return.
 */
#include "client/clientresources.h"

HMODULE ClientResources()
{
    static HMODULE module = RegisterResourceModule(u"QVVeyra", u"QVVeyra", {
        MakeDialogItem(IDD_MSGDLG, kLangEnglish, DialogResource{u"Messages", 260, 120, {
            {IDC_MSG_LIST, u""},
            {IDC_OK, u"OK"},
        }}),
    });
    return module;
}
