/*
 * Runs a calibration as a small state machine. Each round places the cross, sends the dome to an
 * estimate, asks for its position on Next and stores the reply in OnPosition, which advances the
 * index and starts the following round. The points collect in a working copy and reach the
 * settings only when Next is called after the last one, so abandoning the step leaves the stored
 * calibration untouched. While a reply is awaited, Next and Back do nothing.
 */
#include "client/tracking/calibration/calibrationstep.h"

#include <cmath>

#include "client/tracking/calibration/calibrationgrid.h"
#include "client/tracking/control/trackcontrol.h"

CCalibrationStep::CCalibrationStep(ICalibrationHost& host, int dome, int camera)
    : m_host(host), m_dome(dome), m_camera(camera),
      m_panTilt(std::size_t(kCalibrationPoints), SFPoint{kCalibrationUnset, kCalibrationUnset})
{
    for (const SCalibrationGridPoint& p : CalibrationGrid())
        m_video.push_back(SFPoint{p.x, p.y});
    m_hash = TrackingPasswordHash(Dome().devicePass);
}

SControlledCamera& CCalibrationStep::Dome()
{
    // Looked up through the host on each call, so no reference into the settings is kept; at()
    // throws if the index is no longer valid.
    return m_host.Settings().vesk.cams.at(std::size_t(m_dome));
}

const SControlledCamera& CCalibrationStep::Dome() const
{
    return m_host.Settings().vesk.cams.at(std::size_t(m_dome));
}

int CCalibrationStep::DomeDevice() const
{
    return m_host.FindDevice(Dome().device);
}

void CCalibrationStep::PlaceCrossOnCurrent()
{
    if (m_index < kCalibrationPoints)
        m_host.PlaceCross(m_video[std::size_t(m_index)].x, m_video[std::size_t(m_index)].y);
}

int CCalibrationStep::Start()
{
    if (const int device = DomeDevice(); device >= 0)
        m_host.SelectDevice(device);
    m_host.SetInstruction(kCalibrationInstruction);
    const SControllingCamera& camera = Dome().controlling.at(std::size_t(m_camera));
    // Without a finished calibration the question is skipped. Agreeing to erase only starts with
    // an empty working copy.
    if (camera.calibrationDone && !m_host.AskErasePrevious()) {
        // A stored point that is not finite counts as not taken.
        const std::vector<SFPoint>& stored = camera.ptzByWide.panTilt;
        // A shorter stored list leaves the remaining points unset. The index stays 0, so the
        // operator still visits each point, with the kept positions serving as estimates.
        for (std::size_t i = 0; i < m_panTilt.size() && i < stored.size(); ++i)
            m_panTilt[i] = std::isfinite(stored[i].x) && std::isfinite(stored[i].y)
                               ? stored[i]
                               : SFPoint{kCalibrationUnset, kCalibrationUnset};
        m_host.SetGridPoints(m_panTilt);
    }
    PlaceCrossOnCurrent();
    SendEstimate();
    UpdateButtons();
    return 1;
}

std::optional<SFPoint> CCalibrationStep::EstimateTarget() const
{
    const int device = DomeDevice();
    // An absent device counts as not mirrored; SendEstimate sends nothing in that case anyway.
    const bool mirrored = device >= 0 && CalibrationPanMirrored(m_host.DeviceCapability(device));
    return EstimateCalibrationTarget(m_panTilt, m_index, mirrored);
}

void CCalibrationStep::SendEstimate()
{
    const std::optional<SFPoint> estimate = EstimateTarget();
    const int device = DomeDevice();
    // Point 0 of a fresh calibration has no estimate, so the operator steers the dome there by
    // hand.
    if (!estimate || device < 0)
        return;
    const std::string frame = CalibrationEstimateFrame(Dome().device, estimate->x, estimate->y, m_hash);
    if (!frame.empty())
        m_host.SendText(frame, device);
}

void CCalibrationStep::UpdateButtons()
{
    // The index equals the number of points taken in order; at 25 the forward button turns into
    // "Done".
    m_host.SetButtons(m_index != 0, true, m_index >= kCalibrationPoints);
}

int CCalibrationStep::Next()
{
    if (m_index >= kCalibrationPoints) {
        SControllingCamera& camera = Dome().controlling.at(std::size_t(m_camera));
        // The points must be in the settings before PrepareTriangles runs, as it receives only the
        // two indexes.
        camera.ptzByWide.panTilt = m_panTilt;
        camera.calibrationDone = 1;
        m_host.PrepareTriangles(m_dome, m_camera);
        m_done = true;
        return 0;
    }
    if (m_waiting)
        return 1;
    const int device = DomeDevice();
    if (device < 0) {
        m_host.ShowMessage("The speed dome's device \"" + Dome().device +
                           "\" is not available. Wait until its server lists it again, or cancel.");
        return 1;
    }
    // Clearing the timer flag makes replies to earlier timer requests not count for this point.
    // The buttons stay off until OnPosition takes a reply.
    m_waiting = true;
    m_timerAfterNext = false;
    m_host.SendText(CalibrationPositionRequest(Dome().device, "next", m_hash), device);
    m_host.SetButtons(false, false, false);
    return 1;
}

int CCalibrationStep::Back()
{
    if (m_index == 0 || m_waiting)
        return 1;
    // The point's recorded position is kept, so the dome returns to it; the next accepted reply
    // overwrites it.
    --m_index;
    PlaceCrossOnCurrent();
    SendEstimate();
    UpdateButtons();
    return 1;
}

int CCalibrationStep::End()
{
    return 1;
}

int CCalibrationStep::OnTimer()
{
    const int device = DomeDevice();
    if (device < 0)
        return 1;
    m_host.SendText(CalibrationPositionRequest(Dome().device, "timer", m_hash), device);
    // From here a timer reply may complete the point too, so a lost "next" reply does not stall
    // the wizard.
    if (m_waiting)
        m_timerAfterNext = true;
    return 1;
}

void CCalibrationStep::OnPosition(const std::string& tag, float pan, float tilt, float zoom, int value)
{
    if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(zoom))
        return;
    // Every reply shows where the dome is, whoever asked for it.
    m_pan = pan;
    m_tilt = tilt;
    m_zoom = zoom;
    m_value = value;
    m_host.SetGridPosition(pan, tilt);
    // Only a reply to a request sent after "Farther" takes the point: an earlier one (a
    // timer request before it, another window's request) may show the dome before the
    // operator's last move.
    const bool next = tag == "next";
    const bool timer = tag == "timer";
    if (!m_waiting || !(next || (timer && m_timerAfterNext)))
        return;
    // Both a "next" and a timer reply may arrive for one point. The first clears the flags, so the
    // second cannot fill the following point.
    m_waiting = false;
    m_timerAfterNext = false;
    if (m_index > kCalibrationPoints - 1)
        return;
    // A pan of -10 is stored as 350, in the range the plot expects.
    m_panTilt[std::size_t(m_index)] = SFPoint{WrapNegativePan(pan), tilt};
    m_host.SetGridPoints(m_panTilt);
    ++m_index;
    UpdateButtons();
    // After the 25th point there is no further cross or estimate; the step waits for "Done".
    if (m_index < kCalibrationPoints) {
        PlaceCrossOnCurrent();
        SendEstimate();
    }
}
