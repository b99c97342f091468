/*
 * Takes camera samples on reader threads and paints the newest picture on the GUI thread.
 * OnNewSample stores the picture under m_lock and calls RequestUpdate, which queues a repaint;
 * paintEvent takes the same lock, draws the picture fitted to the window and hands over to
 * DrawOverlay. In the other direction KeepArea publishes the window's size through an atomic, from
 * which PictureArea answers. Subscribe and Unsubscribe bracket the flow, with a handle of 0
 * meaning no subscription. RenderHostFrame is a separate path that draws from a host source
 * without touching the picture.
 */
#include "client/video/basevideownd.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "client/video/camreader.h"
#include "platform/base/hresult.h"
#include "client/filelogger.h"
#include "platform/ui/qt/syscolors.h"

namespace {

constexpr int kColorButtonFace = 15;
constexpr int kColorAppWorkspace = 12;

QColor ButtonFace()
{
    return OleColorToQColor(kOleSystemColorFlag | kColorButtonFace);
}

// The decoder of a thread that decodes samples delivered without a picture, made on first use.
JpegDecoder& DecoderOfThread()
{
    thread_local JpegDecoder decoder;
    return decoder;
}

}   // namespace

QImage PictureImage(const SharedPicture& picture)
{
    // A buffer shorter than stride * height is refused, because QImage would read past its end.
    if (!picture || picture->width <= 0 || picture->height <= 0 ||
        picture->pixels.size() < static_cast<std::size_t>(picture->stride) * static_cast<std::size_t>(picture->height))
        return QImage();
    // The image keeps its own reference to the picture until its last copy goes.
    auto* keep = new SharedPicture(picture);
    return QImage(
        picture->pixels.data(), picture->width, picture->height, picture->stride, QImage::Format_RGB888,
        [](void* info) { delete static_cast<SharedPicture*>(info); }, keep);
}

CBaseVideoWnd::CBaseVideoWnd(IVideoWndHost* host, QWidget* parent) : QWidget(parent), m_host(host)
{
    // The paint covers the whole client area, so nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette p = palette();
    p.setColor(QPalette::Window, OleColorToQColor(kOleSystemColorFlag | kColorAppWorkspace));
    setPalette(p);
    setCursor(Qt::ArrowCursor);
    // No resize event has come yet, so the reader-side area is filled in here.
    KeepArea();
}

CBaseVideoWnd::~CBaseVideoWnd()
{
    if (m_handle != 0)
        TheFileLogger().Log("CBaseVideoWnd::~CBaseVideoWnd", "window destroyed while subscribed (%s)",
                            MakeCameraId(m_moniker).c_str());
    // This reaches m_host when still subscribed, so the host must outlive the window.
    Unsubscribe();
}

void CBaseVideoWnd::CloseVideo()
{
    Unsubscribe();
}

void CBaseVideoWnd::KeepArea()
{
    const qreal ratio = devicePixelRatioF();
    const auto w = static_cast<std::uint64_t>(std::max(0, qRound(width() * ratio)));
    const auto h = static_cast<std::uint64_t>(std::max(0, qRound(height() * ratio)));
    // Both sizes go into one atomic value, so a reader never pairs a new width with an old height.
    // A 400 x 300 window at ratio 1.5 is stored as 600 and 450.
    m_area = (w << 32) | h;
}

void CBaseVideoWnd::resizeEvent(QResizeEvent* event)
{
    KeepArea();
    QWidget::resizeEvent(event);
}

bool CBaseVideoWnd::PictureArea(int& width, int& height)
{
    const std::uint64_t area = m_area.load();
    width = static_cast<int>(area >> 32);
    height = static_cast<int>(area & 0xFFFFFFFFu);
    return true;
}

BOOL CBaseVideoWnd::Create(const QString& text, const QRect& rect, QWidget* parent, UINT id)
{
    // setParent hides the widget and the rectangle is relative to the parent, so the parent comes
    // first and show last.
    if (parent)
        setParent(parent);
    setWindowTitle(text);
    setObjectName(QString::number(id));
    setGeometry(rect);
    show();
    return TRUE;
}

BOOL CBaseVideoWnd::Subscribe(const std::string& moniker, const std::string& user, const std::string& password,
                              DWORD flags)
{
    m_moniker = moniker;
    // The renderer is made once and kept for later subscriptions. Failing to get one does not stop
    // the subscription; only RenderHostFrame needs it.
    if (!m_renderer && m_host) {
        if (IHostVideoObject* video = m_host->GetHostVideoObject()) {
            IHostVideoRenderer* renderer = nullptr;
            if (SUCCEEDED(video->CreateRenderer(static_cast<UINT_PTR>(winId()), &renderer)) && renderer) {
                m_renderer = renderer;
                renderer->Release();
            }
        }
    }
    // Ends any earlier subscription first, so its handle is not overwritten while still
    // registered.
    Unsubscribe();
    CMHCamManager* manager = m_host ? m_host->GetCamManager() : nullptr;
    if (!manager)
        return FALSE;
    // Set before AddSink, since samples may arrive on a reader thread from then on.
    m_pixelBudget = manager->PixelBudget();
    m_handle = manager->AddSink(moniker, user, password, flags, this, kFrameModeAuto, kResampleSize, kResampleSize);
    return m_handle != 0;
}

void CBaseVideoWnd::Unsubscribe()
{
    if (m_handle == 0)
        return;
    if (CMHCamManager* manager = m_host ? m_host->GetCamManager() : nullptr)
        manager->RemoveSink(m_handle);
    m_handle = 0;
}

void CBaseVideoWnd::SetOverlayText(const QString& text)
{
    {
        std::lock_guard lock(m_lock);
        m_overlay = text;
    }
    update();
}

QString CBaseVideoWnd::OverlayText() const
{
    std::lock_guard lock(m_lock);
    return m_overlay;
}

QSize CBaseVideoWnd::GetImageSize() const
{
    std::lock_guard lock(m_lock);
    return m_image.isNull() ? QSize(1, 1) : m_frameSize;
}

QSize CBaseVideoWnd::PictureSize() const
{
    std::lock_guard lock(m_lock);
    return m_image.isNull() ? QSize() : m_image.size();
}

VideoRect CBaseVideoWnd::PictureRectLocked() const
{
    if (m_image.isNull())
        return VideoRect{};
    // Fits the frame's own size, not the decoded one, so the place on screen does not depend on
    // the decoding scale.
    return FitRect(VideoRect{0, 0, width(), height()}, VideoRect{0, 0, m_frameSize.width(), m_frameSize.height()});
}

void CBaseVideoWnd::SetPictureLocked(const SharedPicture& picture)
{
    m_image = PictureImage(picture);
    // A non-null image implies a non-null picture, so the dereference holds; both members change
    // together.
    m_frameSize = m_image.isNull() ? QSize() : QSize(picture->frameWidth, picture->frameHeight);
}

BOOL CBaseVideoWnd::ClientToFrame(QPoint& point) const
{
    std::lock_guard lock(m_lock);
    if (m_image.isNull())
        return FALSE;
    // Works on a copy, so point stays unchanged when the mapping fails.
    VideoPoint p{point.x(), point.y()};
    if (!MapClientToFrame(VideoRect{0, 0, width(), height()}, m_frameSize.width(), m_frameSize.height(), p))
        return FALSE;
    point = QPoint(p.x, p.y);
    return TRUE;
}

HRESULT CBaseVideoWnd::RenderHostFrame()
{
    if (!m_source)
        return E_POINTER;
    HostVideoFormat format;
    const BYTE* pixels = nullptr;
    const HRESULT hr = m_source->GetCurrentFrame(&format, &pixels);
    if (FAILED(hr))
        return hr;
    const LONG w = format.bitmap.width;
    // The height may be negative, and abs of INT32_MIN would overflow, so that value is replaced
    // by INT32_MAX.
    const LONG h = format.bitmap.height == INT32_MIN ? INT32_MAX : std::abs(format.bitmap.height);
    m_hostWidth = w;
    m_hostHeight = h;
    if (!m_renderer)
        return E_POINTER;
    const HostRect source{0, 0, w, h};
    const HostRect destination{0, 0, width(), height()};
    return m_renderer->Draw(pixels, w, h, format.bitmap.bitCount, &source, &destination,
                            QColorToColorRef(ButtonFace()));
}

void CBaseVideoWnd::RequestUpdate()
{
    // Callers store their new state first. Three samples before the GUI thread runs leave one
    // queued call, and its paint shows the last of them.
    if (m_updatePending.exchange(true))
        return;
    // Queued to the window's own thread; a window destroyed first drops the call with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updatePending = false;
            update();
        },
        Qt::QueuedConnection);
}

void CBaseVideoWnd::OnNewSample(SinkHandle, const SVideoSample& sample)
{
    ++m_samples;
    SharedPicture picture = sample.picture;
    // pictureTried with a null picture means decoding already failed, so it is not tried again and
    // the window goes blank.
    if (!sample.pictureTried && sample.image && !sample.image->empty()) {
        int w = 0;
        int h = 0;
        (void)PictureArea(w, h);
        // Fitting needs the frame's size: the header is read twice, the pixels once.
        int frameWidth = 0;
        int frameHeight = 0;
        if (DecoderOfThread().ReadSize(*sample.image, frameWidth, frameHeight)) {
            const VideoRect r = FitRect(VideoRect{0, 0, w, h}, VideoRect{0, 0, frameWidth, frameHeight});
            (void)DecoderOfThread().Decode(*sample.image, std::max(r.Width(), 1), std::max(r.Height(), 1),
                                           m_pixelBudget.load(), picture);
        }
    }
    {
        // Decoding is done before the lock is taken, so a paint does not wait for it.
        std::lock_guard lock(m_lock);
        SetPictureLocked(picture);
        m_info = sample.info;
    }
    RequestUpdate();
}

void CBaseVideoWnd::OnSelfGuideSample(SinkHandle, IUnknown*)
{
    {
        std::lock_guard lock(m_lock);
        m_overlay.clear();
    }
    RequestUpdate();
}

void CBaseVideoWnd::OnState(SinkHandle, std::uint32_t code, BOOL flag)
{
    if (code == 10 && !flag) {
        std::lock_guard lock(m_lock);
        m_overlay.clear();
    }
    RequestUpdate();
}

void CBaseVideoWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Held through DrawOverlay, so overrides must not lock m_lock again: std::mutex is not
    // recursive.
    std::lock_guard lock(m_lock);
    painter.fillRect(rect(), ButtonFace());
    if (m_image.isNull())
        return;
    const VideoRect r = PictureRectLocked();
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(r.left, r.top, r.Width(), r.Height()), m_image);
    DrawOverlay(painter);
}

void CBaseVideoWnd::DrawOverlayText(QPainter& painter)
{
    if (m_overlay.isEmpty())
        return;
    // Restored at the end, so a derived DrawOverlay keeps its pen.
    const QPen saved = painter.pen();
    const QRect area = rect();
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    painter.drawText(area, flags, m_overlay);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(area.translated(-1, -1), flags, m_overlay);
    painter.setPen(saved);
}

void CBaseVideoWnd::DrawOverlay(QPainter& painter)
{
    DrawOverlayText(painter);
}
