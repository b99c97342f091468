/*
 * Loads and stores a dialog's position and size as DWORD values under a per-user registry key.
 * Loading is all or nothing: one missing value that the dialog needs discards the others.
 */
#include "platform/ui/dialogplace.h"

#include <cstdint>

#include "platform/registry/registry.h"

std::optional<DialogPlace> LoadDialogPlace(const std::u16string& keyPath, bool resizable)
{
    CRegKey key;
    if (key.Open(HKEY_CURRENT_USER, keyPath, KEY_READ) != ERROR_SUCCESS)
        return std::nullopt;
    auto read = [&](const char16_t* value) -> std::optional<int> {
        DWORD v = 0;
        if (key.QueryDWORDValue(value, v) != ERROR_SUCCESS)
            return std::nullopt;
        // Undoes the cast made when saving: x = -200 is stored as 0xFFFFFF38 and becomes -200
        // again here.
        return static_cast<int>(static_cast<std::int32_t>(v));
    };
    const auto x = read(u"x");
    const auto y = read(u"y");
    if (!x || !y)
        return std::nullopt;
    DialogPlace place{*x, *y, std::nullopt, std::nullopt};
    if (resizable) {
        place.width = read(u"w");
        place.height = read(u"h");
        if (!place.width || !place.height || *place.width <= 0 || *place.height <= 0)
            return std::nullopt;
    }
    return place;
}

bool SaveDialogPlace(const std::u16string& keyPath, int x, int y, int width, int height)
{
    CRegKey key;
    if (key.Create(HKEY_CURRENT_USER, keyPath) != ERROR_SUCCESS)
        return false;
    bool ok = key.SetDWORDValue(u"x", static_cast<DWORD>(x)) == ERROR_SUCCESS;
    // The write stands left of "&& ok", so it is still attempted after an earlier value failed.
    ok = key.SetDWORDValue(u"y", static_cast<DWORD>(y)) == ERROR_SUCCESS && ok;
    ok = key.SetDWORDValue(u"w", static_cast<DWORD>(width)) == ERROR_SUCCESS && ok;
    ok = key.SetDWORDValue(u"h", static_cast<DWORD>(height)) == ERROR_SUCCESS && ok;
    return ok;
}
