/*
 * Runs one thread and one HTTP connection per distinct camera key and hands each picture and its
 * information to all the sinks attached to that key. CMHCamManager finds or creates the reader.
 * Its Run loop builds a URL from the sinks' combined flags, connects, and reads steps until the
 * stream fails, a stop is asked for or the flags change. m_lock guards the sink list and the
 * combined flags, while the learned frame size and resample state are used by the reader thread
 * without it. Sinks are called on the reader thread with m_lock held, so a sink is not called any
 * more once RemoveSink has returned.
 */
#include "client/video/camreader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "client/filelogger.h"
#include "client/video/camerautil.h"
#include "client/video/multipart.h"
#include "platform/base/clock.h"
#include "platform/net/httpstream.h"
#include "platform/sync/wait.h"

namespace {

constexpr std::int64_t kRetryMs = 1000;
constexpr std::int64_t kSilenceMs = 5000;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kEmptyConnectionsBeforePause = 3;
// With a clock other than the system's, real waits are cut into slices of this length, so that
// time moved by hand is noticed soon.
constexpr std::int64_t kManualClockSliceMs = 10;

// Shared by all managers in the process, so a handle is never the same in two of them. It starts
// at 1 because 0 means that no sink was added.
std::atomic<SinkHandle> g_nextSinkHandle{1};

// The host system's administrator account, sent as an empty user.
constexpr std::string_view kHostAdministrator = "\xD0\x90\xD0\xB4\xD0\xBC\xD0\xB8\xD0\xBD\xD0\xB8\xD1\x81\xD1\x82"
                                                "\xD1\x80\xD0\xB0\xD1\x82\xD0\xBE\xD1\x80";

// '&' would end the parameter, '#' would start a fragment and '%' would read as an escape, so
// "a&b" becomes "a%26b". UTF-8 text is escaped byte by byte.
std::string EncodeQueryText(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '&' || c == '#' || c == '%' || c == ' ' || c < 0x20 || c >= 0x7F) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Lets CPartStream read from the HTTP stream. It only borrows the stream, which must outlive it.
class StreamByteSource final : public IByteSource {
public:
    explicit StreamByteSource(HttpStream& stream) : m_stream(stream) {}
    std::size_t ReadSome(void* buffer, std::size_t size) override { return m_stream.Read(buffer, size); }

private:
    HttpStream& m_stream;
};

// Each format takes the camera identifier as its one argument. Null means that there is no fixed
// message; ReadSteps logs the bad content type and length itself, with their detail.
const char* StepMessage(StepResult r)
{
    switch (r) {
    case StepResult::SkipBoundaryFailed: return "%s SkipBoundary failed";
    case StepResult::ZeroContentLength: return "%s Zero content length";
    case StepResult::ReadFailed: return "%s Read failed";
    case StepResult::NestedSkipFailed: return "%s Skip boundary failed";
    default: return nullptr;
    }
}

}   // namespace

// Pictures are left out only when no sink wants frames and the frame size is known, since the size
// can be learned only from a picture. An auto-mode reader that has settled on 1920 x 1072 adds
// "&resample=1920x1072"; fixed mode takes the size from the key instead.
std::string BuildUrl(const SMHReaderKey& key, const SUrlState& state, bool frameFormat, bool* infoOnly)
{
    std::string query = "info";
    const bool only = !(state.combinedFlags & kFlagFramesWanted) && state.sizeKnown;
    if (only)
        query += "=only";
    if (infoOnly)
        *infoOnly = only;
    // Holds only formatted numbers; the host and the identifier are appended directly, so their
    // length cannot cut the URL short.
    char buffer[96];
    std::string url = "http://" + key.host;
    std::snprintf(buffer, sizeof buffer, ":%d/multipart/", key.port);
    url += buffer;
    url += key.cameraId;
    url += frameFormat ? "/video?jpgl&" : "/video?jpeg&";
    url += query;
    if (key.frameMode == kFrameModeFixed) {
        std::snprintf(buffer, sizeof buffer, "&resample=%dx%d", key.resampleWidth, key.resampleHeight);
        url += buffer;
    } else if (key.frameMode == kFrameModeAuto && state.resampleSet) {
        std::snprintf(buffer, sizeof buffer, "&resample=%dx%d", state.resampleWidth, state.resampleHeight);
        url += buffer;
    }
    // The highest and the lowest bit alone add no parameter. Once another bit is set, the value
    // sent is the whole combination under kFlagStreamMask.
    if (state.combinedFlags & ~DWORD(0x80000001)) {
        std::snprintf(buffer, sizeof buffer, "&flags=%u", static_cast<unsigned>(state.combinedFlags & kFlagStreamMask));
        url += buffer;
    }
    // Both branches yield a temporary string, which the reference keeps alive to the end of the
    // function.
    const std::string& user = key.user == kHostAdministrator ? std::string() : key.user;
    // The credentials must stay last: UrlForLog cuts the URL at this text.
    if (!user.empty() || !key.password.empty())
        url += "&authentication(" + EncodeQueryText(user) + ":" + EncodeQueryText(key.password) + ")";
    return url;
}

// Without credentials find returns npos and the whole URL is kept.
std::string UrlForLog(const std::string& url)
{
    return url.substr(0, url.find("&authentication("));
}

// ---------------------------------------------------------------------------------------

CMHSampleReader::CMHSampleReader(SMHReaderKey key, DWORD combinedFlags, SCamReaderOptions options)
    : m_key(std::move(key)),
      m_options(options),
      m_clock(options.clock ? *options.clock : SystemClock::Instance()),
      m_combined(combinedFlags)
{
    if (m_options.pixelBudget == 0)
        m_options.pixelBudget = kDefaultPixelBudget;
}

// The thread uses the members, so it has to end before they are destroyed.
CMHSampleReader::~CMHSampleReader()
{
    Stop(kThreadWaitForever);
}

// The change event is raised only for bits that no sink had asked for yet, because only they need
// a new URL. A sink whose flags are already covered joins the running stream without a reconnect.
void CMHSampleReader::AddSink(SinkHandle handle, CSampleSink* sink, DWORD storedFlags)
{
    std::lock_guard lock(m_lock);
    m_entries.push_back(Entry{handle, sink, storedFlags});
    if (storedFlags != m_combined) {
        const DWORD next = m_combined | storedFlags;
        if (next != m_combined) {
            m_combined = next;
            m_change.Set();
        }
    }
}

// The flags are combined afresh from the remaining sinks, as a bit of the removed one may still be
// wanted by another. With sinks at 0x4 and 0x6, removing the first leaves 0x6 and no reconnect;
// removing the second leaves 0x4 and raises the change event.
BOOL CMHSampleReader::RemoveSink(SinkHandle handle)
{
    std::lock_guard lock(m_lock);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [handle](const Entry& e) { return e.handle == handle; });
    if (it == m_entries.end())
        return FALSE;
    m_entries.erase(it);
    DWORD next = 0;
    for (const Entry& e : m_entries)
        next |= e.stored;
    if (next != m_combined) {
        m_combined = next;
        m_change.Set();
    }
    return TRUE;
}

bool CMHSampleReader::Empty()
{
    std::lock_guard lock(m_lock);
    return m_entries.empty();
}

bool CMHSampleReader::Holds(SinkHandle handle)
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_entries.begin(), m_entries.end(), [handle](const Entry& e) { return e.handle == handle; });
}

DWORD CMHSampleReader::CombinedFlags()
{
    std::lock_guard lock(m_lock);
    return m_combined;
}

void CMHSampleReader::Log(const char* function, const char* format, ...)
{
    CFileLogger& logger = m_options.logger ? *m_options.logger : TheFileLogger();
    va_list args;
    va_start(args, format);
    logger.Write(4, function, format, args);
    va_end(args);
}

// Returns 0 for a stop, 1 for a change and -1 when the time has passed, so callers test for >= 0.
int CMHSampleReader::WaitStopOrChange(std::int64_t ms)
{
    const WaitItem items[] = {WaitItem::ForEvent(m_stopEvent), WaitItem::ForEvent(m_change)};
    if (&m_clock == &SystemClock::Instance()) {
        const int r = WaitAny(items, std::max<std::int64_t>(ms, 0));
        return r == 0 ? 0 : r == 1 ? 1 : -1;
    }
    const std::int64_t deadline = m_clock.NowMs() + ms;
    for (;;) {
        // Taken before the wait, so that once the deadline has passed the events are still looked
        // at one last time, with a zero wait, before -1 is returned.
        const std::int64_t left = deadline - m_clock.NowMs();
        const int r = WaitAny(items, left <= 0 ? 0 : std::min(left, kManualClockSliceMs));
        if (r == 0 || r == 1)
            return r;
        // A failed wait counts as a stop request, which ends the caller's wait instead of spinning
        // here.
        if (r == kWaitFailed)
            return 0;
        if (left <= 0)
            return -1;
    }
}

// Called after every connection attempt, whether it succeeded or not.
void CMHSampleReader::ReportState()
{
    std::lock_guard lock(m_lock);
    for (const Entry& e : m_entries)
        e.sink->OnState(e.handle, 0, TRUE);
}

// Tries until a 2xx answer arrives, pausing kRetryMs between attempts. Null means that a stop or a
// flag change came first; Run then looks at both again and builds a new URL, since this one may be
// out of date.
std::unique_ptr<HttpStream> CMHSampleReader::Connect(const std::string& url)
{
    char agent[32];
    // The process id in eight hexadecimal digits: process 4660 is "QVT-00001234".
    std::snprintf(agent, sizeof agent, "QVT-%08x", static_cast<unsigned>(getpid()));
    const std::string logged = UrlForLog(url);
    for (;;) {
        Log("CMHSampleReader::Connect", "Connecting %s", logged.c_str());
        HttpStreamOptions options;
        options.userAgent = agent;
        options.connectTimeoutMs = kConnectTimeoutMs;
        options.silenceMs = kSilenceMs;
        options.clock = &m_clock;
        options.wake = {&m_stopEvent, &m_change};
        auto stream = std::make_unique<HttpStream>(options);
        bool ok = false;
        const DWORD rc = stream->Open(url);
        if (rc != ERROR_SUCCESS) {
            Log("CMHSampleReader::Connect", "Connection to %s failed with %08x", m_key.cameraId.c_str(),
                static_cast<unsigned>(rc));
        } else {
            // An answer without a status counts as 404, so it is retried like any other failure.
            const int status = stream->Status() ? stream->Status() : 404;
            Log("CMHSampleReader::Connect", "Connected to %s. status %d", m_key.cameraId.c_str(), status);
            ok = status >= 200 && status <= 299;
        }
        ReportState();
        if (ok) {
            ++m_connections;
            return stream;
        }
        // Closed before the pause, so no failed connection stays open during it.
        stream.reset();
        if (IsStopRequested() || m_change.TryConsume())
            return nullptr;
        if (WaitStopOrChange(kRetryMs) >= 0)
            return nullptr;
    }
}

// False leaves the size unknown, so the next picture is tried. In auto mode a 1920 x 1080 picture
// asks for a restart at 1920 x 1072; m_sizeKnown stays false then, so that the size really served
// is learned from the next connection.
bool CMHSampleReader::LearnFrameSize(const std::vector<BYTE>& picture, bool& restart)
{
    restart = false;
    int width = 0;
    int height = 0;
    bool found = m_options.frameFormat && ReadSjltSize(picture, width, height);
    if (!found)
        found = m_decoder.ReadSize(picture, width, height);
    if (!found)
        return false;
    Log("CMHSampleReader::EntryPoint", "%s Got image size %dx%d", m_key.cameraId.c_str(), width, height);
    m_frameWidth = width;
    m_frameHeight = height;
    const int roundedWidth = width / 16 * 16;
    const int roundedHeight = height / 16 * 16;
    // One resample request per reader: a server that ignores it is taken at its own size,
    // and a frame under 16 pixels is never asked for at size 0.
    if (m_key.frameMode == kFrameModeAuto && (width % 16 || height % 16) && !m_resampleSet && roundedWidth > 0 &&
        roundedHeight > 0) {
        m_resampleWidth = roundedWidth;
        m_resampleHeight = roundedHeight;
        m_resampleSet = true;
        restart = true;
        return true;
    }
    // Set before the restart, because BuildUrl asks for information only once the size is known.
    m_sizeKnown = true;
    if (!(CombinedFlags() & kFlagFramesWanted)) {
        Log("CMHSampleReader::EntryPoint", "%s Restarting with info only", m_key.cameraId.c_str());
        restart = true;
    }
    return true;
}

// Decodes at most once per sample, however many sinks there are, and leaves the picture in the
// sample they share. Nothing is decoded when no sink gives an area.
void CMHSampleReader::DecodeForSinks(SVideoSample& sample)
{
    if (!sample.image || sample.image->empty())
        return;
    // The areas are copied so that the slow decode runs without the lock and does not hold up
    // AddSink or RemoveSink.
    std::vector<std::pair<int, int>> areas;
    {
        std::lock_guard lock(m_lock);
        for (const Entry& e : m_entries) {
            int w = 0;
            int h = 0;
            if (e.sink->PictureArea(w, h))
                areas.emplace_back(std::max(w, 0), std::max(h, 0));
        }
    }
    if (areas.empty())
        return;
    // Set before anything can fail, so a sink can tell a picture that could not be decoded from
    // one that nobody asked for.
    sample.pictureTried = true;
    int frameWidth = 0;
    int frameHeight = 0;
    if (!m_decoder.ReadSize(*sample.image, frameWidth, frameHeight))
        return;
    const char* id = m_key.cameraId.c_str();
    // The size comes from the picture's header, so an oversized frame is turned away before it is
    // decoded. Every refusal is counted, but only the first in a row is logged; a frame within the
    // budget makes the next refusal logged again.
    if (!WithinPixelBudget(frameWidth, frameHeight, m_options.pixelBudget)) {
        ++m_refused;
        if (!m_refusing)
            Log("CMHSampleReader::EntryPoint", "%s Frame %dx%d above the pixel budget %u", id, frameWidth, frameHeight,
                static_cast<unsigned>(m_options.pixelBudget));
        m_refusing = true;
        return;
    }
    m_refusing = false;
    // All the sinks show the same frame, so the largest picture rectangle covers the others.
    int targetWidth = 0;
    int targetHeight = 0;
    // For a 1920 x 1080 frame, areas of 400 x 300 and 200 x 400 give 400 x 225 and 200 x 113, so
    // the target is 400 x 225.
    for (const auto& [w, h] : areas) {
        const VideoRect r = FitRect(VideoRect{0, 0, w, h}, VideoRect{0, 0, frameWidth, frameHeight});
        targetWidth = std::max(targetWidth, r.Width());
        targetHeight = std::max(targetHeight, r.Height());
    }
    // The target is kept at 1 or more because 0 x 0 asks the decoder for full size; a sink with an
    // empty area must not cause that.
    ++m_decodes;
    (void)m_decoder.Decode(*sample.image, std::max(targetWidth, 1), std::max(targetHeight, 1),
                           m_options.pixelBudget, sample.picture);
}

// Returns whether at least one sample reached the sinks, which Run uses to spot connections that
// bring nothing.
bool CMHSampleReader::ReadSteps(HttpStream& stream, bool infoOnly)
{
    const std::string* contentType = stream.FindHeader("Content-Type");
    SStepOptions options;
    options.boundary = BoundaryFromContentType(contentType ? *contentType : std::string());
    options.infoOnly = infoOnly;
    options.frameFormat = m_options.frameFormat;
    StreamByteSource source(stream);
    CPartStream parts(source);
    const char* id = m_key.cameraId.c_str();
    bool delivered = false;
    for (;;) {
        // A flag change ends the connection even when the stream is healthy, because flags can
        // only be sent in a new request.
        if (IsStopRequested() || m_change.TryConsume())
            return delivered;
        SStep step = ReadStep(parts, options);
        // Any result but Ok ends the connection. The fixed messages are held back during a stop,
        // when a broken read is expected.
        if (step.result != StepResult::Ok) {
            if (step.result == StepResult::BadContentType)
                Log("CMHSampleReader::EntryPoint", "%s Bad content type %s", id, step.detail.c_str());
            else if (step.result == StepResult::BadContentLength)
                Log("CMHSampleReader::EntryPoint", "%s Bad content length %s", id, step.detail.c_str());
            else if (const char* message = StepMessage(step.result); message && !IsStopRequested())
                Log("CMHSampleReader::EntryPoint", message, id);
            return delivered;
        }
        // A picture that causes a restart is not delivered, so its connection can count as empty.
        // A resample restart and then an information-only restart make two in a row, which stays
        // below the limit of three in Run.
        if (!m_sizeKnown && step.picture && !step.picture->empty()) {
            bool restart = false;
            LearnFrameSize(*step.picture, restart);
            if (restart)
                return delivered;
        }
        SVideoSample sample;
        // The image pointer is never null; a step without a picture carries an empty buffer.
        sample.image = step.picture ? SharedBytes(std::move(step.picture)) : std::make_shared<const std::vector<BYTE>>();
        sample.info = std::move(step.info);
        // Steps with information only carry the size learned from an earlier picture.
        sample.width = m_frameWidth;
        sample.height = m_frameHeight;
        DecodeForSinks(sample);
        {
            // The list may have changed since DecodeForSinks read the areas, so a sink added in
            // between can get a sample that was not decoded for it.
            std::lock_guard lock(m_lock);
            for (const Entry& e : m_entries)
                e.sink->OnNewSample(e.handle, sample);
        }
        delivered = true;
    }
}

// The learned size and resample state outlive a connection, so a reconnect goes straight to the
// settled URL.
DWORD CMHSampleReader::Run()
{
    int emptyConnections = 0;
    while (!IsStopRequested()) {
        // The URL is built from the flags as they are now, so a change seen so far is
        // taken into account by this connection.
        m_change.TryConsume();
        SUrlState state;
        state.combinedFlags = CombinedFlags();
        state.sizeKnown = m_sizeKnown;
        state.resampleSet = m_resampleSet;
        state.resampleWidth = m_resampleWidth;
        state.resampleHeight = m_resampleHeight;
        bool infoOnly = false;
        const std::string url = BuildUrl(m_key, state, m_options.frameFormat, &infoOnly);
        std::unique_ptr<HttpStream> stream = Connect(url);
        // Connect gave up because of a stop or a change; the loop condition tells which.
        if (!stream)
            continue;
        const bool delivered = ReadSteps(*stream, infoOnly);
        // Closed before a possible pause below, so the server does not hold an idle connection.
        stream.reset();
        if (IsStopRequested())
            break;
        // Malformed streams would otherwise be asked for again at once, forever.
        emptyConnections = delivered ? 0 : emptyConnections + 1;
        // After three connections in a row without a sample the thread waits a second and counts
        // from 0 again. A stream that delivered something and then ended is asked for again at
        // once. The wait's result is not needed: the loop looks at the stop and the flags itself.
        if (emptyConnections >= kEmptyConnectionsBeforePause) {
            emptyConnections = 0;
            WaitStopOrChange(kRetryMs);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------

CMHCamManager::CMHCamManager(BOOL frameFormat, IClock* clock, CFileLogger* logger)
{
    m_options.frameFormat = frameFormat != FALSE;
    m_options.clock = clock;
    m_options.logger = logger;
    // Read once here, so all the readers of this manager work with the same budget.
    m_options.pixelBudget = ReadPixelBudget();
}

CMHCamManager::~CMHCamManager()
{
    RemoveAll();
}

// Returns 0 without a sink, for a moniker that does not parse and when the thread does not start.
// m_readers has no lock, so calls on one manager must not overlap.
SinkHandle CMHCamManager::AddSink(const std::string& moniker, const std::string& user, const std::string& password,
                                  DWORD flags, CSampleSink* sink, int frameMode, int resampleWidth, int resampleHeight)
{
    if (!sink)
        return 0;
    std::string host;
    const int port = ParseCameraMoniker(moniker, host);
    if (port == 0)
        return 0;
    SMHReaderKey key;
    key.host = std::move(host);
    key.port = port;
    key.cameraId = MakeCameraId(moniker);
    key.user = user;
    key.password = password;
    key.frameMode = frameMode;
    key.resampleWidth = resampleWidth;
    key.resampleHeight = resampleHeight;
    // The flags stay out of the key: sinks that differ only in them share one reader, which
    // combines their flags.
    const DWORD stored = StoredSinkFlags(flags);
    const SinkHandle handle = g_nextSinkHandle.fetch_add(1);
    auto it = m_readers.find(key);
    if (it == m_readers.end()) {
        auto reader = std::make_unique<CMHSampleReader>(key, stored, m_options);
        // Attached before the thread starts, so the sink hears of the first connection attempt.
        // The reader was built with the same flags, so this raises no change event.
        reader->AddSink(handle, sink, stored);
        CMHSampleReader* started = reader.get();
        m_readers.emplace(key, std::move(reader));
        // The reader goes away again with its sink entry, so a later call with this key makes a
        // fresh attempt.
        if (!started->Start()) {
            m_readers.erase(key);
            return 0;
        }
        return handle;
    }
    it->second->AddSink(handle, sink, stored);
    return handle;
}

// A handle that no reader holds is ignored, so removing a sink twice does no harm.
void CMHCamManager::RemoveSink(SinkHandle handle)
{
    if (handle == 0)
        return;
    for (auto it = m_readers.begin(); it != m_readers.end(); ++it) {
        if (!it->second->RemoveSink(handle))
            continue;
        // The last sink takes the connection with it. The caller waits here until the reader
        // thread has ended.
        if (it->second->Empty()) {
            it->second->Stop(kThreadWaitForever);
            m_readers.erase(it);
        }
        return;
    }
}

// The readers stop one after another with their sinks still attached, so a sink may be called
// until its own reader has stopped.
void CMHCamManager::RemoveAll()
{
    for (auto& [key, reader] : m_readers)
        reader->Stop(kThreadWaitForever);
    m_readers.clear();
}

// The manager keeps ownership: the pointer is good only until the reader's last sink is removed or
// RemoveAll runs.
CMHSampleReader* CMHCamManager::ReaderOf(SinkHandle handle)
{
    for (auto& [key, reader] : m_readers)
        if (reader->Holds(handle))
            return reader.get();
    return nullptr;
}
