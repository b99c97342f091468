#pragma once
// Codes the option-tree grid hands its owner (OnItemNotify) and the hit codes of its rows.

namespace OptionTree {

// Notification codes.
inline constexpr int kNotifyInserted = -1101;      // an item was inserted into a visible grid
inline constexpr int kNotifyDeleting = -1102;      // an item (null: all) is about to be deleted
inline constexpr int kNotifyCommitted = -1105;     // an item committed its value
inline constexpr int kNotifyFocusChanged = -1107;  // the focused item changed (item or null)
inline constexpr int kNotifyToggling = -1108;      // expand box, glyph, toggle, Left or Right
inline constexpr int kNotifySplitterDrag = -1109;  // a splitter drag begins
inline constexpr int kNotifyActivating = -1110;    // a value-cell press is about to open the editor

// Hit codes of HitTest, also handed to the extra handler's OnClick.
inline constexpr int kHitLabel = 2024;
inline constexpr int kHitSplitter = 2025;
inline constexpr int kHitExpandBox = 2026;
inline constexpr int kHitValue = 2027;
inline constexpr int kHitNothing = 2028;
inline constexpr int kHitGlyph = 2029;

// Grid options.
inline constexpr unsigned kOptionInfoPane = 0x01;
inline constexpr unsigned kOptionDefaultInfoText = 0x04;
inline constexpr unsigned kOptionShadeGutter = 0x08;

// Window styles the grid's Create understands (the owner passes WS_CHILD | WS_VISIBLE).
inline constexpr unsigned kStyleChild = 0x40000000;
inline constexpr unsigned kStyleVisible = 0x10000000;

// Geometry shared by the rows and the list pane.
inline constexpr int kGutterWidth = 16;
inline constexpr int kDefaultRowHeight = 21;
inline constexpr int kScrollLine = 21;
inline constexpr int kInfoPaneHeight = 50;

}   // namespace OptionTree
