/*
 * Builds the tree of a connection bar from its text and writes the short bar of a probe. Parse
 * checks the length once and hands over to ParseLevel, which cuts one level into pairs and calls
 * itself on each value, so a pair's node is complete before its parent takes it. The
 * instantiations at the end supply both character widths that the header declares extern.
 */
#include "connectionbar/connectionbar.h"

#include <charconv>

namespace {

template <class Char>
bool IsBarBlank(Char c)
{
    return c == Char(' ') || c == Char('\t') || c == Char('\r') || c == Char('\n');
}

// Widens char by char, which gives the right code units only for 7-bit text.
template <class Char>
void AppendAscii(std::basic_string<Char>& out, std::string_view ascii)
{
    out.append(ascii.begin(), ascii.end());
}

}   // namespace

template <class Char>
bool CConnectionBarT<Char>::Parse(const Char* text)
{
    return text ? Parse(StringView(text)) : true;
}

template <class Char>
bool CConnectionBarT<Char>::Parse(StringView text)
{
    // One check is enough for the whole tree, since every nested value is a part of this text.
    if (text.size() > kMaxTextLength)
        return false;
    return ParseLevel(text, 0);
}

template <class Char>
bool CConnectionBarT<Char>::ParseLevel(StringView text, int depth)
{
    // depth counts the braces around this text; the caps keep peer text from driving the
    // recursion or the tree without bound.
    if (depth > kMaxDepth)
        return false;
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && IsBarBlank(text[pos]))
            ++pos;
        if (pos >= text.size())
            return true;

        const std::size_t open = text.find(Char('{'), pos);
        if (open == StringView::npos) {
            // A trailing key without braces gets an empty value.
            const String key(text.substr(pos));
            if (m_children.count(key))
                return false;
            m_children.emplace(key, CConnectionBarT());
            return true;
        }

        std::size_t i = open + 1;
        if (i < text.size() && text[i] == Char('{'))
            ++i;   // a value's leading "{" is not counted
        // The brace at open counts as 1. For a{b{c}} the level then goes 2, 1, 0, so the value is
        // b{c}.
        int level = 1;
        for (; i < text.size(); ++i) {
            if (text[i] == Char('{')) {
                ++level;
            } else if (text[i] == Char('}')) {
                if (--level == 0)
                    break;
            }
        }
        if (i >= text.size())
            return false;   // no matching "}"

        const String key(text.substr(pos, open - pos));
        CConnectionBarT child;
        child.m_value = String(text.substr(open + 1, i - open - 1));
        // The view points into the child's own m_value. The keys below are copies, so nothing
        // refers to that text any more when the child is moved into the map.
        if (!child.ParseLevel(child.m_value, depth + 1))
            return false;
        if (!m_children.emplace(key, std::move(child)).second)
            return false;   // the key is already present at this level
        pos = i + 1;
    }
}

template <class Char>
CConnectionBarT<Char>& CConnectionBarT<Char>::Child(const String& key)
{
    // A std::map does not move its nodes, so the returned reference survives later insertions.
    return m_children[key];
}

template <class Char>
const CConnectionBarT<Char>* CConnectionBarT<Char>::Find(const String& key) const
{
    const auto it = m_children.find(key);
    return it == m_children.end() ? nullptr : &it->second;
}

template <class Char>
std::basic_string<Char> FormatProbeBar(std::basic_string_view<Char> host, int port,
                                       std::basic_string_view<Char> proxy)
{
    char digits[16];
    // Sixteen characters hold any 32-bit int with its sign. to_chars writes no terminator, so the
    // end comes from res.ptr.
    const auto res = std::to_chars(digits, digits + sizeof(digits), port);
    std::basic_string<Char> out;
    AppendAscii(out, "host{http://");
    out.append(host);
    out.push_back(Char(':'));
    out.append(digits, res.ptr);
    out.push_back(Char('}'));
    if (!proxy.empty()) {
        AppendAscii(out, " proxy{");
        out.append(proxy);
        out.push_back(Char('}'));
    }
    return out;
}

template class CConnectionBarT<char16_t>;
template class CConnectionBarT<char>;
template std::u16string FormatProbeBar<char16_t>(std::u16string_view, int, std::u16string_view);
template std::string FormatProbeBar<char>(std::string_view, int, std::string_view);
