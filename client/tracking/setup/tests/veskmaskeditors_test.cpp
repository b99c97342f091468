/*
 * Drives the camera mask editor and the dome mask editor offscreen, with a fake setup host that
 * supplies devices and video and records what is sent. The camera tests paint with the mouse tools
 * or let simulated motion paint, then look at the grid, the overlay and the runs handed back on
 * accept. The dome tests run the editor modally, where a wait dialog lies on top until a position
 * comes in through host.receiver. Because exec() blocks, their steps are nested callbacks, each
 * scheduled from the one before, and the last one must close the editor.
 */
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "client/tracking/setup/tests/vesksetuptesting.h"
#include "client/tracking/setup/veskmaskdlg.h"
#include "client/tracking/setup/veskmaskptzdlg.h"
#include "client/tracking/setup/veskresources.h"
#include "client/video/camreader.h"
#include "client/video/tests/videosim.h"
#include "testsupport/offscreen.h"
#include "testsupport/waitfor.h"
#include "tools/videosim/movingobject.h"

namespace {

// Gives the picture window the test's own camera manager and no host video object. The pointer is
// only borrowed, so the manager has to outlive this host.
class VideoHost : public IVideoWndHost {
public:
    explicit VideoHost(CMHCamManager* manager) : m_manager(manager) {}
    CMHCamManager* GetCamManager() override { return m_manager; }
    IHostVideoObject* GetHostVideoObject() override { return nullptr; }

private:
    CMHCamManager* m_manager;
};

// Runs the pending Qt events before each look at the predicate; a wait that only slept would leave
// this thread's timers and queued calls undelivered.
template <class P>
bool PumpUntil(P predicate, int timeoutMs = 30000)
{
    return WaitFor(
        [&] {
            QApplication::processEvents();
            return predicate();
        },
        timeoutMs);
}

// A grey JPEG picture as a sample.
SVideoSample PictureSample(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(90, 90, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    SVideoSample s;
    s.image = std::make_shared<const std::vector<BYTE>>(bytes.begin(), bytes.end());
    // The info block is a single zero byte, so the pointer is set and the vector is not empty.
    s.info = std::make_shared<const std::vector<BYTE>>(1, 0);
    return s;
}

int Count(const std::vector<std::uint8_t>& cells, std::uint8_t value)
{
    return static_cast<int>(std::count(cells.begin(), cells.end(), value));
}

// Runs act once the editor is the active modal dialog without a wait dialog (a closed
// wait's loop may still be winding down), for at most 5 s.
void WhenEditorIdle(CVeskMaskPTZDlg& editor, std::function<void()> act, int tries = 500)
{
    // The editor is the timer's context object, so a pending try is dropped when the editor is
    // destroyed. With 500 tries of 10 ms each the limit comes to 5 s.
    QTimer::singleShot(10, &editor, [&editor, act, tries] {
        const bool idle = !editor.WaitDialog() && QApplication::activeModalWidget() == &editor;
        if (!idle && tries > 0) {
            WhenEditorIdle(editor, act, tries - 1);
            return;
        }
        // Running out of tries records a failure but still runs act. The callbacks passed in are
        // what finally closes the editor, and without them exec() would not return.
        if (!idle)
            ADD_FAILURE() << "the editor stayed waiting";
        act();
    });
}

// Each test gets a fresh host, so the devices, sent texts and receiver changes it sees are its
// own.
class MaskEditorTest : public OffscreenTest {
protected:
    FakeSetupHost host;
};

}   // namespace

TEST_F(MaskEditorTest, CameraMaskToolsAndLists)
{
    // Runs count cells from the bottom row up, 400 to a row. {0, 400} is therefore all of y 299
    // with value 1, and {400, 10} is x 0 to 9 of y 298 with value 2.
    CVeskMaskDlg dialog(host, "mk:cam", "user", "pw", {{0, 400}}, {{400, 10}});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    CVeskMaskVideoWnd* picture = dialog.Picture();
    EXPECT_TRUE(Ctl<QRadioButton>(&dialog, IDC_VESK_MASK)->isChecked());
    EXPECT_TRUE(Ctl<QRadioButton>(&dialog, IDC_VESK_RECT)->isChecked());
    EXPECT_EQ(Ctl<QComboBox>(&dialog, IDC_VESK_SIZE)->currentText(), QStringLiteral("16"));
    EXPECT_EQ(picture->PaintValue(), 1);
    EXPECT_EQ(picture->size(), QSize(400, 300));
    EXPECT_EQ(picture->Grid().At(0, 299), 1);
    EXPECT_EQ(picture->Grid().At(5, 298), 2);

    // Rectangle: inclusive, low priority.
    Ctl<QRadioButton>(&dialog, IDC_VESK_LOW)->click();
    Ctl<QRadioButton>(&dialog, IDC_VESK_RECT)->click();
    EXPECT_FALSE(Ctl<QComboBox>(&dialog, IDC_VESK_SIZE)->isEnabled());
    picture->PressAt({100, 100});
    picture->MoveAt({102, 101});
    EXPECT_EQ(picture->Overlay().pixel(101, 100), 0x60000060u);   // the drag shows in the paint colour
    // The drag lives only in the overlay; the grid takes the rectangle on release.
    EXPECT_EQ(picture->Grid().At(101, 100), 0);
    picture->ReleaseAt({102, 101});
    // The ten cells loaded at the start plus x 100..102 by y 100..101, six more.
    EXPECT_EQ(Count(picture->Grid().Cells(), 2), 10 + 3 * 2);

    // Brush 4: 5 x 5 around the point, clipped at the edge.
    Ctl<QRadioButton>(&dialog, IDC_VESK_MASK)->click();
    Ctl<QRadioButton>(&dialog, IDC_VESK_BRUSH)->click();
    Ctl<QComboBox>(&dialog, IDC_VESK_SIZE)->setCurrentIndex(2);
    EXPECT_EQ(picture->BrushSize(), 4);
    // Around (399, 0) the brush would reach x 397..401 and y -2..2. Clipping leaves x 397..399 by
    // y 0..2, nine cells, so x 396 stays free.
    picture->PressAt({399, 0});
    picture->ReleaseAt({399, 0});
    EXPECT_EQ(picture->Grid().At(397, 2), 1);
    EXPECT_EQ(picture->Grid().At(396, 2), 0);
    Ctl<QComboBox>(&dialog, IDC_VESK_SIZE)->setCurrentIndex(0);
    // The smallest brush paints one cell at the press and another at the move, so exactly x 200
    // and 201 are set.
    picture->PressAt({200, 200});
    picture->MoveAt({201, 200});
    picture->ReleaseAt({201, 200});
    EXPECT_EQ(picture->Grid().At(200, 200), 1);
    EXPECT_EQ(picture->Grid().At(201, 200), 1);
    EXPECT_EQ(picture->Grid().At(202, 200), 0);

    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // Loads the runs handed back by accept() into a new grid, which must match the painted one
    // cell for cell.
    CameraMaskGrid expected;
    expected.Load(dialog.m_detection, dialog.m_lowPriority);
    EXPECT_EQ(expected.Cells(), picture->Grid().Cells());
    // 400 cells from the loaded bottom row, 9 from the clipped brush and 2 from the single-cell
    // strokes.
    EXPECT_EQ(Count(expected.Cells(), 1), 400 + 9 + 2);
}

TEST_F(MaskEditorTest, CameraMaskEntireFrameAndAutoControls)
{
    CVeskMaskDlg dialog(host, "mk:cam", "", "", {}, {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const struct {
        int radio;
        std::uint8_t value;
    } cases[] = {{IDC_VESK_LOW, 2}, {IDC_VESK_RESOLVE, 0}, {IDC_VESK_MASK, 1}};
    // The order matters: the erasing value 0 comes after a full fill with 2, so it has something
    // to clear, and the mask value 1 then fills a grid known to be empty.
    for (const auto& c : cases) {
        Ctl<QRadioButton>(&dialog, c.radio)->click();
        Ctl<QPushButton>(&dialog, IDC_VESK_ENTIRE)->click();
        EXPECT_EQ(Count(dialog.Picture()->Grid().Cells(), c.value), CameraMaskGrid::kCells);
    }
    // Auto takes over the painting and locks the manual tools. Switching it off gives them back,
    // except the size box, which depends on the tool chosen.
    Ctl<QCheckBox>(&dialog, IDC_VESK_MASK_AUTO)->click();
    EXPECT_TRUE(dialog.Picture()->Auto());
    for (int id : {IDC_VESK_ENTIRE, IDC_VESK_RECT, IDC_VESK_BRUSH, IDC_VESK_SIZE})
        EXPECT_FALSE(Ctl<QWidget>(&dialog, id)->isEnabled()) << id;
    Ctl<QCheckBox>(&dialog, IDC_VESK_MASK_AUTO)->click();
    for (int id : {IDC_VESK_ENTIRE, IDC_VESK_RECT, IDC_VESK_BRUSH})
        EXPECT_TRUE(Ctl<QWidget>(&dialog, id)->isEnabled()) << id;
    EXPECT_FALSE(Ctl<QWidget>(&dialog, IDC_VESK_SIZE)->isEnabled());   // the rectangle tool again
    EXPECT_EQ(dialog.Picture()->CurrentTool(), CVeskMaskVideoWnd::kRectangle);

    // Cancel hands nothing back.
    dialog.reject();
    // The grid was completely filled with 1 at this point, so an empty result shows that reject()
    // does not save it.
    EXPECT_TRUE(dialog.m_detection.empty());
}

TEST_F(MaskEditorTest, AutoPaintsTheStreamsMotionClipped)
{
    VideoSim sim(640, 480);
    // The moving object, one rectangle reaching beyond the frame, one with a negative
    // origin and one inverted.
    sim.SetScene([](int step) {
        std::vector<VideoSimRect> rects = SMovingObject{}.Step(step);
        // The numbers are x, y, width and height, so this one runs to 5600 by 5450 in a 640 x 480
        // frame.
        rects.push_back({600, 450, 5000, 5000});
        rects.push_back({-64, -48, 160, 120});
        rects.push_back({320, 400, -200, -100});
        return rects;
    });
    // The manager and the video host are declared before the dialog and so are destroyed after it,
    // which the dialog's picture needs while it is subscribed.
    CMHCamManager manager;
    VideoHost video(&manager);
    host.video = &video;
    CVeskMaskDlg dialog(host, sim.Moniker(), "op", "pw", {}, {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Low priority is chosen before Auto starts, so the motion is painted with value 2 from the
    // first sample on.
    Ctl<QRadioButton>(&dialog, IDC_VESK_LOW)->click();
    Ctl<QCheckBox>(&dialog, IDC_VESK_MASK_AUTO)->click();
    CVeskMaskVideoWnd* picture = dialog.Picture();
    // The far corner is reached by the rectangle beyond the frame and cell (0, 0) by the one with
    // the negative origin. Waiting for both makes sure the two have been painted before the edges
    // are checked.
    ASSERT_TRUE(PumpUntil([&] {
        const CameraMaskGrid grid = picture->Grid();
        return grid.At(399, 299) == 2 && grid.At(0, 0) == 2 && picture->SamplesTaken() > 5;
    })) << "samples " << picture->SamplesTaken();
    // A copy, so the checks below all look at one state while further samples go on painting into
    // the window's grid.
    const CameraMaskGrid grid = picture->Grid();
    // Beyond the frame: 600..5600 x 450..5450 of 640 x 480 is columns 375..399, rows 281..299.
    EXPECT_EQ(grid.At(375, 281), 2);
    EXPECT_EQ(grid.At(374, 281), 0);
    // The negative one: up to 96 x 72 pixels, columns 0..59 and rows 0..44.
    EXPECT_EQ(grid.At(59, 44), 2);
    EXPECT_EQ(grid.At(60, 44), 0);
    // The inverted one paints nothing.
    EXPECT_EQ(grid.At(150, 260), 0);
    EXPECT_EQ(picture->Overlay().pixel(399, 299), 0x60000060u);
    GrabToFile(&dialog, "vesk_mask_auto");
    dialog.reject();
}

// Samples keep painting into the grid (Auto) while the editor closes: on every way out
// the subscription ends before anything of the picture window goes, so the reader can
// never reach a grid that is being destroyed.
TEST_F(MaskEditorTest, EveryWayOutOfTheCameraMaskEditorEndsThePictureFirst)
{
    VideoSim sim(320, 240);
    // A step every millisecond keeps samples coming closely enough that closing is likely to meet
    // one in progress.
    sim.stepIntervalMs = 1;
    sim.SetScene([](int step) { return SMovingObject{}.Step(step); });
    CMHCamManager manager;
    VideoHost video(&manager);
    host.video = &video;
    // Each row is a label for the failure messages, the action that closes the editor and the
    // dialog result it must leave.
    const struct {
        const char* way;
        std::function<void(CVeskMaskDlg&)> close;
        int result;
    } ways[] = {
        {"Cancel", [](CVeskMaskDlg& d) { Ctl<QPushButton>(&d, IDC_VESK_CANCEL)->click(); }, QDialog::Rejected},
        {"Escape", [](CVeskMaskDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
        {"close box", [](CVeskMaskDlg& d) { d.close(); }, QDialog::Rejected},
        {"OK", [](CVeskMaskDlg& d) { Ctl<QPushButton>(&d, IDC_VESK_OK)->click(); }, QDialog::Accepted},
    };
    for (const auto& way : ways) {
        // Held by pointer so that the test decides when the dialog is destroyed: after closing,
        // but not before the picture has been examined.
        auto dialog = std::make_unique<CVeskMaskDlg>(host, sim.Moniker(), "", "", std::vector<SMaskRun>{},
                                                     std::vector<SMaskRun>{});
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        Ctl<QCheckBox>(dialog.get(), IDC_VESK_MASK_AUTO)->click();
        CVeskMaskVideoWnd* picture = dialog->Picture();
        const int before = picture->SamplesTaken();
        // The stream must really be running when the editor is closed, otherwise the checks on
        // ending it would prove nothing.
        ASSERT_TRUE(PumpUntil([&] { return picture->SamplesTaken() > before + 3; })) << way.way;
        ASSERT_NE(picture->Handle(), 0u);
        way.close(*dialog);
        EXPECT_FALSE(dialog->isVisible()) << way.way;
        EXPECT_EQ(dialog->result(), way.result) << way.way;
        // The window and its grid are still there; their reader is gone.
        EXPECT_EQ(picture->Handle(), 0u) << way.way;
        // The manager must have let go of its reader too, not just the window of its handle.
        EXPECT_EQ(manager.ReaderCount(), 0u) << way.way;
        // Read before the dialog is destroyed, as the picture pointer came from it and must not be
        // used afterwards.
        const int taken = picture->SamplesTaken();
        (void)picture->Grid();
        dialog.reset();
        EXPECT_GT(taken, before) << way.way;
    }
    // The host is a fixture member and outlives this test body, while video is a local of it.
    host.video = nullptr;
}

TEST_F(MaskEditorTest, DomeEditorWaitsForPositionsAndSendsPadMoves)
{
    host.devices = {{"Dome 2", 25}};
    SControlledCamera dome;
    dome.device = "Dome 2";
    dome.devicePass = "dome-pass";
    dome.detectionMask = {{1000, -500, 1200, -300}};
    CVeskMaskPTZDlg dialog(host, dome);
    bool firstWaitSeen = false, secondWaitSeen = false;
    // Registered before exec(), which blocks until the innermost callback accepts the editor. The
    // two flags show afterwards that both waits really came up.
    WhenModal<CVeskWaitDlg>([&](CVeskWaitDlg* wait) {
        firstWaitSeen = true;
        EXPECT_EQ(wait->windowTitle(), QStringLiteral("Please, wait"));
        ASSERT_TRUE(host.receiver);
        // Not a number: dropped, the wait goes on.
        host.receiver(std::numeric_limits<float>::quiet_NaN(), 0, 1);
        EXPECT_TRUE(dialog.WaitDialog() != nullptr);
        // A finite position ends the first wait. The editor can be used only once the wait's own
        // loop has unwound, hence WhenEditorIdle.
        host.receiver(355, 20, 2);
        WhenEditorIdle(dialog, [&] {
            CVeskMaskPTZDlg* editor = &dialog;
            EXPECT_DOUBLE_EQ(editor->Picture()->View().pan, 355);
            editor->OnPadButton(9);   // focus: nothing
            // rfind with position 0 tests for a prefix. Position requests may already have been
            // sent, so the check is that the last text, if there is one, is such a request and not
            // a move.
            EXPECT_TRUE(host.sent.empty() || host.sent.back().second.rfind("rcvesk", 0) == 0);
            const std::size_t before = host.sent.size();
            // Button 3 adds 10 degrees of pan: 355 + 10 wraps to 5, tilt stays 20 and the zoom
            // field is 0, giving 5.00:20.00:0.0.
            editor->OnPadButton(3);
            ASSERT_EQ(host.sent.size(), before + 1);
            EXPECT_EQ(host.sent.back().first, "Dome 2");
            EXPECT_EQ(host.sent.back().second.rfind("pvesk\nDome 2\n5.00:20.00:0.0\n$1$", 0), 0u) << host.sent.back().second;
            EXPECT_EQ(host.sent.back().second.back(), '\r');
            WhenModal<CVeskWaitDlg>([&](CVeskWaitDlg*) {
                secondWaitSeen = true;
                // The move brought up a second wait, and the dome reporting its new direction ends
                // it.
                host.receiver(5, 20, 2);
                WhenEditorIdle(dialog, [&] {
                    CVeskMaskPTZDlg* again = &dialog;
                    again->OnPositionTimer();
                    EXPECT_EQ(host.sent.back().second.rfind("rcvesk\nDome 2\nrc\n$1$", 0), 0u);
                    again->accept();
                });
            });
        });
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(firstWaitSeen);
    EXPECT_TRUE(secondWaitSeen);
    EXPECT_FALSE(host.receiver);
    // One change puts the receiver in and the other takes it out.
    EXPECT_EQ(host.receiverChanges, 2);
    ASSERT_EQ(dialog.m_rects.size(), 1u);
    // Nothing was painted, so the mask must come back with the edges it was loaded with.
    EXPECT_EQ(dialog.m_rects[0].left, 1000);
    EXPECT_EQ(dialog.m_rects[0].bottom, -300);
}

TEST_F(MaskEditorTest, CancelAtTheFirstWaitClosesTheDomeEditor)
{
    // The device is not listed: nothing is sent, and the wait lasts until Cancel.
    SControlledCamera dome;
    dome.device = "Elsewhere";
    CVeskMaskPTZDlg dialog(host, dome);
    WhenModal<CVeskWaitDlg>([&](CVeskWaitDlg* wait) {
        // Neither the timer nor a pad button may send anything, because host.devices is empty
        // here.
        dialog.OnPositionTimer();
        dialog.OnPadButton(3);
        EXPECT_TRUE(host.sent.empty());
        // Cancelling the wait ends the editor as well, so exec() below returns Rejected without a
        // second click.
        Ctl<QPushButton>(wait, IDC_VESK_CANCEL)->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_FALSE(host.receiver);
    EXPECT_EQ(host.receiverChanges, 2);
    EXPECT_TRUE(dialog.m_rects.empty());
}

TEST_F(MaskEditorTest, DomeEditorPaintsThroughThePicture)
{
    host.devices = {{"Dome 2", 25}};
    SControlledCamera dome;
    dome.device = "Dome 2";
    CVeskMaskPTZDlg dialog(host, dome);
    CVeskMaskPTZVideoWnd* picture = dialog.Picture();
    // The window has the size of the sample, so window pixels and picture pixels coincide and
    // (320, 240) is the centre.
    picture->resize(640, 480);
    // The sample is handed in directly, without a camera; the picture size checked next comes from
    // decoding it.
    picture->OnNewSample(1, PictureSample(640, 480));
    ASSERT_EQ(picture->GetImageSize(), QSize(640, 480));
    // SetPosition tells whether the view changed, so a repeated or non-finite position gives false
    // and leaves the view as it was.
    ASSERT_TRUE(picture->SetPosition(100, 10, 1));
    EXPECT_FALSE(picture->SetPosition(100, 10, 1));   // unchanged
    EXPECT_FALSE(picture->SetPosition(std::numeric_limits<float>::infinity(), 10, 1));
    EXPECT_FALSE(picture->SetPosition(100, 10, std::numeric_limits<float>::quiet_NaN()));

    // The centre is the dome's direction; brush 4 covers pans 98..101 and tilts 8..11.
    picture->PressAt(QPoint(320, 240));
    picture->ReleaseAt();
    DomeMaskMap map = picture->Map();
    EXPECT_EQ(map.At(98, 8), 1);
    EXPECT_EQ(map.At(101, 11), 1);
    EXPECT_EQ(map.At(102, 10), 0);
    // 4 x 4 cells; the dome brush of size 4 is not the 5 x 5 of the camera grid.
    EXPECT_EQ(Count(map.Cells(), 1), 16);
    const QImage overlay = picture->Overlay();
    ASSERT_FALSE(overlay.isNull());
    EXPECT_EQ(overlay.pixel(320, 240), 0x60600000u);

    // Near the poles nothing paints and no overlay is drawn.
    for (float tilt : {88.0f, -88.0f, 89.0f}) {
        ASSERT_TRUE(picture->SetPosition(200, tilt, 1));
        picture->PressAt(QPoint(320, 240));
        picture->MoveAt(QPoint(330, 250));
        picture->ReleaseAt();
        // The count stays at the 16 cells painted earlier, so neither the press nor the drag added
        // one.
        EXPECT_EQ(Count(picture->Map().Cells(), 1), 16) << tilt;
        EXPECT_TRUE(picture->Overlay().isNull()) << tilt;
    }
    // A reported zoom of 0 counts 1: the centre still maps.
    ASSERT_TRUE(picture->SetPosition(30, 0, 0));
    picture->PressAt(QPoint(320, 240));
    picture->ReleaseAt();
    // The brush around pan 30, tilt 0 includes the cell it is centred on.
    EXPECT_EQ(picture->Map().At(30, 0), 1);
}
