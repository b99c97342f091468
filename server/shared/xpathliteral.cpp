/*
 * Quotes arbitrary text as an XPath 1.0 string literal, trying single quotes first, then double
 * quotes, and falling back to concat() when neither can enclose the whole value.
 */
#include "server/shared/xpathliteral.h"

#include <algorithm>

namespace XmlConfig {

std::u16string XPathStringLiteral(std::u16string_view value)
{
    if (value.find(u'\'') == std::u16string_view::npos)
        return u"'" + std::u16string(value) + u"'";
    if (value.find(u'"') == std::u16string_view::npos)
        return u"\"" + std::u16string(value) + u"\"";
    // Runs without an apostrophe go in apostrophes; each apostrophe goes in double quotes.
    std::u16string out = u"concat(";
    std::size_t start = 0;
    bool first = true;
    // Reached only when both kinds of quote occur, so the loop emits at least the two arguments
    // concat() requires.
    while (start < value.size()) {
        if (!first)
            out += u", ";
        first = false;
        if (value[start] == u'\'') {
            out += u"\"'\"";
            ++start;
            continue;
        }
        const std::size_t end = std::min(value.find(u'\'', start), value.size());
        out += u"'";
        out.append(value.substr(start, end - start));
        out += u"'";
        start = end;
    }
    out += u")";
    return out;
}

}   // namespace XmlConfig
