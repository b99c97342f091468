#include "server/app/qt/sameplacedlg.h"

#include <QGuiApplication>
#include <QScreen>

#include "server/app/dialogplace.h"

CSamePlaceDlg::CSamePlaceDlg(std::u16string placeName, bool resizable, QWidget* parent)
    : QDialog(parent), m_placeName(std::move(placeName)), m_resizable(resizable)
{
}

bool CSamePlaceDlg::LoadPlace()
{
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)
        return false;
    const auto place = LoadDialogPlace(m_placeName, m_resizable);
    if (!place)
        return false;
    // A place on a screen that is gone (or a corrupt value) would open the dialog out of
    // reach: such a dialog centres itself instead.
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

void CSamePlaceDlg::SavePlace()
{
    // A maximised or full-screen dialog is stored at its normal place and size, so it
    // reopens as a normal window rather than covering the screen.
    if (isMaximized() || isFullScreen()) {
        const QRect normal = normalGeometry();
        if (normal.isValid()) {
            SaveDialogPlace(m_placeName, normal.x(), normal.y(), normal.width(), normal.height());
            return;
        }
    }
    const QRect frame = frameGeometry();
    SaveDialogPlace(m_placeName, frame.x(), frame.y(), width(), height());
}

void CSamePlaceDlg::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        m_placed = true;
        LoadPlace();
    }
    QDialog::showEvent(event);
}

void CSamePlaceDlg::done(int result)
{
    SavePlace();
    QDialog::done(result);
}
