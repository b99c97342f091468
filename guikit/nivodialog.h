#pragma once
// CNivoDialog: the skinned dialog base. On its first show it lays the tiled background
// under the dialog and its plain controls, skins the Cancel (both edge pieces) and OK
// (left edge piece) buttons and moves OK so its right side touches Cancel's left side.
// The OK and Cancel controls are CNivoButtons the derived dialog registers under IDOK
// and IDCANCEL; a missing one leaves its step out (OK moves only when Cancel exists).
//
// The popup guard and the work-area clamp are pure predicates (PopupGuardApplies,
// ClampToWorkArea); the dialog applies the clamp when it moves.

#include <QPoint>
#include <QRect>
#include <optional>

#include "guikit/skinbutton.h"
#include "guikit/skinpaint.h"
#include "platform/ui/qt/resdialog.h"

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// What the guard knows of the window that takes the activation from a running modal
// dialog.
struct ActivatedWindow {
    bool sameProcess = false;
    bool childOfDialog = false;         // its parent or its parent's parent is the dialog
    bool isMenu = false;                // a menu or a combo box's popup list
    bool isModal = false;               // a window the user must answer (message box, dialog)
    bool isToolTip = false;
};
// Whether the guard lowers the window: only while the dialog is modal, enabled and
// visible, for a window of this process outside the dialog that is not a menu, a
// tooltip or a modal window.
bool PopupGuardApplies(bool dialogModal, bool dialogEnabledAndVisible, const ActivatedWindow& window);

// What the guard knows of a widget's top-level window (the activated one) relative to the
// dialog: a QMenu or any popup counts as a menu, as does a window whose class name holds
// "menu" in any letter case; a modal window or a message box as modal.
ActivatedWindow DescribeActivatedWindow(const QWidget* dialog, const QWidget* window);

// How the guard lowers a window: QWidget::lower by default, which the X11 platform
// honours; Wayland lets no client restack windows, so nothing happens there. Tests
// replace it to see which window would go down; nullptr restores the default.
using PopupGuardLower = void (*)(QWidget* window);
void SetPopupGuardLower(PopupGuardLower lower);

// The new top-left of a window wholly outside the work area (touching counts as inside):
// centred on it; nothing when it still meets the work area.
std::optional<QPoint> ClampToWorkArea(const QRect& window, const QRect& workArea);

class CNivoDialog : public CResDialog {
public:
    CNivoDialog(HMODULE module, UINT dialogId, UINT background, UINT okStrip, UINT cancelStrip,
                UINT buttonEdge, UINT icon, QWidget* parent = nullptr);
    CNivoDialog(HMODULE module, UINT dialogId, QWidget* parent = nullptr);

    // FALSE (nothing changes) once the dialog has been shown.
    BOOL SetSkinResources(UINT background, UINT okStrip, UINT cancelStrip, UINT buttonEdge, UINT icon);

    CDlgSkinPaint& SkinPaint() { return m_SkinPaint; }

    // Runs the dialog modally and returns its result (IDOK, IDCANCEL or what done() got);
    // -1, with a trace, when the dialog's module has no template of its id.
    INT_PTR DoModal();

protected:
    BOOL OnInitDialog() override;
    void moveEvent(QMoveEvent* event) override;
    // The popup guard: when the modal dialog loses the activation to another window of
    // this program that the guard applies to, that window goes down and the dialog takes
    // the focus back.
    bool event(QEvent* event) override;

private:
    CDlgSkinPaint m_SkinPaint;
    UINT m_ridCancelButton = 0;
    UINT m_ridOkButton = 0;
    UINT m_ridBackground = 0;
    UINT m_ridButtonEdge = 0;
    UINT m_ridIcon = 0;
    bool m_created = false;
};
