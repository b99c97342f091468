#pragma once
// The drop-down button of a group item: an owner-drawn 20 x 20 child of the grid's list pane
// at the right end of the group's row, showing a bitmap pair (normal, pressed): a plus sign
// when its only action adds from a template, a minus sign when it only removes, three dots
// for a menu. The bitmaps come from the dialog's resource module and are drawn here when
// the module has none; the same drawings fill mhcfg's table.
//
// The button holds callbacks into its item, not the item: the item detaches them when it
// leaves the grid and hands the button to deleteLater, so a click whose action deletes the
// row never deletes the button under its own signal. Placement requests are queued and
// coalesced, so a paint can ask for one without moving widgets while it paints.
//
// Threads: the GUI thread only.

#include <QAbstractButton>
#include <QPixmap>
#include <functional>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/ui/resources.h"

namespace GroupMenuIds {
inline constexpr UINT kBmpMenu = 206;
inline constexpr UINT kBmpRemove = 207;
inline constexpr UINT kBmpAdd = 208;
inline constexpr UINT kBmpMenuPressed = 209;
inline constexpr UINT kBmpRemovePressed = 210;
inline constexpr UINT kBmpAddPressed = 211;
inline constexpr UINT kCloneDialog = 212;
inline constexpr int kButtonId = 100;
inline constexpr int kButtonSize = 20;
inline constexpr UINT kStrRemove = 101;
inline constexpr UINT kStrEdit = 102;
inline constexpr UINT kStrCollapseSiblings = 103;
inline constexpr UINT kStrExpandModalEdits = 104;
inline constexpr UINT kStrGroupSetting = 106;
inline constexpr UINT kStrClone = 109;
inline constexpr UINT kStrCloneExplanation = 110;
}   // namespace GroupMenuIds

// The drawn bitmap of id 206..211 (20 x 20); a null image for any other id.
QImage DrawGroupMenuBitmap(UINT id);
// The module's bitmap of id, else the drawn one; null only for an unknown id.
QPixmap LoadGroupMenuBitmap(HMODULE module, UINT id);
// The English built-in text of the group menu's strings 101..110; empty for other ids.
QString GroupMenuBuiltinText(UINT id);
// mhcfg's share: bitmaps 206..211, the clone dialog 212 and string 110.
std::vector<ResourceItem> GroupMenuResourceItems();

class GroupDropDownButton : public QAbstractButton {
public:
    explicit GroupDropDownButton(QWidget* parent);

    // Shows the pair; false (nothing changed) when either image is null.
    bool LoadBitmaps(HMODULE module, UINT normal, UINT pressed);
    UINT NormalBitmap() const { return m_normalId; }
    UINT PressedBitmap() const { return m_pressedId; }

    // The item's hooks: placing the button and the click (run as a queued call).
    void SetHandlers(std::function<void()> place, std::function<void()> click);
    void Detach();
    // Queues one placement; further requests before it runs are merged into it.
    void PostPlace();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_pressed;
    UINT m_normalId = 0;
    UINT m_pressedId = 0;
    std::function<void()> m_place;
    std::function<void()> m_click;
    bool m_placePending = false;
};
