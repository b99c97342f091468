#include "server/drivers/onvif/onvifdevice.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "trace/trace.h"
#include "server/connections/connection.h"
#include "server/connections/httpconnection.h"
#include "server/connections/statustext.h"
#include "server/devices/deviceservices.h"
#include "server/devices/meantvalue.h"
#include "server/drivers/onvif/onvifreply.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace {

constexpr int kOnvifMaxSpeed = 100;
constexpr float kOnvifMinZoomFactor = 1.0f;
constexpr float kOnvifMaxZoomFactor = 16.0f;

int OnvifAxisSpeed(int speed)
{
    return std::clamp(speed, 0, kOnvifMaxSpeed);
}

int OnvifSignedSpeed(int speed)
{
    return std::clamp(speed, -kOnvifMaxSpeed, kOnvifMaxSpeed);
}

// A client's speed as an ONVIF velocity: value / 100 in single precision.
float OnvifVelocity(int speed)
{
    return static_cast<float>(speed) / 100.0f;
}

}   // namespace

COnvifDevice::COnvifDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CCamDevice(record, services),
      m_connection(dynamic_cast<CHTTPConnection*>(connection)),
      // The key is spelled so in every tweaks.ini in the field.
      m_zoomSpeed(ReadTweak("ZommSpeed", kOnvifDefaultZoomSpeed)),
      m_tokenSource(&onvif::MakeSecurityToken)
{
}

COnvifDevice::~COnvifDevice() = default;

void COnvifDevice::SetTokenSourceForTesting(TokenSource source)
{
    ScopedLock hold(DeviceLock());
    m_tokenSource = std::move(source);
}

std::string COnvifDevice::GetStatusText() const
{
    return m_connection != nullptr ? m_connection->GetStatus() : StatusNotConnected();
}

std::string COnvifDevice::GetPtzPath() const
{
    ScopedLock hold(DeviceLock());
    return m_ptzPath;
}

std::string COnvifDevice::GetMediaPath() const
{
    ScopedLock hold(DeviceLock());
    return m_mediaPath;
}

std::string COnvifDevice::GetProfileToken() const
{
    ScopedLock hold(DeviceLock());
    return m_profileToken;
}

// --- Sending --------------------------------------------------------------------------------

bool COnvifDevice::SendSoap(Service service, const char* serviceNamespace, const char* operation,
                            const std::string& operationXml, int kindMask, int replyKind)
{
    if (m_connection == nullptr)
        return false;
    const std::string* path = nullptr;
    const std::string devicePath = onvif::kDeviceServicePath;
    switch (service) {
    case Service::Device: path = &devicePath; break;
    case Service::Media: path = &m_mediaPath; break;
    case Service::Ptz: path = &m_ptzPath; break;
    }
    if (path->empty())
        return false;
    const std::optional<onvif::SecurityToken> token = m_tokenSource ? m_tokenSource() : std::nullopt;
    const CCamConfig& record = GetConfig();
    const std::optional<std::string> body =
        token ? onvif::BuildEnvelope(record.iNetUser, record.iNetPass, *token, operationXml) : std::nullopt;
    if (!body) {
        // A digest that cannot match would only be refused: send nothing.
        TRACE_MESSAGE("error", "ONVIF camera \"%s\": no security header for %s (random source or SHA-1 failed)\n",
                      record.name.c_str(), operation);
        CountError();
        return false;
    }
    m_connection->Request("http://" + GetAddress() + *path, onvif::SoapHeaderLine(serviceNamespace, operation), *body,
                          kindMask, replyKind, kHttpTextReply, GetName());
    return true;
}

bool COnvifDevice::SendPtz(const char* operation, const std::string& operationXml, int kindMask, int replyKind)
{
    return SendSoap(Service::Ptz, onvif::kNsPtz, operation, operationXml, kindMask, replyKind);
}

void COnvifDevice::SendPanTilt(int pan, int tilt, int kindMask)
{
    ScopedLock hold(DeviceLock());
    SendPtz("ContinuousMove", onvif::ContinuousPanTiltBody(m_profileToken, OnvifVelocity(pan), OnvifVelocity(tilt)),
            kindMask);
}

void COnvifDevice::SendZoom(int direction)
{
    ScopedLock hold(DeviceLock());
    const float velocity = static_cast<float>(direction * m_zoomSpeed) / 100.0f;
    SendPtz("ContinuousMove", onvif::ContinuousZoomBody(m_profileToken, velocity), kKindZoom);
}

void COnvifDevice::SendStop()
{
    ScopedLock hold(DeviceLock());
    SendPtz("Stop", onvif::StopBody(m_profileToken), kKindOnvifStop | kKindStop);
}

void COnvifDevice::SendGetProfiles()
{
    SendSoap(Service::Media, onvif::kNsMedia, "GetProfiles", onvif::GetProfilesBody(), kKindOnvifProfiles,
             kOnvifProfilesReply);
}

// --- Movements ------------------------------------------------------------------------------

void COnvifDevice::PanRight(int speed)
{
    SendPanTilt(OnvifAxisSpeed(speed), 0, kKindPan);
}

void COnvifDevice::PanLeft(int speed)
{
    SendPanTilt(-OnvifAxisSpeed(speed), 0, kKindPan);
}

void COnvifDevice::TiltUp(int speed)
{
    SendPanTilt(0, OnvifAxisSpeed(speed), kKindTilt);
}

void COnvifDevice::TiltDown(int speed)
{
    SendPanTilt(0, -OnvifAxisSpeed(speed), kKindTilt);
}

void COnvifDevice::MoveDiagonal(int pan, int tilt)
{
    // The base's tilt is negative for up; a positive ONVIF y moves up.
    SendPanTilt(OnvifSignedSpeed(pan), -OnvifSignedSpeed(tilt), kKindPanTilt);
}

void COnvifDevice::ZoomIn(int)
{
    SendZoom(1);
}

void COnvifDevice::ZoomOut(int)
{
    SendZoom(-1);
}

// One Stop request ends pan, tilt and zoom together.
void COnvifDevice::StopPan()
{
    SendStop();
}

void COnvifDevice::StopTilt()
{
    SendStop();
}

void COnvifDevice::StopPanTilt()
{
    SendStop();
}

void COnvifDevice::StopZoom()
{
    SendStop();
}

// The camera's menu is not reachable through these services.
void COnvifDevice::MenuUp() {}
void COnvifDevice::MenuDown() {}
void COnvifDevice::MenuLeft() {}
void COnvifDevice::MenuRight() {}

// --- Presets and positions --------------------------------------------------------------------

void COnvifDevice::SetPreset(int n)
{
    ScopedLock hold(DeviceLock());
    if (m_presetListPending || !m_heldPresets.empty()) {
        HoldStore(n);
        return;
    }
    SendPtz("SetPreset", onvif::SetPresetBody(m_profileToken, n), kKindStore);
}

void COnvifDevice::HoldStore(int n)
{
    // An identical held store goes; the new one is held last, as the queue does it.
    std::erase_if(m_heldPresets, [n](const HeldPreset& h) { return h.store && h.number == n; });
    m_heldPresets.push_back(HeldPreset{true, n});
    // Go-tos left side by side: the camera ends at the later one, as the queue would leave it.
    for (std::size_t i = 1; i < m_heldPresets.size();) {
        if (!m_heldPresets[i - 1].store && !m_heldPresets[i].store)
            m_heldPresets.erase(m_heldPresets.begin() + static_cast<std::ptrdiff_t>(i - 1));
        else
            ++i;
    }
    auto stores = static_cast<std::size_t>(
        std::count_if(m_heldPresets.begin(), m_heldPresets.end(), [](const HeldPreset& h) { return h.store; }));
    if (stores <= kTargetQueueCap)
        return;
    for (auto it = m_heldPresets.begin(); stores > kTargetQueueCap && it != m_heldPresets.end();) {
        if (it->store) {
            it = m_heldPresets.erase(it);
            --stores;
            ++m_heldStoresDropped;
        } else {
            ++it;
        }
    }
    if (!m_heldDropTraced) {
        m_heldDropTraced = true;
        TRACE_MESSAGE("warning",
                      "ONVIF camera \"%s\": more than %zu preset stores held behind a go-to; the oldest are dropped\n",
                      GetConfig().name.c_str(), kTargetQueueCap);
    }
}

int COnvifDevice::GetHeldStoresDropped() const
{
    ScopedLock hold(DeviceLock());
    return m_heldStoresDropped;
}

void COnvifDevice::GotoPreset(int n)
{
    ScopedLock hold(DeviceLock());
    if (!m_heldPresets.empty()) {
        // Behind a held store; a go-to held after the last store is replaced.
        if (!m_heldPresets.back().store)
            m_heldPresets.back().number = n;
        else
            m_heldPresets.push_back(HeldPreset{false, n});
        return;
    }
    // A go-to still waiting for its list takes the newer number; its GetPresets, sent
    // again, replaces the one waiting in the queue.
    StartGoTo(n);
}

void COnvifDevice::StartGoTo(int n)
{
    m_presetNumber = n;
    if (SendPtz("GetPresets", onvif::GetPresetsBody(m_profileToken), kKindOnvifPresets, kOnvifPresetsReply)) {
        m_presetListPending = true;
        m_presetListSince = Services().NowMs();
    }
}

void COnvifDevice::ReleaseHeld()
{
    while (!m_presetListPending && !m_heldPresets.empty()) {
        const HeldPreset next = m_heldPresets.front();
        m_heldPresets.pop_front();
        if (next.store)
            SendPtz("SetPreset", onvif::SetPresetBody(m_profileToken, next.number), kKindStore);
        else
            StartGoTo(next.number);
    }
    if (m_heldPresets.empty())
        m_heldDropTraced = false;
}

void COnvifDevice::OnTick()
{
    ScopedLock hold(DeviceLock());
    if (!m_presetListPending || Services().NowMs() - m_presetListSince < kOnvifPresetListWaitMs)
        return;
    TRACE_MESSAGE("error", "ONVIF camera \"%s\": no preset list within %d ms, go to preset %d given up\n",
                  GetConfig().name.c_str(), static_cast<int>(kOnvifPresetListWaitMs), m_presetNumber);
    m_presetListPending = false;
    ReleaseHeld();
}

bool COnvifDevice::IsPresetListPending() const
{
    ScopedLock hold(DeviceLock());
    return m_presetListPending;
}

std::size_t COnvifDevice::GetHeldPresetCommands() const
{
    ScopedLock hold(DeviceLock());
    return m_heldPresets.size();
}

void COnvifDevice::SetAbsolutePosition(float pan, float tilt, float zoom)
{
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return;
    // Pan into (0, 360] from above and [0, 360) from below, as repeated steps of 360
    // would bring it, without stepping: a huge pan must not keep the caller busy. Scaled
    // from what the client meant onto the camera's -1..1 in thousandths, halves up.
    double p = MeantValue(pan);
    if (p > 360.0) {
        p = std::fmod(p, 360.0);
        if (p == 0.0)
            p = 360.0;
    }
    if (p < 0.0) {
        p = std::fmod(p, 360.0);
        if (p < 0.0)
            p += 360.0;
    }
    const auto thousandths = [](double v) { return std::floor(SnapWhole(v * 1000.0 + 0.5)) / 1000.0; };
    const auto x = static_cast<float>(thousandths(2.0 * p / 360.0 - 1.0));
    const double t = std::min(std::fabs(MeantValue(tilt)), 90.0);
    const auto y = static_cast<float>(thousandths(2.0 * t / 90.0 - 1.0));
    const double factor =
        std::isnan(zoom) ? kOnvifMinZoomFactor : std::clamp(MeantValue(zoom), double{kOnvifMinZoomFactor}, double{kOnvifMaxZoomFactor});
    const auto z = static_cast<float>(thousandths(FactorToUnits(ZoomCurve::Onvif, factor)));
    ScopedLock hold(DeviceLock());
    SendPtz("AbsoluteMove", onvif::AbsoluteMoveBody(m_profileToken, x, y, z), kKindOnvifAbsolute);
}

void COnvifDevice::RequestPosition(CPositionRequest request)
{
    // One request is kept: when two clients ask before the camera answers, the answer
    // goes to the later one.
    ScopedLock hold(DeviceLock());
    m_positionRequest = std::move(request);
    SendPtz("GetStatus", onvif::GetStatusBody(m_profileToken), kKindOnvifStatus, kOnvifStatusReply);
}

// --- Discovery ----------------------------------------------------------------------------------

BOOL COnvifDevice::IsBusy()
{
    ScopedLock hold(DeviceLock());
    if (!m_ptzPath.empty() && !m_mediaPath.empty()) {
        if (!m_profileToken.empty())
            return FALSE;
        SendGetProfiles();
        return TRUE;
    }
    SendSoap(Service::Device, onvif::kNsDevice, "GetCapabilities", onvif::GetCapabilitiesBody(),
             kKindOnvifCapabilities, kOnvifCapabilitiesReply);
    SendSoap(Service::Device, onvif::kNsDevice, "GetServices", onvif::GetServicesBody(), kKindOnvifServices,
             kOnvifServicesReply);
    return TRUE;
}

// --- Replies ------------------------------------------------------------------------------------

void COnvifDevice::OnReply(int kind, const BYTE* data, int length)
{
    if (data == nullptr || length <= 0)
        return;
    const std::string_view reply(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    ScopedLock hold(DeviceLock());
    switch (kind) {
    case kOnvifCapabilitiesReply: OnCapabilities(reply); break;
    case kOnvifServicesReply: OnServices(reply); break;
    case kOnvifProfilesReply: OnProfiles(reply); break;
    case kOnvifPresetsReply: OnPresets(reply); break;
    case kOnvifStatusReply: OnStatus(reply); break;
    default: break;
    }
}

void COnvifDevice::OnCapabilities(std::string_view reply)
{
    if (!m_mediaPath.empty() && !m_ptzPath.empty())
        return;
    const auto capabilities = onvif::ParseCapabilities(reply);
    if (!capabilities)
        return;
    for (const onvif::CapabilityAddresses& entry : *capabilities) {
        // An address without a usable path counts as no address.
        if (!entry.media.empty())
            if (const auto path = onvif::ServicePath(entry.media))
                m_mediaPath = *path;
        m_ptzPath = onvif::ServicePath(entry.ptz).value_or(std::string());
    }
    if (!m_mediaPath.empty())
        SendGetProfiles();
}

void COnvifDevice::OnServices(std::string_view reply)
{
    const auto services = onvif::ParseServices(reply);
    if (!services)
        return;
    for (const onvif::ServiceAddress& service : *services) {
        std::string* target = nullptr;
        if (service.ns == onvif::kNsPtz)
            target = &m_ptzPath;
        else if (service.ns == onvif::kNsMedia)
            target = &m_mediaPath;
        if (target == nullptr)
            continue;
        // An address without a usable path leaves what is known.
        if (const auto path = onvif::ServicePath(service.xaddr))
            *target = *path;
    }
    if (!m_mediaPath.empty())
        SendGetProfiles();
}

void COnvifDevice::OnProfiles(std::string_view reply)
{
    if (!m_profileToken.empty())
        return;
    if (auto token = onvif::ParseFirstProfileToken(reply))
        m_profileToken = std::move(*token);
}

void COnvifDevice::OnPresets(std::string_view reply)
{
    // Only a go-to waiting for its list goes out: a second answer (a list asked for again
    // while the first was on its way) must not send a go-to after the stores it released.
    if (!m_presetListPending)
        return;
    // Any answer ends the wait, one the driver cannot read too: no other answer comes.
    m_presetListPending = false;
    const auto presets = onvif::ParsePresets(reply);
    const std::optional<std::string> token =
        presets ? onvif::ChoosePresetToken(*presets, m_presetNumber) : std::optional<std::string>();
    if (token && !token->empty())
        SendPtz("GotoPreset", onvif::GotoPresetBody(m_profileToken, *token), kKindPreset);
    ReleaseHeld();
}

void COnvifDevice::OnStatus(std::string_view reply)
{
    const auto position = onvif::ParseStatus(reply);
    if (!position || position->panTiltSpace != onvif::kGenericPanTiltSpace ||
        position->zoomSpace != onvif::kGenericZoomSpace)
        return;
    const float pan = (position->x + 1.0f) * 360.0f * 0.5f;
    const float tilt = (position->y + 1.0f) * 90.0f * 0.5f;
    const float zoom = static_cast<float>(UnitsToFactorClamped(ZoomCurve::Onvif, static_cast<double>(position->zoom)));
    // The report's integer: (zoom x + 1) x 1000 rounded, kept inside the int range.
    const double scaled = std::floor((static_cast<double>(position->zoom) + 1.0) * 1000.0 + 0.5);
    const int status = static_cast<int>(std::clamp(scaled, -2147483648.0, 2147483647.0));
    ReportPosition(m_positionRequest, pan, tilt, zoom, status);
}
