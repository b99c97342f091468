#pragma once
// Private to the options sheet: UTF-8 settings text to Qt text.

#include <QString>
#include <string>

inline QString U8(const std::string& text)
{
    return QString::fromStdString(text);
}
