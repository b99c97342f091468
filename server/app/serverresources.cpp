/*
 * Builds the English menu, dialog and string items in memory and registers them as one module the
 * first time a handle is asked for. String lookups go through that same registration, so a lookup
 * that comes first builds the table itself. The version number is kept outside the table: a macro
 * supplies its four parts and a separate function formats them.
 */
#include "server/app/serverresources.h"

#include <cstdio>

#include "platform/ui/langid.h"

#ifndef QVVEYRASRV_VERSION
// A bare comma list, because GetServerFileVersion places it between braces as an array
// initialiser. A build that overrides it must give four integers in this form, not a quoted
// string.
#define QVVEYRASRV_VERSION 1, 0, 0, 0
#endif

namespace {

std::vector<ResourceItem> ServerResourceItems()
{
    MenuResource trayMenu;
    MenuResourceItem popup;
    popup.text = u"Tray";
    popup.popup = {
        {ID_TRAY_OPTIONS, u"Options...", false, {}},
        {ID_TRAY_STATUS, u"Status...", false, {}},
        {ID_TRAY_ABOUT, u"About...", false, {}},
        {0, u"", true, {}},
        {ID_TRAY_CLOSE, u"Close", false, {}},
    };
    trayMenu.items.push_back(popup);

    DialogResource state;
    state.caption = u"Status";
    state.items = {{static_cast<int>(IDC_RESET_ERRORS), u"Reset error counter"}, {1, u"OK"}};

    DialogResource about;
    about.caption = u"About QVVeyraSrv";
    // The IDC_VERSION entry carries no text, so this table holds no version number that could go
    // stale.
    about.items = {{static_cast<int>(IDC_VERSION), u""}, {-1, u"QVVeyraSrv version"}, {1, u"OK"}};

    DialogResource main;
    main.caption = u"QVVeyraSrv";
    main.items = {{-1, u"Should not be visible in normal conditions"}};

    return {
        MakeStringItem(IDS_ABOUTBOX, kLangEnglish, u"&About QVVeyraSrv..."),
        MakeStringItem(IDS_TRAY_TIP, kLangEnglish, u"Quorvel Veyra server"),
        MakeStringItem(IDS_COLUMN_CAMERA, kLangEnglish, u"Camera"),
        MakeStringItem(IDS_COLUMN_STATUS, kLangEnglish, u"Status"),
        MakeStringItem(IDS_COLUMN_CLIENT, kLangEnglish, u"Client"),
        MakeStringItem(IDS_NO_MODULES, kLangEnglish,
                       u"Modules required for program operation are not found. Please, reinstall"),
        MakeStringItem(IDS_COLUMN_ERRORS, kLangEnglish, u"Package errors"),
        MakeMenuItem(IDR_TRAY, kLangEnglish, std::move(trayMenu)),
        MakeDialogItem(IDD_STATE, kLangEnglish, std::move(state)),
        MakeDialogItem(IDD_ABOUTBOX, kLangEnglish, std::move(about)),
        MakeDialogItem(IDD_QVVEYRASRV_DIALOG, kLangEnglish, std::move(main)),
    };
}

}   // namespace

HMODULE RegisterServerResources()
{
    // The function-local static runs the registration once, even when two threads make the first
    // call together.
    static const HMODULE module = RegisterResourceModule(u"QVVeyraSrv", u"QVVeyraSrv", ServerResourceItems());
    return module;
}

std::u16string LoadServerString(UINT id)
{
    // An id without a string gives the same empty result as an empty string, so callers cannot
    // tell them apart.
    return LoadResourceString(RegisterServerResources(), id).value_or(std::u16string());
}

ServerFileVersion GetServerFileVersion()
{
    const int parts[] = {QVVEYRASRV_VERSION};
    return ServerFileVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::string FormatAboutVersion(const ServerFileVersion& v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%dS", v.major, v.minor, v.build, v.revision);
    return text;
}
