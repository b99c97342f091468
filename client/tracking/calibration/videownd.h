#pragma once
// The calibration's picture windows. CVideoWnd: a camera picture (CBaseVideoWnd) with a
// red cross at a normalised point of the fitted picture in place of the overlay text; a
// left-button press or a wheel turn over it writes one pointing record to the client's
// "vesk" channel (324 bytes: the message, its wParam and lParam, the client rectangle, the
// camera moniker, the window). CVideoFrameWnd: the popup frame around one CVideoWnd, its
// client area held to 4:3, erased white; a wheel turn over the frame counts as over the
// picture.
//
// Threads: the GUI thread (the picture's frames arrive as CBaseVideoWnd says).

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "client/video/basevideownd.h"

// One pointing record's fields, as the window fills them.
struct SPointingPress {
    std::uint32_t message = 0;   // 513 left button down, 522 wheel
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
    VideoRect client;
    std::string moniker;         // cut to 255 bytes in the record
    std::uint32_t window = 0;
};
// Writes one record; the default sends it to the "vesk" channel and drops it when no
// reader is there.
using PointingWriter = std::function<void(const SPointingPress&)>;
PointingWriter DefaultPointingWriter();

inline constexpr std::uint32_t kPointingButtonDown = 513;
inline constexpr std::uint32_t kPointingWheel = 522;

class CVideoWnd : public CBaseVideoWnd {
public:
    CVideoWnd(IVideoWndHost* host, QWidget* parent = nullptr);

    void SetCross(float x, float y);
    void ShowCross(bool show);
    float CrossX() const { return m_crossX; }
    float CrossY() const { return m_crossY; }
    bool CrossShown() const { return m_showCross; }
    // The cross's centre in client coordinates; nothing without a picture.
    std::optional<QPoint> CrossCentre() const;

    void SetPointingWriter(PointingWriter writer) { m_writer = std::move(writer); }
    // A wheel turn as the frame forwards it (delta in 120ths, screen position).
    void WheelTurn(int delta, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, QPoint global);

protected:
    void DrawOverlay(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Write(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);

    bool m_showCross = true;
    float m_crossX = 0.5f;
    float m_crossY = 0.5f;
    PointingWriter m_writer;
};

class CVideoFrameWnd : public QWidget {
public:
    // An owned popup over rect, titled; its client area shrinks to 4:3 at its top left.
    CVideoFrameWnd(IVideoWndHost* host, QWidget* owner, const QRect& rect, const QString& title);

    CVideoWnd& Video() { return *m_video; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    CVideoWnd* m_video;
};
