/*
 * Paints a skin behind a dialog and keeps its child widgets from filling over it. The dialog's
 * painter draws the bitmap on each paint event, while every accepted child gets a painter of its
 * own that switches off the child's background fill and remembers the old setting. Create must
 * succeed before SkinChildren has a window to walk, and destroying the painters restores the
 * fills.
 */
#include "guikit/skinpaint.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeySequenceEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "guikit/skinbutton.h"

const char CSkinPaint::kTypeTag = 0;

CSkinPaint::CSkinPaint() : CWindowSubclasser(&kTypeTag) {}

CSkinPaint::~CSkinPaint() { CSkinPaint::Detach(); }

bool CSkinPaint::Create(QWidget* window, UINT bitmapId, const RECT* inner, const RECT* outer)
{
    // The skin loads before the window is attached, so a bad bitmap leaves the window unchanged.
    if (window == nullptr || !m_skin.Load(bitmapId, inner, outer))
        return false;
    if (!Attach(window))
        return false;
    // Top-level windows keep their setting; m_autoFill stays empty for them and Detach restores
    // nothing.
    if (!window->isWindow()) {
        m_autoFill = window->autoFillBackground();
        window->setAutoFillBackground(false);
    }
    return true;
}

QWidget* CSkinPaint::Detach()
{
    QWidget* window = CWindowSubclasser::Detach();
    if (window != nullptr && m_autoFill)
        window->setAutoFillBackground(*m_autoFill);
    m_autoFill.reset();
    return window;
}

bool CSkinPaint::WindowProc(QEvent* event)
{
    return Default(event);
}

CDlgSkinPaint::~CDlgSkinPaint() { RemoveChildren(); }

bool CDlgSkinPaint::Create(QWidget* dialog, UINT bitmapId, const RECT* inner, const RECT* outer)
{
    m_resourceId = bitmapId;
    // The rectangles are copied because AddChild needs them long after the caller's pointers may
    // be gone.
    m_inner = inner ? std::optional<RECT>(*inner) : std::nullopt;
    m_outer = outer ? std::optional<RECT>(*outer) : std::nullopt;
    return CSkinPaint::Create(dialog, bitmapId, inner, outer);
}

bool CDlgSkinPaint::Skinnable(const QWidget* window)
{
    // The property's presence decides, not its value: even one set to false excludes the widget.
    if (window == nullptr || window->property(kNoSkinProperty).isValid())
        return false;
    if (qobject_cast<const QDateTimeEdit*>(window) || qobject_cast<const QKeySequenceEdit*>(window))
        return false;
    // CSkinButton declares no Q_OBJECT, so qobject_cast cannot identify it and dynamic_cast is
    // used.
    if (qobject_cast<const QPushButton*>(window) || dynamic_cast<const CSkinButton*>(window))
        return false;
    return true;
}

int CDlgSkinPaint::SkinChildren()
{
    RemoveChildren();
    if (Window() == nullptr)
        return 0;
    for (QObject* child : Window()->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr && !widget->isWindow())
            AddChild(widget, true, false);
    return ChildCount();
}

bool CDlgSkinPaint::AddChild(QWidget* window, bool recursive, bool force)
{
    if (window == nullptr)
        return false;
    if (!force && !Skinnable(window)) {
        if (window->property(kNoSkinProperty).isValid() && !window->autoFillBackground()) {
            // Its parent's normal colours stand behind it.
            window->setAutoFillBackground(true);
            // Only widgets whose fill was off are listed, which is why RemoveChildren may simply
            // switch it off again.
            m_noSkin.emplace_back(window);
        }
        // A refused widget is not descended into, so its children stay unskinned too.
        return false;
    }
    auto painter = std::make_unique<CSkinPaint>();
    if (!painter->Create(window, m_resourceId, m_inner ? &*m_inner : nullptr, m_outer ? &*m_outer : nullptr))
        return false;
    m_children[window] = std::move(painter);
    if (recursive)
        for (QObject* child : window->children())
            if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr && !widget->isWindow())
                AddChild(widget, recursive, force);
    return true;
}

void CDlgSkinPaint::RemoveChildren()
{
    // Destroying each painter detaches it and restores its widget's fill.
    m_children.clear();
    for (const auto& widget : m_noSkin)
        if (widget)
            widget->setAutoFillBackground(false);
    m_noSkin.clear();
}

bool CDlgSkinPaint::WindowProc(QEvent* event)
{
    if (event->type() == QEvent::Paint && Window() != nullptr) {
        // The painter's scope ends before Default runs, as a widget can have only one active
        // painter and the dialog's own painting then goes on top of the skin.
        QPainter painter(Window());
        const QRect r = Window()->rect();
        m_skin.Draw(&painter, RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    }
    return Default(event);
}
