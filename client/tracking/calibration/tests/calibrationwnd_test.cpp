// The calibration's windows offscreen: the grid plot, the picture with its cross and its
// pointing records (on the real "vesk" channel when the host link is built), the 4:3
// frame, and the selection dialog's lists and type entry.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "client/tracking/calibration/calibrationgrid.h"
#include "client/tracking/calibration/calibrationselectdlg.h"
#include "client/tracking/calibration/veskgridwnd.h"
#include "client/tracking/calibration/videownd.h"
#include "platform/ipc/datagramchannel.h"
#include "testsupport/offscreen.h"
#if PTZ_CALIBRATION_HOSTLINK
#include "client/hostlink/mailslotrecord.h"
#endif

namespace calibrationwndtest {

using CalibrationWndTest = OffscreenTest;

// A full set of points with none taken. Tests fill in the few they need, and the plot has to skip
// the rest.
std::vector<SFPoint> Unset()
{
    return std::vector<SFPoint>(kCalibrationPoints, SFPoint{kCalibrationUnset, kCalibrationUnset});
}

// Compares red, green and blue and masks out the alpha byte, so images with and without an alpha
// channel count alike.
int CountColour(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

bool AllWhite(const QImage& image)
{
    return CountColour(image, qRgb(255, 255, 255)) == image.width() * image.height();
}

TEST_F(CalibrationWndTest, GridPlotDrawsTheNetAndThePosition)
{
    CVeskGridWnd grid;
    grid.resize(220, 170);
    EXPECT_TRUE(AllWhite(grid.Render(grid.size()))) << "nothing handed yet: plain white";
    grid.SetPosition(10.0f, 10.0f);
    EXPECT_TRUE(AllWhite(grid.Render(grid.size()))) << "under two points";

    // Pan runs from 10 to 20 and tilt from 5 to 15. Within 10 pixel margins the plot is 200 x 150,
    // so one degree is 20 pixels across and 15 down. Point 10 lands at x = 10 + 10 * 20 = 210 and
    // y = 10 + 0.5 * 15 = 17.5, hence row 18; point 12 lands at (20, 160).
    std::vector<SFPoint> p = Unset();
    p[0] = {10.0f, 5.0f};
    p[10] = {20.0f, 5.5f};
    p[12] = {10.5f, 15.0f};
    grid.SetPoints(p);
    const QImage image = grid.Render(grid.size());
    const QRgb blue = qRgb(0, 0, 255);
    EXPECT_EQ(image.pixel(10, 10) & 0xFFFFFF, blue & 0xFFFFFF) << "point 0 at the top left";
    EXPECT_EQ(image.pixel(210, 18) & 0xFFFFFF, blue & 0xFFFFFF) << "point 10 at the right";
    // The middle of a line drawn straight from point 0 to point 10, at y = 13.75 rounded to 14.
    // The unset points between them must not break or bend it.
    EXPECT_EQ(image.pixel(110, 14) & 0xFFFFFF, blue & 0xFFFFFF) << "the top line from 0 to 10";
    EXPECT_EQ(image.pixel(20, 160) & 0xFFFFFF, blue & 0xFFFFFF) << "point 12 at the bottom";
    EXPECT_EQ(image.pixel(15, 85) & 0xFFFFFF, blue & 0xFFFFFF) << "the left column line from 0 to 12";
    EXPECT_EQ(image.pixel(110, 85) & 0xFFFFFF, 0xFFFFFFu) << "inside the net stays white";
    EXPECT_GT(CountColour(image, qRgb(255, 0, 0)), 0) << "the red position";
    GrabToFile(&grid, "calibration_grid");

    CVeskGridWnd mirrored;
    mirrored.SetMirrored(true);
    mirrored.SetPoints(p);
    const QImage m = mirrored.Render(QSize(220, 170));
    // Mirroring flips the horizontal axis alone: point 0 moves from x = 10 to 220 - 10 = 210 and
    // stays at y = 10.
    EXPECT_EQ(m.pixel(210, 10) & 0xFFFFFF, blue & 0xFFFFFF) << "type 34: point 0 on the right";

    // Both points have pan 10, so the scale across would divide by a span of zero. Nothing may be
    // drawn then, not even the position, although two points are set.
    std::vector<SFPoint> flat = Unset();
    flat[0] = {10.0f, 5.0f};
    flat[1] = {10.0f, 25.0f};
    CVeskGridWnd zero;
    zero.SetPoints(flat);
    zero.SetPosition(10.0f, 10.0f);
    EXPECT_TRUE(AllWhite(zero.Render(QSize(220, 170)))) << "no pan span: nothing drawn";
}

// Gives the picture window an image without a camera.
class PictureWnd final : public CVideoWnd {
public:
    PictureWnd() : CVideoWnd(nullptr) {}
    // Sets the image and its size together under the window's lock, as a frame delivered by a
    // camera would need. The size is read before the move, which may leave the argument empty.
    void SetImage(QImage image)
    {
        std::lock_guard lock(m_lock);
        m_frameSize = image.size();
        m_image = std::move(image);
    }
};

TEST_F(CalibrationWndTest, CrossMarksTheFittedPointWithItsCentreFree)
{
    PictureWnd picture;
    picture.resize(400, 400);
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::black);
    picture.SetImage(image);
    // The 320 x 240 image grows by 1.25 to 400 x 300, leaving (400 - 300) / 2 = 50 pixels above.
    // The cross is placed inside the picture and not the widget: x = 0.25 * 400 = 100, y = 50 +
    // 0.5 * 300 = 200.
    picture.SetCross(0.25f, 0.5f);
    // The picture fills 400 x 300, centred: top 50.
    ASSERT_EQ(picture.CrossCentre(), QPoint(100, 200));
    const QImage shot = picture.grab().toImage();
    auto red = [&shot](int x, int y) { return (shot.pixel(x, y) & 0xFFFFFF) == 0xFF0000; };
    // Checks the four arms 10 pixels from the centre. The free centre lets the operator see the
    // spot to aim at, and the pixel 20 to the right limits the length of the arms.
    EXPECT_TRUE(red(100 - 10, 200));
    EXPECT_TRUE(red(100 + 10, 200));
    EXPECT_TRUE(red(100, 200 - 10));
    EXPECT_TRUE(red(100, 200 + 10));
    EXPECT_FALSE(red(100, 200)) << "the centre stays free";
    EXPECT_FALSE(red(100 + 20, 200));
    picture.ShowCross(false);
    EXPECT_EQ(CountColour(picture.grab().toImage(), qRgb(255, 0, 0)), 0);
}

TEST_F(CalibrationWndTest, PressAndWheelWriteOneRecordEach)
{
    PictureWnd picture;
    picture.resize(320, 240);
    std::vector<SPointingPress> written;
    picture.SetPointingWriter([&written](const SPointingPress& p) { written.push_back(p); });
    QTest::mouseClick(&picture, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 40));
    ASSERT_EQ(written.size(), 1u) << "the release writes nothing";
    EXPECT_EQ(written[0].message, kPointingButtonDown);
    // The flags follow the Windows mouse messages: 0x1 is the left button and 0x4 is Shift. In
    // lParam the y value takes the high 16 bits and the x value the low 16, here 40 and 30.
    EXPECT_EQ(written[0].wParam, 0x1u | 0x4u);
    EXPECT_EQ(written[0].lParam, (40u << 16) | 30u);
    EXPECT_EQ(written[0].client, (VideoRect{0, 0, 320, 240}));
    QTest::mouseClick(&picture, Qt::RightButton, Qt::NoModifier, QPoint(3, 4));
    EXPECT_EQ(written.size(), 1u) << "the right button writes nothing";

    // The local position (5, 6) and the global one (105, 106) differ on purpose, because a wheel
    // record carries the screen position while a button record carries the one in the window. As a
    // 16-bit value -120 is 65536 - 120 = 65416, or 0xFF88.
    QWheelEvent wheel(QPointF(5, 6), QPointF(105, 106), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&picture, &wheel);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].message, kPointingWheel);
    EXPECT_EQ(written[1].wParam >> 16, 0xFF88u) << "-120 in the high word";
    EXPECT_EQ(written[1].lParam, (106u << 16) | 105u) << "screen position";
}

TEST_F(CalibrationWndTest, FrameKeepsFourToThreeAndForwardsTheWheel)
{
    // The frame takes the largest 4:3 size that fits the given rectangle. For 800 x 300 the height
    // limits it to 300 * 4 / 3 = 400 wide; for 400 x 900 below, the width limits it to 400 * 3 / 4
    // = 300 high.
    CVideoFrameWnd wide(nullptr, nullptr, QRect(10, 20, 800, 300), QStringLiteral("Dome"));
    EXPECT_EQ(wide.size(), QSize(400, 300));
    EXPECT_EQ(wide.pos(), QPoint(10, 20));
    EXPECT_EQ(wide.Video().geometry(), QRect(0, 0, 400, 300));
    CVideoFrameWnd tall(nullptr, nullptr, QRect(0, 0, 400, 900), QStringLiteral("Wide"));
    EXPECT_EQ(tall.size(), QSize(400, 300));
    tall.show();
    // The picture is a child of the frame and has to follow it on each resize, or the picture and
    // its cross would stay at the old size.
    tall.resize(640, 480);
    EXPECT_EQ(tall.Video().size(), QSize(640, 480));
    EXPECT_TRUE(tall.Video().CrossShown());
    EXPECT_FLOAT_EQ(tall.Video().CrossX(), 0.5f);

    int wheels = 0;
    wide.Video().SetPointingWriter([&wheels](const SPointingPress& p) { wheels += p.message == kPointingWheel; });
    QWheelEvent wheel(QPointF(5, 6), QPointF(5, 6), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The event goes to the frame and not to the picture, while the writer is set on the picture.
    // One count shows that the frame passes the wheel on, and does so once.
    QApplication::sendEvent(&wide, &wheel);
    EXPECT_EQ(wheels, 1);
}

#if PTZ_CALIBRATION_HOSTLINK
TEST_F(CalibrationWndTest, PressReachesTheVeskChannelAsOneRecord)
{
    DatagramOpen result{};
    std::unique_ptr<DatagramReader> reader = DatagramReader::Open("vesk", &result);
    ASSERT_TRUE(reader);
    // The reader must own the channel before the press. Otherwise the record could go to another
    // reader, and the checks below would fail for a reason outside this code.
    ASSERT_EQ(result, DatagramOpen::Owned);
    PictureWnd picture;   // the default writer
    picture.resize(320, 240);
    QTest::mouseClick(&picture, Qt::LeftButton, Qt::NoModifier, QPoint(7, 9));
    std::vector<std::vector<std::uint8_t>> got;
    // Copies the bytes of each record so that they can be examined after ReadPending() has
    // returned.
    reader->ReadPending([&got](const std::uint8_t* data, std::size_t length) { got.emplace_back(data, data + length); });
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), kMailslotRecordSize);
    EXPECT_EQ(std::string(got[0].begin(), got[0].begin() + 4), "VSK1");
    // Reads the record back with the receiver's own parser, so writer and reader are checked to
    // agree on the fields. The rectangle's right and bottom are the size of the picture window.
    const std::optional<SMailslotRecord> record = ParseMailslotRecord(got[0].data(), got[0].size());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->message, 513u);
    EXPECT_EQ(record->X(), 7);
    EXPECT_EQ(record->Y(), 9);
    EXPECT_EQ(record->right, 320);
    EXPECT_EQ(record->bottom, 240);
    for (std::size_t i = 288; i < 320; ++i)
        EXPECT_EQ(got[0][i], 0) << i;

    // With the channel closed, the press has nowhere to go and must still return without a crash
    // or a wait.
    reader.reset();
    QTest::mouseClick(&picture, Qt::LeftButton, Qt::NoModifier, QPoint(7, 9));   // no reader: dropped
}
#endif

TEST_F(CalibrationWndTest, SelectionListsDomesSortedAndOffersTheTypeOnlyForEligiblePairs)
{
    STrackingSettings tracking;
    SControlledCamera gate;
    gate.cam = "Gate";
    gate.device = "GateDome";
    gate.mk = "mk-gate";
    SControllingCamera wide;
    wide.name = "Yard";
    wide.mk = "mk-yard";
    // Has no moniker, and so cannot be calibrated although its dome has a known device. Annex
    // below is the opposite case: its camera has a moniker, but the dome has no device.
    SControllingCamera noMk;
    noMk.name = "Roof";
    gate.controlling = {wide, noMk};
    SControlledCamera annex;
    annex.cam = "Annex";
    annex.mk = "mk-annex";
    annex.controlling = {wide};
    // Gate has index 0 here but comes second in the sorted list. The two orders differ so that the
    // check of the dome's index further down can tell the settings index from the row.
    tracking.cams = {gate, annex};
    DeviceCapabilityLookup lookup = [](const std::string& device) -> std::optional<std::int32_t> {
        if (device == "GateDome")
            return (9 + 1) * 256 + 3;
        return std::nullopt;
    };
    CVeskCalibrationSelectDlg dialog(tracking, lookup);
    ASSERT_EQ(dialog.Controlled()->count(), 2);
    EXPECT_EQ(dialog.Controlled()->item(0)->text(), "Annex") << "sorted; no device, no brackets";
    EXPECT_EQ(dialog.Controlled()->item(1)->text(), "Gate (GateDome)");
    EXPECT_EQ(dialog.Controlled()->currentRow(), 0);
    EXPECT_EQ(dialog.Type()->count(), 0) << "Annex has no device";
    EXPECT_FALSE(dialog.OkButton()->isEnabled());

    // Changing the dome must refill the camera list and select its first row, which in turn fills
    // the type list and enables OK.
    dialog.Controlled()->setCurrentRow(1);
    ASSERT_EQ(dialog.Controlling()->count(), 2);
    EXPECT_EQ(dialog.Controlling()->currentRow(), 0);
    ASSERT_EQ(dialog.Type()->count(), 1);
    EXPECT_EQ(dialog.Type()->itemText(0), "Speed dome by monitoring camera");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    dialog.Controlling()->setCurrentRow(1);
    EXPECT_EQ(dialog.Type()->count(), 0) << "Roof has no moniker";
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    dialog.Controlling()->setCurrentRow(0);
    // A double-click on the monitoring camera acts as OK.
    emit dialog.Controlling()->itemDoubleClicked(dialog.Controlling()->item(0));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Choice().dome, 0) << "the entry's data is the dome's index";
    EXPECT_EQ(dialog.Choice().camera, 0);
    EXPECT_EQ(dialog.Choice().type, 1);

    // With no dome at all, both the list and the selection are empty, and the constructor has to
    // cope without a current row.
    const STrackingSettings none;
    CVeskCalibrationSelectDlg empty(none, lookup);
    EXPECT_EQ(empty.Controlled()->count(), 0);
    EXPECT_FALSE(empty.OkButton()->isEnabled()) << "no speed dome configured";
}

}   // namespace calibrationwndtest
