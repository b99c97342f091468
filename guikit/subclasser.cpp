/*
 * Lets several handlers share one Qt event filter per widget. Attach creates the filter on first
 * use, records it in a global table and puts the new node at the front of its chain. An event
 * enters at the head through eventFilter, and each handler passes it on with Default, which
 * resumes the chain below that handler's own node. Nodes of detached handlers stay in place while
 * an event is running, and the filter is deleted when the widget reports its destruction.
 */
#include "guikit/subclasser.h"

#include <QEvent>
#include <QPointer>
#include <algorithm>
#include <map>
#include <vector>

struct CWindowSubclasser::Node {
    CWindowSubclasser* handler = nullptr;   // null once detached or deleted
};

// The one event filter of a widget with subclassers: runs the chain newest first.
class SubclassFilter : public QObject {
public:
    // Not a child of the widget: a widget deletes its children before it reports that it
    // goes, and the chain must outlive them.
    explicit SubclassFilter(QWidget* widget) : m_widget(widget) {}

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Calls the next live handler below `from` (or the head when from is null).
    bool RunFrom(const CWindowSubclasser::Node* from, QEvent* event);
    void Prune();

    QWidget* m_widget;
    std::vector<std::shared_ptr<CWindowSubclasser::Node>> m_chain;   // newest first
    // Number of eventFilter calls now on the stack. A nested event raises it to 2 and drops it
    // back to 1, so dead nodes are unlinked only when the outer call brings it to 0.
    int m_depth = 0;
};

namespace guikit_subclass {

std::map<QWidget*, SubclassFilter*>& Table()
{
    static std::map<QWidget*, SubclassFilter*> table;
    return table;
}

SubclassFilter* FilterOf(QWidget* widget)
{
    const auto it = Table().find(widget);
    return it == Table().end() ? nullptr : it->second;
}

}  // namespace guikit_subclass

bool SubclassFilter::RunFrom(const CWindowSubclasser::Node* from, QEvent* event)
{
    auto it = m_chain.begin();
    if (from != nullptr) {
        it = std::find_if(m_chain.begin(), m_chain.end(), [&](const auto& n) { return n.get() == from; });
        if (it != m_chain.end())
            ++it;
    }
    for (; it != m_chain.end(); ++it) {
        // Returns straight from the handler without touching the iterator or the chain again: the
        // handler may attach another subclasser or destroy the widget, and this filter with it.
        if ((*it)->handler != nullptr)
            return (*it)->handler->WindowProc(event);
    }
    return false;   // the widget's own handling
}

void SubclassFilter::Prune()
{
    std::erase_if(m_chain, [](const auto& n) { return n->handler == nullptr; });
}

bool SubclassFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget)
        return false;
    // The chain may be pruned by a nested event; keep this one's own copy alive.
    QPointer<SubclassFilter> self(this);
    ++m_depth;
    const bool handled = RunFrom(nullptr, event);
    // The widget went away during the event and took this filter along, so no member may be
    // touched from here on.
    if (!self)
        return handled;
    if (--m_depth == 0)
        Prune();
    return handled;
}

CWindowSubclasser::~CWindowSubclasser()
{
    // In a destructor this runs the base Detach, not an override; a derived class with its own
    // cleanup must detach in its own destructor.
    Detach();
}

bool CWindowSubclasser::Attach(QWidget* widget)
{
    if (widget == nullptr)
        return false;
    if (m_window != nullptr) {
        SubclassFilter* current = guikit_subclass::FilterOf(m_window);
        // Moving now would replace m_window and m_node under a running handler, whose Default
        // would then continue in the other widget's chain.
        if (current != nullptr && current->m_depth > 0)
            return false;
        Detach();
    }
    SubclassFilter* filter = guikit_subclass::FilterOf(widget);
    if (filter == nullptr) {
        filter = new SubclassFilter(widget);
        widget->installEventFilter(filter);
        guikit_subclass::Table()[widget] = filter;
        QObject::connect(widget, &QObject::destroyed, [widget]() {
            const auto it = guikit_subclass::Table().find(widget);
            if (it == guikit_subclass::Table().end())
                return;
            for (auto& node : it->second->m_chain) {
                if (node->handler != nullptr) {
                    // Clearing m_window makes a later Detach or destructor a no-op. The chain
                    // still holds the node, so it survives the reset of m_node.
                    node->handler->m_window = nullptr;
                    node->handler->m_node.reset();
                    node->handler = nullptr;
                }
            }
            SubclassFilter* gone = it->second;
            // Leaves the table before the delete, so no lookup can return the dead filter.
            guikit_subclass::Table().erase(it);
            delete gone;
        });
    }
    m_node = std::make_shared<Node>();
    m_node->handler = this;
    filter->m_chain.insert(filter->m_chain.begin(), m_node);
    m_window = widget;
    return true;
}

QWidget* CWindowSubclasser::Detach()
{
    QWidget* window = m_window;
    if (window == nullptr)
        return nullptr;
    // The node is marked dead first; Prune removes only nodes without a handler.
    if (m_node)
        m_node->handler = nullptr;
    if (SubclassFilter* filter = guikit_subclass::FilterOf(window); filter != nullptr && filter->m_depth == 0)
        filter->Prune();
    m_node.reset();
    m_window = nullptr;
    return window;
}

bool CWindowSubclasser::WindowProc(QEvent* event) { return Default(event); }

bool CWindowSubclasser::Default(QEvent* event)
{
    if (m_window == nullptr)
        return false;
    SubclassFilter* filter = guikit_subclass::FilterOf(m_window);
    return filter != nullptr && filter->RunFrom(m_node.get(), event);
}

CWindowSubclasser* CWindowSubclasser::FindSubclasser(QWidget* widget, TypeTag tag)
{
    SubclassFilter* filter = guikit_subclass::FilterOf(widget);
    if (filter == nullptr)
        return nullptr;
    for (const auto& node : filter->m_chain)
        if (node->handler != nullptr && node->handler->m_tag == tag)
            return node->handler;
    return nullptr;
}

int CWindowSubclasser::ChainLength(QWidget* widget)
{
    SubclassFilter* filter = guikit_subclass::FilterOf(widget);
    if (filter == nullptr)
        return 0;
    return int(std::count_if(filter->m_chain.begin(), filter->m_chain.end(),
                             [](const auto& n) { return n->handler != nullptr; }));
}
