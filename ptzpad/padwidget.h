#pragma once
// The pad's Qt widget: draws the face, the pressed cell and the lamps, and feeds pointer,
// key and focus input to the button model.
//
// Pointer capture is Qt's implicit grab of the pressed widget; losing it (ungrab, focus
// loss, hide, disable) ends the left-held state and releases the push. A left press while
// the widget lacks the focus takes the focus; it is dropped ("activate and eat") only when
// the top-level window is not active, so in the active window the first press acts. The
// widget takes the focus by click and tab and wants the arrow keys.
//
// Threads: the GUI thread only.

#include <QWidget>
#include <functional>

#include "ptzpad/padbuttons.h"

class QPainter;

namespace ptzpad {

class PadWidget : public QWidget, private PadRepaint {
public:
    explicit PadWidget(PadEventSink* sink, QWidget* parent = nullptr);
    ~PadWidget() override;

    PadButtonModel& Model() { return m_model; }
    const PadButtonModel& Model() const { return m_model; }

    // -1 leaves the parent's background visible; else an OLE colour (system colours
    // 0x800000nn map to palette roles).
    void SetBackColor(std::uint32_t oleColor);
    std::uint32_t BackColor() const { return m_backColor; }

    // Called at the end of each paint, in widget coordinates, for a host's own drawing.
    using OverlayPainter = std::function<void(QPainter&)>;
    void SetOverlayPainter(OverlayPainter painter);

    // The face outline in widget coordinates.
    QRegion FaceRegion() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void InvalidateArea(const PadRect& area) override;
    void InvalidateAll() override;

    PadButtonModel m_model;
    std::uint32_t m_backColor = 0xFFFFFFFFu;
    OverlayPainter m_overlay;
};

}  // namespace ptzpad
