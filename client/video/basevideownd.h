#pragma once
// CBaseVideoWnd: a child window that shows one host camera's newest frame, scaled into its
// client area with the aspect ratio kept and centred on the button-face colour, with an
// optional one-line overlay text. The calibration and mask editor windows derive from it
// and draw their own marks in DrawOverlay.
//
// Frames arrive on the camera reader's thread (CSampleSink); the JPEG is decoded there into
// a QImage (never a QPixmap off the GUI thread) and the window is asked to repaint through
// one queued update, at most one pending per window. Image, info and overlay text are
// guarded by the window's lock, which the paint takes too.
//
// The window uses its host through IVideoWndHost: the camera manager and, when there is
// one, the host video object that makes renderers. The main window implements it.
//
// Threads: the GUI thread, except the CSampleSink calls.

#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <string>

#include "client/video/camerautil.h"
#include "client/video/samplesink.h"
#include "platform/com/comptr.h"
#include "platform/host/hostvideo.h"

class CMHCamManager;
class QPainter;

class IVideoWndHost {
public:
    virtual ~IVideoWndHost() = default;
    virtual CMHCamManager* GetCamManager() = 0;
    // The host video object; null when the host system's video is not linked.
    virtual IHostVideoObject* GetHostVideoObject() = 0;
};

class CBaseVideoWnd : public QWidget, public CSampleSink {
public:
    static constexpr int kFrameSpaceWidth = 400;
    static constexpr int kFrameSpaceHeight = 300;
    static constexpr int kResampleSize = 1024;

    CBaseVideoWnd(IVideoWndHost* host, QWidget* parent = nullptr);
    ~CBaseVideoWnd() override;

    // The window's text, place and parent, as a child control with an id.
    BOOL Create(const QString& text, const QRect& rect, QWidget* parent, UINT id);

    // Subscribes the camera (frame mode automatic, resample 1024 x 1024). FALSE when the
    // moniker names no reachable video server (the handle stays 0). The client's windows
    // pass flags 1.
    BOOL Subscribe(const std::string& moniker, const std::string& user, const std::string& password, DWORD flags);
    // Removes the subscription (also done when the window is destroyed).
    void Unsubscribe();
    SinkHandle Handle() const { return m_handle; }
    const std::string& Moniker() const { return m_moniker; }

    void SetOverlayText(const QString& text);
    QString OverlayText() const;

    // The current image's size, 1 x 1 without one.
    QSize GetImageSize() const;
    // Maps a client point into the 400 x 300 frame space; FALSE (point unchanged) without
    // an image larger than 1 x 1 or without a client area.
    BOOL ClientToFrame(QPoint& point) const;

    // Draws the host video source's current frame through the host renderer on the
    // button-face colour; the source's failure, else the renderer's result.
    virtual HRESULT RenderHostFrame();
    void SetHostVideoSource(IHostVideoSource* source) { m_source = source; }
    QSize HostFrameSize() const { return QSize(m_hostWidth, m_hostHeight); }

    // CSampleSink (reader threads).
    void OnNewSample(SinkHandle handle, const SVideoSample& sample) override;
    void OnSelfGuideSample(SinkHandle handle, IUnknown* frame) override;
    void OnState(SinkHandle handle, std::uint32_t code, BOOL flag) override;

    // How many samples were taken, and how many decoded into a picture (tests, diagnostics).
    int SamplesTaken() const { return m_samples.load(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws the overlay text centred as one line: in the painter's pen colour, then in
    // white one pixel up and left.
    virtual void DrawOverlayText(QPainter& painter);
    // Called by the paint after the image; the base draws the overlay text.
    virtual void DrawOverlay(QPainter& painter);

    // Derived windows that read these take the lock.
    mutable std::mutex m_lock;
    QImage m_image;       // null without a decodable picture
    SharedBytes m_info;

private:
    void RequestUpdate();

    IVideoWndHost* m_host;
    ComPtr<IHostVideoSource> m_source;
    ComPtr<IHostVideoRenderer> m_renderer;
    SinkHandle m_handle = 0;
    QString m_overlay;
    std::string m_moniker;
    LONG m_hostWidth = 0;
    LONG m_hostHeight = 0;
    std::atomic<bool> m_updatePending{false};
    std::atomic<int> m_samples{0};
};

// Decodes a JPEG into an RGB image; a null image when the bytes are no decodable JPEG or
// larger than 16384 pixels on a side.
QImage DecodeJpegImage(const std::vector<BYTE>& bytes);
