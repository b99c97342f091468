#pragma once
// Skinned buttons.
//
// CSkinButton draws itself from a strip of equal frames (normal, hot, pressed, disabled).
// Each state is composed once into a cached image whenever size, text, skin or picture
// change; painting copies the cached image of the current state:
//   disabled → 3; else checked → 2; else pressed → 2; else hot → 1; else 0.
// The caption is drawn with DrawText-style flags (centre, vertical centre, single line,
// end ellipsis by default). A region colour cuts its pixels out of the widget (setMask).
//
// CNivoButton adds 3-pixel edge pieces left and/or right so neighbouring buttons join,
// and SetSkin: the fixed 20-pixel strip layout, black captions, and the text split at its
// first line feed into caption and tooltip.

#include <QAbstractButton>
#include <QImage>
#include <array>
#include <optional>

#include "guikit/dibimage.h"
#include "guikit/skinbitmap.h"

// DrawText flags the caption format uses.
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;
inline constexpr UINT kSkinCaptionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;

// The state image a button shows.
int SkinButtonState(bool disabled, int checked, bool pressed, bool hot);

// The caption and tooltip of a button text: split at the first line feed; no tooltip
// without one.
struct CaptionSplit {
    QString caption;
    std::optional<QString> tooltip;
};
CaptionSplit SplitCaption(const QString& text);

class CSkinButton : public QAbstractButton {
public:
    explicit CSkinButton(QWidget* parent = nullptr);
    ~CSkinButton() override;

    bool LoadSkin(UINT stripId, const RECT* inner, const RECT* outer, COLORREF regionColor, BOOL redraw);
    // The same with a strip at hand (a decoded resource).
    bool LoadSkin(const QImage& strip, const RECT* inner, const RECT* outer, COLORREF regionColor, BOOL redraw);
    bool SetCaption(const QString* text, const COLORREF* colors, UINT format, BOOL redraw);
    bool SetImage(UINT bitmapId, const RECT* source, const COLORREF* colors, COLORREF keyColor,
                  COLORREF transparentColor, BOOL redraw);
    bool SetTooltipText(const QString& text);
    bool RenderStates();

    void SetCheck(int checked);
    int GetCheck() const { return m_checked; }
    bool Hot() const { return m_hot; }
    int CurrentState() const;
    // The cached image of a state (null before the first render).
    const QImage& StateImage(int state) const { return m_states[std::size_t(state)].image; }
    UINT CaptionFormat() const { return m_format; }

protected:
    virtual void PaintBackground(HDC dc);
    virtual void GetFaceRect(RECT* face) const;

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct State {
        QImage image;
        RECT inner;
        RECT frame;
        COLORREF textColor = 0;
    };
    void AfterSkinLoaded(COLORREF regionColor, BOOL redraw);

    CSkinBitmap m_skin;
    COLORREF m_regionColor = 0;
    CDibImage m_image;
    COLORREF m_imageKey = 0;
    COLORREF m_imageTransparent = 0;
    RECT m_imageSource;
    bool m_hot = false;
    int m_checked = 0;
    UINT m_format = kSkinCaptionFormat;
    std::array<State, 4> m_states;
    QString m_renderedText;
    bool m_rendered = false;
};

class CNivoButton : public CSkinButton {
public:
    explicit CNivoButton(QWidget* parent = nullptr);

    void SetSkin(UINT stripId, UINT edgeId, UINT iconStripId = 0, UINT iconIndex = 0, UINT iconWidth = 0);
    void SetEdgeFlags(int flags) { m_edgeFlags = flags; }
    int EdgeFlags() const { return m_edgeFlags; }

protected:
    void PaintBackground(HDC dc) override;
    void GetFaceRect(RECT* face) const override;

private:
    int m_edgeFlags = 0;
    UINT m_ridEdge = 0;
    CDibImage m_edge;
};
