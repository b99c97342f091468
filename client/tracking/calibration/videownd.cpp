/*
 * Draws the aiming cross over a camera picture and turns mouse input into pointing records. A left
 * press or a wheel turn is packed into message, wParam and lParam, and Write adds the client
 * rectangle, moniker and window before handing the record to the writer. The frame window passes
 * its own wheel turns to WheelTurn, so both windows end in the same path. The cross is kept as a
 * fraction of the picture and converted to pixels whenever it is needed, so it follows a resize.
 */
#include "client/tracking/calibration/videownd.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "client/tracking/calibration/calibrationgrid.h"
#include "client/video/camerautil.h"
#include "platform/ipc/datagramchannel.h"
#if PTZ_CALIBRATION_HOSTLINK
#include "client/hostlink/mailslotrecord.h"
#endif

namespace videownd_detail {

// Mouse key state bits of wParam.
constexpr std::uint32_t kMkLButton = 0x1;
constexpr std::uint32_t kMkRButton = 0x2;
constexpr std::uint32_t kMkShift = 0x4;
constexpr std::uint32_t kMkControl = 0x8;
constexpr std::uint32_t kMkMButton = 0x10;

// The bits fill only the low word of wParam; WheelTurn puts the wheel delta in the high word.
std::uint32_t KeyState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    std::uint32_t keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= kMkLButton;
    if (buttons & Qt::RightButton)
        keys |= kMkRButton;
    if (buttons & Qt::MiddleButton)
        keys |= kMkMButton;
    if (modifiers & Qt::ShiftModifier)
        keys |= kMkShift;
    if (modifiers & Qt::ControlModifier)
        keys |= kMkControl;
    return keys;
}

// Puts x in the low and y in the high 16 bits. The mask on x keeps a negative value from
// overwriting y: (-5, 10) gives 0x000AFFFB.
std::uint32_t PackPoint(int x, int y)
{
    return (static_cast<std::uint32_t>(y) & 0xFFFF) << 16 | (static_cast<std::uint32_t>(x) & 0xFFFF);
}

}   // namespace videownd_detail

using namespace videownd_detail;

PointingWriter DefaultPointingWriter()
{
#if PTZ_CALIBRATION_HOSTLINK
    return [](const SPointingPress& press) {
        SMailslotRecord record;
        record.message = press.message;
        record.wParam = press.wParam;
        record.lParam = press.lParam;
        record.left = press.client.left;
        record.top = press.client.top;
        record.right = press.client.right;
        record.bottom = press.client.bottom;
        record.SetMoniker(press.moniker);
        record.window = press.window;
        const auto bytes = WriteMailslotRecord(record);
        // The channel of the host link's reader; without a reader the record is dropped.
        (void)SendDatagram("vesk", bytes);
    };
#else
    // An empty function: Write tests for it and makes no record.
    return {};
#endif
}

CVideoWnd::CVideoWnd(IVideoWndHost* host, QWidget* parent) : CBaseVideoWnd(host, parent), m_writer(DefaultPointingWriter())
{
    setCursor(Qt::ArrowCursor);
}

void CVideoWnd::SetCross(float x, float y)
{
    m_crossX = x;
    m_crossY = y;
    update();
}

void CVideoWnd::ShowCross(bool show)
{
    m_showCross = show;
    update();
}

std::optional<QPoint> CVideoWnd::CrossCentre() const
{
    // Taken here because the image and PictureRectLocked need the lock. DrawOverlay is entered
    // with it held and therefore does the conversion itself.
    std::lock_guard lock(m_lock);
    if (m_image.isNull())
        return std::nullopt;
    const VideoRect r = PictureRectLocked();
    const SPlotPixel p = CrossPixel(r, m_crossX, m_crossY);
    return QPoint(p.x, p.y);
}

void CVideoWnd::DrawOverlay(QPainter& painter)
{
    // Called by the base's paint with m_lock held.
    if (!m_showCross || m_image.isNull())
        return;
    const VideoRect r = PictureRectLocked();
    const SPlotPixel c = CrossPixel(r, m_crossX, m_crossY);
    painter.save();
    painter.setPen(QPen(QColor(255, 0, 0), 3));
    // Four arms with a gap of 4 pixels around the centre, so the aimed point stays visible. With
    // c.x at 100 the horizontal arms run from 86 to 96 and from 104 to 114.
    painter.drawLine(c.x - 14, c.y, c.x - 4, c.y);
    painter.drawLine(c.x + 4, c.y, c.x + 14, c.y);
    painter.drawLine(c.x, c.y - 14, c.x, c.y - 4);
    painter.drawLine(c.x, c.y + 4, c.x, c.y + 14);
    painter.restore();
}

void CVideoWnd::Write(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam)
{
    if (!m_writer)
        return;
    SPointingPress press;
    press.message = message;
    press.wParam = wParam;
    press.lParam = lParam;
    press.client = VideoRect{0, 0, width(), height()};
    press.moniker = Moniker();
    // The native window only when one exists: asking for an id would make one.
    press.window = static_cast<std::uint32_t>(internalWinId());
    m_writer(press);
}

void CVideoWnd::mousePressEvent(QMouseEvent* event)
{
    // Other buttons keep the base class's handling; a left press is used up here and does not
    // reach it.
    if (event->button() != Qt::LeftButton) {
        CBaseVideoWnd::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    Write(kPointingButtonDown, KeyState(event->modifiers(), event->buttons() | Qt::LeftButton), PackPoint(p.x(), p.y()));
}

void CVideoWnd::WheelTurn(int delta, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, QPoint global)
{
    // The delta is clamped before it is cut to 16 bits, so a huge turn saturates instead of
    // changing sign. A delta of -120 with Control held gives 0xFF880008. The position sent with it
    // is in screen coordinates, while a button press sends client coordinates.
    const std::uint32_t wParam =
        (static_cast<std::uint32_t>(std::clamp(delta, -32768, 32767)) & 0xFFFF) << 16 | KeyState(modifiers, buttons);
    Write(kPointingWheel, wParam, PackPoint(global.x(), global.y()));
}

void CVideoWnd::wheelEvent(QWheelEvent* event)
{
    WheelTurn(event->angleDelta().y(), event->modifiers(), event->buttons(), event->globalPosition().toPoint());
    // An ignored wheel event would go on to the parent; with CVideoFrameWnd as parent that would
    // write a second record for the same turn.
    event->accept();
}

// ---------------------------------------------------------------------------------------

CVideoFrameWnd::CVideoFrameWnd(IVideoWndHost* host, QWidget* owner, const QRect& rect, const QString& title)
    : QWidget(owner, Qt::Window), m_video(new CVideoWnd(host, this))
{
    setWindowTitle(title);
    setAutoFillBackground(false);
    // 800 by 450 becomes 600 by 450, and 600 by 600 becomes 600 by 450. Integer division can reach
    // 0, as with a 1 by 1 rectangle, hence the second lower limit in setGeometry.
    int w = std::max(rect.width(), 1);
    int h = std::max(rect.height(), 1);
    // The wider side gives way so the picture keeps 4:3.
    if (w * 3 > h * 4)
        w = h * 4 / 3;
    else
        h = w * 3 / 4;
    setGeometry(QRect(rect.topLeft(), QSize(std::max(w, 1), std::max(h, 1))));
    // Set here as well because Qt holds back the resize event of a hidden window until it is
    // shown.
    m_video->setGeometry(0, 0, width(), height());
    m_video->show();
}

void CVideoFrameWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!isMinimized())
        m_video->setGeometry(0, 0, width(), height());
}

void CVideoFrameWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void CVideoFrameWnd::wheelEvent(QWheelEvent* event)
{
    m_video->WheelTurn(event->angleDelta().y(), event->modifiers(), event->buttons(),
                       event->globalPosition().toPoint());
    event->accept();
}
