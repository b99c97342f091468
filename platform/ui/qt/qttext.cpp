/*
 * Converts by explicit length rather than up to a terminator, so null characters inside a text
 * survive both ways.
 */
#include "platform/ui/qt/qttext.h"

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString FromUtf16(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

std::u16string ToUtf16(const QString& text)
{
    // size() counts 16-bit units, so a surrogate pair takes two.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

QString ControlName(int controlId)
{
    return QStringLiteral("ctl%1").arg(controlId);
}
