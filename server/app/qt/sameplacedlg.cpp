#include "server/app/qt/sameplacedlg.h"

#include <QGuiApplication>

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
    if (m_resizable)
        resize(*place->width, *place->height);
    move(place->x, place->y);
    return true;
}

void CSamePlaceDlg::SavePlace()
{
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
