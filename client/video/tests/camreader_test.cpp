/*
 * Checks how subscriptions to a camera stream turn into HTTP connections, URLs, log lines and
 * delivered samples. A test starts a simulated server or takes a loopback port, subscribes sinks
 * through CMHCamManager and polls with WaitFor until the reader has called the sinks or written
 * its log. RecordingSink keeps counts and the last sample, while PictureSink also announces a
 * picture area and so makes the reader decode. Where timing matters, a ManualClock replaces the
 * real one and the test moves it by exact amounts; the short real sleeps only give a wrong extra
 * try time to show itself.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "client/filelogger.h"
#include "client/video/camerautil.h"
#include "client/video/camreader.h"
#include "client/video/tests/videosim.h"
#include "platform/base/clock.h"
#include "testsupport/scopedenv.h"
#include "testsupport/loopback.h"
#include "testsupport/tempdir.h"
#include "testsupport/tiedprocess.h"
#include "testsupport/waitfor.h"

namespace {

constexpr DWORD kWindowFlags = 1;
// 0x80 + 0x10 = 144 is the number that appears as flags=144 in the requests below; the top bit
// does not show up there. Without bit 0 this subscription wants no pictures, which is what allows
// info=only.
constexpr DWORD kTrackingFlags = 0x80000000u | 0x80 | 0x10;

// The reader calls in while the test thread polls, so samples are kept under the lock and handed
// out as copies. PictureArea is not overridden, so this sink causes no decoding and only sees the
// encoded bytes.
class RecordingSink : public CSampleSink {
public:
    void OnNewSample(SinkHandle handle, const SVideoSample& sample) override
    {
        std::lock_guard lock(m_lock);
        ++m_count;
        m_last = sample;
        m_lastHandle = handle;
        // Samples that carry information only arrive with an empty image. They raise m_count but
        // not m_pictures, so the tests can tell "something came" from "a picture came".
        if (sample.image && !sample.image->empty())
            ++m_pictures;
    }
    void OnState(SinkHandle, std::uint32_t code, BOOL flag) override
    {
        // Only code 0 with the flag set is counted. The tests use it as one report per connection
        // try, whether the try then fails or is answered.
        if (code == 0 && flag)
            ++m_states;
    }
    int Count() const
    {
        std::lock_guard lock(m_lock);
        return m_count;
    }
    int Pictures() const
    {
        std::lock_guard lock(m_lock);
        return m_pictures;
    }
    SVideoSample Last() const
    {
        std::lock_guard lock(m_lock);
        return m_last;
    }
    SinkHandle LastHandle() const
    {
        std::lock_guard lock(m_lock);
        return m_lastHandle;
    }
    int States() const { return m_states.load(); }

private:
    mutable std::mutex m_lock;
    int m_count = 0;
    int m_pictures = 0;
    SVideoSample m_last;
    SinkHandle m_lastHandle = 0;
    // Atomic because OnState and States() work without taking m_lock.
    std::atomic<int> m_states{0};
};

// The reader's log in a folder of the test's own.
class ReaderLog {
public:
    ReaderLog()
    {
        // The settings have to be on disk before the logger is built on this folder. The stream is
        // a temporary, so it is flushed and closed at the end of this statement, ahead of the next
        // one.
        std::ofstream(m_dir.File("logger.ini")) << "[options]\nlevel=4\nlogfile=" << m_dir.File("reader.log") << "\n";
        m_logger = std::make_unique<CFileLogger>(m_dir.Path());
    }
    CFileLogger* Logger() { return m_logger.get(); }
    // Opens the file anew on each call, so a polling Has() sees what has been written up to now.
    // While the file does not exist the result is an empty string and Has() of a message is simply
    // false.
    std::string Text() const
    {
        std::ifstream in(m_dir.File("reader.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    // Declared before the logger and therefore destroyed after it: the folder outlives the object
    // that writes into it.
    TempDir m_dir;
    std::unique_ptr<CFileLogger> m_logger;
};

std::vector<std::string> RequestsWith(const VideoSim& sim, const std::string& part)
{
    std::vector<std::string> found;
    for (const auto& r : sim.Requests())
        if (r.find(part) != std::string::npos)
            found.push_back(r);
    return found;
}

// Binding to port 0 lets the system pick a free port, and getsockname tells which one. The socket
// never listens and is closed before the return, so a connection to that port is refused until
// something else listens there. Returns 0 when a call fails, which callers check.
int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

}   // namespace

TEST(BuildUrl, QueryFromFlagsSizeAndCredentials)
{
    SMHReaderKey key;
    key.host = "10.1.2.3";
    key.port = 8080;
    key.cameraId = "1a2b";
    key.frameMode = kFrameModeAuto;
    key.resampleWidth = key.resampleHeight = 1024;
    const std::string base = "http://10.1.2.3:8080/multipart/1a2b/video?";
    // The flags number is the OR of the subscriptions: 144 for tracking alone, 144 | 1 = 145 with
    // a window. info=only appears when the size is known and no window takes part, so the same 145
    // with a known size still asks for plain info. StoredSinkFlags(0) yields flags=0 while a bare
    // 1 yields no parameter, so the stored form carries a mark of its own besides the caller's
    // bits.
    const struct {
        DWORD combined;
        bool sizeKnown;
        bool resampleSet;
        std::string user, password;
        std::string expected;
        bool infoOnly;
    } cases[] = {
        {StoredSinkFlags(1), false, false, "", "", base + "jpeg&info&flags=1", false},
        {StoredSinkFlags(kTrackingFlags), false, false, "", "", base + "jpeg&info&flags=144", false},
        {StoredSinkFlags(kTrackingFlags), true, false, "", "", base + "jpeg&info=only&flags=144", true},
        {StoredSinkFlags(1) | StoredSinkFlags(kTrackingFlags), true, false, "", "", base + "jpeg&info&flags=145", false},
        {StoredSinkFlags(0), false, true, "", "", base + "jpeg&info&resample=720x576&flags=0", false},
        {1, false, false, "", "", base + "jpeg&info", false},   // only bit 0: no flags parameter
        {StoredSinkFlags(1), false, false, "op", "secret", base + "jpeg&info&flags=1&authentication(op:secret)", false},
        // The host system's administrator is sent as an empty user.
        {StoredSinkFlags(1), false, false, "\xD0\x90\xD0\xB4\xD0\xBC\xD0\xB8\xD0\xBD\xD0\xB8\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD1\x82\xD0\xBE\xD1\x80",
         "pw", base + "jpeg&info&flags=1&authentication(:pw)", false},
        // Characters that would break the query are percent-encoded, nothing else.
        {StoredSinkFlags(1), false, false, "a b", "x&flags=0#%\x01\xC3\xA9:)", base +
         "jpeg&info&flags=1&authentication(a%20b:x%26flags=0%23%25%01%C3%A9:))", false},
    };
    for (const auto& c : cases) {
        SMHReaderKey k = key;
        k.user = c.user;
        k.password = c.password;
        SUrlState state;
        state.combinedFlags = c.combined;
        state.sizeKnown = c.sizeKnown;
        state.resampleSet = c.resampleSet;
        // Set in all cases on purpose: 720x576 may reach the URL only where resampleSet is true.
        // The key's 1024x1024 must not appear in auto mode either.
        state.resampleWidth = 720;
        state.resampleHeight = 576;
        // Starts as the opposite of the expected value, so a BuildUrl that leaves the output
        // untouched fails the check.
        bool infoOnly = !c.infoOnly;
        EXPECT_EQ(BuildUrl(k, state, false, &infoOnly), c.expected);
        EXPECT_EQ(infoOnly, c.infoOnly) << c.expected;
    }
    SMHReaderKey fixed = key;
    // In fixed mode the resample size comes from the key (1024x1024) and is sent without the state
    // asking for it. The output pointer may be null.
    fixed.frameMode = kFrameModeFixed;
    EXPECT_EQ(BuildUrl(fixed, SUrlState{StoredSinkFlags(1)}, true, nullptr),
              "http://10.1.2.3:8080/multipart/1a2b/video?jpgl&info&resample=1024x1024&flags=1");
    // The credentials are cut together with the '&' in front of them, so the logged URL ends at
    // flags=1.
    EXPECT_EQ(UrlForLog(base + "jpeg&info&flags=1&authentication(op:secret)"), base + "jpeg&info&flags=1");
}

TEST(CamManager, AMonikerWithoutAnAcceptableServerGivesNoSubscription)
{
    ReaderLog log;
    RecordingSink sink;
    // The manager is given plain pointers to the sink and the logger. It is declared after them
    // and so destroyed first, while both still exist; the other tests keep this order too.
    CMHCamManager manager(FALSE, nullptr, log.Logger());
    EXPECT_EQ(manager.AddSink("not a moniker", "", "", kWindowFlags, &sink, kFrameModeAuto, 1024, 1024), 0u);
    // In a URL the text before '@' is user information, so this is not a plain host. AddSink
    // answers with handle 0 and leaves no reader behind.
    EXPECT_EQ(manager.AddSink(VideoSim::MonikerFor("evil@127.0.0.1", 80, "c"), "", "", 1, &sink, 2, 1024, 1024), 0u);
    EXPECT_EQ(manager.ReaderCount(), 0u);
    manager.RemoveSink(12345);   // unknown handles change nothing
}

// The password takes part in choosing a reader: a and b share one, c with another password gets a
// second. That makes two connections for three sinks.
TEST(CamManager, SameCredentialsShareOneConnectionAnotherPasswordGetsItsOwn)
{
    VideoSim sim(640, 480);
    ReaderLog log;
    RecordingSink a, b, c;
    CMHCamManager manager(FALSE, nullptr, log.Logger());
    const SinkHandle ha = manager.AddSink(sim.Moniker(), "op", "pw", kWindowFlags, &a, kFrameModeAuto, 1024, 1024);
    ASSERT_NE(ha, 0u);
    // The first stream is running before b joins, so the single request with op:pw checked below
    // shows that joining with equal flags causes no reconnect.
    ASSERT_TRUE(WaitFor([&] { return a.Pictures() >= 2; }, 20000));
    const SinkHandle hb = manager.AddSink(sim.Moniker(), "op", "pw", kWindowFlags, &b, kFrameModeAuto, 1024, 1024);
    const SinkHandle hc = manager.AddSink(sim.Moniker(), "op", "other", kWindowFlags, &c, kFrameModeAuto, 1024, 1024);
    EXPECT_NE(ha, hb);
    EXPECT_NE(hb, hc);
    ASSERT_TRUE(WaitFor([&] { return b.Pictures() >= 2 && c.Pictures() >= 2; }, 20000));
    EXPECT_EQ(manager.ReaderCount(), 2u);
    EXPECT_EQ(manager.ReaderOf(ha), manager.ReaderOf(hb));
    EXPECT_NE(manager.ReaderOf(ha), manager.ReaderOf(hc));
    EXPECT_EQ(sim.Connections(), 2);
    EXPECT_EQ(RequestsWith(sim, "authentication(op:pw)").size(), 1u);
    EXPECT_EQ(RequestsWith(sim, "authentication(op:other)").size(), 1u);
    // Sinks on a shared reader are still called with their own handle, not with that of the sink
    // which opened the connection.
    EXPECT_EQ(b.LastHandle(), hb);
    const SVideoSample last = b.Last();
    EXPECT_EQ(last.width, 640);
    EXPECT_EQ(last.height, 480);
    ASSERT_TRUE(last.info);
    // The information buffer ends with a zero byte that is part of its size.
    EXPECT_EQ(last.info->back(), 0);

    manager.RemoveSink(ha);
    EXPECT_EQ(manager.ReaderCount(), 2u);   // b still reads
    manager.RemoveSink(ha);                 // a stale handle changes nothing
    EXPECT_EQ(manager.ReaderCount(), 2u);
    // Counted after a has gone, so the further samples prove that removing one sink leaves the
    // shared stream running for the other.
    const int before = b.Count();
    ASSERT_TRUE(WaitFor([&] { return b.Count() > before + 2; }, 20000));
    manager.RemoveSink(hb);
    EXPECT_EQ(manager.ReaderCount(), 1u);
    manager.RemoveAll();
    EXPECT_EQ(manager.ReaderCount(), 0u);
}

// A second subscription with other flags keeps the one reader but changes its URL, so the reader
// has to connect again. Compare the test above, where equal flags share the first connection.
TEST(CamManager, TrackingSubscriptionReconnectsWithCombinedFlagsAndFramesKeepComing)
{
    VideoSim sim(640, 480);
    ReaderLog log;
    RecordingSink window, tracking;
    CMHCamManager manager(FALSE, nullptr, log.Logger());
    const SinkHandle hw = manager.AddSink(sim.Moniker(), "", "", kWindowFlags, &window, kFrameModeAuto, 1024, 1024);
    ASSERT_TRUE(WaitFor([&] { return window.Pictures() >= 1; }, 20000));
    manager.AddSink(sim.Moniker(), "", "", kTrackingFlags, &tracking, kFrameModeAuto, 1024, 1024);
    CMHSampleReader* reader = manager.ReaderOf(hw);
    ASSERT_NE(reader, nullptr);
    // Read right after AddSink, so the new flags must be in place when that call returns. The
    // caller's 0x80000000 is not among them; 0x40000000 is, next to the bits of both
    // subscriptions.
    EXPECT_EQ(reader->CombinedFlags(), 0x40000000u | 0x80 | 0x10 | 1);
    ASSERT_TRUE(WaitFor([&] { return tracking.Pictures() >= 3; }, 20000));
    EXPECT_EQ(sim.Connections(), 2) << ::testing::PrintToString(sim.Requests()) << log.Text();
    const auto requests = sim.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("?jpeg&info&flags=1"), std::string::npos) << requests[0];
    // 145 = 1 for the window + 144 for tracking: the second request serves both sinks.
    EXPECT_NE(requests[1].find("?jpeg&info&flags=145"), std::string::npos) << requests[1];
    EXPECT_EQ(manager.ReaderCount(), 1u);
}

TEST(CamManager, TrackingOnlyReaderLearnsTheSizeThenAsksForInformationOnly)
{
    VideoSim sim(640, 480);
    // The rectangle moves one pixel a step but stays 30 wide. The width can therefore be checked
    // below without knowing which step the last sample belongs to.
    sim.SetScene([](int step) { return std::vector<VideoSimRect>{{10 + step, 20, 30, 40}}; });
    ReaderLog log;
    RecordingSink tracking;
    CMHCamManager manager(FALSE, nullptr, log.Logger());
    manager.AddSink(sim.Moniker(), "", "", kTrackingFlags, &tracking, kFrameModeAuto, 1024, 1024);
    // Waits on Count() and not on Pictures(), which has to stay 0 for a subscription without
    // pictures.
    ASSERT_TRUE(WaitFor([&] { return tracking.Count() >= 3; }, 20000));
    EXPECT_EQ(tracking.Pictures(), 0);   // the picture that told the size was not delivered
    const SVideoSample last = tracking.Last();
    EXPECT_EQ(last.width, 640);
    EXPECT_EQ(last.height, 480);
    // An information-only sample has an image object with no bytes in it, not a null pointer.
    ASSERT_TRUE(last.image);
    EXPECT_TRUE(last.image->empty());
    ASSERT_TRUE(last.info);
    const auto rects = ParseInfoRects(std::string(last.info->begin(), last.info->end()), kMotionRectPath);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].right - rects[0].left, 30);
    const auto requests = sim.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The size is unknown at first, so the first request asks for pictures too. Once 640x480 has
    // been read from one, the reader connects again with info=only.
    EXPECT_NE(requests[0].find("?jpeg&info&flags=144"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("?jpeg&info=only&flags=144"), std::string::npos) << requests[1];
    EXPECT_TRUE(log.Has("Got image size 640x480"));
    EXPECT_TRUE(log.Has("Restarting with info only"));
}

TEST(CamManager, AFrameSizeOffTheGridReconnectsOnceWithAResample)
{
    for (bool ignoring : {false, true}) {
        // 576 is 36 x 16 and 578 leaves 2 over. The reader keeps the width of 720 and asks for a
        // height of 576.
        VideoSim sim(720, 578);
        ASSERT_FALSE(FfmpegTestFrames(720, 576).empty());   // the resampled size, made before the reader asks
        sim.ignoreResample = ignoring;   // a server that ignores the resample is taken as it is
        ReaderLog log;
        RecordingSink window;
        CMHCamManager manager(FALSE, nullptr, log.Logger());
        manager.AddSink(sim.Moniker(), "", "", kWindowFlags, &window, kFrameModeAuto, 1024, 1024);
        ASSERT_TRUE(WaitFor([&] { return window.Pictures() >= 3; }, 20000));
        const auto requests = sim.Requests();
        // Exactly two requests in both rounds: when the server ignores the resample and sends 578
        // lines again, the reader accepts them instead of asking a third time.
        ASSERT_EQ(requests.size(), 2u) << ignoring;
        EXPECT_EQ(requests[0].find("resample"), std::string::npos);
        EXPECT_NE(requests[1].find("&resample=720x576&flags=1"), std::string::npos) << requests[1];
        EXPECT_EQ(window.Last().width, 720);
        EXPECT_EQ(window.Last().height, ignoring ? 578 : 576);
    }
}

TEST(CamManager, UnreachableServerIsTriedOncePerSecondOnTheClock)
{
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ManualClock clock;
    ReaderLog log;
    RecordingSink sink;
    // With this clock the retry wait ends when the test advances it, not when real time passes.
    CMHCamManager manager(FALSE, &clock, log.Logger());
    const SinkHandle h =
        manager.AddSink(VideoSim::MonikerFor("127.0.0.1", port, "c"), "u", "p", kWindowFlags, &sink, 2, 1024, 1024);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(WaitFor([&] { return sink.States() == 1; }));
    // Real time passes while the manual clock stands still. A reader that waited on real time or
    // did not wait at all would report again or soon do so.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(sink.States(), 1);   // no retry before the clock moves
    // 999 ms must not be enough and the one further millisecond must be: the wait is a full 1000
    // ms.
    clock.Advance(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.States(), 1);
    clock.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return sink.States() == 2; }));
    // The report comes before the reader reads the clock for its next wait: a second moved
    // in between would be lost, so a further second is moved only when the reader has had
    // time to take the last one and no try came.
    ASSERT_TRUE(WaitFor([&] {
        clock.Advance(1000);
        return WaitFor([&] { return sink.States() >= 3; }, 500);
    }, 20000));
    EXPECT_TRUE(log.Has("Connecting http://127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(log.Has("failed with 00002efd"));   // cannot connect
    EXPECT_FALSE(log.Has("authentication("));       // credentials are never logged
    const auto started = std::chrono::steady_clock::now();
    // The clock is not moved here, so the removal itself has to wake the reader from its wait. The
    // duration is taken from the real clock, since the manual one stands still.
    manager.RemoveSink(h);   // the retry wait ends at once
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(CamManager, RemoveSinkReturnsAtOnceWhileTheServerIsSilent)
{
    VideoSim sim;
    sim.silence = true;
    ReaderLog log;
    RecordingSink sink;
    CMHCamManager manager(FALSE, nullptr, log.Logger());
    const SinkHandle h = manager.AddSink(sim.Moniker(), "", "", kWindowFlags, &sink, 2, 1024, 1024);
    // With the state report and the status both seen, the response head has arrived and what
    // remains for the reader is to wait for body data that does not come.
    ASSERT_TRUE(WaitFor([&] { return sink.States() == 1 && log.Has("status 200"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the reader blocks in its read
    const auto started = std::chrono::steady_clock::now();
    manager.RemoveSink(h);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));   // not the 5-s silence
    EXPECT_EQ(manager.ReaderCount(), 0u);
}

TEST(CamManager, SilenceOnTheClockEndsTheConnection)
{
    VideoSim sim;
    sim.silence = true;
    ManualClock clock;
    ReaderLog log;
    RecordingSink sink;
    CMHCamManager manager(FALSE, &clock, log.Logger());
    manager.AddSink(sim.Moniker(), "", "", kWindowFlags, &sink, 2, 1024, 1024);
    ASSERT_TRUE(WaitFor([&] { return sim.Connections() == 1 && sink.States() == 1; }));
    // The silence limit is 5000 ms on the manual clock: the connection survives 4999 and ends with
    // one more.
    clock.Advance(4999);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim.Connections(), 1);
    clock.Advance(1);
    // The reconnect needs no further advance of the clock. One connection without data does not
    // start a pause; the next test shows that three in a row do.
    ASSERT_TRUE(WaitFor([&] { return sim.Connections() == 2; }));
    // The silence ends the read while the reader looks for the next boundary, so it is logged as a
    // failed boundary search.
    EXPECT_TRUE(log.Has("SkipBoundary failed"));
}

TEST(CamManager, MalformedStreamsPauseAfterThreeEmptyConnections)
{
    const struct {
        const char* name;
        std::function<void(VideoSim&)> knob;
        const char* message;
    } cases[] = {
        {"garbage", [](VideoSim& s) { s.garbage = true; }, "SkipBoundary failed"},
        {"no boundary", [](VideoSim& s) { s.noBoundary = true; }, "SkipBoundary failed"},
        {"bad length", [](VideoSim& s) { s.badLength = true; }, "Bad content length -5"},
    };
    for (const auto& c : cases) {
        VideoSim sim;
        // The fault is set before AddSink, so already the first connection gets the malformed
        // stream.
        c.knob(sim);
        ManualClock clock;
        ReaderLog log;
        RecordingSink sink;
        CMHCamManager manager(FALSE, &clock, log.Logger());
        manager.AddSink(sim.Moniker(), "", "", kWindowFlags, &sink, 2, 1024, 1024);
        // The clock has not moved yet, so these three connections follow one another without a
        // wait. Only after the third does the reader pause.
        ASSERT_TRUE(WaitFor([&] { return sim.Connections() == 3; })) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(sim.Connections(), 3) << c.name;   // no tight loop
        EXPECT_TRUE(log.Has(c.message)) << c.name << "\n" << log.Text();
        // The third connection is counted before the reader reads the clock for its pause: a
        // second moved in between would be lost, so a further second is moved only while
        // the pause has not ended, and never once the next connections run.
        ASSERT_TRUE(WaitFor([&] {
            if (sim.Connections() == 3)
                clock.Advance(1000);
            // The pause is over after one second, and the next run is again three connections: 3 +
            // 3 = 6.
            return WaitFor([&] { return sim.Connections() == 6; }, 500);
        }, 20000)) << c.name;
        // Nothing of a malformed stream reaches the sink, although the connections themselves
        // succeeded.
        EXPECT_EQ(sink.Count(), 0);
    }
}

TEST(CamManager, NonSuccessStatusIsRetriedEverySecond)
{
    VideoSim sim;
    sim.status = 403;
    ManualClock clock;
    ReaderLog log;
    RecordingSink sink;
    CMHCamManager manager(FALSE, &clock, log.Logger());
    manager.AddSink(sim.Moniker(), "", "", kWindowFlags, &sink, 2, 1024, 1024);
    ASSERT_TRUE(WaitFor([&] { return sink.States() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An error status waits after the first try, unlike a malformed stream, which gets three
    // connections before the pause.
    EXPECT_EQ(sim.Connections(), 1);
    EXPECT_TRUE(log.Has(". status 403"));
    // Changed before the clock moves, so the retry that the advance releases already finds a
    // working server.
    sim.status = 200;
    clock.Advance(1000);
    ASSERT_TRUE(WaitFor([&] { return sink.Pictures() >= 1; }, 20000));
}

TEST(CamManager, NestedStepsAndDroppedConnections)
{
    VideoSim sim;
    sim.nested = true;
    sim.dropAfterSteps = 3;
    ReaderLog log;
    RecordingSink sink;
    CMHCamManager manager(FALSE, nullptr, log.Logger());
    manager.AddSink(sim.Moniker(), "", "", kWindowFlags, &sink, 2, 1024, 1024);
    // Every connection delivers, so the reader reconnects at once after each drop.
    ASSERT_TRUE(WaitFor([&] { return sink.Pictures() >= 7 && sim.Connections() >= 3; }, 20000));
}

// ffmpeg's own mpjpeg stream is a multipart stream of pictures without information parts:
// the reader finds the boundary, refuses the first part's type and reconnects without
// a tight loop.
//
// ffmpeg serves one connection and answers it only with its first picture, which takes
// seconds on a loaded machine. The reader's silence limit runs on the manual clock, so the
// clock stays still until that connection is answered: the manager starts once ffmpeg
// listens, and its first connection is the one ffmpeg serves.
TEST(CamManager, FfmpegMpjpegStreamIsRefusedWithoutATightLoop)
{
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    // "-listen 1" makes ffmpeg the HTTP server for a single client, "-re" sends at the real frame
    // rate and "-t 30" ends the stream. The error output is kept for the failure messages.
    TiedProcess ffmpeg({"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=25", "-t", "30", "-f", "mpjpeg", "-listen", "1", "-content_type",
                        "multipart/x-mixed-replace;boundary=ffmpeg", url},
                       {ChildOutput::Discard, ChildOutput::Read});
    ASSERT_TRUE(ffmpeg.Started()) << ffmpeg.Error();
    // Collects what ffmpeg has said and how it ended, without waiting. It runs only when an
    // assertion fails, because the text streamed after one is not evaluated otherwise.
    const auto ffmpegSays = [&ffmpeg] {
        ffmpeg.WaitForOutput([] { return false; }, 0);
        return "ffmpeg: " + DescribeStatus(ffmpeg.Wait(0)) + "\n" + ffmpeg.Err();
    };
    // Bounds for a loaded machine, together well inside the program's CTest time-out.
    ASSERT_TRUE(WaitForLoopbackListener(static_cast<std::uint16_t>(port), 60000))
        << "ffmpeg does not listen on port " << port << " after 60 s\n" << ffmpegSays();

    ManualClock clock;
    ReaderLog log;
    RecordingSink sink;
    CMHCamManager manager(FALSE, &clock, log.Logger());
    manager.AddSink(VideoSim::MonikerFor("127.0.0.1", port, "c"), "", "", kWindowFlags, &sink, 2, 1024, 1024);
    ASSERT_TRUE(WaitFor([&] { return log.Has("Bad content type image/jpeg"); }, 60000))
        << "no picture from ffmpeg within 60 s\n" << log.Text() << ffmpegSays();
    EXPECT_TRUE(log.Has(". status 200"));
    // ffmpeg serves one client; the next connection fails and waits on the clock.
    ASSERT_TRUE(WaitFor([&] {
        const std::string text = log.Text();
        // The last failure is compared with the first refused type. A failure found behind the
        // refusal belongs to the later connection that ffmpeg no longer serves.
        const auto failed = text.rfind("failed with");
        return failed != std::string::npos && failed > text.find("Bad content type");
    })) << log.Text();
    // The clock stands still, so the reader must sit in its retry wait: one more report within 300
    // ms would mean it is looping.
    const int states = sink.States();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink.States(), states);
    EXPECT_EQ(sink.Count(), 0);
}

namespace {

// A window as the reader sees it: the area it shows pictures in, and what it was handed.
class PictureSink : public CSampleSink {
public:
    PictureSink(int width, int height) : m_width(width), m_height(height) {}
    bool PictureArea(int& width, int& height) override
    {
        width = m_width;
        height = m_height;
        return true;
    }
    void OnNewSample(SinkHandle, const SVideoSample& sample) override
    {
        std::lock_guard lock(m_lock);
        m_samples.push_back(sample);
    }
    std::vector<SVideoSample> Samples() const
    {
        std::lock_guard lock(m_lock);
        // Returns a copy, so a test can go through the samples while new ones arrive. The copies
        // refer to the same picture objects, which the sharing test compares by address.
        return m_samples;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(m_lock);
        return m_samples.size();
    }

private:
    // Set in the constructor and not changed afterwards, so PictureArea reads the sides without
    // the lock.
    int m_width;
    int m_height;
    mutable std::mutex m_lock;
    std::vector<SVideoSample> m_samples;
};

}   // namespace

TEST(CamManager, FourWindowsOnOneStreamShareOneDecodeAtTheLargestWindowsScale)
{
    VideoSim sim(640, 480);
    ReaderLog log;
    // Fitted to 4:3, these areas show 100 x 75, 133 x 100, 200 x 150 and 120 x 90. A quarter of
    // 640 x 480 is 160 x 120 and too small for the third, so 3/8 is the smallest scale that serves
    // all four.
    PictureSink small(100, 100), wide(320, 100), large(200, 150), tall(120, 400);
    CMHCamManager manager(FALSE, nullptr, log.Logger());
    const SinkHandle first = manager.AddSink(sim.Moniker(), "", "", kWindowFlags, &small, kFrameModeAuto, 1024, 1024);
    // tall is added last, so its samples all date from when the four windows were subscribed. They
    // are the yardstick for the others.
    for (PictureSink* s : {&wide, &large, &tall})
        ASSERT_NE(manager.AddSink(sim.Moniker(), "", "", kWindowFlags, s, kFrameModeAuto, 1024, 1024), 0u);
    ASSERT_EQ(manager.ReaderCount(), 1u);
    CMHSampleReader* reader = manager.ReaderOf(first);
    ASSERT_NE(reader, nullptr);
    // Wait until the last sink has seen frames after every sink was subscribed.
    ASSERT_TRUE(WaitFor([&] { return tall.Count() >= 5; }, 20000));
    ASSERT_TRUE(reader->Stop(kThreadWaitForever));   // no frame after this: the counts hold still
    // Read while the reader still exists: RemoveAll takes the subscriptions away and with them the
    // readers.
    const int decodes = reader->Decodes();
    manager.RemoveAll();
    const std::vector<SVideoSample> seen = tall.Samples();
    // The largest picture rectangle is the 200 x 150 window's (and the wide window's 133 x
    // 100, the tall one's 120 x 90 fit in it): 3/8 of 640 x 480 covers it.
    for (const SVideoSample& s : seen) {
        ASSERT_TRUE(s.pictureTried);
        ASSERT_NE(s.picture, nullptr);
        EXPECT_EQ(s.picture->width, 240);
        EXPECT_EQ(s.picture->height, 180);
        EXPECT_EQ(s.picture->frameWidth, 640);
    }
    // The sinks added before the last saw the same pictures, object for object.
    for (PictureSink* s : {&wide, &large}) {
        const std::vector<SVideoSample> theirs = s->Samples();
        ASSERT_GE(theirs.size(), seen.size());
        // The lists are lined up at their ends, because the earlier sinks may have extra samples
        // at the front. With 8 of theirs and 5 seen, seen[0] is compared with theirs[3].
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(theirs[theirs.size() - seen.size() + i].picture, seen[i].picture) << i;
    }
    // Every frame delivered to the first sink was decoded exactly once.
    EXPECT_EQ(static_cast<std::size_t>(decodes), small.Count());
}

TEST(CamManager, SinksThatShowNoPictureCostNoDecode)
{
    VideoSim sim(640, 480);
    ReaderLog log;
    RecordingSink sink;
    CMHCamManager manager(FALSE, nullptr, log.Logger());
    const SinkHandle h = manager.AddSink(sim.Moniker(), "", "", kWindowFlags, &sink, kFrameModeAuto, 1024, 1024);
    ASSERT_TRUE(WaitFor([&] { return sink.Pictures() >= 3; }, 20000));
    EXPECT_EQ(manager.ReaderOf(h)->Decodes(), 0);
    // pictureTried separates the two reasons for a null picture: here no decode was wanted, while
    // in the next test it was tried and refused.
    EXPECT_FALSE(sink.Last().pictureTried);
    EXPECT_EQ(sink.Last().picture, nullptr);
}

TEST(CamManager, AFrameDeclaringHugeSizeIsRefusedFromItsHeaderAndTheStreamGoesOn)
{
    const auto& frames = FfmpegTestFrames(64, 48);
    ASSERT_FALSE(frames.empty());
    // A small JPEG whose header declares 16384 x 16384 = 268435456 pixels, sixteen times the
    // default budget of 16777216.
    const std::string hostile = JpegDeclaringSize(frames[0], 16384, 16384);
    ASSERT_FALSE(hostile.empty());
    VideoSim sim(64, 48);
    sim.SetPictures({hostile});
    TempDir registry;   // no budget of the machine's: the default holds
    ScopedEnv env("QV_REGISTRY_DIR", registry.Path());
    ReaderLog log;
    PictureSink sink(400, 300);
    CMHCamManager manager(FALSE, nullptr, log.Logger());
    ASSERT_EQ(manager.PixelBudget(), kDefaultPixelBudget);
    const long before = PeakResidentKiB();
    const SinkHandle h = manager.AddSink(sim.Moniker(), "", "", kWindowFlags, &sink, kFrameModeAuto, 1024, 1024);
    ASSERT_TRUE(WaitFor([&] { return sink.Count() >= 5; }, 20000));
    CMHSampleReader* reader = manager.ReaderOf(h);
    ASSERT_NE(reader, nullptr);
    // A refusal has been counted by the time its sample is delivered, so five samples mean at
    // least five refusals.
    EXPECT_GE(reader->RefusedFrames(), 5);
    EXPECT_EQ(reader->Decodes(), 0);
    for (const SVideoSample& s : sink.Samples()) {
        EXPECT_TRUE(s.pictureTried);
        EXPECT_EQ(s.picture, nullptr);
        EXPECT_EQ(s.image->size(), hostile.size());   // the bytes still reach the sink
    }
    // Three bytes a pixel would make 768 MiB for the declared size. A rise of less than 64 MiB
    // shows that the refusal comes before such an allocation.
    EXPECT_LT(PeakResidentKiB() - before, 64 * 1024) << "KiB";
    // Refused frames hold nothing up: good frames that follow are shown.
    sim.SetPictures({frames[0]});
    ASSERT_TRUE(WaitFor([&] { const auto s = sink.Samples(); return s.back().picture != nullptr; }, 20000));
    manager.RemoveAll();
    EXPECT_TRUE(log.Has("Frame 16384x16384 above the pixel budget 16777216"));
}
