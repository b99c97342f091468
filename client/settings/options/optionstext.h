#pragma once
// Private to the options sheet: UTF-8 settings text to Qt text, and the order of the
// sorted lists.

#include <QString>
#include <QStringList>
#include <algorithm>
#include <string>

inline QString U8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The order of a sorted list box or combo box: without regard to case, lines that differ
// only in case kept in the order given.
inline bool ListLess(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

inline void SortAsList(QStringList& lines)
{
    std::stable_sort(lines.begin(), lines.end(), ListLess);
}
