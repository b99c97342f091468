/*
 * Puts the button model on screen as a Qt widget: event handlers pass mouse, key, focus and
 * enabled changes to m_model, whose repaint requests come back through the private PadRepaint base
 * as update() calls. paintEvent then draws from the model's state, the shared cell table and the
 * colour and overlay set by the host. The bounds follow each resize, so hit testing stays centred
 * on the drawn face.
 */
#include "ptzpad/padwidget.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/qt/syscolors.h"
#include "ptzpad/padart.h"

namespace ptzpad {

namespace {

constexpr std::uint32_t kNoBackColor = 0xFFFFFFFFu;

PadKey ToPadKey(int key)
{
    switch (key) {
    case Qt::Key_Left: return PadKey::Left;
    case Qt::Key_Up: return PadKey::Up;
    case Qt::Key_Right: return PadKey::Right;
    case Qt::Key_Down: return PadKey::Down;
    default: return PadKey::Other;
    }
}

}  // namespace

PadWidget::PadWidget(PadEventSink* sink, QWidget* parent)
    : QWidget(parent), m_model(sink, this)
{
    setFocusPolicy(Qt::StrongFocus);
    // Moves are reported with no button held too, which Qt delivers only with tracking on.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    resize(kFaceSize, kFaceSize);
    // Qt holds back the resize event of a hidden widget until it is shown, so the bounds are set
    // here.
    m_model.SetBounds({0, 0, width(), height()});
}

PadWidget::~PadWidget()
{
    // Events of a dying widget reach no sink.
    m_model.SetSink(nullptr);
    m_model.SetRepaint(nullptr);
}

void PadWidget::SetBackColor(std::uint32_t oleColor)
{
    m_backColor = oleColor;
    update();
}

void PadWidget::SetOverlayPainter(OverlayPainter painter)
{
    m_overlay = std::move(painter);
    update();
}

QRegion PadWidget::FaceRegion() const
{
    const PadPoint origin = FaceOrigin(width(), height());
    // Qualified, as the member of the same name hides the free function.
    return ptzpad::FaceRegion(origin.x, origin.y);
}

QSize PadWidget::sizeHint() const
{
    return {kFaceSize, kFaceSize};
}

void PadWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_backColor != kNoBackColor) {
        const QColor back = OleColorToQColor(m_backColor, palette());
        if (back.isValid())
            painter.fillRect(rect(), back);
    }
    const PadPoint origin = FaceOrigin(width(), height());
    // Disabled wins over focus, and either the widget or the model can cause it.
    const PadFace face = !isEnabled() || !m_model.Enabled()
        ? PadFace::Disabled
        : (hasFocus() ? PadFace::Focused : PadFace::Unfocused);
    painter.drawImage(origin.x, origin.y, FaceImage(face));
    const auto& cells = CellTable();
    const int shown = m_model.HighlightedBtn();
    if (shown >= 1 && shown <= kMaxButtonCode) {
        const PadPoint at = cells[std::size_t(shown)];
        // Strip cells count from 0, so code 1 draws cell 0 and code 14 cell 13; cells 14 and 15
        // are the lamps.
        painter.drawImage(origin.x + at.x, origin.y + at.y, StripCell(shown - 1));
    }
    // A lamp gives way while its own button is drawn pressed.
    if (m_model.LightOn() && shown != 13) {
        const PadPoint at = cells[kLightLampIndex];
        painter.drawImage(origin.x + at.x, origin.y + at.y, StripCell(14));
    }
    if (m_model.PowerOn() && shown != 14) {
        const PadPoint at = cells[kPowerLampIndex];
        painter.drawImage(origin.x + at.x, origin.y + at.y, StripCell(15));
    }
    if (m_overlay)
        m_overlay(painter);
}

void PadWidget::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (!hasFocus()) {
            setFocus(Qt::MouseFocusReason);
            // Only the click that activates the window is eaten; in the active window the
            // first press on the pad already steers.
            if (!isActiveWindow()) {
                event->accept();
                return;
            }
        }
        m_model.LButtonDown(p.x(), p.y(), event->modifiers().testFlag(Qt::ShiftModifier));
    } else if (event->button() == Qt::RightButton) {
        m_model.RButtonDown(p.x(), p.y());
    }
    event->accept();
}

void PadWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // The release of an eaten press arrives here too; the model then holds nothing and ignores it.
    if (event->button() == Qt::LeftButton)
        m_model.LButtonUp();
    else if (event->button() == Qt::RightButton)
        m_model.RButtonUp(p.x(), p.y());
    event->accept();
}

void PadWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    m_model.MouseMove(p.x(), p.y());
    event->accept();
}

void PadWidget::keyPressEvent(QKeyEvent* event)
{
    const PadKey key = ToPadKey(event->key());
    if (key == PadKey::Other) {
        // The base class ignores the key, which lets Qt offer it to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    m_model.KeyDown(key);
    event->accept();
}

void PadWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_model.FocusChanged(true);
}

void PadWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Comes before FocusChanged, so a host hears the release ahead of the lost focus. A push set
    // by property is kept.
    m_model.CaptureLost();
    m_model.FocusChanged(false);
}

void PadWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model.CaptureLost();
}

void PadWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Also comes when a parent is disabled or enabled, so the model follows the effective state.
    if (event->type() == QEvent::EnabledChange)
        m_model.SetEnabled(isEnabled());
}

void PadWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_model.SetBounds({0, 0, width(), height()});
}

void PadWidget::InvalidateArea(const PadRect& area)
{
    update(QRect(area.left, area.top, area.right - area.left, area.bottom - area.top));
}

void PadWidget::InvalidateAll()
{
    update();
}

}  // namespace ptzpad
