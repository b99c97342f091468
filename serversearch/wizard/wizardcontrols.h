#pragma once
// What the wizard's pages share: controls placed by dialog units, the port boxes and how a
// box's number is read. Private to the wizard's files.
//
// A port box takes a whole number 1..65535 as typed or pasted, blanks and line ends at
// either end trimmed as the address item trims them ("2221" with a line end is 2221); any
// other text (a sign, a separator, a blank inside, a larger number) is refused where it is
// typed, with the range in a tooltip. In the connection box empty and 0 stand for the
// servers' default port. A stored value the box refuses is shown as it is and never
// searched (Forward waits), and saving keeps the stored value.
//
// Threads: the GUI thread.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "platform/ui/qt/resdialog.h"

namespace NSServerSearch::wizard_pages {

// Places a control by dialog units and registers it under id (0: not registered).
template <class W>
W* Place(CResDialog* dialog, int id, W* widget, int x, int y, int w, int h)
{
    const DialogUnits& u = dialog->Units();
    widget->setGeometry(u.ToPixelsX(x), u.ToPixelsY(y), u.ToPixelsX(w), u.ToPixelsY(h));
    if (id != 0)
        dialog->Register(id, widget);
    return widget;
}

QGroupBox* Group(CResDialog* d, int id, int x, int y, int w, int h);
QLabel* Label(CResDialog* d, int id, int x, int y, int w, int h);
QLineEdit* PortBox(CResDialog* d, int id, int x, int y, int w, int h, bool zeroIsDefault);

std::u16string TextOf(const QLineEdit* box);
// A box's number; 0 for a text the box does not accept (a stored value out of range).
int NumberOf(const QLineEdit* box);
// The port a box saves: its number when it accepts its text, else the stored one.
DWORD PortToSave(const QLineEdit* box, DWORD stored);

}   // namespace NSServerSearch::wizard_pages
