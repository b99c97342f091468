#include "platform/ui/qt/sameplacedlg.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>

#include "platform/ui/dialogplace.h"
#include "platform/ui/qt/prompt.h"

CSamePlaceDlg::CSamePlaceDlg(HMODULE module, UINT dialogId, std::u16string keyPath, bool resizable,
                             QWidget* parent)
    : CResDialog(module, dialogId, parent), m_keyPath(std::move(keyPath)), m_resizable(resizable)
{
}

CSamePlaceDlg::CSamePlaceDlg(std::u16string keyPath, bool resizable, QWidget* parent)
    : CSamePlaceDlg(nullptr, 0, std::move(keyPath), resizable, parent)
{
}

bool CSamePlaceDlg::LoadPlace()
{
    if (CurrentKeyboardModifiers() & Qt::ControlModifier)
        return false;
    const auto place = LoadDialogPlace(m_keyPath, m_resizable);
    if (!place)
        return false;
    const QRect stored(place->x, place->y, place->width.value_or(width()), place->height.value_or(height()));
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(stored);
    if (!onScreen)
        return false;
    if (m_resizable)
        resize(*place->width, *place->height);
    move(place->x, place->y);
    return true;
}

bool CSamePlaceDlg::SavePlace()
{
    if (isMaximized() || isFullScreen()) {
        const QRect normal = normalGeometry();
        if (normal.isValid())
            return SaveDialogPlace(m_keyPath, normal.x(), normal.y(), normal.width(), normal.height());
    }
    const QRect frame = frameGeometry();
    return SaveDialogPlace(m_keyPath, frame.x(), frame.y(), width(), height());
}

void CSamePlaceDlg::CenterOnOwner()
{
    QRect area;
    if (QWidget* owner = parentWidget(); owner != nullptr && owner->isVisible())
        area = owner->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void CSamePlaceDlg::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        m_placed = true;
        if (!LoadPlace())
            CenterOnOwner();
    }
    CResDialog::showEvent(event);
}

void CSamePlaceDlg::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous() && m_placed)
        (void)SavePlace();
    CResDialog::hideEvent(event);
}
