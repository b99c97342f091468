/*
 * Lets the user paint a camera's detection mask over its live picture by rectangle, brush,
 * whole-grid fill or the motion rectangles the stream reports. Mouse points are mapped to frame
 * space, clamped to the grid and painted under the window's lock; the overlay is rebuilt before
 * the lock is released, then a repaint is posted. With Auto on, the sample thread paints under the
 * same lock. The dialog loads its run lists into the window on start and reads them back on OK
 * alone, so the edits live in the window until then.
 */
#include "client/tracking/setup/veskmaskdlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "client/tracking/setup/veskresources.h"
#include "client/tracking/setup/vesksetuphost.h"

// --- picture window -------------------------------------------------------------------

CVeskMaskVideoWnd::CVeskMaskVideoWnd(IVideoWndHost* host, QWidget* parent) : CBaseVideoWnd(host, parent)
{
    // Moves must arrive with no button down too, since the brush preview follows the hovering
    // pointer.
    setMouseTracking(true);
    std::lock_guard lock(m_lock);
    RebuildOverlayLocked();
}

CVeskMaskVideoWnd::~CVeskMaskVideoWnd()
{
    // The reader's samples paint into the grid: they end before it goes.
    CloseVideo();
}

void CVeskMaskVideoWnd::LoadMask(const std::vector<SMaskRun>& detection, const std::vector<SMaskRun>& lowPriority)
{
    std::lock_guard lock(m_lock);
    m_grid.Load(detection, lowPriority);
    // Grid and overlay change within one hold of the lock, so a paint can't show an overlay older
    // than its grid.
    RebuildOverlayLocked();
}

void CVeskMaskVideoWnd::SaveMask(std::vector<SMaskRun>& detection, std::vector<SMaskRun>& lowPriority) const
{
    std::lock_guard lock(m_lock);
    m_grid.Save(detection, lowPriority);
}

void CVeskMaskVideoWnd::SetPaintValue(std::uint8_t value)
{
    std::lock_guard lock(m_lock);
    // A drag in progress picks the new value up: the next brush stamp uses it, and a rectangle is
    // filled with the value set at its release.
    m_value = value;
}

std::uint8_t CVeskMaskVideoWnd::PaintValue() const
{
    std::lock_guard lock(m_lock);
    return m_value;
}

void CVeskMaskVideoWnd::SetTool(Tool tool, int brushSize)
{
    {
        std::lock_guard lock(m_lock);
        m_tool = tool;
        m_brushSize = std::max(brushSize, 1);
        RebuildOverlayLocked();
    }
    // UpdateCursor takes m_lock itself, so it is called after the scope above has released it.
    UpdateCursor();
    update();
}

CVeskMaskVideoWnd::Tool CVeskMaskVideoWnd::CurrentTool() const
{
    std::lock_guard lock(m_lock);
    return m_tool;
}

int CVeskMaskVideoWnd::BrushSize() const
{
    std::lock_guard lock(m_lock);
    return m_brushSize;
}

void CVeskMaskVideoWnd::SetAuto(bool on)
{
    {
        std::lock_guard lock(m_lock);
        m_auto = on;
        RebuildOverlayLocked();
    }
    UpdateCursor();
    update();
}

bool CVeskMaskVideoWnd::Auto() const
{
    std::lock_guard lock(m_lock);
    return m_auto;
}

void CVeskMaskVideoWnd::FillAll(std::uint8_t value)
{
    {
        std::lock_guard lock(m_lock);
        m_grid.Fill(value);
        RebuildOverlayLocked();
    }
    update();
}

CameraMaskGrid CVeskMaskVideoWnd::Grid() const
{
    std::lock_guard lock(m_lock);
    return m_grid;
}

QImage CVeskMaskVideoWnd::Overlay() const
{
    std::lock_guard lock(m_lock);
    return m_overlay.copy();
}

bool CVeskMaskVideoWnd::Dragging() const
{
    std::lock_guard lock(m_lock);
    return m_captured;
}

namespace veskmaskdlg_detail {

// Moves a point to the nearest grid cell: with 400 columns and 300 rows, (400, -3) becomes (399,
// 0).
VideoPoint ClampToGrid(VideoPoint p)
{
    return VideoPoint{std::clamp(p.x, 0, CameraMaskGrid::kColumns - 1), std::clamp(p.y, 0, CameraMaskGrid::kRows - 1)};
}

}   // namespace veskmaskdlg_detail

using veskmaskdlg_detail::ClampToGrid;

// Starts a drag. The brush stamps at once, so a click without a move still paints; the rectangle
// only notes its anchor and leaves the grid alone until ReleaseAt.
void CVeskMaskVideoWnd::PressAt(VideoPoint point)
{
    point = ClampToGrid(point);
    {
        std::lock_guard lock(m_lock);
        m_captured = true;
        m_anchor = m_current = point;
        m_hover = point;
        if (m_tool == kBrush)
            m_grid.PaintBrush(point, m_brushSize, m_value);
        RebuildOverlayLocked();
    }
    update();
}

void CVeskMaskVideoWnd::MoveAt(VideoPoint point)
{
    point = ClampToGrid(point);
    {
        std::lock_guard lock(m_lock);
        m_hover = point;
        if (m_captured) {
            m_current = point;
            if (m_tool == kBrush)
                m_grid.PaintBrush(point, m_brushSize, m_value);
        }
        RebuildOverlayLocked();
    }
    update();
}

void CVeskMaskVideoWnd::ReleaseAt(VideoPoint point)
{
    point = ClampToGrid(point);
    {
        std::lock_guard lock(m_lock);
        // A release with no drag behind it, such as after a press that mousePressEvent turned
        // down, must not fill from an old anchor.
        if (!m_captured)
            return;
        m_captured = false;
        m_current = point;
        if (m_tool == kRectangle)
            m_grid.PaintRect(m_anchor, point, m_value);
        RebuildOverlayLocked();
    }
    update();
}

// Composes the grid and at most one preview into m_overlay. The rectangle shows while it is
// dragged, the brush whenever the pointer hovers, and Auto shows neither, leaving the preview's
// kind at its default.
void CVeskMaskVideoWnd::RebuildOverlayLocked()
{
    CameraMaskPreview preview;
    preview.value = m_value;
    preview.size = m_brushSize;
    if (!m_auto) {
        if (m_tool == kRectangle && m_captured) {
            preview.kind = CameraMaskPreview::kRect;
            preview.a = m_anchor;
            preview.b = m_current;
        } else if (m_tool == kBrush && m_hover) {
            preview.kind = CameraMaskPreview::kBrush;
            preview.a = *m_hover;
        }
    }
    BuildCameraMaskOverlay(m_grid, preview, m_overlay);
}

void CVeskMaskVideoWnd::UpdateCursor()
{
    std::lock_guard lock(m_lock);
    // The brush needs no pointer: its preview at the hover point takes the pointer's place.
    if (m_auto)
        setCursor(Qt::ArrowCursor);
    else
        setCursor(m_tool == kRectangle ? Qt::CrossCursor : Qt::BlankCursor);
}

// Reads the flag under a short lock, parses the text without the lock so that painting and mouse
// input aren't held up, then changes the grid under a second lock.
void CVeskMaskVideoWnd::OnNewSample(SinkHandle handle, const SVideoSample& sample)
{
    bool paint;
    {
        std::lock_guard lock(m_lock);
        paint = m_auto;
    }
    if (paint && sample.info && !sample.info->empty()) {
        const auto* text = reinterpret_cast<const char*>(sample.info->data());
        std::string_view xml(text, sample.info->size());
        // The text may end in a zero byte, which isn't XML, so one is cut off before parsing.
        if (!xml.empty() && xml.back() == '\0')
            xml.remove_suffix(1);
        const std::vector<VideoRect> rects = ParseInfoRects(xml, kMotionRectPath);
        if (!rects.empty()) {
            std::lock_guard lock(m_lock);
            // The size of the frames shown so far: the rectangles describe the stream's frames.
            const int w = m_image.isNull() ? 1 : m_frameSize.width();
            const int h = m_image.isNull() ? 1 : m_frameSize.height();
            // m_auto is tested again because the user may have switched Auto off while the text
            // was parsed. The overlay is rebuilt only when PaintMotionRects returns true.
            if (m_auto && m_grid.PaintMotionRects(rects, w, h, m_value))
                RebuildOverlayLocked();
        }
    }
    // Shows the sample and posts the repaint.
    CBaseVideoWnd::OnNewSample(handle, sample);
}

void CVeskMaskVideoWnd::DrawOverlay(QPainter& painter)
{
    // The paint holds m_lock.
    const VideoRect r = PictureRectLocked();
    if (r.Width() > 0 && r.Height() > 0 && !m_overlay.isNull()) {
        painter.save();
        // The overlay is stretched to the picture rectangle; without smoothing, the cells keep
        // hard edges instead of blending into their neighbours.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QRect(r.left, r.top, r.Width(), r.Height()), m_overlay);
        painter.restore();
    }
    CBaseVideoWnd::DrawOverlay(painter);
}

void CVeskMaskVideoWnd::mousePressEvent(QMouseEvent* event)
{
    QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !ClientToFrame(p))
        return;
    // With the mouse grabbed, moves and the release reach this window even when the pointer has
    // left it.
    grabMouse();
    PressAt(VideoPoint{p.x(), p.y()});
}

void CVeskMaskVideoWnd::mouseMoveEvent(QMouseEvent* event)
{
    QPoint p = event->position().toPoint();
    if (!ClientToFrame(p))
        return;
    MoveAt(VideoPoint{p.x(), p.y()});
}

void CVeskMaskVideoWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    releaseMouse();
    QPoint p = event->position().toPoint();
    if (!ClientToFrame(p)) {
        // Without a picture there is nothing to paint; the drag still ends.
        std::lock_guard lock(m_lock);
        m_captured = false;
        return;
    }
    ReleaseAt(VideoPoint{p.x(), p.y()});
}

void CVeskMaskVideoWnd::leaveEvent(QEvent* event)
{
    {
        std::lock_guard lock(m_lock);
        // Takes the brush preview off the picture. m_captured stays as it is, so a drag goes on
        // after the pointer leaves.
        m_hover.reset();
        RebuildOverlayLocked();
    }
    update();
    CBaseVideoWnd::leaveEvent(event);
}

// --- dialog ---------------------------------------------------------------------------

CVeskMaskDlg::CVeskMaskDlg(IVeskSetupHost& host, std::string moniker, std::string user, std::string password,
                           std::vector<SMaskRun> detection, std::vector<SMaskRun> lowPriority, QWidget* parent)
    : CResDialog(VeskResources(), VeskDialog(IDD_VESK_MASK), parent), m_detection(std::move(detection)),
      m_lowPriority(std::move(lowPriority)), m_moniker(std::move(moniker)), m_user(std::move(user)),
      m_password(std::move(password))
{
    auto* layout = new QGridLayout(this);
    auto* values = new QButtonGroup(this);
    int row = 0;
    for (int id : {IDC_VESK_RESOLVE, IDC_VESK_MASK, IDC_VESK_LOW}) {
        auto* radio = Register(id, new QRadioButton(ItemText(id), this));
        values->addButton(radio);
        layout->addWidget(radio, row++, 0);
    }
    auto* autoBox = Register(IDC_VESK_MASK_AUTO, new QCheckBox(ItemText(IDC_VESK_MASK_AUTO), this));
    layout->addWidget(autoBox, row++, 0);
    auto* entire = Register(IDC_VESK_ENTIRE, new QPushButton(ItemText(IDC_VESK_ENTIRE), this));
    layout->addWidget(entire, row++, 0);
    // The tools get a group of their own, so choosing one doesn't uncheck the paint value.
    auto* tools = new QButtonGroup(this);
    for (int id : {IDC_VESK_RECT, IDC_VESK_BRUSH}) {
        auto* radio = Register(id, new QRadioButton(ItemText(id), this));
        tools->addButton(radio);
        layout->addWidget(radio, row++, 0);
    }
    // The label is registered under the negated id so that OnAuto can reach it and grey it with
    // its combo box.
    layout->addWidget(Register(-IDC_VESK_SIZE, new QLabel(ItemText(IDC_VESK_SIZE), this)), row++, 0);
    auto* size = Register(IDC_VESK_SIZE, new QComboBox(this));
    layout->addWidget(size, row++, 0);
    m_picture = Register(IDC_VESK_PICTURE, new CVeskMaskVideoWnd(host.VideoHost(), this));
    m_picture->setFixedSize(CameraMaskGrid::kColumns, CameraMaskGrid::kRows);
    // The nine controls of the left column fill rows 0 to 8, row 9 takes the spare height, the
    // picture spans rows 0 to 9 and the buttons sit in row 10.
    layout->addWidget(m_picture, 0, 1, row + 1, 1);
    layout->setRowStretch(row, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Register(IDC_VESK_OK, new QPushButton(ItemText(IDC_VESK_OK), this)),
                       QDialogButtonBox::AcceptRole);
    buttons->addButton(Register(IDC_VESK_CANCEL, new QPushButton(ItemText(IDC_VESK_CANCEL), this)),
                       QDialogButtonBox::RejectRole);
    layout->addWidget(buttons, row + 1, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    connect(static_cast<QRadioButton*>(Control(IDC_VESK_RESOLVE)), &QRadioButton::clicked, this, [this] { OnValue(0); });
    connect(static_cast<QRadioButton*>(Control(IDC_VESK_MASK)), &QRadioButton::clicked, this, [this] { OnValue(1); });
    connect(static_cast<QRadioButton*>(Control(IDC_VESK_LOW)), &QRadioButton::clicked, this, [this] { OnValue(2); });
    connect(entire, &QPushButton::clicked, this, [this] { OnEntireFrame(); });
    connect(static_cast<QRadioButton*>(Control(IDC_VESK_RECT)), &QRadioButton::clicked, this, [this] { OnRectangle(); });
    connect(static_cast<QRadioButton*>(Control(IDC_VESK_BRUSH)), &QRadioButton::clicked, this, [this] { OnBrush(); });
    connect(size, &QComboBox::currentIndexChanged, this, [this] { OnSize(); });
    connect(autoBox, &QCheckBox::clicked, this, [this] { OnAuto(); });
    setTabOrder(size, m_picture);
}

BOOL CVeskMaskDlg::OnInitDialog()
{
    const BOOL result = CResDialog::OnInitDialog();
    (void)m_picture->Subscribe(m_moniker, m_user, m_password, 1);
    auto* disable = static_cast<QRadioButton*>(Control(IDC_VESK_MASK));
    disable->setChecked(true);
    disable->setFocus();
    // setChecked doesn't emit clicked, so OnValue hasn't run and the window must be given the
    // value here.
    m_picture->SetPaintValue(1);
    static_cast<QRadioButton*>(Control(IDC_VESK_RECT))->setChecked(true);
    auto* size = static_cast<QComboBox*>(Control(IDC_VESK_SIZE));
    {
        // Filling the list changes the current index, which would run OnSize while the dialog is
        // still being set up.
        const QSignalBlocker block(size);
        size->clear();
        size->addItems({"1", "2", "4", "8", "16", "32", "64"});
        // Index 4 is the entry "16", the size passed to SetTool below; ComboBrushSize gets the
        // same from 1 << 4.
        size->setCurrentIndex(4);
    }
    m_picture->SetTool(CVeskMaskVideoWnd::kRectangle, 16);
    m_picture->LoadMask(m_detection, m_lowPriority);
    return result;
}

int CVeskMaskDlg::ComboBrushSize() const
{
    // An empty combo box reports index -1, which is raised to 0. The entries are powers of two, so
    // index 3 gives 1 << 3 = 8 and the last, 6, gives 64.
    const int index = std::max(static_cast<QComboBox*>(Control(IDC_VESK_SIZE))->currentIndex(), 0);
    return 1 << std::min(index, 6);
}

void CVeskMaskDlg::OnValue(std::uint8_t value)
{
    m_picture->SetPaintValue(value);
}

void CVeskMaskDlg::OnEntireFrame()
{
    std::uint8_t value = 1;
    if (static_cast<QRadioButton*>(Control(IDC_VESK_RESOLVE))->isChecked())
        value = 0;
    else if (static_cast<QRadioButton*>(Control(IDC_VESK_LOW))->isChecked())
        value = 2;
    m_picture->FillAll(value);
}

void CVeskMaskDlg::OnRectangle()
{
    // The brush size is parked at 1 while the combo box keeps its choice, which OnBrush reads
    // back.
    m_picture->SetTool(CVeskMaskVideoWnd::kRectangle, 1);
    Control(IDC_VESK_SIZE)->setEnabled(false);
}

void CVeskMaskDlg::OnBrush()
{
    m_picture->SetTool(CVeskMaskVideoWnd::kBrush, ComboBrushSize());
    Control(IDC_VESK_SIZE)->setEnabled(true);
}

void CVeskMaskDlg::OnSize()
{
    if (static_cast<QRadioButton*>(Control(IDC_VESK_BRUSH))->isChecked())
        m_picture->SetTool(CVeskMaskVideoWnd::kBrush, ComboBrushSize());
}

void CVeskMaskDlg::OnAuto()
{
    const bool on = static_cast<QCheckBox*>(Control(IDC_VESK_MASK_AUTO))->isChecked();
    // The paint value buttons stay enabled, since motion rectangles are painted with that value
    // too.
    for (int id : {IDC_VESK_ENTIRE, IDC_VESK_RECT, IDC_VESK_BRUSH, -IDC_VESK_SIZE, IDC_VESK_SIZE})
        Control(id)->setEnabled(!on);
    m_picture->SetAuto(on);
    // The loop has just enabled the size box, which the rectangle doesn't use, so OnRectangle
    // greys it again.
    if (!on && static_cast<QRadioButton*>(Control(IDC_VESK_RECT))->isChecked())
        OnRectangle();
}

void CVeskMaskDlg::accept()
{
    // Saved before the base call, which leads to done() and closes the video; motion painted after
    // this point isn't part of the result.
    m_picture->SaveMask(m_detection, m_lowPriority);
    CResDialog::accept();
}

void CVeskMaskDlg::done(int result)
{
    m_picture->CloseVideo();
    CResDialog::done(result);
}
