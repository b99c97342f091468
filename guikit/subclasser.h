#pragma once
// CWindowSubclasser: several objects hook the events of one widget in a chain.
//
// - The newest subclasser sees each event first; Default passes it to the one attached
//   before it and, from the oldest, to the widget itself (return false).
// - Chain entries (nodes) are kept apart from the subclasser objects: a subclasser that
//   detaches or is deleted while an event of its widget is being handled leaves a dead
//   node that is skipped at once and unlinked when the outermost event returns.
// - A widget's chain goes with the widget; its subclassers are then detached.
// - FindSubclasser picks a widget's newest subclasser of a type tag.
//
// Threads: the GUI thread only.

#include <QWidget>
#include <memory>

class CWindowSubclasser {
public:
    // The tag that FindSubclasser looks for; every skin painter carries the same one.
    using TypeTag = const void*;

    explicit CWindowSubclasser(TypeTag tag = nullptr) : m_tag(tag) {}
    virtual ~CWindowSubclasser();
    CWindowSubclasser(const CWindowSubclasser&) = delete;
    CWindowSubclasser& operator=(const CWindowSubclasser&) = delete;

    // False for a null widget, and while an event of the widget this one is attached to
    // is being handled; an attached subclasser detaches first.
    virtual bool Attach(QWidget* widget);
    // The widget it was attached to, or null.
    virtual QWidget* Detach();

    QWidget* Window() const { return m_window; }
    TypeTag Tag() const { return m_tag; }

    static CWindowSubclasser* FindSubclasser(QWidget* widget, TypeTag tag);
    // The number of live subclassers of a widget (for checks).
    static int ChainLength(QWidget* widget);

    struct Node;

protected:
    // True: the event is handled and the widget does not see it.
    virtual bool WindowProc(QEvent* event);
    bool Default(QEvent* event);

private:
    friend class SubclassFilter;
    TypeTag m_tag;
    QWidget* m_window = nullptr;
    std::shared_ptr<Node> m_node;
};
