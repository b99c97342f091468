#include "server/app/dialogplace.h"

#include "platform/registry/registry.h"

std::u16string DialogPlaceKey(const std::u16string& name)
{
    return u"Software\\Quorvel\\Veyra\\Server\\DlgPos\\" + name;
}

std::optional<DialogPlace> LoadDialogPlace(const std::u16string& name, bool resizable)
{
    CRegKey key;
    if (key.Open(HKEY_CURRENT_USER, DialogPlaceKey(name), KEY_READ) != ERROR_SUCCESS)
        return std::nullopt;
    // The values are DWORDs holding signed coordinates (a window left of the primary
    // screen has a negative x).
    auto read = [&](const char16_t* value) -> std::optional<int> {
        DWORD v = 0;
        if (key.QueryDWORDValue(value, v) != ERROR_SUCCESS)
            return std::nullopt;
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

void SaveDialogPlace(const std::u16string& name, int x, int y, int width, int height)
{
    CRegKey key;
    if (key.Create(HKEY_CURRENT_USER, DialogPlaceKey(name)) != ERROR_SUCCESS)
        return;
    (void)key.SetDWORDValue(u"x", static_cast<DWORD>(x));
    (void)key.SetDWORDValue(u"y", static_cast<DWORD>(y));
    (void)key.SetDWORDValue(u"w", static_cast<DWORD>(width));
    (void)key.SetDWORDValue(u"h", static_cast<DWORD>(height));
}
