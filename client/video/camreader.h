#pragma once
// The camera manager and its readers: one reader thread per distinct stream (host, port,
// camera, credentials, picture size), shared by every sink that subscribes the same
// stream; the reader merges the sinks' flags into one request and reconnects when they
// change.
//
// Flags of a subscriber: bits 0..29 go to the server; bit 31 set means information parts
// only. Stored per subscription: bits 0..29, plus bit 30 (frames wanted) when bit 31 was
// clear. A reader's combined flags are the OR of its subscriptions' stored flags.
//
// Pacing: a server that cannot be reached or answers outside 200..299 is tried again
// every 1000 ms; three connections in a row that delivered nothing (malformed streams)
// also wait those 1000 ms before the next; 5000 ms without a byte end a connection. All
// three run on the injected clock. A stop or a change of the flags ends any wait or read
// at once.
//
// Pictures: before delivering a frame the reader asks its sinks for the area they show
// pictures in (CSampleSink::PictureArea) and, when one does, decodes the frame once, outside
// its lock, scaled to cover the largest of those areas; every sink gets that one picture.
// A frame that declares more pixels than the budget is refused from its header and
// delivered without a picture.
//
// Threads: AddSink, RemoveSink and RemoveAll on the owner's thread (the GUI thread);
// sinks are called on the reader's thread under the reader's lock.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "client/video/jpegpicture.h"
#include "client/video/samplesink.h"
#include "platform/sync/event.h"
#include "server/shared/thread.h"

class CFileLogger;
class HttpStream;
class IClock;

inline constexpr DWORD kFlagFramesWanted = 0x40000000;   // bit 30 (stored)
inline constexpr DWORD kFlagInfoOnly = 0x80000000;       // bit 31 (from the subscriber)
inline constexpr DWORD kFlagStreamMask = 0x3FFFFFFF;     // bits 0..29

// Frame modes of a subscription.
inline constexpr int kFrameModeNone = 0;
inline constexpr int kFrameModeFixed = 1;
inline constexpr int kFrameModeAuto = 2;

// The flags a subscription stores for the flags its subscriber passed.
constexpr DWORD StoredSinkFlags(DWORD flags)
{
    return (flags & kFlagStreamMask) | ((flags & kFlagInfoOnly) ? 0 : kFlagFramesWanted);
}

struct SMHReaderKey {
    std::string host;
    int port = 0;
    std::string cameraId;
    std::string user;
    std::string password;
    int frameMode = kFrameModeAuto;
    int resampleWidth = 0;
    int resampleHeight = 0;

    auto Tie() const
    {
        return std::tie(host, port, cameraId, user, password, frameMode, resampleWidth, resampleHeight);
    }
    bool operator<(const SMHReaderKey& other) const { return Tie() < other.Tie(); }
};

// What BuildUrl needs of a reader's state.
struct SUrlState {
    DWORD combinedFlags = 0;
    bool sizeKnown = false;
    bool resampleSet = false;
    int resampleWidth = 0;
    int resampleHeight = 0;
};

// The request URL for the next connection; infoOnly tells whether it asks for
// information parts only. User and password are percent-encoded where they would break
// the query ("&", "#", "%", space, controls, non-ASCII).
std::string BuildUrl(const SMHReaderKey& key, const SUrlState& state, bool frameFormat, bool* infoOnly);
// The URL without its authentication part, as it may be logged.
std::string UrlForLog(const std::string& url);

struct SCamReaderOptions {
    bool frameFormat = false;   // "jpgl" requests, "image/sjlt" frames accepted
    IClock* clock = nullptr;    // the system clock when null
    CFileLogger* logger = nullptr;   // the program's text log when null
    std::uint32_t pixelBudget = 0;   // 0: kDefaultPixelBudget; the manager's reads ReadPixelBudget()
};

class CMHSampleReader final : public CThread {
public:
    CMHSampleReader(SMHReaderKey key, DWORD combinedFlags, SCamReaderOptions options);
    ~CMHSampleReader() override;

    // Adds a subscription under the reader lock; sets the change event when the combined
    // flags grow.
    void AddSink(SinkHandle handle, CSampleSink* sink, DWORD storedFlags);
    // TRUE when the handle was one of this reader's; the combined flags are recomputed.
    BOOL RemoveSink(SinkHandle handle);
    bool Empty();
    bool Holds(SinkHandle handle);
    DWORD CombinedFlags();
    const SMHReaderKey& Key() const { return m_key; }

    // How many connections were opened with a 2xx answer (for diagnostics and tests).
    int Connections() const { return m_connections.load(); }
    // Decodes run for the sinks (one per frame at most), and frames refused for their
    // declared size.
    int Decodes() const { return m_decodes.load(); }
    int RefusedFrames() const { return m_refused.load(); }

    DWORD Run() override;

private:
    struct Entry {
        SinkHandle handle;
        CSampleSink* sink;
        DWORD stored;
    };

    std::unique_ptr<HttpStream> Connect(const std::string& url);
    // Reads steps until one fails, the flags change or a stop comes; true when a sample
    // was delivered.
    bool ReadSteps(HttpStream& stream, bool infoOnly);
    // Waits ms on the clock; 0 on a stop, 1 on a change (consumed), -1 when the time passed.
    int WaitStopOrChange(std::int64_t ms);
    void ReportState();
    bool LearnFrameSize(const std::vector<BYTE>& picture, bool& restart);
    // The picture for the sinks that show one; the sample's picture stays null otherwise.
    void DecodeForSinks(SVideoSample& sample);
    void Log(const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));

    const SMHReaderKey m_key;
    SCamReaderOptions m_options;
    IClock& m_clock;
    std::mutex m_lock;
    std::vector<Entry> m_entries;
    DWORD m_combined;
    Event m_change{false, false};
    JpegDecoder m_decoder;   // the reader thread's

    // The reader thread's own.
    bool m_sizeKnown = false;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    bool m_resampleSet = false;
    int m_resampleWidth = 0;
    int m_resampleHeight = 0;
    bool m_refusing = false;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_decodes{0};
    std::atomic<int> m_refused{0};
};

class CMHCamManager {
public:
    explicit CMHCamManager(BOOL frameFormat = FALSE, IClock* clock = nullptr, CFileLogger* logger = nullptr);
    ~CMHCamManager();
    CMHCamManager(const CMHCamManager&) = delete;
    CMHCamManager& operator=(const CMHCamManager&) = delete;

    // The subscription's handle, 0 when the moniker names no acceptable video server.
    SinkHandle AddSink(const std::string& moniker, const std::string& user, const std::string& password, DWORD flags,
                       CSampleSink* sink, int frameMode, int resampleWidth, int resampleHeight);
    // Removes the subscription; its reader is stopped and destroyed once it has none. A
    // handle that no reader holds changes nothing.
    void RemoveSink(SinkHandle handle);
    void RemoveAll();

    std::size_t ReaderCount() const { return m_readers.size(); }
    std::uint32_t PixelBudget() const { return m_options.pixelBudget; }
    // The reader that holds the handle, or nullptr (for tests and diagnostics).
    CMHSampleReader* ReaderOf(SinkHandle handle);

private:
    SCamReaderOptions m_options;
    std::map<SMHReaderKey, std::unique_ptr<CMHSampleReader>> m_readers;
};
