#pragma once
// CBaseVideoWnd: a child window that shows one host camera's newest frame, scaled into its
// client area with the aspect ratio kept and centred on the button-face colour, with an
// optional one-line overlay text. The calibration and mask editor windows derive from it
// and draw their own marks in DrawOverlay.
//
// Frames arrive on the camera reader's thread (CSampleSink). The reader decodes each frame
// once for all its windows, scaled to the largest window's picture rectangle (the window
// tells it its client area through PictureArea); the window wraps that picture in a QImage
// without copying (never a QPixmap off the GUI thread) and asks for a repaint through one
// queued update, at most one pending per window. A sample the reader did not decode (a
// direct call) is decoded here, for this window's size. Coordinates refer to the frame's
// own size, whatever size it was decoded at. Image, frame size, info and overlay text are
// guarded by the window's lock, which the paint takes too.
//
// Closing: an owner calls CloseVideo on every way out (OK, Cancel, Escape, the close box)
// before anything of a derived window goes: it ends the subscription, so no reader calls
// into a window that is being taken apart. The destructor only catches an owner that
// forgot, and traces it.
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
    // Removes the subscription; once it returns no reader calls this window again.
    void Unsubscribe();
    // What owners call when the window's life ends (see above); the window may be shown
    // again and subscribed anew.
    void CloseVideo();
    SinkHandle Handle() const { return m_handle; }
    const std::string& Moniker() const { return m_moniker; }

    void SetOverlayText(const QString& text);
    QString OverlayText() const;

    // The current frame's size as the camera sent it, 1 x 1 without a picture.
    QSize GetImageSize() const;
    // The size the current picture was decoded at (null without one).
    QSize PictureSize() const;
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
    bool PictureArea(int& width, int& height) override;

    // How many samples were taken, and how many decoded into a picture (tests, diagnostics).
    int SamplesTaken() const { return m_samples.load(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Draws the overlay text centred as one line: in the painter's pen colour, then in
    // white one pixel up and left.
    virtual void DrawOverlayText(QPainter& painter);
    // Called by the paint after the image; the base draws the overlay text.
    virtual void DrawOverlay(QPainter& painter);

    // Where the picture is drawn in the client area (FitRect of the frame's size); empty
    // without a picture. Callers hold m_lock.
    VideoRect PictureRectLocked() const;

    // Derived windows that read these take the lock.
    mutable std::mutex m_lock;
    QImage m_image;       // null without a decodable picture; possibly decoded scaled down
    QSize m_frameSize;    // the frame's own size; null without a picture
    SharedBytes m_info;

    // Sets the picture (null: none) under the lock.
    void SetPictureLocked(const SharedPicture& picture);

private:
    void RequestUpdate();
    void KeepArea();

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
    // The client area in device pixels (width << 32 | height) for the reader's thread.
    std::atomic<std::uint64_t> m_area{0};
    std::atomic<std::uint32_t> m_pixelBudget{kDefaultPixelBudget};
};

// An image over a decoded picture's pixels, sharing them (no copy); null for null.
QImage PictureImage(const SharedPicture& picture);
