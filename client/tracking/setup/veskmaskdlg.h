#pragma once
// CVeskMaskDlg ("Mask"): paints a monitoring camera's 400 x 300 detection grid over its
// picture. CVeskMaskVideoWnd is the picture window: it owns the grid, the paint value,
// the tool, the brush size, the Auto flag, the drag and the premultiplied overlay, all
// under the window's lock, which the sample thread takes too: with Auto on, every motion
// rectangle of a sample's information part is painted into the grid there (clipped to the
// grid) before the sample is shown.
//
// Every way out of the dialog (OK, Cancel, Escape, the close box) goes through done(),
// which closes the picture's video first: no reader paints into the grid while the
// dialog and its picture are taken apart.
//
// Threads: the GUI thread, except OnNewSample (a camera reader's thread).

#include <optional>
#include <string>
#include <vector>

#include "client/settings/settingsmodel.h"
#include "client/tracking/setup/veskmasks.h"
#include "client/video/basevideownd.h"
#include "platform/ui/qt/resdialog.h"

class IVeskSetupHost;

class CVeskMaskVideoWnd : public CBaseVideoWnd {
public:
    enum Tool { kRectangle, kBrush };

    explicit CVeskMaskVideoWnd(IVideoWndHost* host, QWidget* parent = nullptr);
    ~CVeskMaskVideoWnd() override;

    void LoadMask(const std::vector<SMaskRun>& detection, const std::vector<SMaskRun>& lowPriority);
    void SaveMask(std::vector<SMaskRun>& detection, std::vector<SMaskRun>& lowPriority) const;
    void SetPaintValue(std::uint8_t value);
    std::uint8_t PaintValue() const;
    void SetTool(Tool tool, int brushSize);
    Tool CurrentTool() const;
    int BrushSize() const;
    void SetAuto(bool on);
    bool Auto() const;
    void FillAll(std::uint8_t value);
    CameraMaskGrid Grid() const;
    QImage Overlay() const;

    // Mouse input in frame space (400 x 300), clamped to the grid.
    void PressAt(VideoPoint point);
    void MoveAt(VideoPoint point);
    void ReleaseAt(VideoPoint point);
    bool Dragging() const;

    void OnNewSample(SinkHandle handle, const SVideoSample& sample) override;

protected:
    void DrawOverlay(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Callers hold m_lock.
    void RebuildOverlayLocked();
    void UpdateCursor();

    CameraMaskGrid m_grid;
    QImage m_overlay;
    std::uint8_t m_value = 1;
    Tool m_tool = kRectangle;
    int m_brushSize = 16;
    bool m_auto = false;
    bool m_captured = false;
    VideoPoint m_anchor;
    VideoPoint m_current;
    std::optional<VideoPoint> m_hover;
};

class CVeskMaskDlg : public CResDialog {
public:
    CVeskMaskDlg(IVeskSetupHost& host, std::string moniker, std::string user, std::string password,
                 std::vector<SMaskRun> detection, std::vector<SMaskRun> lowPriority, QWidget* parent = nullptr);

    // Out after OK.
    std::vector<SMaskRun> m_detection;
    std::vector<SMaskRun> m_lowPriority;

    CVeskMaskVideoWnd* Picture() const { return m_picture; }
    void OnValue(std::uint8_t value);
    void OnEntireFrame();
    void OnRectangle();
    void OnBrush();
    void OnSize();
    void OnAuto();

    void accept() override;
    void done(int result) override;

protected:
    BOOL OnInitDialog() override;

private:
    int ComboBrushSize() const;

    std::string m_moniker;
    std::string m_user;
    std::string m_password;
    CVeskMaskVideoWnd* m_picture;
};
