// The work check of the CBC GANZ-PT driver (cbcptdevice.h): a round of tilt to 0 and 90
// degrees and a short pan, every checkInterval minutes, that resets a dome which fails a
// step four times in a row.
//
//   state  on the tick                                  on a reading
//   0      after the interval: tilt query, go to 1      -
//   1      after 3 s: ask again (retry)                 keep the tilt, tilt to 0, go to 2
//   2      after 2 s: tilt query, go to 3               -
//   3      after 3 s: tilt to 0 again, go to 2 (retry)  below 2: tilt to 90, go to 4; else retry
//   4      after 2 s: tilt query, go to 5               -
//   5      after 3 s: tilt to 90 again, go to 4 (retry) above 88: tilt back, pan query, go to 6;
//                                                       else retry
//   6      after 3 s: ask again (retry)                 keep the pan, nudge it, go to 7
//   7      after 2 s: stop, pan query, go to 8          -
//   8      after 3 s: ask again (retry)                 unmoved: nudge again (retry); else pan
//                                                       back, go to 0
//
// "After n s" counts from the step's last frame.

#include "server/drivers/cbc/cbcptdevice.h"

namespace {

constexpr std::int64_t kCbcCheckAnswerMs = 3000;
constexpr std::int64_t kCbcCheckMoveMs = 2000;
constexpr int kCbcCheckRetries = 3;
constexpr int kCbcCheckPanSpeed = 10;

std::int64_t CbcCheckMinutes(int minutes)
{
    return static_cast<std::int64_t>(minutes) * 60'000;
}

}   // namespace

bool CCBCPtDevice::CheckRetry()
{
    if (++m_checkCount > kCbcCheckRetries) {
        ResetCamera();
        m_checkState = 0;
        m_checkCount = 0;
        return false;
    }
    return true;
}

void CCBCPtDevice::CheckAbsoluteTilt(double degrees, int nextState)
{
    SendTiltPosition(degrees, kKindCbcTiltPosition);
    m_stateTime = Now();
    m_checkState = nextState;
}

void CCBCPtDevice::CheckPanNudge(float pan)
{
    if (pan < 180.0f)
        PanRight(kCbcCheckPanSpeed);
    else
        PanLeft(kCbcCheckPanSpeed);
    m_stateTime = Now();
    m_checkState = 7;
}

void CCBCPtDevice::CheckStep()
{
    const std::int64_t now = Now();
    const std::int64_t inState = now - m_stateTime;
    switch (m_checkState) {
    case 0:
        if (now - m_lastCheck > CbcCheckMinutes(m_checkInterval)) {
            m_lastCheck = now;
            m_checkCount = 0;
            SendTiltQuery();
            m_stateTime = now;
            m_checkState = 1;
        }
        break;
    case 1:
        if (inState > kCbcCheckAnswerMs && CheckRetry()) {
            SendTiltQuery();
            m_stateTime = now;
        }
        break;
    case 2:
        if (inState > kCbcCheckMoveMs) {
            SendTiltQuery();
            m_stateTime = now;
            m_checkState = 3;
        }
        break;
    case 3:
        if (inState > kCbcCheckAnswerMs && CheckRetry())
            CheckAbsoluteTilt(0.0, 2);
        break;
    case 4:
        if (inState > kCbcCheckMoveMs) {
            SendTiltQuery();
            m_stateTime = now;
            m_checkState = 5;
        }
        break;
    case 5:
        if (inState > kCbcCheckAnswerMs && CheckRetry())
            CheckAbsoluteTilt(90.0, 4);
        break;
    case 6:
    case 8:
        if (inState > kCbcCheckAnswerMs && CheckRetry()) {
            SendPanQuery();
            m_stateTime = now;
        }
        break;
    case 7:
        if (inState > kCbcCheckMoveMs) {
            // The count goes on from the nudge's retries: a dome that never turns is
            // reset after four, instead of being nudged for ever.
            StopPan();
            SendPanQuery();
            m_stateTime = now;
            m_checkState = 8;
        }
        break;
    default:
        m_checkState = 0;
        break;
    }
}

void CCBCPtDevice::CheckTilt(float tilt)
{
    switch (m_checkState) {
    case 1:
        m_savedTilt = tilt;
        m_checkCount = 0;
        CheckAbsoluteTilt(0.0, 2);
        break;
    case 3:
        if (tilt < 2.0f) {
            m_checkCount = 0;
            CheckAbsoluteTilt(90.0, 4);
        } else if (CheckRetry()) {
            CheckAbsoluteTilt(0.0, 2);
        }
        break;
    case 5:
        if (tilt > 88.0f) {
            SendTiltPosition(m_savedTilt, kKindCbcTiltPosition);
            SendPanQuery();
            m_stateTime = Now();
            m_checkCount = 0;
            m_checkState = 6;
        } else if (CheckRetry()) {
            CheckAbsoluteTilt(90.0, 4);
        }
        break;
    default:
        break;
    }
}

void CCBCPtDevice::CheckPan(float pan)
{
    if (m_checkState == 6) {
        m_savedPan = pan;
        m_checkCount = 0;
        CheckPanNudge(pan);
        return;
    }
    // State 8: the dome must have moved away from where the check found it.
    if (pan == m_savedPan) {
        if (CheckRetry())
            CheckPanNudge(pan);
        return;
    }
    // Back to where the check found the dome, in the camera's frame.
    SendPanPosition(ToCamera(m_savedPan), pan > m_savedPan, kKindCbcPanPosition);
    m_stateTime = Now();
    m_checkCount = 0;
    m_checkState = 0;
}
