/*
 * Paints a dome camera's mask in pan and tilt degrees over its live picture. A timer asks the dome
 * for its position; each reply goes to the picture window, which uses the newest one to turn
 * pixels into directions for painting and the mask back into an overlay. Edits and new positions
 * only mark the overlay dirty, and the next paint rebuilds it. A wait dialog covers the editor
 * until a position arrives, at the start and after a pad move. The mask is read back on OK, and
 * closing first stops the timer, the receiver and the video.
 */
#include "client/tracking/setup/veskmaskptzdlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "client/tracking/control/trackcontrol.h"
#include "client/tracking/setup/veskresources.h"

// --- wait dialog ----------------------------------------------------------------------

CVeskWaitDlg::CVeskWaitDlg(QWidget* parent) : CResDialog(VeskResources(), VeskDialog(IDD_VESK_WAIT), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Register(IDC_VESK_WAIT_TEXT, new QLabel(ItemText(IDC_VESK_WAIT_TEXT), this)));
    auto* cancel = Register(IDC_VESK_CANCEL, new QPushButton(ItemText(IDC_VESK_CANCEL), this));
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// --- picture window -------------------------------------------------------------------

CVeskMaskPTZVideoWnd::CVeskMaskPTZVideoWnd(IVideoWndHost* host, QWidget* parent) : CBaseVideoWnd(host, parent)
{
    setMouseTracking(true);
}

void CVeskMaskPTZVideoWnd::LoadMask(const std::vector<SMaskRect>& rects)
{
    std::lock_guard lock(m_lock);
    m_map.Load(rects);
    // The rebuild is put off, so a series of changes costs one rebuild, at the next paint or
    // Overlay() call.
    m_overlayDirty = true;
}

std::vector<SMaskRect> CVeskMaskPTZVideoWnd::SaveMask() const
{
    std::lock_guard lock(m_lock);
    return m_map.Save();
}

DomeMaskMap CVeskMaskPTZVideoWnd::Map() const
{
    std::lock_guard lock(m_lock);
    return m_map;
}

void CVeskMaskPTZVideoWnd::SetPaintValue(std::uint8_t value)
{
    std::lock_guard lock(m_lock);
    m_value = value;
}

void CVeskMaskPTZVideoWnd::SetBrushSize(int size)
{
    std::lock_guard lock(m_lock);
    m_brushSize = std::max(size, 1);
}

int CVeskMaskPTZVideoWnd::BrushSize() const
{
    std::lock_guard lock(m_lock);
    return m_brushSize;
}

void CVeskMaskPTZVideoWnd::SetTypeByte(int typeByte)
{
    std::lock_guard lock(m_lock);
    m_typeByte = typeByte;
    m_overlayDirty = true;
}

void CVeskMaskPTZVideoWnd::FillAll(std::uint8_t value)
{
    {
        std::lock_guard lock(m_lock);
        m_map.Fill(value);
        m_overlayDirty = true;
    }
    update();
}

bool CVeskMaskPTZVideoWnd::SetPosition(float pan, float tilt, float zoom)
{
    // A reply that is not a number would spoil every projection after it.
    if (!std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(zoom))
        return false;
    {
        std::lock_guard lock(m_lock);
        // The timer keeps asking, so a dome at rest repeats its position; an equal reply skips the
        // rebuild and the repaint. Widening a float to double loses nothing, so equal replies
        // compare equal.
        if (double(pan) == m_pan && double(tilt) == m_tilt && double(zoom) == m_zoom)
            return false;
        m_pan = pan;
        m_tilt = tilt;
        m_zoom = zoom;
        m_overlayDirty = true;
    }
    update();
    return true;
}

DomeProjection CVeskMaskPTZVideoWnd::ViewLocked() const
{
    DomeProjection view;
    // Only the view's pan is wrapped; m_pan keeps the reply as it came, which SetPosition compares
    // with the next one.
    view.pan = MaskPositiveMod360(m_pan);
    view.tilt = m_tilt;
    view.zoom = m_zoom;
    view.typeByte = m_typeByte;
    view.picture = PictureRectLocked();
    return view;
}

DomeProjection CVeskMaskPTZVideoWnd::View() const
{
    std::lock_guard lock(m_lock);
    return ViewLocked();
}

QImage CVeskMaskPTZVideoWnd::Overlay() const
{
    std::lock_guard lock(m_lock);
    const_cast<CVeskMaskPTZVideoWnd*>(this)->RebuildOverlayLocked();
    return m_overlay.copy();
}

void CVeskMaskPTZVideoWnd::RebuildOverlayLocked()
{
    const DomeProjection view = ViewLocked();
    // The setters mark changes of map, type byte and position, but resizing the window passes
    // through none of them, so the picture rectangle is compared as well.
    if (!m_overlayDirty && view.picture == m_overlayRect)
        return;
    m_overlay = BuildDomeMaskOverlay(m_map, view);
    m_overlayRect = view.picture;
    m_overlayDirty = false;
}

// Turns a widget pixel into whole degrees and stamps the brush there. Nothing is painted when the
// tilt isn't paintable or the pixel has no direction.
void CVeskMaskPTZVideoWnd::PaintAtLocked(QPoint point)
{
    const DomeProjection view = ViewLocked();
    if (!DomeTiltPaintable(view.tilt))
        return;
    double pan, tilt;
    if (!PixelToDirection(view, point.x(), point.y(), pan, tilt))
        return;
    // Clamping comes before rounding: a pan of 359.6 would otherwise round to 360, and instead
    // gives 359. A tilt of -89.2 gives -88.
    const int p = static_cast<int>(std::lround(std::clamp(pan, 0.0, 359.0)));
    const int t = static_cast<int>(std::lround(std::clamp(tilt, -88.0, 88.0)));
    if (m_map.PaintBrush(p, t, m_brushSize, m_value))
        m_overlayDirty = true;
}

void CVeskMaskPTZVideoWnd::PressAt(QPoint point)
{
    {
        std::lock_guard lock(m_lock);
        m_captured = true;
        m_hover = point;
        PaintAtLocked(point);
    }
    update();
}

void CVeskMaskPTZVideoWnd::MoveAt(QPoint point)
{
    {
        std::lock_guard lock(m_lock);
        m_hover = point;
        if (m_captured)
            PaintAtLocked(point);
    }
    update();
}

void CVeskMaskPTZVideoWnd::ReleaseAt()
{
    std::lock_guard lock(m_lock);
    // Press and moves have already painted, so the release only ends the drag and needs no
    // repaint.
    m_captured = false;
}

void CVeskMaskPTZVideoWnd::DrawOverlay(QPainter& painter)
{
    // The paint holds m_lock.
    RebuildOverlayLocked();
    const DomeProjection view = ViewLocked();
    if (!m_overlay.isNull()) {
        painter.drawImage(QPoint(view.picture.left, view.picture.top), m_overlay);
    }
    if (m_hover && DomeTiltPaintable(view.tilt) && !m_image.isNull()) {
        double pan, tilt;
        if (PixelToDirection(view, m_hover->x(), m_hover->y(), pan, tilt)) {
            const int s = m_brushSize;
            const double p = std::lround(pan), t = std::lround(tilt);
            // Integer halves put the edges s degrees apart: size 4 gives -2 and 2, size 3 gives -1
            // and 2, size 1 gives 0 and 1. At pan 120 and tilt -30, size 4 outlines 118 to 122 by
            // -32 to -28.
            const double lo = -(s / 2), hi = (s + 1) / 2;
            const double corners[4][2] = {{p + lo, t + lo}, {p + hi, t + lo}, {p + hi, t + hi}, {p + lo, t + hi}};
            QPolygon outline;
            bool ok = true;
            for (const auto& c : corners) {
                VideoPoint q;
                // One corner that can't be projected drops the whole outline; the points added
                // after a failure are never drawn.
                ok = ok && DirectionToPixel(view, c[0], c[1], q);
                outline << QPoint(q.x, q.y);
            }
            if (ok) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(QPen(QColor(0x80, 0, 0), 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawPolygon(outline);
                painter.restore();
            }
        }
    }
    CBaseVideoWnd::DrawOverlay(painter);
}

void CVeskMaskPTZVideoWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    grabMouse();
    PressAt(event->position().toPoint());
}

void CVeskMaskPTZVideoWnd::mouseMoveEvent(QMouseEvent* event)
{
    MoveAt(event->position().toPoint());
}

void CVeskMaskPTZVideoWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    releaseMouse();
    ReleaseAt();
}

void CVeskMaskPTZVideoWnd::leaveEvent(QEvent* event)
{
    {
        std::lock_guard lock(m_lock);
        m_hover.reset();
    }
    update();
    CBaseVideoWnd::leaveEvent(event);
}

// --- dialog ---------------------------------------------------------------------------

CVeskMaskPTZDlg::CVeskMaskPTZDlg(IVeskSetupHost& host, const SControlledCamera& dome, QWidget* parent)
    : CResDialog(VeskResources(), VeskDialog(IDD_VESK_MASK_PTZ), parent), m_host(host), m_dome(dome)
{
    auto* layout = new QGridLayout(this);
    auto* values = new QButtonGroup(this);
    int row = 0;
    for (int id : {IDC_VESK_RESOLVE, IDC_VESK_MASK}) {
        auto* radio = Register(id, new QRadioButton(ItemText(id), this));
        values->addButton(radio);
        layout->addWidget(radio, row++, 0);
    }
    auto* entire = Register(IDC_VESK_ENTIRE, new QPushButton(ItemText(IDC_VESK_ENTIRE), this));
    layout->addWidget(entire, row++, 0);
    layout->addWidget(new QLabel(ItemText(IDC_VESK_SIZE), this), row++, 0);
    auto* size = Register(IDC_VESK_SIZE, new QComboBox(this));
    layout->addWidget(size, row++, 0);
    auto* padHost = new QWidget(this);
    padHost->setFixedSize(160, 160);
    layout->addWidget(padHost, row++, 0);
    layout->setRowStretch(row, 1);
    m_picture = Register(IDC_VESK_PICTURE, new CVeskMaskPTZVideoWnd(host.VideoHost(), this));
    m_picture->setMinimumSize(400, 300);
    // The left column uses rows 0 to 5, row 6 takes the spare height, the picture spans rows 0 to
    // 6 and the buttons sit in row 7.
    layout->addWidget(m_picture, 0, 1, row + 1, 1);
    layout->setColumnStretch(1, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Register(IDC_VESK_OK, new QPushButton(ItemText(IDC_VESK_OK), this)),
                       QDialogButtonBox::AcceptRole);
    buttons->addButton(Register(IDC_VESK_CANCEL, new QPushButton(ItemText(IDC_VESK_CANCEL), this)),
                       QDialogButtonBox::RejectRole);
    layout->addWidget(buttons, row + 1, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    connect(static_cast<QRadioButton*>(Control(IDC_VESK_RESOLVE)), &QRadioButton::clicked, this,
            [this] { m_picture->SetPaintValue(0); });
    connect(static_cast<QRadioButton*>(Control(IDC_VESK_MASK)), &QRadioButton::clicked, this,
            [this] { m_picture->SetPaintValue(1); });
    connect(entire, &QPushButton::clicked, this, [this] {
        m_picture->FillAll(static_cast<QRadioButton*>(Control(IDC_VESK_RESOLVE))->isChecked() ? 0 : 1);
    });
    // Index 2 gives 1 << 2 = 4; the clamp turns the -1 of an empty box into size 1 and keeps the
    // size at 16 or less.
    connect(size, &QComboBox::currentIndexChanged, this,
            [this, size] { m_picture->SetBrushSize(1 << std::clamp(size->currentIndex(), 0, 4)); });
    m_timer.setInterval(kPositionTimerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnPositionTimer(); });

    if (m_host.CreatePad(padHost, QRect(0, 0, 160, 160), m_pad)) {
        Register(IDC_VESK_PAD, m_pad.Widget());
        m_pad.SetButtonHandlers([this](int code) { OnPadButton(code); }, nullptr);
    }
}

CVeskMaskPTZDlg::~CVeskMaskPTZDlg()
{
    // Covers a dialog destroyed without done(): the host's receiver captures this and must not
    // outlive it.
    EndReceiving();
}

BOOL CVeskMaskPTZDlg::OnInitDialog()
{
    const BOOL result = CResDialog::OnInitDialog();
    // Set before the receiver is installed, since OnPosition drops whatever comes while the flag
    // is false.
    m_receiving = true;
    m_host.SetPositionReceiver([this](float pan, float tilt, float zoom) { OnPosition(pan, tilt, zoom); });
    (void)m_picture->Subscribe(m_dome.mk, m_dome.userControlled, m_dome.passControlled, 1);
    // Without a type byte no position request and no pad move is sent, as OnPositionTimer and
    // OnPadButton both test it.
    m_typeByte = m_host.DeviceTypeByte(m_dome.device);
    if (m_typeByte)
        m_picture->SetTypeByte(*m_typeByte);
    m_hash = TrackingPasswordHash(m_dome.devicePass);
    auto* disable = static_cast<QRadioButton*>(Control(IDC_VESK_MASK));
    disable->setChecked(true);
    disable->setFocus();
    m_picture->SetPaintValue(1);
    auto* size = static_cast<QComboBox*>(Control(IDC_VESK_SIZE));
    {
        const QSignalBlocker block(size);
        size->clear();
        size->addItems({"1", "2", "4", "8", "16"});
        size->setCurrentIndex(2);
    }
    m_picture->SetBrushSize(4);
    m_timer.start();
    m_picture->LoadMask(m_dome.detectionMask);
    return result;
}

void CVeskMaskPTZDlg::showEvent(QShowEvent* event)
{
    CResDialog::showEvent(event);
    if (m_firstWaitStarted)
        return;
    m_firstWaitStarted = true;
    // The first wait runs once the editor is on screen; cancelling it cancels the editor.
    QTimer::singleShot(0, this, [this] {
        // False with the editor still visible means the user cancelled the wait. If done() ended
        // it, the editor is hidden by now and isn't rejected again.
        if (!RunWait() && isVisible())
            reject();
    });
}

// Runs a nested event loop, in which the timer and the replies go on. Returns false only when the
// wait was rejected; an open wait or a hidden editor returns true, so callers see nothing to
// cancel.
bool CVeskMaskPTZDlg::RunWait()
{
    if (m_wait || !isVisible())
        return true;
    CVeskWaitDlg wait(this);
    m_wait = &wait;
    const int result = wait.exec();
    m_wait = nullptr;
    return result == QDialog::Accepted;
}

void CVeskMaskPTZDlg::OnPosition(float pan, float tilt, float zoom)
{
    if (!m_receiving)
        return;
    (void)m_picture->SetPosition(pan, tilt, zoom);
    // A finite position ends the wait even when it equals the last one, which is why SetPosition's
    // result isn't used. The call is queued, so the wait closes from the event loop and not inside
    // the host's callback.
    if (m_wait && std::isfinite(pan) && std::isfinite(tilt) && std::isfinite(zoom))
        QMetaObject::invokeMethod(m_wait.data(), "accept", Qt::QueuedConnection);
}

void CVeskMaskPTZDlg::OnPositionTimer()
{
    if (m_typeByte)
        m_host.SendText(m_dome.device, FormatPositionRequestText(m_dome.device, m_hash));
}

void CVeskMaskPTZDlg::OnPadButton(int code)
{
    // The move is worked out from the last reported position, not from where the dome may have got
    // to since.
    const DomeProjection view = m_picture->View();
    const std::optional<PadMove> move = PadButtonMove(code, view.pan, view.tilt, view.zoom);
    if (!move || !m_typeByte)
        return;
    m_host.SendText(m_dome.device, FormatPadMoveText(m_dome.device, *move, m_hash));
    // A reply within the delay doesn't end this wait, because m_wait isn't set yet. Cancelling it
    // leaves the editor open, unlike the first one.
    QTimer::singleShot(kWaitDelayMs, this, [this] { (void)RunWait(); });
}

void CVeskMaskPTZDlg::accept()
{
    m_rects = m_picture->SaveMask();
    CResDialog::accept();
}

void CVeskMaskPTZDlg::done(int result)
{
    EndReceiving();
    // A wait still open runs its own event loop inside RunWait; rejecting it lets that call
    // return.
    if (m_wait)
        m_wait->reject();
    CResDialog::done(result);
}

// Called from done() and again from the destructor; m_receiving keeps the host's receiver from
// being cleared a second time.
void CVeskMaskPTZDlg::EndReceiving()
{
    m_timer.stop();
    if (m_receiving) {
        m_receiving = false;
        m_host.SetPositionReceiver(nullptr);
    }
    m_picture->CloseVideo();
}
