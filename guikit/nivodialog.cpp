/*
 * Skins a resource dialog when it initialises, then guards it while it runs. The image ids come
 * from a constructor or SetSkinResources and are read once in OnInitDialog, so they must be set
 * before that; an id of 0 leaves its step out. When a modal dialog loses the activation, event()
 * has the other window described, tests the description and lowers that window later from the
 * event loop. Moves are checked against the screen's work area. The lowering function is one
 * pointer shared by all dialogs.
 */
#include "guikit/nivodialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "trace/trace.h"

bool PopupGuardApplies(bool dialogModal, bool dialogEnabledAndVisible, const ActivatedWindow& w)
{
    // Lowering a window the user must answer would make the process look hung.
    return dialogModal && dialogEnabledAndVisible && w.sameProcess && !w.childOfDialog && !w.isMenu &&
           !w.isModal && !w.isToolTip;
}

namespace {

void NivoDefaultLower(QWidget* window)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        window->lower();
}

PopupGuardLower g_nivoPopupLower = &NivoDefaultLower;

}  // namespace

void SetPopupGuardLower(PopupGuardLower lower)
{
    // The pointer is never null after this, which event() relies on when it calls through it
    // unchecked.
    g_nivoPopupLower = lower ? lower : &NivoDefaultLower;
}

ActivatedWindow DescribeActivatedWindow(const QWidget* dialog, const QWidget* window)
{
    ActivatedWindow w;
    if (window == nullptr)
        return w;
    // Qt knows only this program's windows: any widget is of the same process.
    w.sameProcess = true;
    const QWidget* parent = window->parentWidget();
    // Only two levels are looked at: a window whose grandparent is the dialog counts as its child,
    // one nested deeper does not.
    w.childOfDialog = dialog != nullptr && parent != nullptr &&
                      (parent == dialog || parent->parentWidget() == dialog);
    const Qt::WindowType type = window->windowType();
    const QString className = QString::fromLatin1(window->metaObject()->className()).toLower();
    w.isMenu = qobject_cast<const QMenu*>(window) != nullptr || type == Qt::Popup || className.contains("menu");
    w.isToolTip = type == Qt::ToolTip;
    w.isModal = window->isModal() || qobject_cast<const QMessageBox*>(window) != nullptr;
    return w;
}

std::optional<QPoint> ClampToWorkArea(const QRect& window, const QRect& work)
{
    // Exclusive right/bottom edges, as the window rectangles are measured.
    const int wl = work.left();
    const int wt = work.top();
    const int wr = work.left() + work.width();
    const int wb = work.top() + work.height();
    const int l = window.left();
    const int t = window.top();
    const int r = window.left() + window.width();
    const int b = window.top() + window.height();
    // The comparisons are strict. With a 1920 by 1040 area at 0,0, a 400 by 300 window at x = 1920
    // stays, while at x = 1921 it goes to (760, 370).
    if (!(r < wl || l > wr || t > wb || b < wt))
        return std::nullopt;
    return QPoint(wl + ((wr - wl) - window.width()) / 2, wt + ((wb - wt) - window.height()) / 2);
}

// The five ids share one type, so a mix-up compiles: the parameters name OK before Cancel, the
// members the other way round.
CNivoDialog::CNivoDialog(HMODULE module, UINT dialogId, UINT background, UINT okStrip, UINT cancelStrip,
                         UINT buttonEdge, UINT icon, QWidget* parent)
    : CResDialog(module, dialogId, parent),
      m_ridCancelButton(cancelStrip),
      m_ridOkButton(okStrip),
      m_ridBackground(background),
      m_ridButtonEdge(buttonEdge),
      m_ridIcon(icon)
{
}

CNivoDialog::CNivoDialog(HMODULE module, UINT dialogId, QWidget* parent) : CResDialog(module, dialogId, parent) {}

BOOL CNivoDialog::SetSkinResources(UINT background, UINT okStrip, UINT cancelStrip, UINT buttonEdge, UINT icon)
{
    if (m_created)
        return FALSE;
    m_ridBackground = background;
    m_ridOkButton = okStrip;
    m_ridCancelButton = cancelStrip;
    m_ridButtonEdge = buttonEdge;
    m_ridIcon = icon;
    return TRUE;
}

BOOL CNivoDialog::OnInitDialog()
{
    // Set before anything is loaded, so SetSkinResources refuses from here on, even when called
    // during the base initialisation below.
    m_created = true;
    CResDialog::OnInitDialog();
    if (m_ridIcon != 0) {
        if (const auto icon = LoadIconResource(SkinResourceModule(), m_ridIcon)) {
            QPixmap pixmap;
            if (pixmap.loadFromData(icon->bytes.data(), uint(icon->bytes.size())))
                setWindowIcon(QIcon(pixmap));
        }
    }
    if (m_ridBackground != 0) {
        if (!m_SkinPaint.Create(this, m_ridBackground)) {
            TraceMessage(STracePos{"CNivoDialog::OnInitDialog", "nivodialog", 151}, u"VERIFY",
                         u"m_SkinPaint.Create(this, m_ridBackground)");
        }
        m_SkinPaint.SkinChildren();
    }
    auto* cancel = dynamic_cast<CNivoButton*>(Control(kIdCancel));
    if (m_ridCancelButton != 0 && m_ridButtonEdge != 0 && cancel != nullptr) {
        cancel->SetEdgeFlags(3);
        cancel->SetSkin(m_ridCancelButton, m_ridButtonEdge);
    }
    auto* ok = dynamic_cast<CNivoButton*>(Control(kIdOk));
    if (m_ridOkButton != 0 && m_ridButtonEdge != 0 && ok != nullptr) {
        ok->SetEdgeFlags(1);
        ok->SetSkin(m_ridOkButton, m_ridButtonEdge);
        // Beside Cancel only when there is one: without it OK stays where it is.
        if (Control(kIdCancel) != nullptr) {
            // Any control with the Cancel id serves as the anchor, skinned or not. Cancel at x =
            // 300 and an OK 80 wide put OK at x = 220; its y is kept.
            const QRect c = Control(kIdCancel)->geometry();
            ok->move(c.left() - ok->width(), ok->y());
        }
    }
    return TRUE;
}

INT_PTR CNivoDialog::DoModal()
{
    if (Module() != nullptr && Template() == nullptr) {
        TraceMessage(TRACE_POS(), u"error", u"CNivoDialog::DoModal: the module has no dialog template %u", DialogId());
        return -1;
    }
    return exec();
}

bool CNivoDialog::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        QWidget* activated = QApplication::activeWindow();
        if (activated != nullptr && activated != this &&
            PopupGuardApplies(isModal(), isEnabled() && isVisible(), DescribeActivatedWindow(this, activated))) {
            // Restacking and taking the focus back inside the deactivation would fight the
            // window system's own bookkeeping of it: both wait for the event loop.
            QPointer<QWidget> lowered(activated);
            // Either window may change before the timer fires: the QPointer turns null if the
            // other one is destroyed, passing this as context cancels the call if the dialog is,
            // and a dialog hidden meanwhile must not take the focus.
            QTimer::singleShot(0, this, [this, lowered] {
                if (!lowered || !isVisible())
                    return;
                g_nivoPopupLower(lowered.data());
                activateWindow();
                setFocus();
                update();
            });
        }
    }
    return CResDialog::event(event);
}

void CNivoDialog::moveEvent(QMoveEvent* event)
{
    CResDialog::moveEvent(event);
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    // A centre outside every screen falls back to the primary one, so a dialog lost off-screen
    // comes back there.
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // move() leads back into this handler. The second pass finds the centred window meeting the
    // area and gets no new position, which ends the recursion.
    if (const auto to = ClampToWorkArea(frameGeometry(), screen->availableGeometry()))
        move(*to);
}
