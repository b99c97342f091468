#pragma once
// CSamePlaceDlg: a dialog that opens where it was last closed.
//
// The place is kept under HKEY_CURRENT_USER at the key path the dialog is given
// (platform/ui/dialogplace.h). A resizable dialog keeps its size too, another only its
// position.
//
// Opening (first show): with Ctrl held, or without a stored place, or with a place that
// meets no screen (a monitor that is gone, a damaged value), the dialog opens centred over
// its parent (over the primary screen without one). Closing (every hide: OK, Cancel, close,
// destruction of a shown dialog through done()) stores its normal place: a maximised or
// full-screen dialog stores the place it returns to, so it reopens as a normal window. A
// dialog opened with Ctrl held still stores its place when it closes.
//
// Threads: the GUI thread.

#include <string>

#include "platform/ui/qt/resdialog.h"

class CSamePlaceDlg : public CResDialog {
public:
    // A dialog from a template of the module.
    CSamePlaceDlg(HMODULE module, UINT dialogId, std::u16string keyPath, bool resizable, QWidget* parent = nullptr);
    // A dialog without template.
    CSamePlaceDlg(std::u16string keyPath, bool resizable, QWidget* parent = nullptr);

    const std::u16string& PlaceKey() const { return m_keyPath; }

    // Moves (and for a resizable dialog sizes) the dialog to its stored place; false when
    // Ctrl is held, no place is stored, or the place meets no screen.
    bool LoadPlace();
    // Stores the dialog's normal place; false when the registry refused it.
    bool SavePlace();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void CenterOnOwner();

    std::u16string m_keyPath;
    bool m_resizable;
    bool m_placed = false;
};
