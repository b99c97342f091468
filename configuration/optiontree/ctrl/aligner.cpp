#include "configuration/optiontree/ctrl/aligner.h"

#include <QEvent>
#include <QResizeEvent>
#include <algorithm>

namespace Align {
namespace {

// The tag under which a parent's event chain holds its subclass.
constexpr char kParentSubclassTag = 0;

// One axis: `lo`/`hi` anchors, the parent's extent and the four distances of that axis;
// `current` is the window's present [begin, end).
std::pair<int, int> AlignAxis(bool lo, bool hi, int extent, const int* d, std::pair<int, int> current)
{
    // d[0] begin - parent begin, d[1] end - parent begin, d[2] parent end - begin,
    // d[3] parent end - end; the parent's begin is 0 in its own coordinates.
    if (lo)
        return {d[0], hi ? extent - d[3] : d[1]};
    if (hi)
        return {extent - d[2], extent - d[3]};
    return current;
}

}   // namespace

// --- CParentWindowSubClass -------------------------------------------------------------

CParentWindowSubClass::CParentWindowSubClass(QWidget* parent) : CWindowSubclasser(&kParentSubclassTag)
{
    (void)Attach(parent);
}

CParentWindowSubClass* CParentWindowSubClass::Find(QWidget* parent)
{
    return static_cast<CParentWindowSubClass*>(CWindowSubclasser::FindSubclasser(parent, &kParentSubclassTag));
}

CParentWindowSubClass* CParentWindowSubClass::Acquire(QWidget* parent)
{
    if (parent == nullptr)
        return nullptr;
    if (CParentWindowSubClass* existing = Find(parent)) {
        existing->AddRef();
        return existing;
    }
    return new CParentWindowSubClass(parent);
}

unsigned CParentWindowSubClass::Release()
{
    const unsigned left = --m_refs;
    if (left == 0)
        delete this;   // the base's destructor unhooks the parent
    return left;
}

void CParentWindowSubClass::AddHandler(Aligner* aligner)
{
    RemoveHandler(aligner);
    m_handlers.insert(m_handlers.begin(), aligner);
}

void CParentWindowSubClass::RemoveHandler(Aligner* aligner)
{
    std::erase(m_handlers, aligner);
}

bool CParentWindowSubClass::WindowProc(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        // A handler may take itself out of the list: walk a copy, skipping the ones gone.
        const std::vector<Aligner*> handlers = m_handlers;
        for (Aligner* aligner : handlers)
            if (std::find(m_handlers.begin(), m_handlers.end(), aligner) != m_handlers.end())
                aligner->OnSizing(size);
    }
    return Default(event);
}

// --- Aligner ---------------------------------------------------------------------------

bool Aligner::Attach(QWidget* window, unsigned anchors)
{
    if (window == nullptr || window->parentWidget() == nullptr)
        return false;
    QWidget* parent = window->parentWidget();
    if (m_window != window || m_parent != parent || m_subclass == nullptr) {
        Detach();
        m_subclass = CParentWindowSubClass::Acquire(parent);
        if (m_subclass == nullptr)
            return false;
        m_window = window;
        m_parent = parent;
    }
    m_anchors = anchors & (kLeft | kRight | kTop | kBottom);
    Measure();
    m_subclass->AddHandler(this);
    return true;
}

void Aligner::Detach()
{
    if (m_subclass == nullptr)
        return;
    m_subclass->RemoveHandler(this);
    CParentWindowSubClass* subclass = m_subclass;
    m_subclass = nullptr;
    subclass->Release();
    m_window = nullptr;
    m_parent = nullptr;
}

void Aligner::Measure()
{
    const QRect w = m_window->geometry();
    const int parentRight = m_parent->width();
    const int parentBottom = m_parent->height();
    const int right = w.x() + w.width();
    const int bottom = w.y() + w.height();
    m_distances = {w.x(), right, parentRight - w.x(), parentRight - right,
                   w.y(), bottom, parentBottom - w.y(), parentBottom - bottom};
}

QRect Aligner::Realigned(const QSize& parentSize) const
{
    if (!m_window)
        return {};
    const QRect w = m_window->geometry();
    const auto [left, right] = AlignAxis((m_anchors & kLeft) != 0, (m_anchors & kRight) != 0, parentSize.width(),
                                         &m_distances[0], {w.x(), w.x() + w.width()});
    const auto [top, bottom] = AlignAxis((m_anchors & kTop) != 0, (m_anchors & kBottom) != 0,
                                         parentSize.height(), &m_distances[4], {w.y(), w.y() + w.height()});
    // A parent smaller than the anchored distances leaves an empty window, never a negative one.
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

void Aligner::OnSizing(const QSize& parentSize)
{
    QWidget* window = m_window.data();
    if (window == nullptr || window->parentWidget() != m_parent)
        return;
    const QRect place = Realigned(parentSize);
    if (place == window->geometry())
        return;
    window->setGeometry(place);
    window->update();
}

// --- AlignerList -----------------------------------------------------------------------

Aligner* AlignerList::Attach(QWidget* window, unsigned anchors)
{
    if (window == nullptr)
        return nullptr;
    auto it = std::find_if(m_aligners.begin(), m_aligners.end(),
                           [&](const auto& aligner) { return aligner->Window() == window; });
    if (it != m_aligners.end())
        return (*it)->Attach(window, anchors) ? it->get() : nullptr;
    auto aligner = std::make_unique<Aligner>();
    if (!aligner->Attach(window, anchors))
        return nullptr;
    m_aligners.push_back(std::move(aligner));
    return m_aligners.back().get();
}

}   // namespace Align
