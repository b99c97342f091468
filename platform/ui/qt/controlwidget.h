#pragma once
// How a control object hands its host a widget: the host asks for the control's widget as
// a child of a parent of its own, and may give a painter the widget calls at the end of
// each of its paints (the host's drawing over the control).
//
// Threads: the GUI thread only; other threads get RPC_E_WRONG_THREAD. The widget belongs
// to the parent once attached; the control keeps no reference that outlives it.

#include <QPainter>
#include <QWidget>

#include "platform/com/unknwn.h"

// paint(context, painter) in the widget's coordinates; null paint removes the overlay.
using ControlOverlayPaint = void (*)(void* context, QPainter& painter);

struct IControlWidget : public IUnknown {
    // Reparents the control's widget under parent at geometry, shows it and returns it
    // (not a new reference: the parent owns it). E_POINTER for a null widget pointer,
    // E_INVALIDARG for a null parent.
    STDMETHOD(AttachWidget)(QWidget* parent, const QRect& geometry, QWidget** widget) = 0;
    STDMETHOD(SetOverlay)(ControlOverlayPaint paint, void* context) = 0;
};
PTZ_DECLARE_IID(IControlWidget, "{5D2F6A31-8C4E-4B0A-9E27-3F61C0A4B7D2}")
