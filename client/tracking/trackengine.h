#pragma once
// CTrackingEngine: the decision pipeline that lets speed domes follow moving objects.
// Monitoring cameras report motion (rectangles of their information parts, or frame
// samples with detection lists); for each dome the engine picks one object, predicts
// where it will be, maps that point through the pair's calibration to a pan and tilt,
// decides a zoom, applies the pacing and priority rules and sends a `pvesk` frame.
//
// Threads: the sample operations (CSampleSink, EnqueueRects) run on camera reader threads
// and only queue, under the queue lock, and post a message through ITrackingPoster; the
// message handlers (OnProcessRects for 1036, OnProcessSelfGuideSamples for 1035) and
// everything else run on the window's thread.
//
// Times are monotonic 100-ns ticks of the injected clock; nothing here reads wall time.
// The decision path allocates nothing once tracking has started: histories, scratch lists
// and the queue are fixed-capacity buffers made by Start.
//
// Frames carry the MD5-crypt hash of the dome's password, which the server demands and
// which replays as the password: frames are never logged.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/settings/settingsmodel.h"
#include "client/tracking/maskregion.h"
#include "client/tracking/trackgeometry.h"
#include "client/video/camerautil.h"
#include "client/video/samplesink.h"
#include "platform/com/comptr.h"
#include "platform/host/hostframesample.h"

class CFileLogger;
class IClock;

inline constexpr UINT kMsgProcessSelfGuideSamples = 1035;
inline constexpr UINT kMsgProcessRects = 1036;

// Monitor state codes.
enum TrackingState : int {
    kStateNoMapping = 1,
    kStatePointed = 3,
    kStateTooWide = 5,
    kStateTooHigh = 7,
    kStateTooMany = 8,
    kStateTimeRule = 9,
    kStateTooFar = 10,
    kStateMasked = 11,
    kStateWrongOrder = 12,
};
inline constexpr int kMonitorDomeOwnCamera = -1;
inline constexpr int kMonitorDomeOwnLine = -2;

// Bits of the tweaks' flags.
inline constexpr int kTweakNoTooFar = 1;
inline constexpr int kTweakNoWrongOrder = 2;
inline constexpr int kTweakNoTimeChecks = 4;
inline constexpr int kTweakNoSizeChecks = 8;
inline constexpr int kTweakNoObjectLimit = 16;

struct SEngineTweaks {
    int flags = 0;
    float bigJump = 22.0f;
};
// Reads section "veyra.client.vesk" of <folder>/tweaks.ini: flags as "%i" reads it
// (decimal, 0x hexadecimal, 0 octal), bigJump as a decimal number with a '.' point
// whatever the locale, only when not empty. Missing or unreadable values keep the default.
SEngineTweaks ReadEngineTweaks(const std::string& programFolder);

// What the engine uses of the main window and its neighbours.
class ITrackingDevices {
public:
    virtual ~ITrackingDevices() = default;
    // The device list index of a device name, -1 when there is none.
    virtual int FindDevice(std::string_view name) = 0;
};
class ITrackingSender {
public:
    virtual ~ITrackingSender() = default;
    // Sends "qvn2\n" + text over the device's connection.
    virtual void SendText(std::string_view text, int device) = 0;
};
class ISettleIndicator {
public:
    virtual ~ISettleIndicator() = default;
    // The pad's turning sector with the dome's homeTimeout as its period.
    virtual void StartSettleIndicator(int periodSeconds) = 0;
};
class ITrackingMonitor {
public:
    virtual ~ITrackingMonitor() = default;
    virtual void OnTrackingState(int code, int dome, int camera, bool highlight) = 0;
};
class ITrackingPoster {
public:
    virtual ~ITrackingPoster() = default;
    // Posts the message to the window; the window calls the matching handler.
    virtual void PostTrackingMessage(UINT message) = 0;
};
// The dome's own camera (self direction), which another part of the client handles.
class ISelfDirection {
public:
    virtual ~ISelfDirection() = default;
    virtual void FollowDetections(int dome, int width, int height, const VideoRect* rects, int count) = 0;
    virtual void FollowFrameDetections(int dome, IHostFrameSample* frame) = 0;
};

struct STrackingServices {
    ITrackingDevices* devices = nullptr;
    ITrackingSender* sender = nullptr;
    ISettleIndicator* settle = nullptr;
    ITrackingMonitor* monitor = nullptr;
    ITrackingPoster* poster = nullptr;
    ISelfDirection* self = nullptr;
};

// A normalised rectangle.
struct SRectF {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool Empty() const { return !(x1 < x2 && y1 < y2); }
    float Cx() const { return (x1 + x2) * 0.5f; }
    float Cy() const { return (y1 + y2) * 0.5f; }
};

struct STrackedObject {
    SRectF r;
    float vx = 0;
    float vy = 0;
    std::int64_t firstChosen = 0;
    int exitTime = 0;
};

struct SObjectTrace {
    SRectF r;
    std::int64_t seen = 0;
    std::int64_t firstChosen = 0;
};

// A fixed-capacity history, newest first; pushing onto a full one drops the oldest.
class CObjectHistory {
public:
    static constexpr int kCapacity = 4096;
    void Reserve() { m_items.resize(kCapacity); }
    int Size() const { return m_size; }
    const SObjectTrace& operator[](int i) const { return m_items[Index(i)]; }
    void PushFront(const SObjectTrace& t);
    void PopBack() { --m_size; }
    void Clear() { m_size = 0; }

private:
    int Index(int i) const { return (m_head + i) % kCapacity; }
    std::vector<SObjectTrace> m_items;
    int m_head = 0;
    int m_size = 0;
};

inline constexpr int kMaxSampleRects = 64;

struct SMotionSample {
    SinkHandle id = 0;
    ComPtr<IHostFrameSample> frame;   // null for an information sample
    int width = 0;
    int height = 0;
    int count = 0;
    std::array<VideoRect, kMaxSampleRects> rects{};
};

// Run-time state of one monitoring camera.
struct SMonitorState {
    STriangleTables tables;
    CMaskRegion region1;
    CMaskRegion region2;
    int regionWidth = 0;
    int regionHeight = 0;
    CObjectHistory history;
    int lastRectCount = 0;
    std::array<VideoRect, kMaxSampleRects> lastRects{};
    // The previous frame's detection lists of the kinds 16, 5 and 4.
    std::array<int, 3> lastKindCount{};
    std::array<std::array<VideoRect, kMaxSampleRects>, 3> lastKind{};
    std::int64_t runStart = 0;
    std::int64_t lastSample = 0;
};

// Run-time state of one dome.
struct SDomeState {
    std::int64_t lastZoomChange = 0;
    std::int64_t lastLargeMove = 0;
    std::int64_t lastFrameSent = 0;
    std::int64_t settleUntil = 0;
    std::int64_t followStart = 0;
    float lastPan = 0, lastTilt = 0, lastZoom = 0;
    float reportedPan = 0, reportedTilt = 0, reportedZoom = 1;
    std::int64_t reportTime = 0;
    SRectF lastTarget;
    int lastDriver = -1;
    int largeMoveClass = 1;
    std::int64_t selfRunStart = 0;
    std::int64_t selfLastSample = 0;
    std::string passHash;   // MD5-crypt of devicePass, made by Start
    std::vector<SMonitorState> monitors;
};

class CTrackingEngine : public CSampleSink {
public:
    static constexpr int kQueueCapacity = 100;
    static constexpr int kSamplesPerMessage = 5;
    static constexpr std::int64_t kTicksPerMs = 10000;

    CTrackingEngine(STrackingServices services, IClock* clock = nullptr, CFileLogger* logger = nullptr);
    ~CTrackingEngine() override;

    void SetTweaks(const SEngineTweaks& tweaks) { m_tweaks = tweaks; }
    // Where the reader side posts its messages; set before samples flow.
    void SetPoster(ITrackingPoster* poster) { m_services.poster = poster; }
    const SEngineTweaks& Tweaks() const { return m_tweaks; }

    // Makes the run-time state for the domes (kept by the caller and alive until Stop):
    // triangles of every calibrated pair, password hashes, fixed buffers. The domes' last
    // frame time is now. Settings changes call Start again.
    void Start(std::vector<SControlledCamera>& cams);
    // Forgets subscriptions, queued samples and run-time state.
    void Stop();
    void AddSubscription(SinkHandle id, int dome, int camera);
    void ClearSubscriptions();

    // A position report of a dome.
    void OnDomePosition(int dome, float pan, float tilt, float zoom);

    // CSampleSink, on reader threads: queue the sample and post its message.
    void OnNewSample(SinkHandle handle, const SVideoSample& sample) override;
    void OnSelfGuideSample(SinkHandle handle, IUnknown* frame) override;
    // The information path after the XML was read (reader threads, tests, benchmark).
    void EnqueueRects(SinkHandle id, int width, int height, const VideoRect* rects, int count);

    // Messages 1036 and 1035.
    void OnProcessRects();
    void OnProcessSelfGuideSamples();

    void ProcessSample(const SMotionSample& sample);
    void ProcessSelfGuideSample(const SMotionSample& sample);

    // The routines of the pipeline, public for tests.
    static bool CompareTrackedObjects(const STrackedObject& a, const STrackedObject& b);
    static int FindPreviousTarget(const STrackedObject* objects, int count, const SRectF& last);
    static void PredictObjects(const SRectF* rects, int count, CObjectHistory& history, std::int64_t now,
                               STrackedObject* out);
    static float ZoomForTarget(const STriangleTables& tables, const SRectF& r, int zoomRate);

    const SDomeState& Dome(int i) const { return m_domes[std::size_t(i)]; }
    // The run-time state of a dome for the tracking control (self direction, return home);
    // null outside the domes Start made.
    SDomeState* MutableDome(int i)
    {
        return i >= 0 && std::size_t(i) < m_domes.size() ? &m_domes[std::size_t(i)] : nullptr;
    }
    std::size_t DomeCount() const { return m_domes.size(); }
    // Builds the triangle tables of one pair again from its calibration.
    void PrepareMonitor(int dome, int camera);
    // Drops the mask regions of every monitoring camera; the next sample builds them anew.
    void DropMaskRegions();
    std::size_t QueueSize();
    std::int64_t NowTicks() const;

private:
    void Enqueue(SMotionSample&& sample, UINT message);
    void Drain(UINT message);
    void Log(const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void State(int code, int dome, int camera, bool highlight);
    void UpdateRegions(const SControllingCamera& d, SMonitorState& m, int width, int height);
    // Filters one pixel list into main and low-priority lists (pixel rectangles).
    void Filter(const VideoRect* rects, int count, int width, int height, const SMonitorState& m, VideoRect* main,
                int& mainCount, VideoRect* low, int& lowCount) const;
    // Steps 6 to 19 of a decision; frame path adds the initial delay.
    void Decide(int domeIndex, int cameraIndex, int count, bool lowPriority, bool framePath, bool log, SinkHandle id);
    int Normalise(const VideoRect* rects, int count, int width, int height);

    STrackingServices m_services;
    IClock& m_clock;
    CFileLogger* m_logger;
    SEngineTweaks m_tweaks;
    std::vector<SControlledCamera>* m_cams = nullptr;
    std::vector<SDomeState> m_domes;
    struct SSubscription {
        int dome;
        int camera;
    };
    std::map<SinkHandle, SSubscription> m_subscriptions;

    std::mutex m_queueLock;
    std::vector<SMotionSample> m_queue;   // ring of kQueueCapacity
    int m_queueHead = 0;
    int m_queueSize = 0;

    // Scratch of one decision.
    SMotionSample m_current;
    std::array<SRectF, kMaxSampleRects> m_norm{};
    std::array<STrackedObject, kMaxSampleRects> m_objects{};
    std::array<VideoRect, kMaxSampleRects> m_main{};
    std::array<VideoRect, kMaxSampleRects> m_low{};
    std::array<std::array<VideoRect, kMaxSampleRects>, 6> m_kindLists{};
    std::array<VideoRect, kMaxSampleRects> m_considered{};
};

// The `pvesk` frame text (without the "qvn2\n" the sender puts in front), written
// locale-free into out; the length, 0 when it does not fit.
std::size_t FormatPveskFrame(char* out, std::size_t size, std::string_view device, float pan, float tilt, int zoom,
                             std::string_view hash);
