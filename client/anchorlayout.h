#pragma once
// CAnchorLayout: keeps a dialog's controls in place when the dialog is resized.
//
// Each control is anchored by flags: kAnchorLeft 1, kAnchorTop 2, kAnchorRight 4,
// kAnchorBottom 8, kAnchorCentreH 0x10, kAnchorCentreV 0x20. AddControl takes the distances
// from the control's present place; Apply (from the owner's resize) moves it by them:
// - left and right (1 | 4) stretch the control with the window;
// - right alone (4) keeps its width and its distance from the right edge;
// - left alone (1) keeps its place;
// - centred (0x10) keeps the offset of its centre from the window's centre and its width;
// and the same vertically with 2, 8 and 0x20.
//
// Threads: the parent's thread (the GUI thread).

#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/base/wintypes.h"

inline constexpr UINT kAnchorLeft = 0x01;
inline constexpr UINT kAnchorTop = 0x02;
inline constexpr UINT kAnchorRight = 0x04;
inline constexpr UINT kAnchorBottom = 0x08;
inline constexpr UINT kAnchorCentreH = 0x10;
inline constexpr UINT kAnchorCentreV = 0x20;

class CAnchorLayout {
public:
    explicit CAnchorLayout(QWidget* parent);

    // False for a missing child.
    bool AddControl(QWidget* child, UINT flags);
    // Nothing while disabled.
    void Apply();

    void Enable(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

private:
    // One axis of an entry: two distances whose meaning the flags give.
    struct Axis {
        int first = 0;    // left (top) distance, or the centre offset
        int second = 0;   // right (bottom) distance, or the size
    };
    struct Entry {
        QPointer<QWidget> child;
        Axis horizontal;
        Axis vertical;
        UINT flags = 0;
        bool active = true;
    };

    static Axis Measure(int parentLow, int parentHigh, int low, int high, bool lowFlag, bool highFlag, bool centre);
    static std::pair<int, int> Place(const Axis& axis, int parentLow, int parentHigh, bool lowFlag, bool highFlag,
                                     bool centre);

    QWidget* m_parent;
    bool m_enabled = true;
    std::vector<Entry> m_entries;
};
