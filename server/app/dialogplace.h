#pragma once
// Where the server's dialogs were last shown, kept per dialog under HKEY_CURRENT_USER
// "Software\Quorvel\Veyra\Server\DlgPos\<name>" as REG_DWORD values "x", "y", "w", "h".
// Registry failures are ignored: a dialog without a stored place opens centred.
//
// Threads: the main thread.

#include <optional>
#include <string>

struct DialogPlace {
    int x = 0;
    int y = 0;
    std::optional<int> width;    // read only for resizable dialogs
    std::optional<int> height;

    bool operator==(const DialogPlace&) const = default;
};

// "Software\Quorvel\Veyra\Server\DlgPos\" + name.
std::u16string DialogPlaceKey(const std::u16string& name);

// A resizable dialog needs all four values, another "x" and "y"; none otherwise.
std::optional<DialogPlace> LoadDialogPlace(const std::u16string& name, bool resizable);
// Writes all four values (the size as given), creating the key when needed.
void SaveDialogPlace(const std::u16string& name, int x, int y, int width, int height);
