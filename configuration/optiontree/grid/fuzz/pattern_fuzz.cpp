// The edit item's validation patterns: backquote conversion, translation, compilation and a
// search. Input: pattern, a zero byte, then the text (both UTF-8).

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "configuration/optiontree/grid/atlpattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString pattern = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString text = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));
    (void)TranslateAtlPattern(pattern);
    AtlPattern compiled;
    if (compiled.Compile(pattern))
        (void)compiled.Search(text);
    return 0;
}
