/*
 * Turns client operations into requests to the camera's web interface and reads its position
 * answers back into reports. Pan and tilt share two stored speeds: a move or stop first changes
 * the speed of its axis, then sends both, so the other axis keeps going. An absolute position is
 * converted to the camera's numbers before it is queued, and in CBewardDevice the answer takes the
 * opposite way through pan offset and zoom curve. RequestPosition has to come before the answer,
 * because OnReply reports against the request stored there.
 */
#include "server/drivers/beward/evidencedevice.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "server/connections/connection.h"
#include "server/connections/httpconnection.h"
#include "server/connections/statustext.h"
#include "server/devices/meantvalue.h"
#include "server/drivers/beward/evidencereply.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace {

constexpr int kEvidenceMaxSpeed = 100;
// Focus and iris move at the camera's fixed rates whatever speed the client asks for.
constexpr int kEvidenceFocusRate = 10;
constexpr int kEvidenceIrisRate = 50;
// Beward zoom factors the camera takes.
constexpr double kBewardMinZoom = 1.0;
constexpr double kBewardMaxZoom = 8.0;
// Far beyond any angle the camera takes; only keeps the conversion to int defined.
constexpr double kEvidenceMaxSent = 1e8;

int EvidenceAxisSpeed(int speed)
{
    // The direction comes from the method called, so a negative speed counts as 0 here;
    // PanLeft(150) is held to 100 and stored as -100.
    return std::clamp(speed, 0, kEvidenceMaxSpeed);
}

int EvidenceSignedSpeed(int speed)
{
    // Here the sign is the direction, so both ends are bounded: -250 becomes -100 and 40 stays 40.
    return std::clamp(speed, -kEvidenceMaxSpeed, kEvidenceMaxSpeed);
}

// Nearest integer, halves up.
int EvidenceRound(double value)
{
    // A half that arithmetic on a meant value left a hair below still rounds up.
    return static_cast<int>(std::clamp(std::floor(SnapWhole(value + 0.5)), -kEvidenceMaxSent, kEvidenceMaxSent));
}

// Brought into 0..360 by whole turns (0 and 360 both stay).
double EvidenceIntoTurn(double degrees)
{
    // An angle already in range is returned untouched, because fmod would turn 360 into 0.
    if (degrees >= 0.0 && degrees <= 360.0)
        return degrees;
    // fmod keeps the sign of its first argument, so a negative rest needs one more turn: -90 gives
    // 270, while 450 gives 90.
    const double r = std::fmod(degrees, 360.0);
    return r < 0.0 ? r + 360.0 : r;
}

}   // namespace

// --- Shared operations ----------------------------------------------------------------------

EvidenceCgiDevice::EvidenceCgiDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services),
      m_connection(dynamic_cast<CHTTPConnection*>(connection))
{
}

EvidenceCgiDevice::~EvidenceCgiDevice() = default;

std::string EvidenceCgiDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : StatusNotConnected();
}

int EvidenceCgiDevice::GetPanSpeed() const
{
    // Takes the device lock itself, unlike the operations, whose callers hold it already.
    ScopedLock hold(DeviceLock());
    return m_panSpeed;
}

int EvidenceCgiDevice::GetTiltSpeed() const
{
    ScopedLock hold(DeviceLock());
    return m_tiltSpeed;
}

CPositionRequest EvidenceCgiDevice::GetPositionRequest() const
{
    // The copy is made while the lock is held, so the caller can go on using it when a newer
    // request replaces the stored one. Code that already holds the lock reads PositionRequest()
    // instead.
    ScopedLock hold(DeviceLock());
    return m_positionRequest;
}

void EvidenceCgiDevice::Queue(const std::string& url, int kindMask)
{
    // The operations that queue through here need no null check of their own. The position query
    // needs a reply kind and the device name, so RequestPosition calls Get directly and checks for
    // itself.
    if (m_connection != nullptr)
        m_connection->Get(url, kindMask, 0, 0, std::string_view());
}

std::string EvidenceCgiDevice::PtzUrl(const char* parameters) const
{
    // The parameters go in as an argument, not as part of the format, so a percent sign in them
    // would stay as it is.
    return FormatAlloc("http://%s/cgi-bin/com/ptz.cgi?camera=1&%s", GetAddress().c_str(), parameters);
}

std::string EvidenceCgiDevice::ConfigUrl(const char* parameters) const
{
    return FormatAlloc("http://%s/cgi-bin/com/ptzconfig.cgi?camera=1&%s", GetAddress().c_str(), parameters);
}

void EvidenceCgiDevice::QueueMove(int kindMask)
{
    // Reads both stored speeds, so a caller sets its axis first. PanRight(40) during a tilt up at
    // 20 sends "40,20"; a 0 for the tilt would halt it.
    Queue(FormatAlloc("http://%s/cgi-bin/com/ptz.cgi?camera=1&continuouspantiltmove=%d,%d", GetAddress().c_str(),
                      m_panSpeed, m_tiltSpeed),
          kindMask);
}

void EvidenceCgiDevice::QueueStop(int kindMask, int copyMask)
{
    // Both copies come from the same fields, which the caller has already zeroed for its axis:
    // StopPan during a tilt up at 20 sends "0,20" twice.
    QueueMove(kindMask | kKindStop);
    QueueMove(copyMask | kKindStop);
}

void EvidenceCgiDevice::QueuePosition(int pan, int tilt, const std::string& zoomPart)
{
    // zoomPart is either empty or a complete "&zoom=" parameter, so it can simply be appended.
    Queue(FormatAlloc("http://%s/cgi-bin/com/ptz.cgi?pan=%d&tilt=%d", GetAddress().c_str(), pan, tilt) + zoomPart,
          kKindEvidencePosition);
}

void EvidenceCgiDevice::PanRight(int speed)
{
    m_panSpeed = EvidenceAxisSpeed(speed);
    QueueMove(kKindPan);
}

void EvidenceCgiDevice::PanLeft(int speed)
{
    m_panSpeed = -EvidenceAxisSpeed(speed);
    QueueMove(kKindPan);
}

void EvidenceCgiDevice::TiltUp(int speed)
{
    m_tiltSpeed = EvidenceAxisSpeed(speed);
    QueueMove(kKindTilt);
}

void EvidenceCgiDevice::TiltDown(int speed)
{
    m_tiltSpeed = -EvidenceAxisSpeed(speed);
    QueueMove(kKindTilt);
}

void EvidenceCgiDevice::MoveDiagonal(int pan, int tilt)
{
    // The base's tilt is negative for up; the camera's is positive for up.
    m_panSpeed = EvidenceSignedSpeed(pan);
    // Clamped before the sign is turned, so even INT_MIN can be negated without overflow; a tilt
    // of -30 is stored as 30.
    m_tiltSpeed = -EvidenceSignedSpeed(tilt);
    QueueMove(kKindPanTilt);
}

void EvidenceCgiDevice::StopPan()
{
    m_panSpeed = 0;
    QueueStop(kKindPan, kKindEvidencePanStopCopy);
}

void EvidenceCgiDevice::StopTilt()
{
    m_tiltSpeed = 0;
    QueueStop(kKindTilt, kKindEvidenceTiltStopCopy);
}

void EvidenceCgiDevice::StopPanTilt()
{
    // Both speeds are zeroed before anything is queued; a request formatted between the two lines
    // would still carry the old tilt.
    m_panSpeed = 0;
    m_tiltSpeed = 0;
    QueueStop(kKindPanTilt, kKindEvidencePanTiltStopCopy);
}

void EvidenceCgiDevice::ZoomIn(int)
{
    // The client's speed is ignored. ZoomIn and ZoomOut share one mask, so a change of direction
    // replaces a zoom move that still waits.
    Queue(PtzUrl("continuouszoommove=100"), kKindZoom);
}

void EvidenceCgiDevice::ZoomOut(int)
{
    Queue(PtzUrl("continuouszoommove=-100"), kKindZoom);
}

void EvidenceCgiDevice::FocusFar(int)
{
    Queue(FormatAlloc("http://%s/cgi-bin/com/ptz.cgi?camera=1&continuousfocusmove=%d", GetAddress().c_str(),
                      kEvidenceFocusRate),
          kKindEvidenceFocusMove);
}

void EvidenceCgiDevice::FocusNear(int)
{
    Queue(FormatAlloc("http://%s/cgi-bin/com/ptz.cgi?camera=1&continuousfocusmove=%d", GetAddress().c_str(),
                      -kEvidenceFocusRate),
          kKindEvidenceFocusMove);
}

void EvidenceCgiDevice::StopFocus()
{
    // The mask differs from the one of the focus moves, so a later FocusFar or FocusNear cannot
    // replace a stop that still waits.
    Queue(PtzUrl("continuousfocusmove=0"), kKindEvidenceFocusStop | kKindStop);
}

void EvidenceCgiDevice::IrisOpen(int)
{
    Queue(FormatAlloc("http://%s/cgi-bin/com/ptz.cgi?camera=1&riris=%d", GetAddress().c_str(), kEvidenceIrisRate),
          kKindEvidenceIrisMove);
}

void EvidenceCgiDevice::IrisClose(int)
{
    Queue(FormatAlloc("http://%s/cgi-bin/com/ptz.cgi?camera=1&riris=%d", GetAddress().c_str(), -kEvidenceIrisRate),
          kKindEvidenceIrisMove);
}

void EvidenceCgiDevice::StopIris()
{
    Queue(PtzUrl("riris=0"), kKindEvidenceIrisStop | kKindStop);
}

void EvidenceCgiDevice::GotoPreset(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    Queue(FormatAlloc("http://%s/cgi-bin/com/ptz.cgi?camera=1&gotoserverpresetno=%d", GetAddress().c_str(), n + 1),
          kKindPreset);
}

void EvidenceCgiDevice::MenuOn()
{
    Queue(ConfigUrl("osdmenu=open"), kKindNone);
}

void EvidenceCgiDevice::MenuOff()
{
    Queue(ConfigUrl("osdmenu=close"), kKindNone);
}

void EvidenceCgiDevice::MenuUp()
{
    // A step counts from the entry selected before it, so two quick presses have to arrive as two
    // requests; a shared mask would let the second replace the first.
    Queue(ConfigUrl("osdmenu=up"), kKindNone);
}

void EvidenceCgiDevice::MenuDown()
{
    Queue(ConfigUrl("osdmenu=down"), kKindNone);
}

void EvidenceCgiDevice::MenuLeft()
{
    Queue(ConfigUrl("osdmenu=left"), kKindNone);
}

void EvidenceCgiDevice::MenuRight()
{
    Queue(ConfigUrl("osdmenu=right"), kKindNone);
}

void EvidenceCgiDevice::MenuEnter()
{
    Queue(ConfigUrl("osdmenu=select"), kKindNone);
}

void EvidenceCgiDevice::CenterOnPoint(int x, int y)
{
    // A picture of 100 x 100 makes the client's percentages the camera's coordinates.
    Queue(FormatAlloc("http://%s/cgi-bin/com/ptz.cgi?imagewidth=100&imageheight=100&center=%d,%d",
                      GetAddress().c_str(), x, y),
          kKindEvidenceCentre);
}

void EvidenceCgiDevice::RequestPosition(CPositionRequest request)
{
    // Stored before the query is queued, so OnReply finds it. There is one slot: an answer to an
    // earlier query is reported against the newest request.
    m_positionRequest = std::move(request);
    if (m_connection != nullptr)
        m_connection->Get(FormatAlloc("http://%s/cgi-bin/com/ptz.cgi?query=position", GetAddress().c_str()),
                          kKindEvidencePositionQuery, kEvidencePositionReply, kHttpTextReply, GetName());
}

// --- Evidence ---------------------------------------------------------------------------------

CEvidenceDevice::CEvidenceDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : EvidenceCgiDevice(record, connection, services)
{
}

CEvidenceDevice::~CEvidenceDevice() = default;

void CEvidenceDevice::StopZoom()
{
    // The first copy replaces a waiting zoom move; the second has a private mask, which no later
    // zoom move can replace. The automatics are queued after both, each with its own mask, so
    // neither pushes out the other.
    const std::string stop = PtzUrl("continuouszoommove=0");
    Queue(stop, kKindZoom | kKindStop);
    Queue(stop, kKindEvidenceZoomStopCopy | kKindStop);
    Queue(PtzUrl("autofocus=on"), kKindEvidenceAutoFocus);
    Queue(PtzUrl("autoiris=on"), kKindEvidenceAutoIris);
}

void CEvidenceDevice::SetPreset(int n)
{
    // The same limits and the same shift by one as in GotoPreset, so the client's preset 4 is
    // stored and recalled as the camera's number 5.
    if (n < 0 || n == INT_MAX)
        return;
    Queue(FormatAlloc("http://%s/cgi-bin/com/ptzconfig.cgi?setserverpresetno=%d", GetAddress().c_str(), n + 1),
          kKindStore);
}

void CEvidenceDevice::SetAbsolutePosition(float pan, float tilt, float)
{
    // std::clamp lets NaN through, and converting that to int is undefined, so such values must
    // not reach EvidenceRound.
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    // Halves go up on both sides of zero: 12.5 is sent as 13 and -12.5 as -12.
    QueuePosition(EvidenceRound(pan), EvidenceRound(tilt), std::string());
}

void CEvidenceDevice::OnReply(int, const BYTE* data, int length)
{
    // The length is checked while still signed; as a size_t, a negative one would become huge.
    if (data == nullptr || length <= 0)
        return;
    const std::optional<EvidencePosition> position = ParseEvidencePosition(
        std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
    if (!position)
        return;
    // Uses PositionRequest() because the reply thread holds the device lock already. The camera's
    // zoom units serve both as the zoom value and as the status.
    ReportPosition(PositionRequest(), static_cast<float>(position->pan), static_cast<float>(position->tilt),
                   static_cast<float>(position->zoom), position->zoom);
}

// --- Beward (BD) ----------------------------------------------------------------------------

CBewardDevice::CBewardDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : EvidenceCgiDevice(record, connection, services),
      m_panScale(ReadTweak("SetPanScale180", 0))
{
}

CBewardDevice::~CBewardDevice() = default;

void CBewardDevice::StopZoom()
{
    Queue(PtzUrl("continuouszoommove=0"), kKindZoom | kKindStop);
}

void CBewardDevice::SetPreset(int n)
{
    if (n < 0 || n == INT_MAX)
        return;
    // Storing uses another path than GotoPreset, but the shift by one has to match it, or a recall
    // would reach the neighbouring preset.
    Queue(FormatAlloc("http://%s/cgi-bin/domecontrol_cgi?camera=1&setserverpresetno=%d", GetAddress().c_str(), n + 1),
          kKindStore);
}

void CBewardDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    // Scaled from the angles the client meant: with the pan scale 100, 0.9 degrees is half
    // a unit, which rounds up as its decimal does, although 0.9f is a little less.
    const double d = EvidenceIntoTurn(GetPanOffset() + MeantValue(pan));
    // Without a scale, the upper half turn becomes negative: 270 is sent as -90, while 180 stays
    // 180. With a scale of 100 there is no negative side, and 270 is sent as 150.
    double cameraPan = d;
    if (m_panScale != 0)
        cameraPan = m_panScale * d / 180.0;
    else if (d > 180.0)
        cameraPan = d - 360.0;
    std::string zoomPart;
    // Zero leaves the zoom parameter out of the request. Other values are held to the range: 20
    // counts as 8, and -3 as 1.
    if (zoom != 0.0f) {
        // A zoom that is no number counts as the widest.
        const double factor =
            std::isnan(zoom) ? kBewardMinZoom : std::clamp(MeantValue(zoom), kBewardMinZoom, kBewardMaxZoom);
        // Truncated from the factor the client meant; units within rounding noise of a
        // whole number are that number.
        const double units = SnapWhole(FactorToUnitsClamped(BewardZoomCurve(GetConfig().model), factor));
        // Goes through int first, because converting a double outside the 16-bit range straight to
        // uint16_t is undefined; the second cast then keeps the low 16 bits.
        zoomPart = FormatAlloc("&zoom=%d", static_cast<int>(static_cast<std::uint16_t>(static_cast<int>(units))));
    }
    QueuePosition(EvidenceRound(cameraPan), EvidenceRound(MeantValue(tilt)), zoomPart);
}

void CBewardDevice::OnReply(int, const BYTE* data, int length)
{
    if (data == nullptr || length <= 0)
        return;
    const std::optional<EvidencePosition> position = ParseEvidencePosition(
        std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
    if (!position)
        return;
    // Takes back the offset that SetAbsolutePosition added. With an offset of 30 and no scale, a
    // client's 240 is sent as -90; read back, -90 less 30 is -120, which becomes 240 again.
    const double pan = EvidenceIntoTurn(position->pan - GetPanOffset());
    // Uses the same model's curve as SetAbsolutePosition, in the other direction; the raw units
    // still go into the report as the status.
    const double factor = UnitsToFactorClamped(BewardZoomCurve(GetConfig().model), position->zoom);
    ReportPosition(PositionRequest(), static_cast<float>(pan), static_cast<float>(position->tilt),
                   static_cast<float>(factor), position->zoom);
}
