#pragma once
// CSamePlaceDlg: a dialog that opens where it was last closed.
//
// The place is kept under HKEY_CURRENT_USER at the key path the dialog is given
// (platform/ui/dialogplace.h). A resizable dialog keeps its size too, another only its
// position.
//
// Opening (first show): a stored place is taken and moved wholly into the work area
// (available geometry) of the screen it lies on; a place that meets no screen's work area
// (a monitor that is gone) opens centred on the nearest screen's. With Ctrl held, without a
// stored place or with a damaged one the dialog opens centred over its owner and moved
// wholly into the work area of the owner's screen (centred on the primary screen without
// an owner), so an owner in a screen corner puts no part of it off the screen. Moved wholly
// off the work area of its nearest screen (dragged onto an area without a monitor), the
// dialog is centred on that work area; touching it by a pixel counts as on it. Closing
// (every hide: OK, Cancel, close, destruction of a shown dialog through done()) stores its
// normal place: a maximised or full-screen dialog stores the place it returns to, so it
// reopens as a normal window. A dialog opened with Ctrl held still stores its place when
// it closes.
//
// Threads: the GUI thread.

#include <QRect>
#include <string>
#include <vector>

#include "platform/ui/qt/resdialog.h"

// The screens' work areas, primary first.
std::vector<QRect> ScreenWorkAreas();
// The index of the work area a frame lies on most; without overlap the nearest by edge
// distance; -1 without areas.
int NearestWorkArea(const QRect& frame, const std::vector<QRect>& areas);
// The frame moved (not sized) wholly into the area; a frame larger than the area keeps its
// top-left corner (title bar) in it.
QRect ClampIntoWorkArea(const QRect& frame, const QRect& area);
// The frame centred on the area (divisions truncating).
QRect CentreOnWorkArea(const QRect& frame, const QRect& area);
// True when no pixel of the frame lies on or right beside the area.
bool WhollyOutsideWorkArea(const QRect& frame, const QRect& area);

class CSamePlaceDlg : public CResDialog {
public:
    // A dialog from a template of the module.
    CSamePlaceDlg(HMODULE module, UINT dialogId, std::u16string keyPath, bool resizable, QWidget* parent = nullptr);
    // A dialog without template.
    CSamePlaceDlg(std::u16string keyPath, bool resizable, QWidget* parent = nullptr);

    const std::u16string& PlaceKey() const { return m_keyPath; }

    // Moves (and for a resizable dialog sizes) the dialog to its stored place on a screen
    // (see above); false when Ctrl is held or no usable place is stored.
    bool LoadPlace();
    // Stores the dialog's normal place; false when the registry refused it.
    bool SavePlace();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void CenterOnOwner();
    // The frame's rectangle if the dialog's client area had this place and size.
    QRect FrameFor(const QPoint& topLeft, const QSize& size) const;
    void MoveFrameTo(const QRect& frame);

    std::u16string m_keyPath;
    bool m_resizable;
    bool m_placed = false;
};
