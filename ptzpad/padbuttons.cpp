/*
 * Keeps one pushed button and a separate highlight, and reports changes to a sink and a repaint
 * target, either of which may be null. Mouse and property pushes both end in PushButton and
 * ReleaseButton, which pair the events. LButtonDown opens a left-held state that MouseMove needs
 * for drags and highlighting, and that a release, lost capture or disabling closes.
 */
#include "ptzpad/padbuttons.h"

#include <algorithm>
#include <cstdlib>

namespace ptzpad {

namespace {

constexpr int kDragThreshold = 3;

// The larger axis distance counts, not the straight line: from (10, 10), (13, 13) is still within
// and (14, 10) is beyond.
bool BeyondDragThreshold(const PadPoint& from, int x, int y)
{
    return std::max(std::abs(x - from.x), std::abs(y - from.y)) > kDragThreshold;
}

}  // namespace

PadButtonModel::PadButtonModel(PadEventSink* sink, PadRepaint* repaint)
    : m_sink(sink), m_repaint(repaint)
{
}

void PadButtonModel::InvalidateButton(int code)
{
    if (code == 0 || !m_repaint)
        return;
    m_repaint->InvalidateArea(ButtonInvalidateRect(m_bounds, code));
}

void PadButtonModel::PushButton(int code)
{
    // Returns before the release below, so a press that hits no button leaves a push set through
    // PutPushedBtn standing until the left button goes up.
    if (code <= 0 || code > kMaxButtonCode)
        return;
    ReleaseButton();
    m_pushed = code;
    m_highlight = true;
    InvalidateButton(code);
    if (m_sink)
        m_sink->OnBtnPushed(code);
}

void PadButtonModel::ReleaseButton()
{
    if (m_pushed == 0)
        return;
    const int old = m_pushed;
    InvalidateButton(old);
    // Cleared before the sink is called, so a sink that calls back finds nothing to release and
    // cannot cause a second event.
    m_pushed = 0;
    m_highlight = false;
    if (m_sink)
        m_sink->OnBtnReleased(old);
}

bool PadButtonModel::LButtonDown(int x, int y, bool shift)
{
    if (!m_enabled || shift)
        return false;
    m_leftPress = {x, y};
    m_dragCandidate = true;
    m_btnAtPress = HitTest(m_bounds, x, y);
    PushButton(m_btnAtPress);
    m_leftHeld = true;
    return true;
}

void PadButtonModel::EndLeftHeld()
{
    m_leftHeld = false;
    m_dragCandidate = false;
    ReleaseButton();
}

void PadButtonModel::LButtonUp()
{
    // A press refused for shift or a disabled pad did not set m_leftHeld, so its release leaves a
    // property push alone.
    if (!m_leftHeld)
        return;
    EndLeftHeld();
}

void PadButtonModel::CaptureLost()
{
    if (!m_leftHeld)
        return;
    EndLeftHeld();
}

void PadButtonModel::MouseMove(int x, int y)
{
    if (m_sink)
        m_sink->OnMouseMove(x, y);
    if (!m_leftHeld)
        return;
    if (m_rightHeld && BeyondDragThreshold(m_rightPress, x, y)) {
        if (m_sink)
            m_sink->OnRButtonDrag(x, y);
        return;
    }
    if (m_dragCandidate && BeyondDragThreshold(m_leftPress, x, y)) {
        if (m_sink)
            m_sink->OnLButtonDrag(x, y);
        return;
    }
    // Within the threshold only the highlight follows the pointer; the push stays.
    if (m_pushed == 0)
        return;
    const bool over = HitTest(m_bounds, x, y) == m_btnAtPress;
    if (over != m_highlight) {
        m_highlight = over;
        InvalidateButton(m_pushed);
    }
}

void PadButtonModel::RButtonDown(int x, int y)
{
    m_rightPress = {x, y};
    if (m_sink)
        m_sink->OnRButtonDown(x, y);
    m_rightHeld = true;
}

void PadButtonModel::RButtonUp(int x, int y)
{
    m_rightHeld = false;
    if (m_sink)
        m_sink->OnRButtonUp(x, y);
}

void PadButtonModel::KeyDown(PadKey key)
{
    if (m_pushed < 1 || m_pushed > kMaxButtonCode)
        return;
    PadPoint& cell = CellTable()[std::size_t(m_pushed)];
    // The cell is about to move: its old place is redrawn here, its new one after the switch.
    InvalidateButton(m_pushed);
    switch (key) {
    case PadKey::Left: --cell.x; break;
    case PadKey::Up: --cell.y; break;
    case PadKey::Right: ++cell.x; break;
    case PadKey::Down: ++cell.y; break;
    case PadKey::Other: return;
    }
    InvalidateButton(m_pushed);
}

void PadButtonModel::FocusChanged(bool focused)
{
    if (m_repaint)
        m_repaint->InvalidateAll();
    if (m_sink)
        m_sink->OnSetFocus(focused);
}

void PadButtonModel::PutPushedBtn(std::int16_t value)
{
    // A negative value is no code: it releases, as 0 does, and never indexes the cells.
    const int code = value < 0 ? 0 : value % 15;
    if (code == m_pushed)
        return;
    // Needed for code 0, where PushButton returns without releasing: 15 wraps to 0 and only
    // releases, 16 wraps to 1 and pushes.
    ReleaseButton();
    PushButton(code);
}

void PadButtonModel::PutLightOn(std::int32_t value)
{
    m_lightOn = value;
    InvalidateButton(13);
}

void PadButtonModel::PutPowerOn(std::int32_t value)
{
    m_powerOn = value;
    InvalidateButton(14);
}

void PadButtonModel::SetEnabled(bool enabled)
{
    if (!enabled) {
        m_leftHeld = false;
        m_dragCandidate = false;
        ReleaseButton();
    }
    // Blocks only LButtonDown; PutPushedBtn still pushes on a disabled pad.
    m_enabled = enabled;
    if (m_repaint)
        m_repaint->InvalidateAll();
}

}  // namespace ptzpad
