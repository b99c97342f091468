#include "configuration/optiontree/grid/addressentry.h"

#include <QStringList>

namespace AddressEntry {

namespace {

constexpr int kFieldChars = 3;

bool AllDigits(const QString& text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// A field value: 1 to 3 digits, 0..255. Empty text is no value.
bool IsFieldValue(const QString& text)
{
    return !text.isEmpty() && text.size() <= kFieldChars && AllDigits(text) && text.toInt() <= 255;
}

// One line of at most kQuotedChars characters: a pasted page of text must not become a
// tooltip the size of the screen.
QString Quoted(const QString& text)
{
    QString line = text.simplified();
    if (line.size() > kQuotedChars)
        line = line.left(kQuotedChars) + QStringLiteral("...");
    return line;
}

QString OutsideRange(int field, const QString& value)
{
    return QStringLiteral("Address field %1: %2 is outside 0..255").arg(field + 1).arg(Quoted(value));
}

QString NotAnAddress(const QString& text)
{
    return QStringLiteral("Address: \"%1\" is not four numbers from 0 to 255 separated by dots").arg(Quoted(text));
}

// A paste that reached the field without Paste: its own text is not known apart from the
// field's old digits, so nothing of the joined text is quoted.
QString PasteNotWhole()
{
    return QStringLiteral("Address: only a whole address (four numbers from 0 to 255 separated by dots) can be pasted");
}

// Four parts of 1 to 3 digits, each 0..255.
bool WholeAddress(const QStringList& parts)
{
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts)
        if (!IsFieldValue(part))
            return false;
    return true;
}

SResult TakeWhole(const QStringList& parts)
{
    SResult result;
    result.kind = SResult::EKind::Take;
    for (size_t i = 0; i < 4; ++i)
        result.fields[i] = QString::number(parts[qsizetype(i)].toInt());
    result.focus = 3;
    return result;
}

SResult Unchanged(const std::array<QString, 4>& before, SResult::EKind kind, QString message = {})
{
    SResult result;
    result.kind = kind;
    result.fields = before;
    result.message = std::move(message);
    return result;
}

SResult MoveOn(std::array<QString, 4> fields, int field)
{
    SResult result;
    result.kind = SResult::EKind::Take;
    result.fields = std::move(fields);
    if (field < 3) {
        result.focus = field + 1;
        result.selectFocus = true;
    }
    return result;
}

}   // namespace

SResult Edit(const std::array<QString, 4>& before, int field, const QString& edited)
{
    if (field < 0 || field > 3)
        return Unchanged(before, SResult::EKind::Ignore);
    if (!edited.contains(u'.')) {
        if (!AllDigits(edited))
            return Unchanged(before, SResult::EKind::Ignore);
        // Typing brings one character at a time.
        if (edited.size() > before[size_t(field)].size() + 1)
            return Unchanged(before, SResult::EKind::Refuse, PasteNotWhole());
        if (edited.size() > kFieldChars || edited.toInt() > 255)
            return Unchanged(before, SResult::EKind::Refuse, OutsideRange(field, edited));
        std::array<QString, 4> fields = before;
        fields[size_t(field)] = edited;
        if (edited.size() == kFieldChars)
            return MoveOn(std::move(fields), field);
        SResult result;
        result.kind = SResult::EKind::Take;
        result.fields = std::move(fields);
        return result;
    }

    // A typed dot: the field keeps its number and the next field takes the typing.
    if (edited.count(u'.') == 1 && QString(edited).remove(u'.') == before[size_t(field)]) {
        if (before[size_t(field)].isEmpty() || field == 3)
            return Unchanged(before, SResult::EKind::Ignore);
        return MoveOn(before, field);
    }

    return Unchanged(before, SResult::EKind::Refuse, PasteNotWhole());
}

SResult Paste(const std::array<QString, 4>& before, int field, const QString& pasted)
{
    if (field < 0 || field > 3)
        return Unchanged(before, SResult::EKind::Ignore);
    const QString text = pasted.trimmed();
    if (text.isEmpty())
        return Unchanged(before, SResult::EKind::Ignore);
    // What the field already holds has no part in a whole address pasted into it.
    const QStringList parts = text.split(u'.');
    if (WholeAddress(parts))
        return TakeWhole(parts);
    // Four numbers, one of them too large: that field is named.
    if (parts.size() == 4)
        for (qsizetype k = 0; k < 4; ++k)
            if (!parts[k].isEmpty() && parts[k].size() <= kFieldChars && AllDigits(parts[k]) && !IsFieldValue(parts[k]))
                return Unchanged(before, SResult::EKind::Refuse, OutsideRange(int(k), parts[k]));
    return Unchanged(before, SResult::EKind::Refuse, NotAnAddress(text));
}

}   // namespace AddressEntry
