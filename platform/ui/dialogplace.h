#pragma once
// Where a dialog was last shown: REG_DWORD values "x", "y", "w" (width) and "h" (height)
// under a key of HKEY_CURRENT_USER given by its full path, such as
// "Software\Quorvel\Veyra\Client\DlgPos\VeskMonitorDlg". The values hold signed
// coordinates (a window left of the primary screen has a negative x).
//
// Registry failures are not errors here: a dialog without a readable place opens centred.
//
// Threads: any thread (the registry is safe for several threads and processes).

#include <optional>
#include <string>

struct DialogPlace {
    int x = 0;
    int y = 0;
    std::optional<int> width;    // read only for resizable dialogs
    std::optional<int> height;

    bool operator==(const DialogPlace&) const = default;
};

// A resizable dialog needs all four values (4-byte values, a positive size), another "x"
// and "y"; nothing otherwise. The key is opened without creating it.
std::optional<DialogPlace> LoadDialogPlace(const std::u16string& keyPath, bool resizable);
// Writes all four values, creating the key when needed. False when the key cannot be
// written.
bool SaveDialogPlace(const std::u16string& keyPath, int x, int y, int width, int height);
