/*
 * Turns camera commands into Panasonic text messages and passes them to the connection with a
 * mask, and for queries the kind of reply expected. Position requests and centring share one chain
 * of queries: the pan query starts it, OnReply stores each reading and sends the next query, and
 * the zoom reading ends it in Complete. Movements are remembered with their speeds so that OnTick
 * can repeat them. The members have no lock of their own, so callers must hold the device lock.
 */
#include "server/drivers/panasonic/panasonicolddevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "server/connections/connection.h"
#include "server/devices/deviceservices.h"
#include "server/devices/ptzbits.h"
#include "server/devices/meantvalue.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace {

// The dome's field of view at zoom factor 1, as the centring geometry scales it.
constexpr double kPanasonicCentreX = 0.4;
constexpr double kPanasonicCentreY = 0.3;

// "2022" followed by two speed digits and a 0; the digits are 0..7.
std::string PanasonicMoveText(const char* code, int first, int second)
{
    // Each speed is written as a single character, so both must be 0..9. Code 202136C with speeds
    // 7 and 0 gives "202136C:2022700".
    std::string text = code;
    text += ":2022";
    text += static_cast<char>('0' + first);
    text += static_cast<char>('0' + second);
    text += '0';
    return text;
}

constexpr char kPanasonicHex[] = "0123456789ABCDEF";

}   // namespace

CPanasonicOldDevice::CPanasonicOldDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services), m_connection(connection)
{
    // These two fields are inherited, so they are set in the body and not in the initializer list.
    m_lastPanSpeed = 0;
    m_lastTiltSpeed = 0;
}

CPanasonicOldDevice::~CPanasonicOldDevice() = default;

std::string CPanasonicOldDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : std::string();
}

void CPanasonicOldDevice::SendRaw(const std::string& message, int kindMask, bool withName, int replyKind)
{
    // Without a connection the message is dropped silently, but callers still update their own
    // state, such as the menu mode or the sequence time.
    if (m_connection == nullptr)
        return;
    // Reply kind 0 means no answer is expected, so the expected length is 0 as well; a query
    // announces 36 bytes.
    m_connection->Send(reinterpret_cast<const BYTE*>(message.data()), static_cast<int>(message.size()), kindMask,
                       m_config.addr485, replyKind, replyKind != 0 ? kPanasonicAnswerLength : 0,
                       withName ? std::string_view(m_config.name) : std::string_view());
}

void CPanasonicOldDevice::Send(PanasonicBlock block, std::string_view command, int kindMask, int replyKind)
{
    // The camera name goes only with block F: the reply thread finds the driver by it.
    const bool blockF = block == PanasonicBlock::F || block == PanasonicBlock::FAnswer;
    SendRaw(PanasonicMessage(m_config.addr485, block, command), kindMask, blockF, replyKind);
}

// --- Movements -------------------------------------------------------------------------

void CPanasonicOldDevice::SendMovement(const char* code, int first, int second, int kindMask)
{
    Send(PanasonicBlock::F, PanasonicMoveText(code, first, second), kindMask);
}

void CPanasonicOldDevice::PanRight(int speed)
{
    // The first digit is the pan speed and the second the tilt speed, so a pure pan leaves the
    // second at 0.
    SendMovement("202136C", PanasonicSpeed(speed), 0, kKindPan);
}

void CPanasonicOldDevice::PanLeft(int speed)
{
    SendMovement("2021368", PanasonicSpeed(speed), 0, kKindPan);
}

void CPanasonicOldDevice::TiltUp(int speed)
{
    SendMovement("202136A", 0, PanasonicSpeed(speed), kKindTilt);
}

void CPanasonicOldDevice::TiltDown(int speed)
{
    SendMovement("202136E", 0, PanasonicSpeed(speed), kKindTilt);
}

void CPanasonicOldDevice::MoveDiagonal(int pan, int tilt)
{
    // Bounded before abs(): INT_MIN has no magnitude.
    pan = BoundVector(pan);
    tilt = BoundVector(tilt);
    // The magnitudes are stored on the 0..100 style scale of the caller, before the reduction to
    // 0..7.
    m_lastPanSpeed = std::abs(pan);
    m_lastTiltSpeed = std::abs(tilt);
    // Negative tilt is up.
    const char* code = pan < 0 ? (tilt < 0 ? "2021369" : "202136F") : (tilt < 0 ? "202136B" : "202136D");
    // The direction lives in the code and the digits carry magnitudes only: pan -50 and tilt -30
    // give "2021369:2022320".
    SendMovement(code, PanasonicSpeed(std::abs(pan)), PanasonicSpeed(std::abs(tilt)), kKindPanTilt);
}

// One stop halts every movement. The copy with the tilt mask may be replaced by a newer
// tilt move; the second copy cannot be, so the dome always hears a stop first.
void CPanasonicOldDevice::StopMovement()
{
    Send(PanasonicBlock::F, "2021324", kKindTilt | kKindStop);
    Send(PanasonicBlock::F, "2021324", kKindPanasonicStopCopy | kKindStop);
}

void CPanasonicOldDevice::StopPan()
{
    // The stop is not per axis, so stopping the pan also ends a tilt in progress.
    StopMovement();
}

void CPanasonicOldDevice::StopTilt()
{
    StopMovement();
}

void CPanasonicOldDevice::StopPanTilt()
{
    StopMovement();
}

void CPanasonicOldDevice::StartMove(int bits, int panSpeed, int tiltSpeed)
{
    // The speeds are kept because OnTick has only the active bits to go by when it repeats the
    // move.
    m_movePanSpeed = panSpeed;
    m_moveTiltSpeed = tiltSpeed;
    CCamDevice::StartMove(bits, panSpeed, tiltSpeed);
    // Every start, including a repeat from OnTick, restarts the interval, so repeats come at least
    // 2000 ms apart and a new move postpones the next one.
    m_moveTime = Services().NowMs();
}

void CPanasonicOldDevice::OnTick()
{
    const int bits = GetActiveBits();
    // Going through StartMove re-sends the move with its saved speeds and renews m_moveTime;
    // without that renewal each later tick would send again.
    if (bits != 0 && Services().NowMs() - m_moveTime >= kPanasonicRepeatMs)
        StartMove(bits, m_movePanSpeed, m_moveTiltSpeed);
}

// --- Lens, presets, scans, menu ---------------------------------------------------------

void CPanasonicOldDevice::ZoomIn(int)
{
    Send(PanasonicBlock::Seven, "2021228", kKindZoom);
}

void CPanasonicOldDevice::ZoomOut(int)
{
    Send(PanasonicBlock::Seven, "202122C", kKindZoom);
}

void CPanasonicOldDevice::StopZoom()
{
    // The two stop frames differ in text and carry different masks, so the second does not replace
    // the first while it waits.
    Send(PanasonicBlock::Seven, "2021224", kKindZoom | kKindStop);
    Send(PanasonicBlock::Seven, "0021A19", kKindPanasonicZoomStop | kKindStop);
}

void CPanasonicOldDevice::FocusFar(int)
{
    Send(PanasonicBlock::Seven, "202122A", kKindNone);
}

void CPanasonicOldDevice::FocusNear(int)
{
    Send(PanasonicBlock::Seven, "202122E", kKindNone);
}

void CPanasonicOldDevice::StopFocus()
{
    // The text equals the first zoom stop, but the separate mask keeps a focus stop from replacing
    // a zoom stop still in the queue.
    Send(PanasonicBlock::Seven, "2021224", kKindPanasonicFocusStop | kKindStop);
}

void CPanasonicOldDevice::IrisOpen(int)
{
    Send(PanasonicBlock::Seven, "0021002", kKindNone);
}

void CPanasonicOldDevice::IrisClose(int)
{
    Send(PanasonicBlock::Seven, "0021003", kKindNone);
}

void CPanasonicOldDevice::StopIris()
{
    Send(PanasonicBlock::Seven, "0021004", kKindPanasonicIrisStop | kKindStop);
}

// "00219F0:0022" followed by two upper-case hex digits and a 0.
void CPanasonicOldDevice::SendPresetCommand(int value, int kindMask)
{
    std::string text = "00219F0:0022";
    // Only the low eight bits of the value are sent, so callers must stay within 0..255.
    text += kPanasonicHex[(value >> 4) & 0xF];
    text += kPanasonicHex[value & 0xF];
    text += '0';
    Send(PanasonicBlock::F, text, kindMask);
}

void CPanasonicOldDevice::SetPreset(int n)
{
    if (n < 0 || n >= 100)
        return;
    // Storing uses values 100..199 and recalling 0..99, which keeps the two apart. Storing preset
    // 5 sends 105, hex 69: "00219F0:0022690".
    SendPresetCommand(n + 100, kKindStore);
}

void CPanasonicOldDevice::GotoPreset(int n)
{
    if (n < 0 || n >= 100)
        return;
    // The number is sent as hex without an offset: preset 99 becomes 63.
    SendPresetCommand(n, kKindPreset);
}

void CPanasonicOldDevice::StartScan(int)
{
    // Both frames are needed in this order; mask 0 keeps the second from replacing the first.
    Send(PanasonicBlock::F, "00219F0:0022470", kKindNone);
    Send(PanasonicBlock::F, "00219F0:0022400", kKindNone);
}

void CPanasonicOldDevice::StartAutoPan(int)
{
    Send(PanasonicBlock::F, "00219F0:0022460", kKindNone);
    Send(PanasonicBlock::F, "00219F0:0022400", kKindNone);
}

void CPanasonicOldDevice::StopScan()
{
    Send(PanasonicBlock::F, "00219F0:0022410", kKindPanasonicProgramStop);
}

void CPanasonicOldDevice::StopAutoPan()
{
    // Same frame and mask as StopScan, so either stop can stand in for the other in the queue.
    Send(PanasonicBlock::F, "00219F0:0022410", kKindPanasonicProgramStop);
}

void CPanasonicOldDevice::MenuOn()
{
    Send(PanasonicBlock::Seven, "0021940", kKindNone);
    m_menuMode = 1;
}

void CPanasonicOldDevice::MenuOff()
{
    Send(PanasonicBlock::Seven, "0021941", kKindNone);
    m_menuMode = 0;
}

void CPanasonicOldDevice::MenuUp() { Send(PanasonicBlock::Seven, "0021942", kKindNone); }
void CPanasonicOldDevice::MenuDown() { Send(PanasonicBlock::Seven, "0021944", kKindNone); }
void CPanasonicOldDevice::MenuLeft() { Send(PanasonicBlock::Seven, "0021945", kKindNone); }
void CPanasonicOldDevice::MenuRight() { Send(PanasonicBlock::Seven, "0021943", kKindNone); }
void CPanasonicOldDevice::MenuUpRight() { Send(PanasonicBlock::Seven, "002194C", kKindNone); }
void CPanasonicOldDevice::MenuUpLeft() { Send(PanasonicBlock::Seven, "002194B", kKindNone); }
void CPanasonicOldDevice::MenuDownRight() { Send(PanasonicBlock::Seven, "00219C1", kKindNone); }
void CPanasonicOldDevice::MenuDownLeft() { Send(PanasonicBlock::Seven, "002194F", kKindNone); }
void CPanasonicOldDevice::MenuEnter() { Send(PanasonicBlock::Seven, "002194A", kKindNone); }

// --- Positions ----------------------------------------------------------------------------

void CPanasonicOldDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    // This must come first: fmod of an infinity is not a number, and converting that to int is
    // undefined.
    if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(zoom))
        return;
    // Tenths of what the client meant (a zoom of 2.3 is x2.3), truncated; the pan within
    // one turn, the others within four digits.
    double p = std::fmod(MeantValue(pan), 360.0);
    // fmod keeps the sign of its input, so -10.5 stays -10.5 here and becomes 349.5.
    if (p < 0.0)
        p += 360.0;
    const auto tenths = [](double v) { return static_cast<int>(std::trunc(std::clamp(SnapWhole(v * 10.0), 0.0, 9999.0))); };
    // Adding 360 to a tiny negative pan can round to exactly 360.0, or 3600 tenths; the cap keeps
    // it within one turn.
    const int P = std::min(tenths(p), 3599);
    const int T = tenths(MeantValue(tilt));
    const int Z = tenths(MeantValue(zoom));
    SendRaw(PanasonicAbsoluteMessage(m_config.addr485, P, T), kKindPanasonicPosition, false, 0);
    // Zero tenths leaves the zoom alone, which Complete relies on. A zoom of 2.3 gives Z = 23 and
    // the text "20214B0:2022008:2022231".
    if (Z != 0) {
        std::string text = "20214B0:2022";
        text += static_cast<char>('0' + Z / 1000);
        text += static_cast<char>('0' + Z / 100 % 10);
        text += "8:2022";
        text += static_cast<char>('0' + Z / 10 % 10);
        text += static_cast<char>('0' + Z % 10);
        text += '1';
        Send(PanasonicBlock::N, text, kKindPanasonicZoomPosition);
    }
}

bool CPanasonicOldDevice::SequenceRunning() const
{
    // The age counts from the pan query, so the 2000 ms cover all three answers together. At
    // exactly 2000 ms the sequence no longer counts as running.
    return m_queryPending && Services().NowMs() - m_queryTime < kPanasonicSequenceMs;
}

void CPanasonicOldDevice::StartSequence()
{
    m_queryPending = 1;
    m_queryTime = Services().NowMs();
    Send(PanasonicBlock::FAnswer, "20203A0:20203B0", kKindPanasonicPanQuery, kPanasonicReplyPan);
}

void CPanasonicOldDevice::RequestPosition(CPositionRequest request)
{
    // A repeated request is not listed twice, yet it still reaches the check below and can restart
    // a sequence that has stalled.
    const bool listed = std::find(m_requests.begin(), m_requests.end(), request) != m_requests.end();
    if (!listed) {
        if (m_requests.size() >= kPanasonicMaxRequests)
            m_requests.erase(m_requests.begin());
        m_requests.push_back(std::move(request));
    }
    // A running sequence answers the whole list: it is not started again.
    if (SequenceRunning())
        return;
    StartSequence();
}

void CPanasonicOldDevice::CenterOnPoint(int x, int y)
{
    // Ignored during any running sequence, even one begun for a position request; the point is not
    // kept for later.
    if (SequenceRunning())
        return;
    m_centerPending = 1;
    // Note the sign: the left edge gives +100.
    m_centerX = 100 - 2 * x;
    // The top edge gives -100, the middle 0 and the bottom +100.
    m_centerY = 2 * y - 100;
    StartSequence();
}

void CPanasonicOldDevice::OnReply(int kind, const BYTE* data, int length)
{
    // Other kinds are dropped before decoding, so they do not add to the error count.
    if (kind != kPanasonicReplyPan && kind != kPanasonicReplyTilt && kind != kPanasonicReplyZoom)
        return;
    const std::optional<float> reading = PanasonicReading(data, length);
    if (!reading) {
        // No further query is sent, so the chain halts here. Listed requests stay, and a new
        // sequence can start once the 2000 ms have passed.
        CountError();
        return;
    }
    switch (kind) {
    case kPanasonicReplyPan:
        m_lastPan = *reading;
        // The tilt query goes out only after the pan is stored, so by the time Complete runs all
        // three fields have been read.
        Send(PanasonicBlock::FAnswer, "20203C0:20203D0", kKindPanasonicTiltQuery, kPanasonicReplyTilt);
        break;
    case kPanasonicReplyTilt:
        m_lastTilt = *reading;
        Send(PanasonicBlock::FAnswer, "2020490:20204A0", kKindPanasonicZoomQuery, kPanasonicReplyZoom);
        break;
    default:
        m_lastZoom = *reading;
        Complete();
        break;
    }
}

void CPanasonicOldDevice::Complete()
{
    if (m_centerPending) {
        const double pi = CentringPi();
        // A zoom reading of 0 would divide by zero; the lens is never wider than 1.
        const double zoom = std::max(1.0, static_cast<double>(m_lastZoom));
        double pan = 0.0;
        double tilt = 0.0;
        // The offset shrinks as the zoom grows: m_centerX of 100 at zoom 2 gives 100 * 0.4 / 100 /
        // 2 = 0.2. Angles go in and come out in radians.
        CalcCenterPosition(m_centerX * kPanasonicCentreX / 100.0 / zoom, m_centerY * kPanasonicCentreY / 100.0 / zoom,
                           m_lastPan * pi / 180.0, m_lastTilt * pi / 180.0, &pan, &tilt);
        pan = std::fmod(pan * 180.0 / pi, 360.0);
        if (pan < 0.0)
            pan += 360.0;
        // The tilt target is held between 3 and 90 degrees, whatever the geometry yields.
        tilt = std::clamp(tilt * 180.0 / pi, 3.0, 90.0);
        m_centerPending = 0;
        // Whole degrees are sent, so 123.9 becomes 123; the zoom of 0 keeps the current lens
        // position.
        SetAbsolutePosition(static_cast<float>(std::trunc(pan)), static_cast<float>(std::trunc(tilt)), 0.0f);
    }
    // Reports carry the readings just taken, so after a centring they show where the dome was
    // before that move.
    for (const CPositionRequest& r : m_requests)
        ReportPosition(r, m_lastPan, m_lastTilt, m_lastZoom, 0);
    m_requests.clear();
    // Clearing this lets the next request start a new sequence at once instead of waiting out the
    // 2000 ms.
    m_queryPending = 0;
}
