#pragma once
// Dialog units to pixels. Dialog templates give sizes in dialog units: a quarter of the
// font's average character width horizontally and an eighth of its height vertically.
// Every dialog converts through this one class, so a template's layout scales with the
// dialog's font.
//
// Threads: the GUI thread (font metrics).

#include <QFont>
#include <QSize>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

    // Rounded to the nearest pixel, as the template's own conversion does.
    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    QSize ToPixels(int widthUnits, int heightUnits) const;

private:
    int m_baseX;
    int m_baseY;
};
