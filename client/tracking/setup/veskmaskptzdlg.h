#pragma once
// CVeskMaskPTZDlg ("Mask"): paints a speed dome's pan/tilt mask through the dome's own
// picture while the PTZ pad steers the dome. CVeskMaskPTZVideoWnd owns the 360 x 180
// map, the paint value, the brush size, the dome's last position, its type byte and the
// overlay, under the window's lock.
//
// The dialog is the main window's position receiver from its opening to its closing, by
// whatever way it closes (a guard removes it). It asks for the dome's position every
// second and waits for the first reply in CVeskWaitDlg ("Please, wait"); cancelling that
// first wait cancels the editor. A pad button sends a move and, 100 ms later, waits for
// the next reply (cancelling only ends that wait). Nothing is sent while the dome's device
// is not in the device list.
//
// Threads: the GUI thread, except the CSampleSink calls of the picture window.

#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/controls/rotator.h"
#include "client/settings/settingsmodel.h"
#include "client/tracking/setup/veskmasks.h"
#include "client/tracking/setup/vesksetuphost.h"
#include "client/video/basevideownd.h"
#include "platform/ui/qt/resdialog.h"

class CVeskWaitDlg : public CResDialog {
public:
    explicit CVeskWaitDlg(QWidget* parent = nullptr);
};

class CVeskMaskPTZVideoWnd : public CBaseVideoWnd {
public:
    explicit CVeskMaskPTZVideoWnd(IVideoWndHost* host, QWidget* parent = nullptr);

    void LoadMask(const std::vector<SMaskRect>& rects);
    std::vector<SMaskRect> SaveMask() const;
    DomeMaskMap Map() const;
    void SetPaintValue(std::uint8_t value);
    void SetBrushSize(int size);
    int BrushSize() const;
    void SetTypeByte(int typeByte);
    void FillAll(std::uint8_t value);
    // Stores a reported position; true when any of the three differs (the overlay is then
    // rebuilt). Non-finite replies are dropped.
    bool SetPosition(float pan, float tilt, float zoom);
    DomeProjection View() const;
    QImage Overlay() const;

    // Mouse input in client coordinates.
    void PressAt(QPoint point);
    void MoveAt(QPoint point);
    void ReleaseAt();

protected:
    void DrawOverlay(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Callers hold m_lock.
    DomeProjection ViewLocked() const;
    void PaintAtLocked(QPoint point);
    void RebuildOverlayLocked();

    DomeMaskMap m_map;
    QImage m_overlay;
    VideoRect m_overlayRect;
    bool m_overlayDirty = true;
    std::uint8_t m_value = 1;
    int m_brushSize = 4;
    int m_typeByte = 0;
    double m_pan = 0;
    double m_tilt = 0;
    double m_zoom = 1;
    bool m_captured = false;
    std::optional<QPoint> m_hover;
};

class CVeskMaskPTZDlg : public CResDialog {
public:
    static constexpr int kPositionTimerMs = 1000;
    static constexpr int kWaitDelayMs = 100;

    CVeskMaskPTZDlg(IVeskSetupHost& host, const SControlledCamera& dome, QWidget* parent = nullptr);
    ~CVeskMaskPTZDlg() override;

    // Out after OK.
    std::vector<SMaskRect> m_rects;

    CVeskMaskPTZVideoWnd* Picture() const { return m_picture; }
    CRotator& Pad() { return m_pad; }
    CVeskWaitDlg* WaitDialog() const { return m_wait.data(); }
    bool Receiving() const { return m_receiving; }

    void OnPosition(float pan, float tilt, float zoom);
    void OnPadButton(int code);
    void OnPositionTimer();

    void accept() override;
    void done(int result) override;

protected:
    BOOL OnInitDialog() override;
    void showEvent(QShowEvent* event) override;

private:
    // Runs the wait dialog; false when it was cancelled.
    bool RunWait();
    void EndReceiving();

    IVeskSetupHost& m_host;
    SControlledCamera m_dome;
    std::string m_hash;
    std::optional<int> m_typeByte;
    CVeskMaskPTZVideoWnd* m_picture;
    CRotator m_pad;
    QTimer m_timer;
    QPointer<CVeskWaitDlg> m_wait;
    bool m_receiving = false;
    bool m_firstWaitStarted = false;
};
