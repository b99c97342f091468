/*
 * Keeps pages by id and switches which one is visible, with the work done in SendMessage. Three
 * records steer it: the current id, the allowed transitions and a history of ids left behind.
 * PVM_GOTOPAGE follows only a registered transition, PVM_SHOWPAGE jumps to any page, and both push
 * the page they leave; PVM_BACK pops it and ignores transitions. Pages are held through QPointer,
 * so one destroyed by its owner keeps its entry with a null window.
 */
#include "guikit/pageview.h"

#include <QResizeEvent>

CPageView::CPageView(QWidget* parent) : QWidget(parent) {}

CPageView::~CPageView()
{
    // QWidget's destructor deletes its children, so the pages must be detached first. One that has
    // since been given another parent stays with it.
    for (auto& [id, page] : m_pages)
        if (page.window && page.window->parentWidget() == this)
            page.window->setParent(nullptr);
}

QWidget* CPageView::WindowOf(int id) const
{
    const auto it = m_pages.find(id);
    return it == m_pages.end() ? nullptr : it->second.window.data();
}

void CPageView::MakeCurrent(std::optional<int> id)
{
    // History is left to the caller, so removal and going back can switch pages without recording
    // a step. Asking for the current page again skips the hide and just shows it.
    if (m_current && m_current != id)
        if (QWidget* old = WindowOf(*m_current))
            old->hide();
    m_current = id;
    if (id)
        if (QWidget* page = WindowOf(*id))
            page->show();
}

BOOL CPageView::AddPage(QWidget* page, int id, LONG_PTR pageData)
{
    if (!SendMessage(PVM_ADDPAGE, WPARAM(id), reinterpret_cast<LONG_PTR>(page)))
        return FALSE;
    if (pageData != 0)
        return SendMessage(PVM_SETPAGEDATA, WPARAM(id), pageData) != 0;
    return TRUE;
}

LONG_PTR CPageView::SendMessage(UINT message, WPARAM wParam, LONG_PTR lParam)
{
    const int id = int(wParam);
    switch (message) {
    case PVM_ADDPAGE: {
        auto* page = reinterpret_cast<QWidget*>(lParam);
        if (m_pages.count(id) != 0)
            return 0;
        const bool first = m_pages.empty();
        m_pages[id] = Page{page, 0};
        if (page != nullptr) {
            page->setParent(this);
            // resizeEvent covers only later resizes, so a new page gets the present size here.
            page->setGeometry(rect());
            page->hide();
        }
        if (first || !m_current)
            MakeCurrent(id);
        return 1;
    }
    case PVM_REMOVEPAGE: {
        const auto it = m_pages.find(id);
        if (it == m_pages.end())
            return 0;
        if (it->second.window) {
            it->second.window->hide();
            if (it->second.window->parentWidget() == this)
                it->second.window->setParent(nullptr);
        }
        m_pages.erase(it);
        m_transitions.erase(id);
        // Transitions into the page go as well as those out of it. PVM_GOTOPAGE counts on this, as
        // it does not check that its target exists.
        for (auto& [from, targets] : m_transitions)
            targets.erase(id);
        if (m_current == id) {
            m_current.reset();
            MakeCurrent(m_pages.empty() ? std::nullopt : std::optional<int>(m_pages.begin()->first));
        }
        return 0;
    }
    case PVM_REMOVEALLPAGES:
        for (auto& [pageId, page] : m_pages) {
            if (page.window && page.window->parentWidget() == this) {
                page.window->hide();
                page.window->setParent(nullptr);
            }
        }
        m_pages.clear();
        m_transitions.clear();
        m_current.reset();
        return 0;
    case PVM_GOTOPAGE: {
        if (m_pages.size() < 2 || !m_current || *m_current == id)
            return 0;
        // A transition is one-way: 1 to 2 lets page 1 go to 2, but not 2 to 1.
        const auto t = m_transitions.find(*m_current);
        if (t == m_transitions.end() || t->second.count(id) == 0)
            return 0;
        m_history.push_back(*m_current);
        MakeCurrent(id);
        return 1;
    }
    case PVM_SHOWPAGE: {
        if (m_pages.empty() || m_current == id || m_pages.count(id) == 0)
            return 0;
        if (m_current)
            m_history.push_back(*m_current);
        MakeCurrent(id);
        return reinterpret_cast<LONG_PTR>(WindowOf(id));
    }
    case PVM_BACK: {
        if (m_pages.size() < 2 || m_history.empty())
            return -1;
        const int previous = m_history.back();
        // Popped before the check, so an id whose page is gone is used up and gives -1; a repeated
        // call goes on with the one before it. The page being left is not recorded, so there is no
        // forward step.
        m_history.pop_back();
        if (m_pages.count(previous) == 0)
            return -1;
        MakeCurrent(previous);
        return previous;
    }
    case PVM_GETPAGEWND:
        return reinterpret_cast<LONG_PTR>(WindowOf(id));
    case PVM_GETACTIVEPAGE:
        return m_current ? *m_current : -1;
    case PVM_SETPAGEDATA: {
        const auto it = m_pages.find(id);
        if (it == m_pages.end())
            return 0;
        it->second.data = lParam;
        return 1;
    }
    case PVM_GETPAGEDATA: {
        const auto it = m_pages.find(id);
        return it == m_pages.end() ? 0 : it->second.data;
    }
    case PVM_ADDTRANSITION: {
        const int to = int(lParam);
        if (id == to || m_pages.count(id) == 0 || m_pages.count(to) == 0)
            return 0;
        // Adding the same pair again gives 0.
        return m_transitions[id].insert(to).second ? 1 : 0;
    }
    case PVM_REMOVETRANSITION: {
        const auto t = m_transitions.find(id);
        return t != m_transitions.end() && t->second.erase(int(lParam)) != 0 ? 1 : 0;
    }
    case PVM_CANGOTO: {
        if (!m_current)
            return 0;
        const auto t = m_transitions.find(*m_current);
        return t != m_transitions.end() && t->second.count(id) != 0 ? 1 : 0;
    }
    case PVM_CANGOBACK:
        return m_history.empty() ? 0 : 1;
    default:
        return 0;
    }
}

void CPageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Hidden pages are resized too, so each already fits when it is shown.
    for (auto& [id, page] : m_pages)
        if (page.window)
            page.window->setGeometry(0, 0, event->size().width(), event->size().height());
}
