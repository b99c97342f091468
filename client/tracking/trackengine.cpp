/*
 * Turns motion and detection samples from video readers into pan and tilt commands for
 * controllable dome cameras. Readers put samples into a fixed ring under m_queueLock and post a
 * message; the window's thread drains the ring, looks up each sample's subscription, filters and
 * normalises the rectangles and lets Decide pick one target. Decide maps the target through the
 * camera's calibration tables, applies the order, jump and interval rules and sends one text
 * frame. Start has to come before samples can have an effect: it builds the state per dome and
 * keeps a pointer to the caller's camera list until Stop.
 */
#include "client/tracking/trackengine.h"

#include <crypt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/filelogger.h"
#include "platform/base/clock.h"
#include "platform/base/ini.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kHistoryAge = 4 * kTicksPerSecond;
constexpr std::int64_t kChosenRecent = 25'000'000;         // 2.5 s
constexpr std::int64_t kVelocityMinAge = 4'000'000;        // 0.4 s
constexpr std::int64_t kVelocityMaxAge = 29'999'999;       // under 3 s
constexpr std::int64_t kSwitchAfter = 2 * kTicksPerSecond;
constexpr std::int64_t kZoomEvery = 2 * kTicksPerSecond;
constexpr std::int64_t kLargeMoveWindow = 25'000'000;      // 2.5 s
constexpr std::int64_t kWrongOrderWindow = 25'000'000'000; // 2500 s
// In frame sizes per millisecond: 0.0004 is 40 % of the frame's width or height in one second.
constexpr float kMaxVelocity = 0.0004f;

// Two rectangles are taken for the same object when their centres lie closer than the sum of their
// full widths and, likewise, of their full heights. With two widths of 0.1 the limit is 0.2, so
// rectangles with a gap of almost one width between them still match. The comparison is strict, so
// two rectangles without size never match.
bool MatchesByCentre(const SRectF& a, const SRectF& b)
{
    const double dx = double(a.Cx()) - b.Cx();
    const double dy = double(a.Cy()) - b.Cy();
    const double sw = (double(a.x2) - a.x1) + (double(b.x2) - b.x1);
    const double sh = (double(a.y2) - a.y1) + (double(b.y2) - b.y1);
    return dx * dx < sw * sw && dy * dy < sh * sh;
}

float EdgeDistance(const SRectF& r)
{
    const float cx = r.Cx();
    const float cy = r.Cy();
    return std::min(std::min(cx, 1 - cx), std::min(cy, 1 - cy));
}

// 0 stands for no time at all among the exit times, so infinities and NaN end up there. The clamp
// keeps lround's result inside an int.
int RoundedTime(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9)));
}

bool RectsEqual(const VideoRect& a, const VideoRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::int32_t ReadLe32(const BYTE* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                     (std::uint32_t(p[3]) << 24));
}

// MD5-crypt with the prefix "$1$" and an empty salt, as the server checks it; empty when
// the crypt library refuses. The work area is wiped after use.
std::string DomePasswordHash(const std::string& password)
{
    // On the heap, as crypt_data is large; make_unique also zeroes it, which crypt_r needs before
    // its first use.
    auto data = std::make_unique<crypt_data>();
    std::string hash;
    // A refusal may come as a null pointer or as a text starting with '*', so only a result
    // starting with '$' counts. The result lies inside the work area and must be copied before the
    // wipe.
    if (const char* result = crypt_r(password.c_str(), "$1$", data.get()); result && result[0] == '$')
        hash = result;
    explicit_bzero(data.get(), sizeof(crypt_data));
    return hash;
}

}   // namespace

// ---------------------------------------------------------------------------------------

SEngineTweaks ReadEngineTweaks(const std::string& programFolder)
{
    // Starts from the defaults and replaces each value only when its text begins with a number. A
    // missing flags key reads as "0", a missing bigJump as an empty text that keeps the default.
    SEngineTweaks tweaks;
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string path = folder + "tweaks.ini";
    const std::string flags = GetPrivateProfileString("veyra.client.vesk", "flags", "0", path);
    {
        // "%i": decimal, 0x hexadecimal, a leading 0 octal.
        char* end = nullptr;
        const long v = std::strtol(flags.c_str(), &end, 0);
        if (end != flags.c_str())
            tweaks.flags = static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
    }
    std::string jump = GetPrivateProfileString("veyra.client.vesk", "bigJump", "", path);
    const auto first = jump.find_first_not_of(" \t");
    if (first != std::string::npos) {
        const char* begin = jump.c_str() + first;
        if (*begin == '+')
            ++begin;
        float v = 0;
        // from_chars ignores the locale, so the decimal sign is a point everywhere, but it takes
        // neither leading blanks nor a '+'; both are skipped before.
        const auto [ptr, ec] = std::from_chars(begin, jump.c_str() + jump.size(), v);
        if (ec == std::errc() && ptr != begin && std::isfinite(v))
            tweaks.bigJump = v;
    }
    return tweaks;
}

// For Dome at pan 11, tilt 10 and zoom 0 the third line of the frame reads "11.00:10.00:0".
// Returns the length, or 0 when pan or tilt is not finite or the text does not fit; out gets no
// terminating zero, and after a 0 it may hold part of a frame.
std::size_t FormatPveskFrame(char* out, std::size_t size, std::string_view device, float pan, float tilt, int zoom,
                             std::string_view hash)
{
    char* p = out;
    char* const end = out + size;
    auto put = [&](std::string_view s) {
        if (std::size_t(end - p) < s.size())
            return false;
        std::memcpy(p, s.data(), s.size());
        p += s.size();
        return true;
    };
    auto number = [&](double v, int precision) {
        const auto r = precision < 0 ? std::to_chars(p, end, static_cast<int>(v))
                                     : std::to_chars(p, end, v, std::chars_format::fixed, precision);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
        return true;
    };
    if (!std::isfinite(pan) || !std::isfinite(tilt))
        return 0;
    const bool ok = put("pvesk\n") && put(device) && put("\n") && number(pan, 2) && put(":") && number(tilt, 2) &&
                    put(":") && number(zoom, -1) && put("\n") && put(hash) && put("\r");
    return ok ? std::size_t(p - out) : 0;
}

// ---------------------------------------------------------------------------------------

void CObjectHistory::PushFront(const SObjectTrace& t)
{
    if (m_items.empty())
        Reserve();
    // The head steps backwards and wraps, from 0 to kCapacity - 1, so index 0 is the newest trace.
    // In a full ring that slot holds the oldest trace, which is overwritten while the size stays.
    m_head = (m_head + kCapacity - 1) % kCapacity;
    m_items[std::size_t(m_head)] = t;
    if (m_size < kCapacity)
        ++m_size;
}

// ---------------------------------------------------------------------------------------

CTrackingEngine::CTrackingEngine(STrackingServices services, IClock* clock, CFileLogger* logger)
    : m_services(services), m_clock(clock ? *clock : SystemClock::Instance()), m_logger(logger)
{
    m_queue.resize(kQueueCapacity);
}

CTrackingEngine::~CTrackingEngine() = default;

std::int64_t CTrackingEngine::NowTicks() const
{
    return m_clock.NowMs() * kTicksPerMs;
}

void CTrackingEngine::Log(const char* function, const char* format, ...)
{
    CFileLogger& logger = m_logger ? *m_logger : TheFileLogger();
    if (logger.Level() < 4)
        return;
    va_list args;
    va_start(args, format);
    logger.Write(4, function, format, args);
    va_end(args);
}

void CTrackingEngine::State(int code, int dome, int camera, bool highlight)
{
    if (m_services.monitor)
        m_services.monitor->OnTrackingState(code, dome, camera, highlight);
}

void CTrackingEngine::Start(std::vector<SControlledCamera>& cams)
{
    const std::int64_t now = NowTicks();
    // Only the pointer is kept: the caller's list has to outlive the engine's use of it, and a
    // change such as autoControl takes effect with the next sample. m_domes runs parallel to it by
    // index.
    m_cams = &cams;
    m_domes.clear();
    m_domes.resize(cams.size());
    for (std::size_t i = 0; i < cams.size(); ++i) {
        SDomeState& dome = m_domes[i];
        // Start counts as a frame for the minimum interval: with a minInterval of 2000 the first
        // real frame goes out two seconds later at the earliest, unless the time checks are off.
        dome.lastFrameSent = now;
        dome.passHash = DomePasswordHash(cams[i].devicePass);
        dome.monitors.resize(cams[i].controlling.size());
        for (std::size_t k = 0; k < cams[i].controlling.size(); ++k) {
            SMonitorState& m = dome.monitors[k];
            m.history.Reserve();
            PrepareTriangles(cams[i].controlling[k].ptzByWide, m.tables);
        }
    }
}

// Makes the mapping tables of one camera anew from its current calibration and leaves its history
// alone. The index is checked against both lists, since the caller's may have changed its length
// since Start.
void CTrackingEngine::PrepareMonitor(int dome, int camera)
{
    if (!m_cams || dome < 0 || std::size_t(dome) >= m_domes.size() || std::size_t(dome) >= m_cams->size())
        return;
    SControlledCamera& cam = (*m_cams)[std::size_t(dome)];
    std::vector<SMonitorState>& monitors = m_domes[std::size_t(dome)].monitors;
    if (camera < 0 || std::size_t(camera) >= monitors.size() || std::size_t(camera) >= cam.controlling.size())
        return;
    PrepareTriangles(cam.controlling[std::size_t(camera)].ptzByWide, monitors[std::size_t(camera)].tables);
}

// UpdateRegions builds a region only while it is empty, so a changed mask shows up only after
// this. Width and height go to 0 to have the frame size set again.
void CTrackingEngine::DropMaskRegions()
{
    for (SDomeState& dome : m_domes)
        for (SMonitorState& m : dome.monitors) {
            m.region1 = CMaskRegion();
            m.region2 = CMaskRegion();
            m.regionWidth = 0;
            m.regionHeight = 0;
        }
}

void CTrackingEngine::Stop()
{
    ClearSubscriptions();
    {
        std::lock_guard lock(m_queueLock);
        for (auto& s : m_queue)
            s.frame = nullptr;
        m_queueHead = 0;
        m_queueSize = 0;
    }
    m_domes.clear();
    m_cams = nullptr;
}

void CTrackingEngine::AddSubscription(SinkHandle id, int dome, int camera)
{
    // Camera -1 stands for the dome's own camera. A second call with the same id replaces the
    // first. The map has no lock, so it may be touched only on the thread that drains the queue.
    m_subscriptions[id] = SSubscription{dome, camera};
}

void CTrackingEngine::ClearSubscriptions()
{
    m_subscriptions.clear();
}

void CTrackingEngine::OnDomePosition(int dome, float pan, float tilt, float zoom)
{
    if (dome < 0 || std::size_t(dome) >= m_domes.size())
        return;
    SDomeState& d = m_domes[std::size_t(dome)];
    d.reportedPan = pan;
    d.reportedTilt = tilt;
    d.reportedZoom = zoom;
    d.reportTime = NowTicks();
}

std::size_t CTrackingEngine::QueueSize()
{
    std::lock_guard lock(m_queueLock);
    return std::size_t(m_queueSize);
}

// --- the reader side --------------------------------------------------------------------

void CTrackingEngine::Enqueue(SMotionSample&& sample, UINT message)
{
    {
        std::lock_guard lock(m_queueLock);
        if (m_queueSize == kQueueCapacity) {
            // The oldest goes: a slow window sees the newest motion, memory stays bounded.
            m_queue[std::size_t(m_queueHead)].frame = nullptr;
            m_queueHead = (m_queueHead + 1) % kQueueCapacity;
            --m_queueSize;
        }
        SMotionSample& slot = m_queue[std::size_t((m_queueHead + m_queueSize) % kQueueCapacity)];
        slot.id = sample.id;
        slot.frame = std::move(sample.frame);
        slot.width = sample.width;
        slot.height = sample.height;
        slot.count = sample.count;
        std::copy_n(sample.rects.begin(), sample.count, slot.rects.begin());
        ++m_queueSize;
    }
    // Posted after the lock is released, so the window's thread does not wake up just to wait for
    // it. Each sample posts one message, and a message that finds the queue already drained
    // returns at once.
    if (m_services.poster)
        m_services.poster->PostTrackingMessage(message);
}

void CTrackingEngine::EnqueueRects(SinkHandle id, int width, int height, const VideoRect* rects, int count)
{
    // No rectangles means no sample and no message; those past kMaxSampleRects are cut off, which
    // keeps the fixed arrays within bounds.
    if (count <= 0 || !rects)
        return;
    Log("CTolvaneCliDlg::OnNewSample", "%llx Get motion rects %d", static_cast<unsigned long long>(id), count);
    SMotionSample sample;
    sample.id = id;
    sample.width = width;
    sample.height = height;
    sample.count = std::min(count, kMaxSampleRects);
    std::copy_n(rects, sample.count, sample.rects.begin());
    Enqueue(std::move(sample), kMsgProcessRects);
}

void CTrackingEngine::OnNewSample(SinkHandle handle, const SVideoSample& sample)
{
    if (!sample.info || sample.info->empty())
        return;
    const std::string_view xml(reinterpret_cast<const char*>(sample.info->data()), sample.info->size());
    const std::vector<VideoRect> rects = ParseInfoRects(xml, kMotionRectPath, kMaxSampleRects);
    EnqueueRects(handle, sample.width, sample.height, rects.data(), static_cast<int>(rects.size()));
}

void CTrackingEngine::OnSelfGuideSample(SinkHandle handle, IUnknown* frame)
{
    SMotionSample sample;
    sample.id = handle;
    if (frame) {
        IHostFrameSample* typed = nullptr;
        // QueryInterface hands over a reference of its own, which Release gives back once the
        // sample holds the frame. A frame of another type leaves sample.frame null and is not
        // queued.
        if (SUCCEEDED(frame->QueryInterface(IIDOf<IHostFrameSample>(), reinterpret_cast<void**>(&typed))) && typed) {
            sample.frame = typed;
            typed->Release();
        }
    }
    if (!sample.frame)
        return;
    Enqueue(std::move(sample), kMsgProcessSelfGuideSamples);
}

// --- the window side --------------------------------------------------------------------

void CTrackingEngine::Drain(UINT message)
{
    // Handles up to kSamplesPerMessage samples, then posts the same message again if more are
    // waiting, so that other window messages get their turn. Both kinds of sample share the queue,
    // and either message drains both.
    for (int pass = 1;; ++pass) {
        {
            std::lock_guard lock(m_queueLock);
            if (m_queueSize == 0)
                return;
            if (pass > kSamplesPerMessage) {
                if (message == kMsgProcessRects)
                    Log("CTolvaneCliDlg::OnProcessRects", "yield");
                if (m_services.poster)
                    m_services.poster->PostTrackingMessage(message);
                return;
            }
            // The sample is taken over into m_current and its slot freed under the lock; the slow
            // work follows without it, so readers can go on queueing.
            SMotionSample& front = m_queue[std::size_t(m_queueHead)];
            m_current.id = front.id;
            m_current.frame = std::move(front.frame);
            front.frame = nullptr;
            m_current.width = front.width;
            m_current.height = front.height;
            m_current.count = front.count;
            std::copy_n(front.rects.begin(), front.count, m_current.rects.begin());
            m_queueHead = (m_queueHead + 1) % kQueueCapacity;
            --m_queueSize;
        }
        if (m_current.frame)
            ProcessSelfGuideSample(m_current);
        else
            ProcessSample(m_current);
        m_current.frame = nullptr;
    }
}

void CTrackingEngine::OnProcessRects()
{
    Drain(kMsgProcessRects);
}

void CTrackingEngine::OnProcessSelfGuideSamples()
{
    Drain(kMsgProcessSelfGuideSamples);
}

void CTrackingEngine::UpdateRegions(const SControllingCamera& d, SMonitorState& m, int width, int height)
{
    // The regions are built once; the grid's cells do not depend on the frame size, so a
    // new size only changes how cells meet pixels.
    if (!d.detectionMask.empty() && m.region1.Empty())
        m.region1 = CMaskRegion(d.detectionMask, width, height);
    if (!d.lowPriorityMask.empty() && m.region2.Empty()) {
        m.region2 = CMaskRegion(d.lowPriorityMask, width, height);
        if (!m.region1.Empty())
            m.region2.IntersectWith(m.region1);
    }
    if (m.regionWidth != width || m.regionHeight != height) {
        m.region1.SetFrameSize(width, height);
        m.region2.SetFrameSize(width, height);
    }
    m.regionWidth = width;
    m.regionHeight = height;
}

void CTrackingEngine::Filter(const VideoRect* rects, int count, int width, int height, const SMonitorState& m,
                             VideoRect* main, int& mainCount, VideoRect* low, int& lowCount) const
{
    for (int i = 0; i < count; ++i) {
        const VideoRect& r = rects[i];
        // An inverted or empty rectangle is no object (and would give negative sizes).
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        const std::int64_t w = std::int64_t(r.right) - r.left;
        const std::int64_t h = std::int64_t(r.bottom) - r.top;
        // Anything a third of the frame or larger, in either direction, is dropped: at width 1000
        // the limit is 333, so 332 stays and 333 goes.
        if (w >= width / 3 || h >= height / 3)
            continue;
        if (!m.region1.Empty() && !m.region1.Touches(r.left, r.top, r.right, r.bottom))
            continue;
        // Touching region2 puts a rectangle into the main list, missing it into the low-priority
        // one. Without a region2 everything left is main.
        if (m.region2.Empty() || m.region2.Touches(r.left, r.top, r.right, r.bottom))
            main[mainCount++] = r;
        else
            low[lowCount++] = r;
    }
}

int CTrackingEngine::Normalise(const VideoRect* rects, int count, int width, int height)
{
    // Fills m_norm and returns how many entries are valid; the callers have ruled out a size of 0.
    // The reversed order matters later: the sort in Decide is stable, so of equal candidates the
    // last one in the list comes first.
    int n = 0;
    // From the last to the first.
    for (int i = count - 1; i >= 0; --i) {
        const VideoRect& r = rects[i];
        SRectF f{float(r.left) / float(width), float(r.top) / float(height), float(r.right) / float(width),
                 float(r.bottom) / float(height)};
        if (!std::isfinite(f.x1) || !std::isfinite(f.y1) || !std::isfinite(f.x2) || !std::isfinite(f.y2))
            continue;
        m_norm[std::size_t(n++)] = f;
    }
    return n;
}

void CTrackingEngine::ProcessSample(const SMotionSample& sample)
{
    const auto sub = m_subscriptions.find(sample.id);
    if (sub == m_subscriptions.end() || !m_cams) {
        Log("CTolvaneCliDlg::ProcessSample", "Client not found: %llx", static_cast<unsigned long long>(sample.id));
        return;
    }
    const int di = sub->second.dome;
    const int ci = sub->second.camera;
    if (di < 0 || std::size_t(di) >= m_cams->size() || std::size_t(di) >= m_domes.size())
        return;
    if (ci == -1) {
        if (m_services.self)
            m_services.self->FollowDetections(di, sample.width, sample.height, sample.rects.data(), sample.count);
        return;
    }
    SControlledCamera& dome = (*m_cams)[std::size_t(di)];
    if (ci < 0 || std::size_t(ci) >= dome.controlling.size() || std::size_t(ci) >= m_domes[std::size_t(di)].monitors.size())
        return;
    const SControllingCamera& d = dome.controlling[std::size_t(ci)];
    SMonitorState& m = m_domes[std::size_t(di)].monitors[std::size_t(ci)];
    if (!d.autoControl) {
        Log("CTolvaneCliDlg::ProcessSample", "No auto: %llx", static_cast<unsigned long long>(sample.id));
        return;
    }
    // A frame without size cannot be normalised against.
    if (sample.width <= 0 || sample.height <= 0)
        return;
    UpdateRegions(d, m, sample.width, sample.height);
    m.lastRectCount = std::min(sample.count, kMaxSampleRects);
    std::copy_n(sample.rects.begin(), m.lastRectCount, m.lastRects.begin());
    int mainCount = 0;
    int lowCount = 0;
    Filter(sample.rects.data(), m.lastRectCount, sample.width, sample.height, m, m_main.data(), mainCount,
           m_low.data(), lowCount);
    const bool low = mainCount == 0;
    const int n = low ? Normalise(m_low.data(), lowCount, sample.width, sample.height)
                      : Normalise(m_main.data(), mainCount, sample.width, sample.height);
    if (n == 0) {
        Log("CTolvaneCliDlg::ProcessSample", "GetMotionRects returns false: %llx",
            static_cast<unsigned long long>(sample.id));
        return;
    }
    Decide(di, ci, n, low, false, true, sample.id);
}

void CTrackingEngine::ProcessSelfGuideSample(const SMotionSample& sample)
{
    const auto sub = m_subscriptions.find(sample.id);
    if (sub == m_subscriptions.end() || !m_cams || !sample.frame)
        return;
    const int di = sub->second.dome;
    const int ci = sub->second.camera;
    if (di < 0 || std::size_t(di) >= m_cams->size() || std::size_t(di) >= m_domes.size())
        return;
    if (ci == -1) {
        if (m_services.self)
            m_services.self->FollowFrameDetections(di, sample.frame.Get());
        return;
    }
    SControlledCamera& dome = (*m_cams)[std::size_t(di)];
    if (ci < 0 || std::size_t(ci) >= dome.controlling.size() || std::size_t(ci) >= m_domes[std::size_t(di)].monitors.size())
        return;
    const SControllingCamera& d = dome.controlling[std::size_t(ci)];
    SMonitorState& m = m_domes[std::size_t(di)].monitors[std::size_t(ci)];
    if (!d.autoControl)
        return;
    HostVideoFormat format;
    if (FAILED(sample.frame->GetFormat(&format)))
        return;
    const int width = format.bitmap.width;
    // A negative height marks a top-down bitmap. The absolute value of INT32_MIN does not fit an
    // int, so that one value is replaced.
    const int height = format.bitmap.height == INT32_MIN ? INT32_MAX : std::abs(format.bitmap.height);
    if (width <= 0 || height <= 0)
        return;
    UpdateRegions(d, m, width, height);

    // Lists of the kinds 16, 5 and 4, each filtered into a main and a low-priority part.
    const ULONG kinds[3] = {kDetectionKindObjects, kDetectionKindMotion, kDetectionKindBlobs};
    const ULONG entryBytes[3] = {kDetectionObjectEntryBytes, kDetectionRectBytes, kDetectionRectBytes};
    std::array<VideoRect, kMaxSampleRects> current[3];
    int currentCount[3] = {0, 0, 0};
    int mainCount[3] = {0, 0, 0};
    int lowCount[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        ULONG count = 0;
        const BYTE* entries = nullptr;
        if (FAILED(sample.frame->GetDetections(kinds[k], &count, &entries)) || !entries)
            count = 0;
        const int n = static_cast<int>(std::min<ULONG>(count, kMaxSampleRects));
        for (int i = 0; i < n; ++i) {
            const BYTE* e = entries + std::size_t(i) * entryBytes[k];
            current[k][std::size_t(i)] = VideoRect{ReadLe32(e), ReadLe32(e + 4), ReadLe32(e + 8), ReadLe32(e + 12)};
        }
        currentCount[k] = n;
    }
    for (int k = 0; k < 3; ++k) {
        // A motion or blob list equal to the previous frame's is left out as a whole, and both its
        // counts stay 0. The object list, k = 0, is considered in every frame.
        const bool sameAsBefore =
            k > 0 && currentCount[k] == m.lastKindCount[std::size_t(k)] &&
            std::equal(current[k].begin(), current[k].begin() + currentCount[k], m.lastKind[std::size_t(k)].begin(),
                       RectsEqual);
        if (sameAsBefore)
            continue;
        // A motion rectangle that was in the previous frame too is no new motion.
        std::array<VideoRect, kMaxSampleRects>& considered = m_considered;
        int consideredCount = 0;
        for (int i = 0; i < currentCount[k]; ++i) {
            const VideoRect& r = current[k][std::size_t(i)];
            if (k == 1 && std::any_of(m.lastKind[1].begin(), m.lastKind[1].begin() + m.lastKindCount[1],
                                      [&r](const VideoRect& o) { return RectsEqual(o, r); }))
                continue;
            considered[std::size_t(consideredCount++)] = r;
        }
        Filter(considered.data(), consideredCount, width, height, m, m_kindLists[std::size_t(k)].data(), mainCount[k],
               m_kindLists[std::size_t(k) + 3].data(), lowCount[k]);
    }
    // Stored unfiltered, and only after the comparisons above, which need the previous frame's
    // lists.
    for (int k = 0; k < 3; ++k) {
        m.lastKindCount[std::size_t(k)] = currentCount[k];
        std::copy_n(current[k].begin(), currentCount[k], m.lastKind[std::size_t(k)].begin());
    }
    int n = 0;
    bool low = false;
    // The first kind with a main rectangle wins, and kinds are not mixed; low-priority lists
    // follow in the same order. With only low-priority objects and one main motion rectangle, the
    // motion is used.
    for (int k = 0; k < 3 && n == 0; ++k)
        if (mainCount[k] > 0)
            n = Normalise(m_kindLists[std::size_t(k)].data(), mainCount[k], width, height);
    for (int k = 0; k < 3 && n == 0; ++k)
        if (lowCount[k] > 0) {
            n = Normalise(m_kindLists[std::size_t(k) + 3].data(), lowCount[k], width, height);
            low = n > 0;
        }
    if (n == 0)
        return;
    Decide(di, ci, n, low, true, false, sample.id);
}

void CTrackingEngine::PredictObjects(const SRectF* rects, int count, CObjectHistory& history, std::int64_t now,
                                     STrackedObject* out)
{
    if (count <= 0)
        return;
    // The history is newest first and times only grow: what is too old is at its end.
    while (history.Size() > 0 && now - history[history.Size() - 1].seen > kHistoryAge)
        history.PopBack();
    // For each rectangle the walk goes back through the history from match to match: ref moves on
    // to every matching trace, so an object can be followed far from where it is now. The steps
    // give its speed, and the traces tell when it was pointed at.
    for (int i = 0; i < count; ++i) {
        const SRectF& r = rects[i];
        SRectF ref = r;
        std::int64_t refTime = now;
        int samples = 0;
        double sumVx = 0;
        double sumVy = 0;
        std::int64_t firstChosen = 0;
        for (int k = 0; k < history.Size(); ++k) {
            const SObjectTrace& h = history[k];
            if (!MatchesByCentre(ref, h.r))
                continue;
            if (firstChosen == 0) {
                if (now - h.firstChosen < kChosenRecent)
                    firstChosen = h.firstChosen;
            } else if (h.firstChosen < firstChosen) {
                firstChosen = h.firstChosen;
            }
            // Only traces between 0.4 s and just under 3 s old count towards the speed. A step of
            // 0.02 over 200 ms gives 0.0001 per ms; a step that hardly moves on one of the axes is
            // left out.
            const std::int64_t age = now - h.seen;
            if (age >= kVelocityMinAge && age <= kVelocityMaxAge) {
                const std::int64_t dt = (refTime - h.seen) / kTicksPerMs;
                const double dx = double(ref.Cx()) - h.r.Cx();
                const double dy = double(ref.Cy()) - h.r.Cy();
                if (dt != 0 && std::fabs(dx) > 0.0001 && std::fabs(dy) > 0.0001) {
                    const double vx = dx / double(dt);
                    const double vy = dy / double(dt);
                    if (vx != 0 && vy != 0) {
                        sumVx += vx;
                        sumVy += vy;
                        ++samples;
                    }
                }
            }
            ref = h.r;
            refTime = h.seen;
        }
        STrackedObject o;
        o.r = r;
        // Fewer than five usable steps are too few for a mean, and the speed is not set. A mean of
        // 0.0006 is cut to 0.0004.
        if (samples >= 5) {
            o.vx = std::clamp(static_cast<float>(sumVx / samples), -kMaxVelocity, kMaxVelocity);
            o.vy = std::clamp(static_cast<float>(sumVy / samples), -kMaxVelocity, kMaxVelocity);
        }
        o.firstChosen = firstChosen;
        const double cx = r.Cx();
        const double cy = r.Cy();
        // Milliseconds until the centre leaves at this speed: at 0.8 and 0.0001 per ms, 0.2 /
        // 0.0001 = 2000; moving left from 0.3, 3000.
        if (std::fabs(o.vx) > 0.00001f)
            o.exitTime = RoundedTime(o.vx > 0 ? (1 - cx) / o.vx : -cx / o.vx);
        if (std::fabs(o.vy) > 0.00001f) {
            const double t = o.vy > 0 ? (1 - cy) / o.vy : -cy / o.vy;
            o.exitTime = RoundedTime(std::min(t, double(o.exitTime)));
        }
        out[i] = o;
    }
}

// True when a goes before b. Objects without a pointing time, which is 0, come first, then the one
// whose time lies furthest back; after that a known exit time beats none, the sooner exit wins,
// and last the centre nearer to an edge. Equal keys give false both ways, as a strict order has
// to.
bool CTrackingEngine::CompareTrackedObjects(const STrackedObject& a, const STrackedObject& b)
{
    if (a.firstChosen != b.firstChosen)
        return a.firstChosen < b.firstChosen;
    const bool hasA = a.exitTime != 0;
    const bool hasB = b.exitTime != 0;
    if (hasA != hasB)
        return hasA;
    if (a.exitTime != b.exitTime)
        return a.exitTime < b.exitTime;
    return EdgeDistance(a.r) < EdgeDistance(b.r);
}

// Returns the last match in the sorted order, not the first or the closest, or -1 when there is no
// last target or none matches.
int CTrackingEngine::FindPreviousTarget(const STrackedObject* objects, int count, const SRectF& last)
{
    if (last.Empty())
        return -1;
    int found = -1;
    for (int i = 0; i < count; ++i)
        if (MatchesByCentre(objects[i].r, last))
            found = i;
    return found;
}

float CTrackingEngine::ZoomForTarget(const STriangleTables& tables, const SRectF& r, int zoomRate)
{
    SFPoint a;
    SFPoint b;
    if (!MapPointXY(std::min(r.x1, r.x2), std::min(r.y1, r.y2), a, tables) ||
        !MapPointXY(std::max(r.x1, r.x2), std::max(r.y1, r.y2), b, tables))
        return 0;
    // A target spanning 5 of pan and 4 of tilt gives 10 on both axes, then 10 / 1.5 = 6.67, capped
    // by zoomRate. The floor of 0.1 avoids a division by zero. The 0 returned above for a corner
    // without mapping is taken by Decide as no zoom.
    const float zh = 50.0f / std::max(0.1f, std::fabs(a.x - b.x));
    const float zv = 40.0f / std::max(0.1f, std::fabs(a.y - b.y));
    float z = std::min(zh, zv) / 1.5f;
    z = std::clamp(z, 1.0f, 16.0f);
    return std::min(z, float(zoomRate));
}

void CTrackingEngine::Decide(int di, int ci, int count, bool lowPriority, bool framePath, bool log, SinkHandle sampleId)
{
    // Takes count rectangles from m_norm and runs the rules in a fixed order; the first that
    // refuses reports a state and ends the call. What is stored before that point stays, so a
    // refused sample can still change the history, the last target and the large-move state.
    SControlledCamera& dome = (*m_cams)[std::size_t(di)];
    SDomeState& state = m_domes[std::size_t(di)];
    SMonitorState& m = state.monitors[std::size_t(ci)];
    const std::int64_t now = NowTicks();
    const int flags = m_tweaks.flags;

    // Motion run.
    if (m.runStart != 0 && now - m.lastSample > 3 * std::int64_t(dome.detectionSkipTime) * kTicksPerMs)
        m.runStart = 0;
    m.lastSample = now;
    // A run starts anew after a gap of more than three times detectionSkipTime. With 500 ms, a gap
    // over 1500 ms resets it, and a frame sample is then refused until the run has lasted 500 ms;
    // rectangle samples do not wait.
    if (m.runStart == 0)
        m.runStart = now;
    if (framePath && !(flags & kTweakNoTimeChecks) &&
        now - m.runStart < std::int64_t(dome.detectionSkipTime) * kTicksPerMs) {
        State(kStateTimeRule, di, ci, false);
        return;
    }

    STrackedObject* objects = m_objects.data();
    PredictObjects(m_norm.data(), count, m.history, now, objects);
    // A stable insertion sort: equal keys keep their order, and nothing is allocated.
    for (int i = 1; i < count; ++i) {
        const STrackedObject v = objects[i];
        int j = i;
        while (j > 0 && CompareTrackedObjects(v, objects[j - 1])) {
            objects[j] = objects[j - 1];
            --j;
        }
        objects[j] = v;
    }

    // Among several objects it stays with the previous target while that is found and has a
    // pointing time less than 2 s back; otherwise the first in the sorted order is taken. As
    // sorting puts objects not yet pointed at in front, the dome moves on to them.
    int t = FindPreviousTarget(objects, count, state.lastTarget);
    if (t < 0)
        t = 0;
    else if (count > 1 && (objects[t].firstChosen == 0 || now - objects[t].firstChosen >= kSwitchAfter))
        t = 0;

    const STrackedObject& target = objects[t];
    // Aims ahead of the object by 350 ms across and 200 ms down: at the top speed of 0.0004 that
    // is 0.14 and 0.08 of the frame.
    SFPoint point{target.r.Cx() + target.vx * 350, target.r.Cy() + target.vy * 200};
    if (!MapPoint(point, m.tables)) {
        if (log)
            Log("CTolvaneCliDlg::ProcessSample", "%d %llx Failed to map the point", 1,
                static_cast<unsigned long long>(sampleId));
        State(kStateNoMapping, di, ci, false);
        return;
    }
    const float pan = point.x;
    const float tilt = std::clamp(point.y, 0.0f, 89.0f);

    float zoom = 0;
    if (dome.zoomType == 2) {
        if (now - state.lastZoomChange > kZoomEvery) {
            zoom = ZoomForTarget(m.tables, target.r, dome.zoomRate);
            if (zoom > 0)
                state.lastZoomChange = now;
        }
    } else if (dome.zoomType == 1) {
        zoom = float(dome.zoomRate);
    }

    // Set before the traces are pushed, so that the history shows which object was pointed at and
    // when.
    objects[t].firstChosen = now;
    for (int i = 0; i < count; ++i)
        m.history.PushFront(SObjectTrace{objects[i].r, now, objects[i].firstChosen});

    const unsigned long long id = sampleId;
    // With useOrder a smaller index goes first: after a frame from camera 0, camera 2 is refused
    // for 2500 s, while camera 0 passes this rule at once after camera 2.
    if (!(flags & kTweakNoWrongOrder) && dome.useOrder && state.lastDriver < ci &&
        now - state.lastFrameSent < kWrongOrderWindow) {
        if (log)
            Log("CTolvaneCliDlg::ProcessSample", "%d %llx Wrong order", 2, id);
        State(kStateWrongOrder, di, ci, false);
        return;
    }

    const int c = lowPriority ? 1 : 0;
    const bool big = std::fabs(pan - state.lastPan) > m_tweaks.bigJump || std::fabs(tilt - state.lastTilt) > m_tweaks.bigJump;
    if (!(flags & kTweakNoTooFar)) {
        // After a large move by a main target, low-priority ones are refused however small their
        // move. After one by a low-priority target, a main one passes. Within the same class a
        // second large move has to wait 2.5 s.
        bool refuse = false;
        if (state.largeMoveClass == 0 && c == 1)
            refuse = true;
        else if (state.largeMoveClass == 1 && c == 0)
            refuse = false;
        else
            refuse = big && now - state.lastLargeMove < kLargeMoveWindow;
        if (refuse) {
            if (log)
                Log("CTolvaneCliDlg::ProcessSample", "%d %llx Too far", 3, id);
            State(kStateTooFar, di, ci, false);
            return;
        }
    }

    // Recorded before the interval rule, so a sample refused as too early still sets the target
    // and the large move.
    state.lastTarget = objects[t].r;
    if (big) {
        state.lastLargeMove = now;
        state.largeMoveClass = c;
    }

    if (!(flags & kTweakNoTimeChecks) && state.lastFrameSent != 0 &&
        now - state.lastFrameSent < std::int64_t(dome.minInterval) * kTicksPerMs) {
        if (log)
            Log("CTolvaneCliDlg::ProcessSample", "%d %llx Too early", 4, id);
        State(kStateTimeRule, di, ci, false);
        return;
    }

    state.followStart = 0;
    // Stored before the device is looked up: a missing device also starts the interval and makes
    // this camera the last driver.
    state.lastFrameSent = now;
    state.lastDriver = ci;
    state.lastPan = pan;
    state.lastTilt = tilt;
    state.lastZoom = zoom;

    const int device = m_services.devices ? m_services.devices->FindDevice(dome.device) : -1;
    if (device < 0) {
        if (log)
            Log("CTolvaneCliDlg::ProcessSample", "%d %llx Dev not found", 5, id);
        State(kStateNoMapping, di, ci, false);
        return;
    }
    if (log)
        Log("CTolvaneCliDlg::ProcessSample", "%d %llx Pointing %s to %.3f %.3f", 6, id, dome.device.c_str(), double(pan),
            double(tilt));
    char frame[1024];
    // UnwrapPan is applied only to the value sent; lastPan keeps the mapped pan for the next
    // comparison. A zoom of 6.67 goes out as 6.
    const std::size_t length = FormatPveskFrame(frame, sizeof frame, dome.device, UnwrapPan(m.tables, pan), tilt,
                                                static_cast<int>(zoom), state.passHash);
    State(kStatePointed, di, ci, true);
    State(kStatePointed, di, kMonitorDomeOwnLine, false);
    if (m_services.settle)
        m_services.settle->StartSettleIndicator(dome.homeTimeout);
    if (length && m_services.sender)
        m_services.sender->SendText(std::string_view(frame, length), device);
}
