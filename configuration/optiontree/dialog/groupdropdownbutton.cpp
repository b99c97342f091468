/*
 * Supplies the group button's images and texts and runs its clicks and placements from the event
 * loop. Images are drawn from a face and a symbol; LoadGroupMenuBitmap prefers the module's bitmap
 * and falls back to the drawing, while GroupMenuResourceItems packs the same drawings as PNG for a
 * resource table. The button knows its item only through two callbacks, set by SetHandlers and
 * cleared by Detach. Both are tested when the queued call runs, so a call still waiting when
 * Detach happens does nothing.
 */
#include "configuration/optiontree/dialog/groupdropdownbutton.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPointer>

namespace GroupDropDownDetail {

// Encodes in memory, without a file. LoadGroupMenuBitmap can decode the result because
// loadFromData recognises PNG from its header.
std::vector<BYTE> PngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// A raised face for the normal bitmaps, a sunken one, shifted by a pixel, for the pressed.
QImage Face(bool pressed)
{
    QImage image(GroupMenuIds::kButtonSize, GroupMenuIds::kButtonSize, QImage::Format_RGB32);
    image.fill(pressed ? qRgb(200, 204, 210) : qRgb(232, 235, 240));
    QPainter painter(&image);
    const QColor light(255, 255, 255);
    const QColor dark(120, 126, 136);
    painter.setPen(pressed ? dark : light);
    // The 19 in these lines is kButtonSize - 1, written out, so a new button size needs new
    // coordinates here and in Symbol. The right and bottom edges are drawn last and so own the two
    // corners shared with the top and left edges.
    painter.drawLine(0, 0, 19, 0);
    painter.drawLine(0, 0, 0, 19);
    painter.setPen(pressed ? light : dark);
    painter.drawLine(0, 19, 19, 19);
    painter.drawLine(19, 0, 19, 19);
    return image;
}

QImage Symbol(UINT id, bool pressed)
{
    QImage image = Face(pressed);
    QPainter painter(&image);
    // Moves the symbol one pixel right and down on the pressed face, so it appears to sink with
    // it.
    const int shift = pressed ? 1 : 0;
    const QColor ink(40, 48, 60);
    switch (id) {
    case GroupMenuIds::kBmpAdd:
        // The bar covers x 5 to 14 and y 9 to 10, the next one the same with the axes swapped, so
        // the plus is centred in the 20 pixel square.
        painter.fillRect(5 + shift, 9 + shift, 10, 2, ink);
        painter.fillRect(9 + shift, 5 + shift, 2, 10, ink);
        break;
    case GroupMenuIds::kBmpRemove:
        painter.fillRect(5 + shift, 9 + shift, 10, 2, ink);
        break;
    // Three dots at x = 5, 9 and 13, each two pixels wide. Other ids would land here too;
    // DrawGroupMenuBitmap lets only the known ones through.
    default:
        for (int dot = 0; dot < 3; ++dot)
            painter.fillRect(5 + dot * 4 + shift, 9 + shift, 2, 2, ink);
        break;
    }
    return image;
}

}   // namespace GroupDropDownDetail

QImage DrawGroupMenuBitmap(UINT id)
{
    using namespace GroupMenuIds;
    namespace gdd = GroupDropDownDetail;
    switch (id) {
    case kBmpMenu:
    case kBmpRemove:
    case kBmpAdd:
        return gdd::Symbol(id, false);
    case kBmpMenuPressed:
    case kBmpRemovePressed:
    case kBmpAddPressed:
        // Each pressed id lies 3 above its normal one: 211 becomes 208, the plus sign. Renumbering
        // the bitmaps has to keep that distance.
        return gdd::Symbol(id - 3, true);
    default:
        return {};
    }
}

QPixmap LoadGroupMenuBitmap(HMODULE module, UINT id)
{
    // A missing resource, an empty one and one that cannot be decoded all fall through to the
    // drawn bitmap.
    if (module != nullptr) {
        if (const auto resource = LoadBitmapResource(module, id); resource && !resource->bytes.empty()) {
            QPixmap pixmap;
            if (pixmap.loadFromData(resource->bytes.data(), uint(resource->bytes.size())))
                return pixmap;
        }
    }
    const QImage drawn = DrawGroupMenuBitmap(id);
    return drawn.isNull() ? QPixmap() : QPixmap::fromImage(drawn);
}

QString GroupMenuBuiltinText(UINT id)
{
    switch (id) {
    case GroupMenuIds::kStrRemove:
        return QStringLiteral("Remove current element");
    case GroupMenuIds::kStrEdit:
        return QStringLiteral("Edit");
    case GroupMenuIds::kStrCollapseSiblings:
        return QStringLiteral("open one element only");
    case GroupMenuIds::kStrExpandModalEdits:
        return QStringLiteral("open editable items in separate window");
    case GroupMenuIds::kStrGroupSetting:
        return QStringLiteral("Group setting");
    case GroupMenuIds::kStrClone:
        return QStringLiteral("Clone");
    case GroupMenuIds::kStrCloneExplanation:
        return QStringLiteral(
            "Cloning makes several copies of the selected element (a camera, microphone, sensor or key). "
            "When the element's name or host text holds a number followed directly by two plus signs, "
            "as in \"Camera 7++\", each copy carries that number increased by its ordinal: Camera 8, "
            "Camera 9 and so on.");
    // Empty means no built-in text, which lets CCloneDialog::Text go on to its caller's fallback.
    default:
        return {};
    }
}

GroupDropDownButton::GroupDropDownButton(QWidget* parent) : QAbstractButton(parent)
{
    // Clicking the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    resize(GroupMenuIds::kButtonSize, GroupMenuIds::kButtonSize);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Queued: the action may delete the row, and the row hands this button to deleteLater.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_click) {
                    const auto click = m_click;   // Detach may run inside
                    click();
                }
            },
            Qt::QueuedConnection);
    });
}

bool GroupDropDownButton::LoadBitmaps(HMODULE module, UINT normal, UINT pressed)
{
    // Lets callers ask for the same pair repeatedly without decoding it again or causing a
    // repaint.
    if (normal == m_normalId && pressed == m_pressedId && !m_normal.isNull())
        return true;
    // Both images are loaded into locals first, so if either fails the old pair and its ids stay
    // together.
    QPixmap n = LoadGroupMenuBitmap(module, normal);
    QPixmap p = LoadGroupMenuBitmap(module, pressed);
    if (n.isNull() || p.isNull())
        return false;
    m_normal = std::move(n);
    m_pressed = std::move(p);
    m_normalId = normal;
    m_pressedId = pressed;
    update();
    return true;
}

void GroupDropDownButton::SetHandlers(std::function<void()> place, std::function<void()> click)
{
    m_place = std::move(place);
    m_click = std::move(click);
}

void GroupDropDownButton::Detach()
{
    m_place = nullptr;
    m_click = nullptr;
}

void GroupDropDownButton::PostPlace()
{
    // Many paints before the event loop runs again lead to one placement.
    if (m_placePending)
        return;
    m_placePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the callback runs, so a request made during the placement queues
            // another one instead of being dropped.
            m_placePending = false;
            if (m_place) {
                // The copy keeps the callable alive if the placement leads to Detach, which would
                // otherwise destroy it while it runs.
                const auto place = m_place;
                place();
            }
        },
        Qt::QueuedConnection);
}

QSize GroupDropDownButton::sizeHint() const
{
    return {GroupMenuIds::kButtonSize, GroupMenuIds::kButtonSize};
}

// Before the first successful LoadBitmaps both pixmaps are null and nothing is painted. In a row
// 26 pixels high the 20 pixel bitmap starts at y = 3.
void GroupDropDownButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& face = isDown() ? m_pressed : m_normal;
    if (face.isNull())
        return;
    // The bitmap keeps its size; a taller row centres it.
    painter.drawPixmap(QPoint((width() - face.width()) / 2, (height() - face.height()) / 2), face);
}

std::vector<ResourceItem> GroupMenuResourceItems()
{
    using namespace GroupMenuIds;
    std::vector<ResourceItem> items;
    // Relies on the six bitmap ids being consecutive, from 206 to 211, with a drawing for each.
    for (UINT id = kBmpMenu; id <= kBmpAddPressed; ++id)
        items.push_back(MakeBitmapItem(WORD(id), kLangEnglish, GroupDropDownDetail::PngBytes(DrawGroupMenuBitmap(id))));
    // The clone dialog: the hint (206) and the explanation (220, string 110); the count's
    // edit (207) and up-down control (208) carry no text.
    DialogResource clone;
    clone.caption = u"Clone";
    clone.width = 360;
    clone.height = 140;
    // Ids 1 and 2 are IDOK and IDCANCEL, and -1 is the quantity label; CCloneDialog looks its
    // texts up by these numbers, so both places must change together.
    clone.items = {
        {-1, u"Quantity:"},
        {206, u"To clone this element, first end its name or host text with a number followed directly by "
              u"two plus signs, for example \"Camera 1++\"."},
        {220, u""},
        {1, u"OK"},
        {2, u"Close"},
    };
    items.push_back(MakeDialogItem(WORD(kCloneDialog), kLangEnglish, std::move(clone)));
    // Kept in a named variable because utf16 returns a pointer into it, which must stay valid
    // until the u16string has copied the characters.
    const QString explanation = GroupMenuBuiltinText(kStrCloneExplanation);
    items.push_back(MakeStringItem(WORD(kStrCloneExplanation), kLangEnglish,
                                   std::u16string(reinterpret_cast<const char16_t*>(explanation.utf16()),
                                                  size_t(explanation.size()))));
    return items;
}
