/*
 * Turns camera operations into HTTP GET requests for three CGI paths: movement and lens actions,
 * speed settings, and presets with scans. Every request goes through one method that does nothing
 * when the connection is not an HTTP one. A pan or tilt first sends its speed, but only when the
 * step differs from the last one sent on that axis. A diagonal is made of turns: starting one
 * merely stores the speeds, and the periodic tick then alternates tilt and pan until a pan or tilt
 * stop ends it.
 */
#include "server/drivers/beward/bewardbdevice.h"

#include <algorithm>

#include "server/connections/connection.h"
#include "server/connections/httpconnection.h"
#include "server/connections/statustext.h"
#include "server/devices/deviceservices.h"

namespace {

constexpr int kBewardBMaxClientSpeed = 100;
constexpr int kBewardBMaxStep = 20;

// Scales 0..100 to 0..20 in whole numbers, rounding down: 50 gives 10, 5 gives 1, and 4 gives 0.
// Negative speeds count as 0.
int BewardBStep(int speed)
{
    return std::clamp(speed, 0, kBewardBMaxClientSpeed) * kBewardBMaxStep / kBewardBMaxClientSpeed;
}

}   // namespace

// Without this a "&" in a password would end the parameter early: "a&b" becomes "a%26b". A space
// becomes %20, not "+".
std::string BewardBQueryEscape(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Plain char may be signed; a byte from 0x80 up would then be negative and its shifted
        // value an invalid index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

// The cast yields null for a connection of another type, which Queue and GetStatusText check for.
// User and password are escaped once here; escaping them again when a URL is built would turn each
// "%" into "%25".
CBewardBDevice::CBewardBDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services),
      m_connection(dynamic_cast<CHTTPConnection*>(connection)),
      m_user(BewardBQueryEscape(record.iNetUser)),
      m_password(BewardBQueryEscape(record.iNetPass))
{
}

CBewardBDevice::~CBewardBDevice() = default;

std::string CBewardBDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : StatusNotConnected();
}

bool CBewardBDevice::IsDiagonalRunning() const
{
    ScopedLock hold(DeviceLock());
    return m_diagonalRunning;
}

void CBewardBDevice::Queue(const std::string& url, int kindMask)
{
    if (m_connection != nullptr)
        m_connection->Get(url, kindMask, 0, 0, std::string_view());
}

void CBewardBDevice::SendPtzAction(const std::string& action, int kindMask)
{
    // The escaped credentials can contain "%", so they must stay arguments and never become part
    // of the format text.
    Queue(FormatAlloc("http://%s/cgi-bin/ptz_cgi?action=%s&user=%s&pwd=%s", GetAddress().c_str(), action.c_str(),
                      m_user.c_str(), m_password.c_str()),
          kindMask);
}

void CBewardBDevice::SendPtzSetting(const std::string& setting, int kindMask)
{
    Queue(FormatAlloc("http://%s/cgi-bin/ptzsetting_cgi?action=set&user=%s&pwd=%s&%s", GetAddress().c_str(),
                      m_user.c_str(), m_password.c_str(), setting.c_str()),
          kindMask);
}

void CBewardBDevice::SendDomeControl(const std::string& action, int kindMask)
{
    // The action may bring its own parameter, as in "PresetCall&PresetNum=3", so it must not be
    // escaped.
    Queue(FormatAlloc("http://%s/cgi-bin/domecontrol_cgi?action=%s&user=%s&pwd=%s", GetAddress().c_str(),
                      action.c_str(), m_user.c_str(), m_password.c_str()),
          kindMask);
}

// --- Pan and tilt -----------------------------------------------------------------------

void CBewardBDevice::PanLeft(int speed)
{
    const int step = BewardBStep(speed);
    // The setting goes first so that the move runs at the new speed. PanLeft(52) after
    // PanRight(50) sends no setting, as both give step 10 and the two directions share the
    // remembered value.
    if (step != m_hSpeedSent) {
        SendPtzSetting(FormatAlloc("HSpeed=%d", step), kKindBewardBHSpeed);
        m_hSpeedSent = step;
    }
    SendPtzAction("Left", kKindPan);
}

void CBewardBDevice::PanRight(int speed)
{
    const int step = BewardBStep(speed);
    if (step != m_hSpeedSent) {
        SendPtzSetting(FormatAlloc("HSpeed=%d", step), kKindBewardBHSpeed);
        m_hSpeedSent = step;
    }
    SendPtzAction("Right", kKindPan);
}

void CBewardBDevice::TiltUp(int speed)
{
    const int step = BewardBStep(speed);
    if (step != m_vSpeedSent) {
        SendPtzSetting(FormatAlloc("VSpeed=%d", step), kKindBewardBVSpeed);
        m_vSpeedSent = step;
    }
    SendPtzAction("Up", kKindTilt);
}

void CBewardBDevice::TiltDown(int speed)
{
    const int step = BewardBStep(speed);
    if (step != m_vSpeedSent) {
        SendPtzSetting(FormatAlloc("VSpeed=%d", step), kKindBewardBVSpeed);
        m_vSpeedSent = step;
    }
    SendPtzAction("Down", kKindTilt);
}

void CBewardBDevice::EndDiagonal()
{
    m_diagonalRunning = false;
    m_diagonalStartMs = 0;
}

// Any stop of an axis ends a running diagonal: otherwise the next tick would start that
// axis again and the camera would never come to rest.
void CBewardBDevice::StopPan()
{
    EndDiagonal();
    SendPtzAction("AutoOff", kKindBewardBStop | kKindStop);
}

void CBewardBDevice::StopTilt()
{
    EndDiagonal();
    SendPtzAction("AutoOff", kKindBewardBStop | kKindStop);
}

void CBewardBDevice::StopPanTilt()
{
    EndDiagonal();
    SendPtzAction("AutoOff", kKindBewardBStop | kKindStop);
}

void CBewardBDevice::MoveDiagonal(int pan, int tilt)
{
    m_diagonalRunning = true;
    m_diagonalStartMs = Services().NowMs();
    m_diagonalPan = pan;
    m_diagonalTilt = tilt;
    // No real step has this number, so the first tick always acts, and starts with tilt.
    m_diagonalPhase = -1;
}

void CBewardBDevice::OnTick()
{
    CCamDevice::OnTick();
    if (!m_diagonalRunning)
        return;
    const std::int64_t now = Services().NowMs();
    if (now < m_diagonalStartMs)
        m_diagonalStartMs = now;   // a clock that went back restarts the count
    const std::int64_t second = (now - m_diagonalStartMs) / kBewardBDiagonalStepMs;
    // Sends once per step, however often the tick comes.
    if (second == m_diagonalPhase)
        return;
    m_diagonalPhase = second;
    // The speeds of a diagonal are those of a movement frame (-100..100); a pan or tilt
    // speed beyond that only saturates the step.
    const int pan = std::clamp(m_diagonalPan, -kBewardBMaxClientSpeed, kBewardBMaxClientSpeed);
    const int tilt = std::clamp(m_diagonalTilt, -kBewardBMaxClientSpeed, kBewardBMaxClientSpeed);
    // For pan -30 and tilt 20, step 0 calls TiltDown(20), step 1 PanLeft(30), step 2 TiltDown(20)
    // again. An axis at 0 lets its turn pass.
    if (second % 2 != 0) {
        if (pan < 0)
            PanLeft(-pan);
        else if (pan > 0)
            PanRight(pan);
    } else {
        if (tilt < 0)
            TiltUp(-tilt);
        else if (tilt > 0)
            TiltDown(tilt);
    }
}

// --- Lens -------------------------------------------------------------------------------

void CBewardBDevice::ZoomIn(int)
{
    SendPtzAction("ZoomAdd", kKindZoom);
}

void CBewardBDevice::ZoomOut(int)
{
    SendPtzAction("ZoomSub", kKindZoom);
}

void CBewardBDevice::StopZoom()
{
    // Unlike the pan and tilt stops this leaves a running diagonal active, so it goes on at its
    // next step.
    SendPtzAction("AutoOff", kKindBewardBStop | kKindStop);
}

void CBewardBDevice::FocusFar(int)
{
    SendPtzAction("FocusAdd", kKindBewardBFocus);
}

void CBewardBDevice::FocusNear(int)
{
    SendPtzAction("FocusSub", kKindBewardBFocus);
}

void CBewardBDevice::StopFocus()
{
    SendPtzAction("AutoOff", kKindBewardBStop | kKindStop);
}

// --- Presets, scans, patterns -------------------------------------------------------------

void CBewardBDevice::GotoPreset(int n)
{
    if (n < 0)
        return;
    // The number is sent unchanged, so preset 0 is PresetNum=0.
    SendDomeControl(FormatAlloc("PresetCall&PresetNum=%d", n), kKindPreset);
}

void CBewardBDevice::SetPreset(int n)
{
    if (n < 0)
        return;
    SendDomeControl(FormatAlloc("PresetSet&PresetNum=%d", n), kKindStore);
}

void CBewardBDevice::StartScan(int)
{
    SendDomeControl("FigureScanRun", kKindBewardBScan);
}

void CBewardBDevice::StopScan()
{
    // Shares its kind with the start, so the later of the two replaces one still waiting.
    SendDomeControl("FigureScanStop", kKindBewardBScan);
}

void CBewardBDevice::RunPattern(int n)
{
    // Any number other than 1 selects the second scan.
    SendDomeControl(n == 1 ? "PresetScan1" : "PresetScan2", kKindBewardBPattern);
}

void CBewardBDevice::StopPattern(int)
{
    SendDomeControl("PresetScanStop", kKindBewardBPattern);
}

void CBewardBDevice::MenuUp() {}
void CBewardBDevice::MenuDown() {}
void CBewardBDevice::MenuLeft() {}
void CBewardBDevice::MenuRight() {}
void CBewardBDevice::MenuEnter() {}
