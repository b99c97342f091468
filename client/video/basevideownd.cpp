#include "client/video/basevideownd.h"

#include <turbojpeg.h>

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <cstdlib>

#include "client/video/camreader.h"
#include "platform/base/hresult.h"
#include "platform/ui/qt/syscolors.h"

namespace {

constexpr int kColorButtonFace = 15;
constexpr int kColorAppWorkspace = 12;
constexpr int kMaxDecodeSide = 16384;

QColor ButtonFace()
{
    return OleColorToQColor(kOleSystemColorFlag | kColorButtonFace);
}

// One TurboJPEG handle per thread that decodes, made on first use.
struct ThreadDecoder {
    tjhandle handle = nullptr;
    ~ThreadDecoder()
    {
        if (handle)
            tjDestroy(handle);
    }
};

tjhandle DecoderOfThread()
{
    thread_local ThreadDecoder decoder;
    if (!decoder.handle)
        decoder.handle = tjInitDecompress();
    return decoder.handle;
}

}   // namespace

QImage DecodeJpegImage(const std::vector<BYTE>& bytes)
{
    tjhandle tj = DecoderOfThread();
    if (!tj || bytes.empty())
        return QImage();
    int width = 0;
    int height = 0;
    int subsamp = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &subsamp,
                            &colorspace) != 0 ||
        width <= 0 || height <= 0 || width > kMaxDecodeSide || height > kMaxDecodeSide)
        return QImage();
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return QImage();
    if (tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), image.bits(), width,
                      static_cast<int>(image.bytesPerLine()), height, TJPF_RGB, TJFLAG_FASTDCT) != 0) {
        // A picture with a damaged tail still shows what was decoded, as a viewer would;
        // one whose header or start is broken shows nothing.
        if (tjGetErrorCode(tj) != TJERR_WARNING)
            return QImage();
    }
    return image;
}

CBaseVideoWnd::CBaseVideoWnd(IVideoWndHost* host, QWidget* parent) : QWidget(parent), m_host(host)
{
    // The paint covers the whole client area, so nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette p = palette();
    p.setColor(QPalette::Window, OleColorToQColor(kOleSystemColorFlag | kColorAppWorkspace));
    setPalette(p);
    setCursor(Qt::ArrowCursor);
}

CBaseVideoWnd::~CBaseVideoWnd()
{
    Unsubscribe();
}

BOOL CBaseVideoWnd::Create(const QString& text, const QRect& rect, QWidget* parent, UINT id)
{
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
    if (!m_renderer && m_host) {
        if (IHostVideoObject* video = m_host->GetHostVideoObject()) {
            IHostVideoRenderer* renderer = nullptr;
            if (SUCCEEDED(video->CreateRenderer(static_cast<UINT_PTR>(winId()), &renderer)) && renderer) {
                m_renderer = renderer;
                renderer->Release();
            }
        }
    }
    Unsubscribe();
    CMHCamManager* manager = m_host ? m_host->GetCamManager() : nullptr;
    if (!manager)
        return FALSE;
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
    return m_image.isNull() ? QSize(1, 1) : m_image.size();
}

BOOL CBaseVideoWnd::ClientToFrame(QPoint& point) const
{
    std::lock_guard lock(m_lock);
    if (m_image.isNull())
        return FALSE;
    VideoPoint p{point.x(), point.y()};
    if (!MapClientToFrame(VideoRect{0, 0, width(), height()}, m_image.width(), m_image.height(), p))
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
    QImage image = sample.image ? DecodeJpegImage(*sample.image) : QImage();
    {
        std::lock_guard lock(m_lock);
        m_image = std::move(image);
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
    std::lock_guard lock(m_lock);
    painter.fillRect(rect(), ButtonFace());
    if (m_image.isNull())
        return;
    const VideoRect r = FitRect(VideoRect{0, 0, width(), height()}, VideoRect{0, 0, m_image.width(), m_image.height()});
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
