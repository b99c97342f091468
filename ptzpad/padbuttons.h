#pragma once
// The pad's button and pointer model, free of any window: turns pointer, key, focus and
// property input into events and repaint requests.
//
// The logical push (what the events report) and the highlight (what is drawn) are held
// apart: moving off the button at press within the drag threshold hides the highlight
// but keeps the push, so the release still reports the button and a host never misses
// the stop of a move. Every OnBtnPushed is followed by exactly one OnBtnReleased.
//
// Threads: the GUI thread (the owner's). Events are delivered synchronously; a sink may
// call back into the model.

#include <cstdint>

#include "ptzpad/padgeometry.h"

namespace ptzpad {

// What the model reports. Coordinates are the control's client coordinates.
class PadEventSink {
public:
    virtual ~PadEventSink() = default;
    virtual void OnBtnPushed(int code) = 0;
    virtual void OnBtnReleased(int code) = 0;
    virtual void OnMouseMove(int x, int y) = 0;
    virtual void OnRButtonDown(int x, int y) = 0;
    virtual void OnRButtonUp(int x, int y) = 0;
    virtual void OnRButtonDrag(int x, int y) = 0;
    virtual void OnLButtonDrag(int x, int y) = 0;
    virtual void OnSetFocus(bool focused) = 0;
};

// Where the model asks for repaints.
class PadRepaint {
public:
    virtual ~PadRepaint() = default;
    virtual void InvalidateArea(const PadRect& area) = 0;
    virtual void InvalidateAll() = 0;
};

enum class PadKey { Left, Up, Right, Down, Other };

class PadButtonModel {
public:
    // Neither is owned; both must outlive the model or be replaced first (null: nothing).
    PadButtonModel(PadEventSink* sink, PadRepaint* repaint);

    void SetSink(PadEventSink* sink) { m_sink = sink; }
    void SetRepaint(PadRepaint* repaint) { m_repaint = repaint; }
    // The control's rectangle in the coordinates of the pointer input.
    void SetBounds(const PadRect& bounds) { m_bounds = bounds; }
    const PadRect& Bounds() const { return m_bounds; }

    // The logical push (0: none) and the button drawn pressed (0: none).
    int PushedBtn() const { return m_pushed; }
    int HighlightedBtn() const { return m_highlight ? m_pushed : 0; }
    bool LeftHeld() const { return m_leftHeld; }
    bool RightHeld() const { return m_rightHeld; }
    bool Enabled() const { return m_enabled; }
    bool LightOn() const { return m_lightOn != 0; }
    bool PowerOn() const { return m_powerOn != 0; }

    // Pointer input. LButtonDown answers whether the caller should capture the pointer.
    bool LButtonDown(int x, int y, bool shift);
    void LButtonUp();
    // The capture went away (ungrab, focus loss, hide): ends the left-held state.
    void CaptureLost();
    void MouseMove(int x, int y);
    void RButtonDown(int x, int y);
    void RButtonUp(int x, int y);

    void KeyDown(PadKey key);
    void FocusChanged(bool focused);

    // Property input. Values outside 0..14 wrap modulo 15; negative ones release.
    void PutPushedBtn(std::int16_t value);
    void PutLightOn(std::int32_t value);
    void PutPowerOn(std::int32_t value);
    // Disabling releases a pushed button and ends the left-held state.
    void SetEnabled(bool enabled);

    void PushButton(int code);
    void ReleaseButton();

private:
    void InvalidateButton(int code);
    void EndLeftHeld();

    PadEventSink* m_sink;
    PadRepaint* m_repaint;
    PadRect m_bounds{0, 0, kFaceSize, kFaceSize};
    bool m_enabled = true;
    int m_pushed = 0;
    bool m_highlight = false;
    int m_btnAtPress = 0;
    bool m_leftHeld = false;
    bool m_rightHeld = false;
    bool m_dragCandidate = false;
    std::int32_t m_lightOn = 0;
    std::int32_t m_powerOn = 0;
    PadPoint m_rightPress;
    PadPoint m_leftPress;
};

}  // namespace ptzpad
