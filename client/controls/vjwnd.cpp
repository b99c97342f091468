#include "client/controls/vjwnd.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QWindow>

namespace {

CVJWnd::LayeredWindowsProbe g_vjLayeredProbe = nullptr;

// Window masks (the shape this window lives on) exist on X11 and the offscreen
// platform; a Wayland client cannot place a pop-up over a rectangle of its choosing.
bool VjPlatformHasLayeredWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

void CVJWnd::SetLayeredWindowsProbe(LayeredWindowsProbe probe)
{
    g_vjLayeredProbe = probe;
}

bool CVJWnd::LayeredWindowsAvailable()
{
    return g_vjLayeredProbe ? g_vjLayeredProbe() : VjPlatformHasLayeredWindows();
}

CVJWnd::CVJWnd() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::CrossCursor);
}

bool CVJWnd::Create(QWidget* owner, const QRect& rect)
{
    if (!LayeredWindowsAvailable()) {
        hide();
        destroy();
        return false;
    }
    if (owner && owner->window()->windowHandle()) {
        winId();
        if (windowHandle())
            windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
    setGeometry(rect);
    setMask(Shape());
    show();
    return true;
}

void CVJWnd::SetKnob(int dx, int dy)
{
    m_dx = dx;
    m_dy = dy;
    if (isVisible())
        setMask(Shape());
    update();
}

void CVJWnd::Draw(QPainter& painter) const
{
    const int cx = width() / 2;
    const int cy = height() / 2;
    painter.fillRect(rect(), Qt::black);
    painter.setPen(QPen(QColor(0, 0, 255), 3));
    painter.drawLine(cx, cy, cx + m_dx, cy + m_dy);
    const int x = cx + m_dx + 2;
    const int y = cy + m_dy;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 255));
    painter.drawEllipse(QRect(QPoint(x - 7, y - 7), QPoint(x + 5, y + 5)));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(QPoint(x - 4, y - 4), QPoint(x, y - 1)));
}

QImage CVJWnd::Render() const
{
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    Draw(painter);
    return image;
}

QRegion CVJWnd::Shape() const
{
    // The colour key: every pixel that is not black belongs to the window. A bitmap's
    // region is its set bits, which createMaskFromColor's "in" mode gives the non-key
    // pixels of a mono image.
    const QImage key = Render().createMaskFromColor(qRgb(0, 0, 0), Qt::MaskInColor);
    return QRegion(QBitmap::fromImage(key));
}

void CVJWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Draw(painter);
}
