/*
 * Checks the video window by what it paints and by the sizes and coordinates it reports. Samples
 * reach it in two ways: through Subscribe, where a reader fetches them from a VideoSim, or by
 * calling OnNewSample directly, which allows broken data and exact timing. The results are read
 * from grabbed images, in which button face colour means that no picture was drawn there. The path
 * that draws frames of the host is tested apart, with counted fake COM objects that record the
 * draw call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <thread>

#include "client/video/basevideownd.h"
#include "client/video/camreader.h"
#include "client/video/tests/videosim.h"
#include "platform/base/hresult.h"
#include "platform/ui/qt/syscolors.h"
#include "testsupport/offscreen.h"
#include "testsupport/waitfor.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its name and leaves out leaks whose stack passes
    // through a matching module.
    return "leak:libfontconfig.so\n";
}

namespace {

// Holds plain pointers and owns neither object. The tests declare the manager, then the host, then
// the window, so the window is destroyed first, while both are still there.
class TestHost : public IVideoWndHost {
public:
    explicit TestHost(CMHCamManager* manager, IHostVideoObject* video = nullptr) : m_manager(manager), m_video(video) {}
    CMHCamManager* GetCamManager() override { return m_manager; }
    IHostVideoObject* GetHostVideoObject() override { return m_video; }

private:
    CMHCamManager* m_manager;
    IHostVideoObject* m_video;
};

QColor ButtonFaceColor()
{
    return OleColorToQColor(kOleSystemColorFlag | 15);
}

bool IsButtonFace(const QImage& image, int x, int y)
{
    // rgb() reports full opacity whatever the colour's alpha is, so the alpha of the grabbed image
    // plays no part.
    return image.pixelColor(x, y).rgb() == ButtonFaceColor().rgb();
}

// The information is a single zero byte, an empty text with its terminator. No decoded picture is
// set, so decoding is left to the window.
SVideoSample SampleOf(const std::string& jpeg)
{
    SVideoSample s;
    s.image = std::make_shared<const std::vector<BYTE>>(jpeg.begin(), jpeg.end());
    s.info = std::make_shared<const std::vector<BYTE>>(1, 0);
    return s;
}

// Runs the GUI thread's queue until the predicate holds.
template <class P>
bool PumpUntil(P predicate, int timeoutMs = 20000)
{
    return WaitFor(
        [&] {
            // Queued calls and paint events for this thread run here, so the predicate sees their
            // effect in the same round.
            QApplication::processEvents();
            return predicate();
        },
        timeoutMs);
}

// A counted COM object on the stack of a test.
template <class Itf>
struct StackUnknown : Itf {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        // COM rules: a pointer handed out carries its own reference, and a refused request sets
        // the output to null.
        if (riid == IID_IUnknown || riid == IIDOf<Itf>()) {
            *ppv = static_cast<Itf*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Counts but doesn't delete, because the object lives on the stack or inside another one.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    // Starts at 1 for the test that declares the object.
    ULONG refs = 1;
};

struct FakeSource : StackUnknown<IHostVideoSource> {
    STDMETHOD(GetCurrentFrame)(HostVideoFormat* format, const BYTE** data) override
    {
        if (FAILED(result))
            return result;
        // The negative height marks rows stored from the top down, as in Windows bitmaps. The
        // window is expected to report and draw 240, not -240.
        format->bitmap = HostBitmapHeader{320, -240, 24};
        *data = pixels.data();
        return S_OK;
    }
    HRESULT result = S_OK;
    // A row takes 320 * 3 = 960 bytes, a multiple of four, so the rows need no padding.
    std::vector<BYTE> pixels = std::vector<BYTE>(320 * 240 * 3, 0x40);
};

// Keeps the arguments of the latest call. The rectangles are copied, but the pixels are remembered
// by address, so the source must outlive a look at them.
struct FakeRenderer : StackUnknown<IHostVideoRenderer> {
    STDMETHOD(Draw)(const BYTE* data, LONG w, LONG h, WORD bits, const HostRect* src, const HostRect* dst,
                    DWORD backgroundColour) override
    {
        ++draws;
        pixels = data;
        width = w;
        height = h;
        bitCount = bits;
        source = *src;
        destination = *dst;
        background = backgroundColour;
        return S_OK;
    }
    int draws = 0;
    const BYTE* pixels = nullptr;
    LONG width = 0, height = 0;
    WORD bitCount = 0;
    HostRect source, destination;
    DWORD background = 0;
};

// Hands out its own member with a reference added, so created tells how often a renderer was asked
// for while the object stays the same.
struct FakeVideoObject : StackUnknown<IHostVideoObject> {
    STDMETHOD(CreateRenderer)(UINT_PTR, IHostVideoRenderer** out) override
    {
        ++created;
        renderer.AddRef();
        *out = &renderer;
        return S_OK;
    }
    FakeRenderer renderer;
    int created = 0;
};

class VideoWndTest : public OffscreenTest {};

}   // namespace

TEST_F(VideoWndTest, ShowsTheBackgroundAloneBeforeTheFirstSample)
{
    CMHCamManager manager;
    TestHost host(&manager);
    CBaseVideoWnd wnd(&host);
    wnd.resize(200, 150);
    const QImage shot = wnd.grab().toImage();
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            ASSERT_TRUE(IsButtonFace(shot, x, y)) << x << "," << y;
    // A size of 1 x 1 is how the window reports that it has no picture; ClientToFrame then fails
    // and leaves the point alone.
    EXPECT_EQ(wnd.GetImageSize(), QSize(1, 1));
    QPoint p(5, 6);
    EXPECT_FALSE(wnd.ClientToFrame(p));
    EXPECT_EQ(p, QPoint(5, 6));
}

TEST_F(VideoWndTest, ASubscribedWindowShowsThePictureBetweenButtonFaceBars)
{
    VideoSim sim(640, 480);
    CMHCamManager manager;
    TestHost host(&manager);
    CBaseVideoWnd wnd(&host);
    wnd.resize(400, 400);
    wnd.show();
    ASSERT_TRUE(wnd.Subscribe(sim.Moniker(), "op", "pw", 1));
    // Both conditions are needed: several samples show that the stream runs, and the size shows
    // that a picture was decoded.
    ASSERT_TRUE(PumpUntil([&] { return wnd.SamplesTaken() >= 3 && wnd.GetImageSize() == QSize(640, 480); }));
    const QImage shot = wnd.grab().toImage();
    GrabToFile(&wnd, "video_window");
    // The 640 x 480 picture lies at {0, 50, 400, 350}: bars above and below.
    EXPECT_TRUE(IsButtonFace(shot, 200, 10));
    EXPECT_TRUE(IsButtonFace(shot, 200, 45));
    EXPECT_TRUE(IsButtonFace(shot, 200, 355));
    EXPECT_TRUE(IsButtonFace(shot, 200, 395));
    // 40 points are looked at, so more than three quarters must differ from the background.
    int coloured = 0;
    for (int x = 5; x < 400; x += 10)
        coloured += !IsButtonFace(shot, x, 120);
    EXPECT_GT(coloured, 30);   // ffmpeg's test picture has colour bars across
    QPoint p(0, 50);
    ASSERT_TRUE(wnd.ClientToFrame(p));
    EXPECT_EQ(p, QPoint(0, 0));
    // The far corner becomes (400, 300), not (640, 480). The 200 x 150 window further down gives
    // the same corner, so these coordinates follow neither the stream's size nor the window's.
    p = QPoint(400, 350);
    ASSERT_TRUE(wnd.ClientToFrame(p));
    EXPECT_EQ(p, QPoint(400, 300));
    wnd.Unsubscribe();
    EXPECT_EQ(manager.ReaderCount(), 0u);
}

TEST_F(VideoWndTest, AnUndecodablePartDrawsNothingOverTheBackground)
{
    CMHCamManager manager;
    TestHost host(&manager);
    CBaseVideoWnd wnd(&host);
    wnd.resize(100, 100);
    const auto& frames = FfmpegTestFrames(64, 48);
    ASSERT_FALSE(frames.empty());
    // A good picture comes first, so that the 1 x 1 after the broken data proves the old picture
    // was dropped and not just that none had arrived.
    wnd.OnNewSample(1, SampleOf(frames[0]));
    EXPECT_EQ(wnd.GetImageSize(), QSize(64, 48));
    wnd.OnNewSample(1, SampleOf("not a picture at all"));
    EXPECT_EQ(wnd.GetImageSize(), QSize(1, 1));
    wnd.OnNewSample(1, SampleOf(frames[0].substr(0, 20)));   // a broken header
    EXPECT_EQ(wnd.GetImageSize(), QSize(1, 1));
    wnd.OnNewSample(1, SVideoSample{});                        // information only
    const QImage shot = wnd.grab().toImage();
    EXPECT_TRUE(IsButtonFace(shot, 50, 50));
}

TEST_F(VideoWndTest, OverlayTextIsDrawnAndClearedByTheStateReport)
{
    CMHCamManager manager;
    TestHost host(&manager);
    CBaseVideoWnd wnd(&host);
    wnd.resize(320, 240);
    const auto& frames = FfmpegTestFrames(320, 240);
    ASSERT_FALSE(frames.empty());
    wnd.OnNewSample(1, SampleOf(frames[0]));
    const QImage plain = wnd.grab().toImage();
    // Wide letters cover many pixels, so the two images are sure to differ where the text is
    // drawn.
    wnd.SetOverlayText("WWWWWWWWWWWWWWWWWWWW");
    const QImage marked = wnd.grab().toImage();
    EXPECT_NE(plain, marked);
    wnd.OnState(1, 0, TRUE);   // another code keeps the text
    EXPECT_EQ(wnd.OverlayText(), "WWWWWWWWWWWWWWWWWWWW");
    wnd.OnState(1, 10, FALSE);
    EXPECT_TRUE(wnd.OverlayText().isEmpty());
    wnd.SetOverlayText("x");
    // A null sample clears the text but keeps the picture, as the last comparison with the plain
    // image shows.
    wnd.OnSelfGuideSample(1, nullptr);
    EXPECT_TRUE(wnd.OverlayText().isEmpty());
    EXPECT_EQ(wnd.grab().toImage(), plain);
}

TEST_F(VideoWndTest, StaysCleanWhileAWorkerDeliversDuringPainting)
{
    CMHCamManager manager;
    TestHost host(&manager);
    CBaseVideoWnd wnd(&host);
    wnd.resize(300, 200);
    wnd.show();
    const auto& small = FfmpegTestFrames(160, 120);
    const auto& large = FfmpegTestFrames(320, 240);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            // The sizes alternate and 18 of the 300 samples are junk (0, 17, ... 289), so the
            // picture grows, shrinks and vanishes while this test's main thread paints and
            // converts points.
            const auto& set = i % 2 ? small : large;
            wnd.OnNewSample(7, SampleOf(i % 17 == 0 ? std::string("junk") : set[i % set.size()]));
            if (i % 5 == 0)
                wnd.OnState(7, 10, FALSE);
        }
        done = true;
    });
    int paints = 0;
    while (!done) {
        wnd.repaint();
        QPoint p(150, 100);
        wnd.ClientToFrame(p);
        QApplication::processEvents();
        ++paints;
    }
    worker.join();
    // Runs what the worker's last calls left in the queue, while the window still exists.
    QApplication::processEvents();
    EXPECT_GT(paints, 0);
    // Junk counts as taken too, so the total is the number of deliveries and not of decoded
    // pictures.
    EXPECT_EQ(wnd.SamplesTaken(), 300);
}

TEST_F(VideoWndTest, RenderHostFrameUsesTheSourceAndTheRenderer)
{
    CMHCamManager manager;
    FakeVideoObject video;
    TestHost host(&manager, &video);
    FakeSource source;
    CBaseVideoWnd wnd(&host);
    wnd.resize(400, 300);
    // The order matters from here on: first no source, then a source that fails, then one that
    // works, so each early exit is seen before a draw has happened.
    EXPECT_EQ(wnd.RenderHostFrame(), E_POINTER);   // no source
    wnd.SetHostVideoSource(&source);
    wnd.Subscribe("not a camera moniker", "", "", 1);   // the renderer is made even so
    EXPECT_EQ(wnd.Handle(), 0u);
    EXPECT_EQ(video.created, 1);
    source.result = E_FAIL;
    // The source's error comes back unchanged and the renderer is not called.
    EXPECT_EQ(wnd.RenderHostFrame(), E_FAIL);
    EXPECT_EQ(video.renderer.draws, 0);
    source.result = S_OK;
    EXPECT_EQ(wnd.RenderHostFrame(), S_OK);
    EXPECT_EQ(wnd.HostFrameSize(), QSize(320, 240));
    const FakeRenderer& r = video.renderer;
    EXPECT_EQ(r.draws, 1);
    // The same address shows that the pixels are passed on without a copy.
    EXPECT_EQ(r.pixels, source.pixels.data());
    EXPECT_EQ(r.height, 240);
    EXPECT_EQ(r.bitCount, 24);
    EXPECT_EQ(r.source.right, 320);
    EXPECT_EQ(r.source.bottom, 240);
    // The frame is stretched from 320 x 240 to the whole 400 x 300 window; both are 4:3, so no
    // bars are needed.
    EXPECT_EQ(r.destination.right, 400);
    EXPECT_EQ(r.destination.bottom, 300);
    EXPECT_EQ(r.background, QColorToColorRef(ButtonFaceColor()));
    wnd.Subscribe("still not one", "", "", 1);
    EXPECT_EQ(video.created, 1);   // one renderer per window
}

TEST_F(VideoWndTest, TheReadersScaledPictureIsShownInTheFramesCoordinates)
{
    VideoSim sim(640, 480);
    CMHCamManager manager;
    TestHost host(&manager);
    CBaseVideoWnd wnd(&host);
    wnd.resize(200, 150);
    wnd.show();
    ASSERT_TRUE(wnd.Subscribe(sim.Moniker(), "", "", 1));
    // 3/8 of 640 x 480 is the smallest scale that covers the 200 x 150 window.
    ASSERT_TRUE(PumpUntil([&] { return wnd.PictureSize() == QSize(240, 180); }));
    // GetImageSize stays at the size of the stream while PictureSize is that of the decoded copy.
    // The next smaller scale, 2/8, would give 160 x 120, less than the window.
    EXPECT_EQ(wnd.GetImageSize(), QSize(640, 480));
    QPoint p(200, 150);
    ASSERT_TRUE(wnd.ClientToFrame(p));
    EXPECT_EQ(p, QPoint(400, 300));
    const QImage shot = wnd.grab().toImage();
    int coloured = 0;
    for (int x = 5; x < 200; x += 5)
        coloured += !IsButtonFace(shot, x, 40);
    EXPECT_GT(coloured, 20);
    // A larger window makes the reader decode larger.
    wnd.resize(640, 480);
    ASSERT_TRUE(PumpUntil([&] { return wnd.PictureSize() == QSize(640, 480); }));
    // Closing also ends the subscription: the handle returns to 0 and the manager drops its
    // reader.
    wnd.CloseVideo();
    EXPECT_EQ(wnd.Handle(), 0u);
    EXPECT_EQ(manager.ReaderCount(), 0u);
}

TEST_F(VideoWndTest, ASampleDeliveredWithoutThePictureIsDecodedForTheWindowWithinTheBudget)
{
    CMHCamManager manager;
    TestHost host(&manager);
    CBaseVideoWnd wnd(&host);
    wnd.resize(100, 75);
    wnd.show();   // a hidden window learns its new size when it is shown
    const auto& frames = FfmpegTestFrames(640, 480);
    ASSERT_FALSE(frames.empty());
    wnd.OnNewSample(1, SampleOf(frames[0]));
    // 1/8 would be 80 x 60, too small for the window, so 2/8 is the smallest scale that covers it.
    EXPECT_EQ(wnd.PictureSize(), QSize(160, 120));   // 1/4 covers 100 x 75
    EXPECT_EQ(wnd.GetImageSize(), QSize(640, 480));
    // Decoded in full at three bytes a pixel, the declared size would take 16384 * 16384 * 3
    // bytes, or 768 MiB, against the 64 MiB allowed below.
    const std::string hostile = JpegDeclaringSize(FfmpegTestFrames(64, 48).at(0), 16384, 16384);
    // Read after the test frames were made and one picture was decoded, so the growth measured is
    // that of the next sample. ffmpeg's own memory doesn't count, as it runs in another process.
    const long before = PeakResidentKiB();
    wnd.OnNewSample(1, SampleOf(hostile));
    EXPECT_EQ(wnd.GetImageSize(), QSize(1, 1));
    EXPECT_LT(PeakResidentKiB() - before, 64 * 1024) << "KiB";
    // A sample the reader tried to decode is taken as it comes, without a second decode.
    SVideoSample tried = SampleOf(frames[0]);
    // The bytes are a good picture, so a size of 1 x 1 proves that the window respected the flag
    // and did not decode them itself.
    tried.pictureTried = true;
    wnd.OnNewSample(1, tried);
    EXPECT_EQ(wnd.GetImageSize(), QSize(1, 1));
}
