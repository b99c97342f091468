/*
 * Composes a button's four looks into cached images and paints by copying the one that fits the
 * current state. Loading a skin, setting a caption or picture, resizing and changing the font all
 * lead to RenderStates, which draws background, skin frame and then text or picture for each
 * state. Hover, press and check changes only choose another cached image. A derived button takes
 * part through two hooks, one giving the rectangle the skin fills and one painting what lies
 * beside it. Loading a skin resets the text colours, so custom colours have to be set after it.
 */
#include "guikit/skinbutton.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include "guikit/skinblit.h"

namespace guikit_button {

constexpr LONG kFrameSize = 20;
constexpr LONG kEdgeWidth = 3;

COLORREF PaletteColor(const QWidget& widget, QPalette::ColorGroup group, QPalette::ColorRole role)
{
    return QColorToColorRef(widget.palette().color(group, role));
}

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Centre wins over right, and left is the fallback because DT_LEFT is zero. The vertical flags
// count only with DT_SINGLELINE; without it the text starts at the top and wraps.
int AlignmentOf(UINT format)
{
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (format & DT_SINGLELINE)
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    else
        flags |= Qt::AlignTop | Qt::TextWordWrap;
    return flags;
}

}  // namespace guikit_button

int SkinButtonState(bool disabled, int checked, bool pressed, bool hot)
{
    if (disabled)
        return 3;
    // Only the value 1 counts as checked; a check value of 2 on an idle button still gives state
    // 0.
    if (checked == 1 || pressed)
        return 2;
    return hot ? 1 : 0;
}

// "Save\nWrite file" gives caption "Save" and tooltip "Write file". "Save\n" gives an empty
// tooltip, which differs from none, and further line feeds stay in the tooltip.
CaptionSplit SplitCaption(const QString& text)
{
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    if (feed < 0)
        return CaptionSplit{text, std::nullopt};
    return CaptionSplit{text.left(feed), text.mid(feed + 1)};
}

CSkinButton::CSkinButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    for (int i = 0; i < 4; ++i) {
        m_states[std::size_t(i)].textColor =
            i == 3 ? guikit_button::PaletteColor(*this, QPalette::Disabled, QPalette::Text)
                   : guikit_button::PaletteColor(*this, QPalette::Active, QPalette::ButtonText);
    }
}

CSkinButton::~CSkinButton() = default;

bool CSkinButton::LoadSkin(UINT stripId, const RECT* inner, const RECT* outer, COLORREF regionColor, BOOL redraw)
{
    // A strip that does not load leaves the button's look as it was.
    CSkinBitmap probe;
    // The probe tries the strip first, so m_skin is touched only after the same arguments have
    // loaded once.
    if (!probe.Load(stripId, inner, outer) || !m_skin.Load(stripId, inner, outer))
        return false;
    AfterSkinLoaded(regionColor, redraw);
    return true;
}

bool CSkinButton::LoadSkin(const QImage& strip, const RECT* inner, const RECT* outer, COLORREF regionColor, BOOL redraw)
{
    CSkinBitmap probe;
    if (!probe.Load(strip, inner, outer))
        return false;
    m_skin.Load(strip, inner, outer);
    AfterSkinLoaded(regionColor, redraw);
    return true;
}

void CSkinButton::AfterSkinLoaded(COLORREF regionColor, BOOL redraw)
{
    m_regionColor = regionColor;
    const RECT& outer = m_skin.Outer();
    const RECT& inner = m_skin.Inner();
    const LONG step = RectWidth(outer);
    for (int i = 0; i < 4; ++i) {
        State& s = m_states[std::size_t(i)];
        // Colours given earlier through SetCaption or SetImage are replaced by palette colours
        // here.
        s.textColor = i == 3 ? guikit_button::PaletteColor(*this, QPalette::Disabled, QPalette::Text)
                             : guikit_button::PaletteColor(*this, QPalette::Active, QPalette::ButtonText);
        s.frame = RECT{outer.left + i * step, outer.top, outer.right + i * step, outer.bottom};
        s.inner = RECT{inner.left + i * step, inner.top, inner.right + i * step, inner.bottom};
    }
    RenderStates();
    if (redraw)
        update();
}

// Null text or null colours keep the present ones, while the format is always replaced. A colours
// array needs four entries, indexed by state.
bool CSkinButton::SetCaption(const QString* text, const COLORREF* colors, UINT format, BOOL redraw)
{
    if (colors != nullptr)
        for (int i = 0; i < 4; ++i)
            m_states[std::size_t(i)].textColor = colors[i];
    m_format = format;
    if (text != nullptr)
        setText(*text);
    RenderStates();
    if (redraw)
        update();
    return true;
}

bool CSkinButton::SetImage(UINT bitmapId, const RECT* source, const COLORREF* colors, COLORREF keyColor,
                           COLORREF transparentColor, BOOL redraw)
{
    // Loading into a local image keeps the previous picture when the resource fails to load.
    CDibImage loaded;
    if (!loaded.LoadResource(bitmapId, nullptr))
        return false;
    loaded.CopyTo(m_image);
    if (colors != nullptr)
        for (int i = 0; i < 4; ++i)
            m_states[std::size_t(i)].textColor = colors[i];
    m_imageKey = keyColor;
    m_imageTransparent = transparentColor;
    m_imageSource = source ? *source : RECT{0, 0, m_image.Width(), m_image.AbsHeight()};
    RenderStates();
    if (redraw)
        update();
    return true;
}

bool CSkinButton::SetTooltipText(const QString& text)
{
    setToolTip(text);
    return true;
}

void CSkinButton::PaintBackground(HDC) {}

void CSkinButton::GetFaceRect(RECT* face) const
{
    *face = RECT{0, 0, width(), height()};
}

// Draws the four states one after another on a single surface of the widget's size and stores a
// copy of each. The result reports only the last state, disabled: a strip with three frames fills
// states 0 to 2 and still returns false.
bool CSkinButton::RenderStates()
{
    RECT face;
    GetFaceRect(&face);
    // Recorded before anything can fail, so paintEvent does not compose again on every paint when
    // no image could be made.
    m_renderedText = text();
    m_rendered = true;
    if (RectEmpty(face) || width() <= 0 || height() <= 0)
        return false;
    NSGui::CMemoryDC memory;
    if (!memory.Create(width(), height()))
        return false;
    HDC dc = memory.GetDC();
    bool last = false;
    bool regionDone = false;
    const RECT& outer = m_skin.Outer();
    const RECT& inner = m_skin.Inner();
    for (int i = 0; i < 4; ++i) {
        State& s = m_states[std::size_t(i)];
        PaintBackground(dc);
        // Frames lie side by side: with an outer width of 20, state 2 is taken 40 pixels to the
        // right.
        const POINT offset{i * RectWidth(outer), 0};
        last = m_skin.Draw(dc, face, &offset);
        // A state whose frame cannot be drawn keeps the image it had.
        if (!last)
            continue;
        // The content area keeps the skin's margins at any size: with outer 0 to 20, inner 2 to 18
        // and a face 0 to 60, text runs from 2 to 58.
        RECT textRect{face.left + (inner.left - outer.left), face.top + (inner.top - outer.top),
                      face.right - (outer.right - inner.right), face.bottom - (outer.bottom - inner.bottom)};
        // The pressed look moves text or picture down by one pixel.
        if (i == 2) {
            textRect.top += 1;
            textRect.bottom += 1;
        }
        // A picture takes the place of the caption; the two are not drawn together.
        if (m_image.IsEmpty()) {
            const QRect box(int(textRect.left), int(textRect.top), int(RectWidth(textRect)), int(RectHeight(textRect)));
            dc->save();
            dc->setFont(font());
            dc->setPen(guikit_button::ToQColor(s.textColor));
            QString caption = text();
            if (m_format & DT_END_ELLIPSIS)
                caption = QFontMetrics(font()).elidedText(caption, Qt::ElideRight, box.width());
            dc->drawText(box, guikit_button::AlignmentOf(m_format), caption);
            dc->restore();
        } else {
            const LONG w = RectWidth(m_imageSource);
            const LONG h = RectHeight(m_imageSource);
            // The picture is centred: a 20-pixel one in a 32-pixel area starts 6 pixels in. One
            // larger than the area gives a negative margin, which the blended branch limits to the
            // surface edge.
            const LONG x = textRect.left + (RectWidth(textRect) - w) / 2;
            const LONG y = textRect.top + (RectHeight(textRect) - h) / 2;
            CDibImage copy;
            // Each state recolours its own copy, because ReplaceColor would otherwise use up the
            // key colour in m_image that the next state needs.
            if (m_image.CopyTo(copy)) {
                copy.ReplaceColor(m_imageKey, s.textColor);
                // Zero means no transparent colour, so black cannot serve as one.
                if (m_imageTransparent != 0) {
                    copy.DrawBlended(dc, std::max<LONG>(0, x), std::max<LONG>(0, y), m_imageSource, 255,
                                     m_imageTransparent, TRUE, FALSE);
                } else {
                    // The source rows are mirrored about the image height for StretchDraw: rows 0
                    // to 20 of a 24-row image become 4 to 24.
                    const LONG height = copy.AbsHeight();
                    copy.StretchDraw(dc, RECT{x, y, x + w, y + h},
                                     RECT{m_imageSource.left, height - m_imageSource.bottom,
                                          m_imageSource.right, height - m_imageSource.top});
                }
            }
        }
        // A deep copy is needed because the next state draws over the same surface.
        s.image = memory.Bitmap()->copy();
        // The mask comes from the first state that draws, with an exact colour match, and is made
        // anew on each render so that it follows the widget's size. Zero means no mask.
        if (m_regionColor != 0 && !regionDone) {
            regionDone = true;
            if (auto region = CreateRegionFromBitmap(s.image, m_regionColor, 0))
                setMask(region->region);
        }
    }
    return last;
}

void CSkinButton::SetCheck(int checked)
{
    // The check value only selects among the cached images, so a repaint is enough.
    m_checked = checked;
    update();
}

int CSkinButton::CurrentState() const
{
    return SkinButtonState(!isEnabled(), m_checked, isDown(), m_hot);
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    // A text set through setText is composed before it is shown.
    if (!m_rendered || m_renderedText != text())
        RenderStates();
    const QImage& image = StateImage(CurrentState());
    // Without a loaded skin, or without a frame for this state, there is nothing to show.
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
}

void CSkinButton::enterEvent(QEnterEvent* event)
{
    m_hot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CSkinButton::leaveEvent(QEvent* event)
{
    m_hot = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CSkinButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    if (width() > 0 && height() > 0)
        RenderStates();
}

void CSkinButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The caption is baked into the images with the old font, so they must be composed again.
    if (event->type() == QEvent::FontChange)
        RenderStates();
}

CNivoButton::CNivoButton(QWidget* parent) : CSkinButton(parent) {}

// Sets size, skin, then picture or caption, in that order: the images are composed at the new
// width, and LoadSkin would overwrite colours set before it. SetEdgeFlags does not compose
// anything, so flags are best set before this call.
void CNivoButton::SetSkin(UINT stripId, UINT edgeId, UINT iconStripId, UINT iconIndex, UINT iconWidth)
{
    m_ridEdge = edgeId;
    m_edge.Free();
    if (edgeId != 0)
        m_edge.LoadResource(edgeId, nullptr);
    if (iconWidth < 20)
        iconWidth = 20;
    resize(iconStripId != 0 ? int(iconWidth) : width(), guikit_button::kFrameSize);
    const RECT inner{2, 0, 18, 20};
    const RECT outer{0, 0, 20, 20};
    LoadSkin(stripId, &inner, &outer, 0, FALSE);
    const COLORREF colors[4] = {0, 0, 0, 0x606060};
    const CaptionSplit split = SplitCaption(text());
    if (iconStripId != 0) {
        // Icons sit side by side in the strip: width 24 and index 2 select columns 48 to 72. The
        // width used is the one already raised to at least 20.
        const RECT source{LONG(iconWidth * iconIndex), 0, LONG(iconWidth * (iconIndex + 1)), 20};
        // Black is the key colour, so black icon pixels take the state's text colour and turn grey
        // when disabled; magenta pixels are left out.
        SetImage(iconStripId, &source, colors, 0, RGB(255, 0, 255), FALSE);
        // An icon button shows no caption, so the caption serves as tooltip when the text holds
        // none.
        SetTooltipText(split.tooltip.value_or(split.caption));
        return;
    }
    if (split.tooltip) {
        // The text is replaced by the bare caption, so a later SetSkin finds no line feed and
        // leaves the tooltip alone.
        SetCaption(&split.caption, colors, kSkinCaptionFormat, FALSE);
        SetTooltipText(*split.tooltip);
    } else {
        SetCaption(nullptr, colors, kSkinCaptionFormat, FALSE);
    }
}

// Bit 1 reserves the left edge and bit 2 the right: a 60-pixel button with both has its face from
// 3 to 57.
void CNivoButton::GetFaceRect(RECT* face) const
{
    *face = RECT{0, 0, width(), height()};
    if (m_edgeFlags & 1)
        face->left += guikit_button::kEdgeWidth;
    if (m_edgeFlags & 2)
        face->right -= guikit_button::kEdgeWidth;
}

void CNivoButton::PaintBackground(HDC dc)
{
    if (m_edgeFlags == 0 || m_edge.IsEmpty())
        return;
    const LONG h = std::min<LONG>(guikit_button::kFrameSize, m_edge.AbsHeight());
    const LONG w = std::min<LONG>(guikit_button::kEdgeWidth, m_edge.Width());
    // Selects the top h rows, counted from the bottom as StretchDraw expects: for an edge image 24
    // rows high, rows 4 to 24. Source and target sizes match, so nothing is stretched.
    const RECT source{0, m_edge.AbsHeight() - h, w, m_edge.AbsHeight()};
    if (m_edgeFlags & 1)
        m_edge.StretchDraw(dc, RECT{0, 0, w, h}, source);
    if (m_edgeFlags & 2)
        m_edge.StretchDraw(dc, RECT{width() - guikit_button::kEdgeWidth, 0, width() - guikit_button::kEdgeWidth + w, h}, source);
}
