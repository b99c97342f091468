#include "platform/ui/qt/dialogunits.h"

#include <QFontMetrics>
#include <algorithm>

namespace {

int ScaleRounded(int units, int base, int divisor)
{
    // Rounds half away from zero, so negative offsets mirror positive ones.
    const long long product = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

}   // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The average width of the 52 Latin letters, rounded: the base the templates assume.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_baseX = std::max(1, (metrics.horizontalAdvance(letters) / 26 + 1) / 2);
    m_baseY = std::max(1, metrics.height());
}

int DialogUnits::ToPixelsX(int units) const
{
    return ScaleRounded(units, m_baseX, 4);
}

int DialogUnits::ToPixelsY(int units) const
{
    return ScaleRounded(units, m_baseY, 8);
}

QSize DialogUnits::ToPixels(int widthUnits, int heightUnits) const
{
    return QSize(ToPixelsX(widthUnits), ToPixelsY(heightUnits));
}
