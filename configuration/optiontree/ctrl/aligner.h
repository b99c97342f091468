#pragma once
// Window aligners: a child widget keeps its distances to chosen edges of its parent while
// the parent changes size.
//
// - CParentWindowSubClass hooks one parent (a CWindowSubclasser in the parent's event chain,
//   found again through its type tag) and tells its sizing handlers, newest first, of every
//   resize before the parent itself sees it. It is counted: each aligner of the parent holds
//   one reference, and the last release unhooks and deletes it.
// - Aligner measures eight distances between the window and its parent when attached and,
//   on every resize of the parent, moves the window so that the anchored edges keep theirs:
//   left and right anchors stretch the window horizontally, one of them moves it, neither
//   leaves it where it is; the same for top and bottom.
// - AlignerList is a dialog's list: attaching a window twice measures it again with the new
//   anchors; clearing detaches every aligner.
//
// Distances are measured in the parent's own coordinates: a parent's frame neither moves
// nor resizes its children.
//
// Threads: the GUI thread only.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "guikit/subclasser.h"

namespace Align {

// Anchor flags.
inline constexpr unsigned kLeft = 1;
inline constexpr unsigned kRight = 2;
inline constexpr unsigned kTop = 4;
inline constexpr unsigned kBottom = 8;

class IRefCounted {
public:
    virtual unsigned AddRef() = 0;
    virtual unsigned Release() = 0;

protected:
    ~IRefCounted() = default;
};

class Aligner;

class CParentWindowSubClass : public CWindowSubclasser, public IRefCounted {
public:
    // The parent's subclass with one more reference; a new one (one reference) hooks the
    // parent. Null for a null parent.
    static CParentWindowSubClass* Acquire(QWidget* parent);
    // The parent's subclass, or null.
    static CParentWindowSubClass* Find(QWidget* parent);

    unsigned AddRef() override { return ++m_refs; }
    // The last reference unhooks the parent and deletes this object.
    unsigned Release() override;

    // Sizing handlers, most recently added first.
    void AddHandler(Aligner* aligner);
    void RemoveHandler(Aligner* aligner);
    size_t HandlerCount() const { return m_handlers.size(); }

protected:
    bool WindowProc(QEvent* event) override;

private:
    explicit CParentWindowSubClass(QWidget* parent);
    ~CParentWindowSubClass() override = default;

    unsigned m_refs = 1;
    std::vector<Aligner*> m_handlers;
};

class Aligner {
public:
    Aligner() = default;
    ~Aligner() { Detach(); }
    Aligner(const Aligner&) = delete;
    Aligner& operator=(const Aligner&) = delete;

    // Hooks the window's parent and measures the distances; false for a window without
    // parent. An attached aligner measures again and takes the new anchors.
    bool Attach(QWidget* window, unsigned anchors);
    // Leaves the parent's handler list and releases the reference.
    void Detach();

    QWidget* Window() const { return m_window.data(); }
    unsigned Anchors() const { return m_anchors; }

    // The window's new place for a parent of the given size, in the parent's coordinates.
    QRect Realigned(const QSize& parentSize) const;
    // Moves the window to Realigned and schedules its repaint.
    void OnSizing(const QSize& parentSize);

private:
    void Measure();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_parent;
    CParentWindowSubClass* m_subclass = nullptr;
    unsigned m_anchors = 0;
    // Window left - parent left, window right - parent left, parent right - window left,
    // parent right - window right, then the same four for top and bottom. Right and bottom
    // edges lie one past the last pixel.
    std::array<int, 8> m_distances{};
};

class AlignerList {
public:
    AlignerList() = default;
    ~AlignerList() { Clear(); }
    AlignerList(const AlignerList&) = delete;
    AlignerList& operator=(const AlignerList&) = delete;

    // The window's aligner (reused when the window has one in this list), attached with the
    // anchors; null when the window cannot be aligned.
    Aligner* Attach(QWidget* window, unsigned anchors);
    void Clear() { m_aligners.clear(); }
    size_t Size() const { return m_aligners.size(); }

private:
    std::vector<std::unique_ptr<Aligner>> m_aligners;
};

}   // namespace Align
