/*
 * Builds a round button out of a square widget by using the same ellipse region for the mask, the
 * fill and the hit test, so what shows and what can be clicked agree. Create sets the geometry
 * these regions derive from. Hover events and SetIcon store state and request a repaint;
 * paintEvent then runs DrawItem, which takes its colour from FillColor.
 */
#include "client/controls/roundbutton.h"

#include <QEnterEvent>
#include <QPainter>

#include "platform/ui/qt/qttext.h"

CRoundButton::CRoundButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);   // the fill covers the disc; no background erase
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnCommand)
            OnCommand(m_id);
    });
}

bool CRoundButton::Create(QWidget* parent, int x, int y, int r, int id)
{
    // Checked before anything changes, so a refused call leaves the parent, id and geometry as
    // they were.
    if (!parent || r < 0)
        return false;
    setParent(parent);
    // An explicit hide keeps the button hidden even when the parent is shown later; it needs its
    // own show().
    hide();
    m_id = id;
    setObjectName(ControlName(id));
    setGeometry(x - r, y - r, 2 * r + 1, 2 * r + 1);
    setMask(QRegion(0, 0, width(), height(), QRegion::Ellipse));
    return true;
}

void CRoundButton::SetIcon(const QImage& icon)
{
    m_icon = icon.isNull() || icon.size() == QSize(16, 16)
                 ? icon
                 : icon.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_icon = m_icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    update();
}

QColor CRoundButton::FillColor() const
{
    // The order is the priority: a disabled button under the mouse is white, not the hover green.
    if (isDown())
        return QColor(32, 192, 32);
    if (!isEnabled())
        return QColor(255, 255, 255);
    if (m_hover)
        return QColor(128, 255, 128);
    return QColor(191, 255, 191);
}

void CRoundButton::DrawItem(QPainter& painter) const
{
    const QRegion disc(0, 0, width(), height(), QRegion::Ellipse);
    for (const QRect& r : disc)
        painter.fillRect(r, FillColor());
    // A 1-pixel frame: the disc's pixels next to its outside.
    QRegion inner = disc;
    // A pixel stays in inner only if its four direct neighbours are in the disc too.
    for (const QPoint shift : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
        inner &= disc.translated(shift);
    for (const QRect& r : disc.subtracted(inner))
        painter.fillRect(r, QColor(128, 255, 128));
    if (m_icon.isNull())
        return;
    QImage icon = m_icon;
    if (!isEnabled()) {
        QPainter blend(&icon);
        // SourceAtop keeps the icon's own alpha, so its transparent pixels don't turn grey.
        blend.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        blend.setOpacity(0.5);
        blend.fillRect(icon.rect(), QColor(128, 128, 128));
    }
    painter.drawImage(QPoint((width() - 16) / 2, (height() - 16) / 2), icon);
}

void CRoundButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawItem(painter);
}

void CRoundButton::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void CRoundButton::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

bool CRoundButton::hitButton(const QPoint& pos) const
{
    return QRegion(0, 0, width(), height(), QRegion::Ellipse).contains(pos);
}
