#pragma once
// COnvifDevice: network PTZ cameras steered through the ONVIF device, media and PTZ
// services (camera types 37 "Avigilon" and 47 "Onvif") over the record's HTTP connection.
// Every request is a SOAP 1.2 POST (onvifsoap.h) queued with CHTTPConnection::Request;
// the connection's worker performs it, answers an HTTP challenge with the record's
// credentials, and hands the reply text of a query to OnReply through the reply thread.
//
// Discovery: before it can steer, the driver learns the PTZ and media service paths
// (GetCapabilities, GetServices on "/onvif/device_service") and the first media profile's
// token (GetProfiles). Until then IsBusy answers TRUE and sends the discovery requests
// again, so each client command that arrives early starts discovery and is dropped by the
// caller.
//
// Presets: a go-to is two exchanges (the preset list, then GotoPreset from its answer), so
// a store queued at once would reach the camera before the go-to it follows. While a
// go-to waits for its list, stores and later go-tos are held in the driver, in order, and
// go out when the list has been answered: each store after the go-to before it, each
// later go-to after the stores before it. A held go-to replaces one held after the last
// store, as a newer go-to replaces a waiting one in the queues. A list that does not come
// within kOnvifPresetListWaitMs (OnTick) gives the go-to up and lets what waits go.
//
// Service addresses in replies are used only for their path (onvifreply.h ServicePath):
// requests always go to the record's own address, whatever host a reply names.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 both axes, 4 zoom for the continuous moves;
// 8 for going to a preset, a store (kKindStore) for storing one; a private mask for each request that repeats and
// must not pile up while a camera is silent (each discovery request, the preset list, the
// status query, the stop, an absolute move), so a newer copy replaces the one waiting.
// The stop carries the stop flag.
//
// Replies (kinds 24..28) are read whole or not at all; a reply the driver cannot read
// changes nothing. A status reply in the generic spaces reports pan 0..360, tilt 0..90
// and the zoom factor through ReportPosition to the last client that asked.
//
// Threads: socket workers, the main thread (sweep) and the reply thread call in, each
// holding the device lock (LockedDevice); the driver takes it again (it is recursive)
// around its fields, so the paths, token, preset number and position request are never
// seen half-written. Nothing here waits for the camera.
//
// Ownership: the connection belongs to the device list and outlives the driver. A record
// whose connection is not an HTTP connection gets a driver that sends nothing, stays busy
// and shows "Not connected".

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/onvif/onvifsoap.h"

class CConnection;
class CHTTPConnection;
class DeviceServices;

// Reply kinds of the driver's queries.
inline constexpr int kOnvifPresetsReply = 24;
inline constexpr int kOnvifProfilesReply = 25;
inline constexpr int kOnvifServicesReply = 26;
inline constexpr int kOnvifStatusReply = 27;
inline constexpr int kOnvifCapabilitiesReply = 28;

inline constexpr int kKindOnvifCapabilities = KindPrivate(0);
inline constexpr int kKindOnvifServices = KindPrivate(1);
inline constexpr int kKindOnvifStatus = KindPrivate(2);   // 0x400, as the other drivers' queries
inline constexpr int kKindOnvifProfiles = KindPrivate(3);
inline constexpr int kKindOnvifPresets = KindPrivate(4);
inline constexpr int kKindOnvifStop = KindPrivate(5);
inline constexpr int kKindOnvifAbsolute = KindPrivate(6);

// The zoom velocity in hundredths when tweaks.ini has no "ZommSpeed".
inline constexpr int kOnvifDefaultZoomSpeed = 25;

// How long a go-to waits for the camera's preset list before it is given up: longer than
// a few requests ahead of it in the queue, each bounded by the HTTP worker's time-outs.
inline constexpr std::int64_t kOnvifPresetListWaitMs = 10000;

class COnvifDevice : public CCamDevice {
public:
    COnvifDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~COnvifDevice() override;

    // Pan and tilt in degrees, zoom as a factor (limited to 1..16). Nothing is sent for a
    // pan or tilt that is not finite.
    void SetAbsolutePosition(float pan, float tilt, float zoom) override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void StopPanTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void MoveDiagonal(int pan, int tilt) override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    // Stored in the camera under the name "veyra_<n>".
    void SetPreset(int n) override;
    // Asks for the camera's preset list; the reply goes to the preset named "veyra_<n>",
    // else to the n-th preset of the list.
    void GotoPreset(int n) override;
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;
    BOOL IsBusy() override;
    // Gives up a go-to whose preset list has not come in time (kOnvifPresetListWaitMs).
    void OnTick() override;

    // State, for tests and the Status window.
    std::string GetPtzPath() const;
    std::string GetMediaPath() const;
    std::string GetProfileToken() const;
    int GetZoomSpeed() const { return m_zoomSpeed; }
    // Whether a go-to waits for its preset list, and how many stores and go-tos wait
    // behind it in the driver.
    bool IsPresetListPending() const;
    std::size_t GetHeldPresetCommands() const;
    // Held stores dropped beyond kTargetQueueCap since the driver was made.
    int GetHeldStoresDropped() const;

    // Tests only: the source of each security header's time and nonce.
    using TokenSource = std::function<std::optional<onvif::SecurityToken>()>;
    void SetTokenSourceForTesting(TokenSource source);

private:
    enum class Service { Device, Media, Ptz };

    // A store or go-to held behind a go-to that waits for its preset list.
    struct HeldPreset {
        bool store = false;
        int number = 0;
    };

    // Builds the envelope and queues it; nothing (false) when the service path is unknown
    // or no security header can be made.
    bool SendSoap(Service service, const char* serviceNamespace, const char* operation,
                  const std::string& operationXml, int kindMask, int replyKind);
    bool SendPtz(const char* operation, const std::string& operationXml, int kindMask, int replyKind = 0);
    void StartGoTo(int n);
    void HoldStore(int n);
    // Sends what was held, in order, up to and with the next go-to.
    void ReleaseHeld();
    void SendPanTilt(int pan, int tilt, int kindMask);
    void SendZoom(int direction);
    void SendStop();
    void SendGetProfiles();

    void OnCapabilities(std::string_view reply);
    void OnServices(std::string_view reply);
    void OnProfiles(std::string_view reply);
    void OnPresets(std::string_view reply);
    void OnStatus(std::string_view reply);

    CHTTPConnection* const m_connection;   // null when the record's connection is not HTTP
    CPositionRequest m_positionRequest;    // guarded by the device lock, as are the fields below
    int m_presetNumber = 0;
    bool m_presetListPending = false;   // a go-to's GetPresets was queued, its answer not read
    std::int64_t m_presetListSince = 0;
    // Held under the queue's rules (kindmask.h): a store identical to a held one deletes it,
    // at most kTargetQueueCap stores are held (the oldest dropped, counted and traced once
    // until the list is released), and go-tos that end up side by side keep the later.
    std::deque<HeldPreset> m_heldPresets;
    int m_heldStoresDropped = 0;
    bool m_heldDropTraced = false;
    std::string m_profileToken;
    std::string m_ptzPath;
    std::string m_mediaPath;
    const int m_zoomSpeed;
    TokenSource m_tokenSource;
};
