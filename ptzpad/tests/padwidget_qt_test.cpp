/*
 * Runs PadWidget inside a real host window and checks what only the widget adds to the button
 * model: focus and activation, the drawn pixels, the face region and the overlay. Mouse events are
 * sent straight to the pad, events come back through a log, and drawing is judged from a grabbed
 * image. The pad is 120 x 120 unless a test resizes it, so widget coordinates equal face
 * coordinates. Tests that press buttons usually call Focus first, which also empties the log.
 */
#include "ptzpad/padwidget.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/ui/qt/syscolors.h"
#include "testsupport/offscreen.h"
#include "ptzpad/padart.h"

namespace padwidget_qt_test {

using ptzpad::PadWidget;

// Drops plain moves and the coordinates of the rest, since these tests care about which events
// arrive and in what order.
class EventLog : public ptzpad::PadEventSink {
public:
    std::vector<std::string> events;
    void OnBtnPushed(int code) override { events.push_back("push " + std::to_string(code)); }
    void OnBtnReleased(int code) override { events.push_back("release " + std::to_string(code)); }
    void OnMouseMove(int, int) override {}
    void OnRButtonDown(int, int) override { events.push_back("rdown"); }
    void OnRButtonUp(int, int) override { events.push_back("rup"); }
    void OnRButtonDrag(int, int) override { events.push_back("rdrag"); }
    void OnLButtonDrag(int, int) override { events.push_back("ldrag"); }
    void OnSetFocus(bool focused) override { events.push_back(focused ? "focus 1" : "focus 0"); }
};

using Events = std::vector<std::string>;

class PadWidgetTest : public OffscreenTest {
protected:
    PadWidgetTest()
    {
        host = std::make_unique<QWidget>();
        host->resize(200, 200);
        // The host owns pad and other as their Qt parent, so the raw pointers are valid as long as
        // host lives and must not be deleted here.
        pad = new PadWidget(&log, host.get());
        pad->setGeometry(40, 40, 120, 120);
        other = new QWidget(host.get());
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(0, 0, 10, 10);
        host->show();
        host->activateWindow();
        // Lets the show and activation events arrive before a test relies on focus.
        QApplication::processEvents();
    }

    // Gives the pad the focus and then clears the log, so the "focus 1" this may cause isn't part
    // of what a test compares. A failed ASSERT leaves only this helper; the calling test carries
    // on.
    void Focus()
    {
        pad->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(pad->hasFocus());
        log.events.clear();
    }

    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt reports the buttons still down after the event, so a release carries none. A move
        // sent with NoButton also carries none, so a drag seen in these tests rests on the pad's
        // own record of the press.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), QPointF(pad->mapToGlobal(at)), button, held, modifiers);
        QApplication::sendEvent(pad, &event);
    }

    QImage Render()
    {
        QApplication::processEvents();
        return pad->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    // Declared before host so that it is destroyed after it: the pad holds a pointer to this log.
    EventLog log;
    std::unique_ptr<QWidget> host;
    PadWidget* pad = nullptr;
    QWidget* other = nullptr;
};

const QPoint kRight{105, 60};

// A press without the focus takes it; only in an inactive window is the click eaten.
TEST_F(PadWidgetTest, PressWithoutFocusActsInTheActiveWindowAndIsDroppedInAnInactiveOne)
{
    // A second top-level window that can take the activation away from host.
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    const struct {
        const char* name;
        bool active;
        Events events;
    } cases[] = {
        {"active window", true, {"focus 1", "push 3", "release 3"}},
        {"inactive window", false, {}},   // the focus comes with the activation
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.active) {
            host->activateWindow();
        } else {
            elsewhere.show();
            elsewhere.activateWindow();
        }
        QApplication::processEvents();
        // Without this check, a platform that didn't switch the activation would make the case
        // test the wrong situation.
        ASSERT_EQ(host->isActiveWindow(), c.active);
        // Moves the focus off the pad, so the press itself has to take it.
        other->setFocus();
        QApplication::processEvents();
        log.events.clear();
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, kRight);
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, kRight);
        // focusWidget names the child that would have the focus even while its window is inactive;
        // hasFocus would be false there.
        EXPECT_EQ(host->focusWidget(), pad);
        EXPECT_EQ(log.events, c.events);
        elsewhere.hide();
    }
}

TEST_F(PadWidgetTest, ClickPushesAndReleases)
{
    Focus();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, kRight);
    EXPECT_EQ(pad->Model().HighlightedBtn(), 3);
    // Offset 39 lies in the inner ring, on button 9. The release still names 3, the button that
    // was pushed, not the one under the pointer.
    Mouse(QEvent::MouseMove, Qt::NoButton, {99, 60});   // focus far, 6 px: a drag
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {99, 60});
    EXPECT_EQ(log.events, (Events{"push 3", "ldrag", "release 3"}));
}

TEST_F(PadWidgetTest, FocusLossHideAndDisableEachEndTheHeldPush)
{
    Focus();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, kRight);
    other->setFocus();
    QApplication::processEvents();
    // The held push ends before the focus loss is reported.
    EXPECT_EQ(log.events, (Events{"push 3", "release 3", "focus 0"}));

    Focus();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, kRight);
    pad->hide();
    // Only the held state is checked for hiding, because the Focus call below clears whatever was
    // logged.
    EXPECT_FALSE(pad->Model().LeftHeld());
    pad->show();
    Focus();

    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, kRight);
    pad->setEnabled(false);
    // Neither this release nor the next press may add an event: the push already ended on
    // disabling, and a disabled pad accepts no new one.
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, kRight);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, kRight);
    // Disabling also moves the focus away.
    EXPECT_EQ(log.events, (Events{"push 3", "release 3", "focus 0"}));
}

TEST_F(PadWidgetTest, ShiftClickDoesNothing)
{
    Focus();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, kRight, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, kRight, Qt::ShiftModifier);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(PadWidgetTest, DrawsThePushedCellLampsAndDisabledFace)
{
    Focus();
    const QImage idle = Render();
    pad->Model().PutPushedBtn(3);
    pad->Model().PutLightOn(1);
    pad->Model().PutPowerOn(1);
    const QImage pushed = Render();
    GrabToFile(pad, "ptzpad_pushed");
    // Pixel kRight lies in the cell of button 3 and must change; the next pixel lies outside that
    // cell and must not.
    EXPECT_NE(idle.pixel(kRight), pushed.pixel(kRight));
    EXPECT_EQ(idle.pixel(60, 95), pushed.pixel(60, 95));   // the down button stays
    const auto& cells = ptzpad::CellTable();
    // 6 px into each lamp's cell, where the lit symbol is expected to cover the face.
    const QPoint light(cells[ptzpad::kLightLampIndex].x + 6, cells[ptzpad::kLightLampIndex].y + 6);
    const QPoint power(cells[ptzpad::kPowerLampIndex].x + 6, cells[ptzpad::kPowerLampIndex].y + 6);
    EXPECT_NE(idle.pixel(light), pushed.pixel(light));
    EXPECT_NE(idle.pixel(power), pushed.pixel(power));

    // The pushed light button hides its lamp.
    pad->Model().PutPushedBtn(13);
    // Pressed cells are stored at code - 1, so button 13 is cell 12. Subtracting the cell's offset
    // turns the pad pixel into a cell pixel. Equality proves the cell is what shows there although
    // the light is still on.
    EXPECT_EQ(Render().pixel(light), ptzpad::StripCell(12).pixel(light - QPoint(cells[13].x, cells[13].y)));

    pad->setEnabled(false);
    const QImage disabled = Render();
    GrabToFile(pad, "ptzpad_disabled");
    EXPECT_EQ(disabled.pixel(60, 90), ptzpad::FaceImage(ptzpad::PadFace::Disabled).pixel(60, 90));
    // Button 13 was still pushed when the pad was disabled, so disabling must have released it.
    EXPECT_EQ(pad->Model().PushedBtn(), 0);
}

TEST_F(PadWidgetTest, BackColourFillsOutsideTheFaceAndSystemColoursUseThePalette)
{
    // (1, 1) is in the corner outside the disc, where no face pixel is drawn.
    EXPECT_EQ(QColor(Render().pixel(1, 1)), host->palette().color(QPalette::Window))
        << "-1 leaves the parent's background visible";
    // The high bit marks an OLE system colour: the low part is an index looked up in the palette,
    // not a colour value.
    pad->SetBackColor(0x8000000C);
    const QColor expected = OleColorToQColor(0x8000000C, pad->palette());
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(QColor(Render().pixel(1, 1)).rgb(), expected.rgb());
    // RGB puts red in the low byte, giving 0x001E140A. Reading the bytes in the wrong order would
    // show (30, 20, 10).
    pad->SetBackColor(RGB(10, 20, 30));
    EXPECT_EQ(QColor(Render().pixel(1, 1)), QColor(10, 20, 30));
}

TEST_F(PadWidgetTest, FaceRegionIsTheDiscOfTheHitTest)
{
    pad->resize(140, 130);
    const QRegion region = pad->FaceRegion();
    // The face starts at (10, 5), so the centre is (70, 65). The furthest pixel inside is 57 px
    // out, as 58^2 = 3364 is excluded, which makes the width 2 * 57 + 1 = 115.
    EXPECT_EQ(region.boundingRect(), QRect(10 + 60 - 57, 5 + 60 - 57, 115, 115));
    const ptzpad::PadRect box{0, 0, 140, 130};
    for (int y = 0; y < 130; y += 3)
        for (int x = 0; x < 140; x += 3) {
            const int dx = x - 70, dy = 65 - y;
            EXPECT_EQ(region.contains(QPoint(x, y)), dx * dx + dy * dy < 3364) << x << "," << y;
            // Checked in one direction only: inside the region the hit test may also answer 0, at
            // the dead spot in the centre.
            if (!region.contains(QPoint(x, y))) {
                EXPECT_EQ(ptzpad::HitTest(box, x, y), 0);
            }
        }
    // Asking again must give an equal region.
    EXPECT_EQ(pad->FaceRegion(), region);
}

// The faces show what each part does: a symbol in every button's area (arrows, zoom and
// focus, light and power), in every face and pressed cell, over opaque pixels only so the
// face region stays the disc. With PTZ_SCREENSHOT_DIR set, the pad's looks are saved at
// 100 % and 200 %.
TEST_F(PadWidgetTest, EveryFaceAndPressedCellShowsItsButtonsSymbol)
{
    const ptzpad::PadRect box{0, 0, ptzpad::kFaceSize, ptzpad::kFaceSize};
    // The pixels of one button's area that differ from the area's plain colour.
    const auto symbolPixels = [&](const QImage& image, int code, QPoint origin) {
        // Counts the opaque pixels of the area by colour and takes the most frequent colour as the
        // background. With 200 pixels, 170 of them alike, the symbol has 30. An area without
        // opaque pixels gives 0 and fails the minimum of 12. The origin shifts image pixels to
        // face coordinates for the hit test.
        std::map<QRgb, int> colours;
        int inArea = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (ptzpad::HitTest(box, x + origin.x(), y + origin.y()) == code && qAlpha(image.pixel(x, y)) == 255) {
                    ++colours[image.pixel(x, y)];
                    ++inArea;
                }
        int plain = 0;
        for (const auto& [colour, count] : colours)
            plain = std::max(plain, count);
        return inArea - plain;
    };
    for (const ptzpad::PadFace face : {ptzpad::PadFace::Focused, ptzpad::PadFace::Unfocused, ptzpad::PadFace::Disabled})
        for (int code = 1; code <= ptzpad::kMaxButtonCode; ++code)
            EXPECT_GE(symbolPixels(ptzpad::FaceImage(face), code, {0, 0}), 12) << int(face) << " button " << code;
    // The default table rather than the live one, which arrow keys can change.
    const auto& cells = ptzpad::DefaultCellTable();
    for (int code = 1; code <= ptzpad::kMaxButtonCode; ++code) {
        const QImage cell = ptzpad::StripCell(code - 1);
        EXPECT_EQ(cell.size(), QSize(ptzpad::kCellSize, ptzpad::kCellSize));
        EXPECT_GE(symbolPixels(cell, code, {cells[std::size_t(code)].x, cells[std::size_t(code)].y}), 12)
            << "pressed cell " << code;
    }
    // 832 / 52 = 16 cells side by side, numbered 0 to 15; the last two are the lamps used below.
    EXPECT_EQ(ptzpad::StripImage().size(), QSize(832, 52));
    // The lamps show the lit symbols where the face shows them, inside their halves.
    const auto lampPixels = [&](int cellIndex, int code, int lampIndex) {
        const QImage cell = ptzpad::StripCell(cellIndex);
        const QPoint at(cells[std::size_t(lampIndex)].x, cells[std::size_t(lampIndex)].y);
        int inside = 0;
        // Any pixel that isn't fully transparent counts, soft edges included, and each must fall
        // on the lamp's own button, or a lit lamp would spill into the other half.
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x)
                if (qAlpha(cell.pixel(x, y)) != 0) {
                    EXPECT_EQ(ptzpad::HitTest(box, x + at.x(), y + at.y()), code) << "lamp " << code << " at " << x << "," << y;
                    ++inside;
                }
        return inside;
    };
    EXPECT_GE(lampPixels(14, 13, ptzpad::kLightLampIndex), 12);
    EXPECT_GE(lampPixels(15, 14, ptzpad::kPowerLampIndex), 12);

    // Every face is opaque exactly on the disc the hit test answers on.
    for (const ptzpad::PadFace face : {ptzpad::PadFace::Focused, ptzpad::PadFace::Unfocused, ptzpad::PadFace::Disabled}) {
        const QImage& image = ptzpad::FaceImage(face);
        for (int y = 0; y < ptzpad::kFaceSize; ++y)
            for (int x = 0; x < ptzpad::kFaceSize; ++x) {
                const int dx = x - 60, dy = 60 - y;
                // Fatal, so a wrong face stops at its first bad pixel instead of reporting
                // thousands.
                ASSERT_EQ(qAlpha(image.pixel(x, y)) != 0, dx * dx + dy * dy < 3364) << int(face) << " " << x << "," << y;
            }
    }

    // The looks, saved when asked: idle focused, unfocused, each button pressed, the lamps
    // lit, disabled; each at 100 % and 200 %.
    const char* dir = std::getenv("PTZ_SCREENSHOT_DIR");
    // The checks end here; what follows only saves pictures and needs a directory that already
    // exists.
    if (dir == nullptr || *dir == '\0')
        return;
    std::vector<std::pair<std::string, QImage>> looks;
    const auto shoot = [&](const std::string& name) {
        // Delivers pending focus and state changes first, so the grab shows the look that is being
        // named.
        QApplication::processEvents();
        looks.emplace_back(name, pad->grab().toImage());
    };
    Focus();
    shoot("focused");
    other->setFocus();
    shoot("unfocused");
    Focus();
    for (int code = 1; code <= ptzpad::kMaxButtonCode; ++code) {
        pad->Model().PutPushedBtn(SHORT(code));
        shoot("pushed" + std::to_string(code));
    }
    // Ends the last push, since a pressed light or power cell would cover its lamp.
    pad->Model().PutPushedBtn(0);
    pad->Model().PutLightOn(1);
    pad->Model().PutPowerOn(1);
    shoot("lamps");
    pad->setEnabled(false);
    shoot("disabled");
    // One sheet per scale: the looks side by side, each scaled as a 200 % screen shows
    // the 120 x 120 bitmaps.
    for (const int scale : {1, 2}) {
        const int side = ptzpad::kFaceSize * scale;
        const int columns = 6;
        // The row count rounds up: 13 looks in 6 columns give (13 + 5) / 6 = 3 rows. Slots left
        // over in the last row stay white.
        QImage sheet(columns * side, int((looks.size() + columns - 1) / columns) * side, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        // Fills row by row: look 7 goes to column 1, row 1, which is (240, 240) at scale 2.
        for (std::size_t i = 0; i < looks.size(); ++i)
            painter.drawImage(QRect(int(i % columns) * side, int(i / columns) * side, side, side), looks[i].second);
        // Painting must be finished before the sheet is saved.
        painter.end();
        EXPECT_TRUE(sheet.save(QString::fromStdString(std::string(dir) + "/ptzpad_looks_" + std::to_string(scale * 100) + ".png")));
    }
}

TEST_F(PadWidgetTest, OverlayPainterRunsLast)
{
    // The square covers 55 to 64 on both axes, over the centre of the face, so a red pixel at (60,
    // 60) shows that the overlay was drawn after it.
    pad->SetOverlayPainter([](QPainter& painter) { painter.fillRect(55, 55, 10, 10, Qt::red); });
    EXPECT_EQ(QColor(Render().pixel(60, 60)), QColor(Qt::red));
}

}  // namespace padwidget_qt_test
