#include "serversearch/engine/replyshape.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace NSServerSearch {

namespace {

// Where the parser's own position would be a null pointer: it has stopped.
constexpr std::size_t kStopped = std::string_view::npos;

// Past this many attributes in one start tag the duplicate check moves to a hash set.
constexpr std::size_t kLinearAttributeCheck = 16;

enum class Encoding { Unknown, Utf8, Legacy };
enum class NodeKind { Declaration, Comment, Cdata, Unknown, Element };

class ShapeScan {
public:
    ShapeScan(std::string_view text, int depthAbove, std::size_t attributesAbove, const std::function<bool()>& stopped)
        : m_text(text.substr(0, text.find('\0'))), m_depthAbove(depthAbove), m_attributesAbove(attributesAbove),
          m_stopped(stopped)
    {
    }

    SReplyShape Run();

private:
    unsigned char At(std::size_t p) const
    {
        return p < m_text.size() ? static_cast<unsigned char>(m_text[p]) : 0;
    }
    // The parser's "p && *p".
    bool More(std::size_t p) const { return p != kStopped && p < m_text.size(); }

    static bool IsWhiteSpace(unsigned char c) { return std::isspace(c) != 0 || c == '\n' || c == '\r'; }
    // Bytes from 127 up count as letters (any UTF-8 sequence may be part of a name).
    static bool IsAlpha(unsigned char c) { return c < 127 ? std::isalpha(c) != 0 : true; }
    static bool IsAlphaNum(unsigned char c) { return c < 127 ? std::isalnum(c) != 0 : true; }
    bool IsByteOrderMark(std::size_t p) const
    {
        return At(p) == 0xEF && ((At(p + 1) == 0xBB && At(p + 2) == 0xBF) ||
                                 (At(p + 1) == 0xBF && (At(p + 2) == 0xBE || At(p + 2) == 0xBF)));
    }
    // Bytes a character takes when the parser reads UTF-8, from its lead byte.
    static int Utf8Length(unsigned char lead)
    {
        if (lead >= 0xC2 && lead <= 0xDF)
            return 2;
        if (lead >= 0xE0 && lead <= 0xEF)
            return 3;
        if (lead >= 0xF0 && lead <= 0xF4)
            return 4;
        return 1;
    }

    bool StartsWith(std::size_t p, std::string_view tag) const
    {
        return More(p) && At(p) == static_cast<unsigned char>(tag.front()) && m_text.substr(p).starts_with(tag);
    }
    static bool StartsWithNoCase(std::string_view text, std::string_view tag)
    {
        if (text.size() < tag.size())
            return false;
        for (std::size_t i = 0; i < tag.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(tag[i])))
                return false;
        return true;
    }
    bool StartsWithNoCase(std::size_t p, std::string_view tag) const
    {
        return More(p) && StartsWithNoCase(m_text.substr(p), tag);
    }

    std::size_t SkipWhiteSpace(std::size_t p) const;
    std::size_t ReadName(std::size_t p, std::string_view* name) const;
    std::size_t ReadChar(std::size_t p, std::string* value) const;
    std::size_t ReadReference(std::size_t p, std::string* value) const;
    std::size_t ReadText(std::size_t p, std::string_view endTag, std::string* value) const;
    std::size_t ReadAttribute(std::size_t p, std::string_view* name, std::string* value) const;
    std::size_t ReadDeclaration(std::size_t p, std::string* encoding) const;
    std::size_t ReadTextNode(std::size_t p) const;
    std::size_t ReadCdata(std::size_t p) const;
    std::size_t ReadUpTo(std::size_t p, std::size_t skip, std::string_view end) const;
    std::size_t ReadOtherNode(NodeKind kind, std::size_t p) const;
    NodeKind Identify(std::size_t p) const;
    std::size_t ReadStartTag(std::size_t p, std::string_view& name, bool& empty);
    std::size_t ReadElement(std::size_t p);

    bool Passed() const { return m_deepest > m_depthAbove || m_most > m_attributesAbove || m_stop; }
    // Counts a node; every kShapeStopCheck nodes asks whether to stop.
    bool StopAsked()
    {
        if (m_stopped && ++m_nodes % kShapeStopCheck == 0 && m_stopped())
            m_stop = true;
        return m_stop;
    }

    const std::string_view m_text;
    const int m_depthAbove;
    const std::size_t m_attributesAbove;
    Encoding m_encoding = Encoding::Unknown;
    int m_deepest = 0;
    std::size_t m_most = 0;   // attributes of one element
    std::vector<std::string_view> m_attributes;   // of the start tag being read
    const std::function<bool()>& m_stopped;
    std::size_t m_nodes = 0;
    bool m_stop = false;
};

std::size_t ShapeScan::SkipWhiteSpace(std::size_t p) const
{
    if (!More(p))
        return kStopped;
    while (p < m_text.size()) {
        if (m_encoding == Encoding::Utf8 && IsByteOrderMark(p))
            p += 3;
        else if (IsWhiteSpace(At(p)))
            ++p;
        else
            break;
    }
    return p;
}

std::size_t ShapeScan::ReadName(std::size_t p, std::string_view* name) const
{
    if (!More(p) || !(IsAlpha(At(p)) || At(p) == '_'))
        return kStopped;
    const std::size_t start = p;
    while (More(p) && (IsAlphaNum(At(p)) || At(p) == '_' || At(p) == '-' || At(p) == '.' || At(p) == ':'))
        ++p;
    if (name)
        *name = m_text.substr(start, p - start);
    return p;
}

// One character of text or of a quoted value; a reference is read whole.
std::size_t ShapeScan::ReadChar(std::size_t p, std::string* value) const
{
    const int length = m_encoding == Encoding::Utf8 ? Utf8Length(At(p)) : 1;
    if (length == 1) {
        if (At(p) == '&')
            return ReadReference(p, value);
        if (value)
            value->push_back(static_cast<char>(At(p)));
        return p + 1;
    }
    if (value)
        for (std::size_t i = 0; i < static_cast<std::size_t>(length) && More(p + i); ++i)
            value->push_back(static_cast<char>(At(p + i)));
    return p + static_cast<std::size_t>(length);
}

// "&#…;" runs to the next ";" anywhere after it when the characters before that ";" are
// digits back to the last "#" (or hex digits back to the last "x"); anything else there
// stops the parser. The value is the code's low byte, which is all a declaration's
// encoding name can use.
std::size_t ShapeScan::ReadReference(std::size_t p, std::string* value) const
{
    static constexpr std::string_view kNamed[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    static constexpr char kNamedChar[] = {'&', '<', '>', '"', '\''};
    if (At(p + 1) == '#' && At(p + 2) != 0) {
        const bool hex = At(p + 2) == 'x';
        if (hex && At(p + 3) == 0)
            return kStopped;
        const std::size_t end = m_text.find(';', p + (hex ? 3 : 2));
        if (end == std::string_view::npos)
            return kStopped;
        std::uint64_t code = 0;
        std::uint32_t factor = 1;
        for (std::size_t q = end - 1; At(q) != (hex ? 'x' : '#'); --q) {
            const unsigned char c = At(q);
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return kStopped;
            code += factor * digit;
            factor *= hex ? 16 : 10;
        }
        if (value)
            value->push_back(static_cast<char>(code & 0xFF));
        return end + 1;
    }
    for (std::size_t i = 0; i < std::size(kNamed); ++i) {
        if (m_text.substr(p).starts_with(kNamed[i])) {
            if (value)
                value->push_back(kNamedChar[i]);
            return p + kNamed[i].size();
        }
    }
    return p + 1;   // a lone "&" is dropped from the value
}

// Characters up to endTag, which is read too; stops when nothing follows it.
std::size_t ShapeScan::ReadText(std::size_t p, std::string_view endTag, std::string* value) const
{
    if (value)
        value->clear();
    while (More(p) && !StartsWith(p, endTag))
        p = ReadChar(p, value);
    if (More(p))
        p += endTag.size();
    return More(p) ? p : kStopped;
}

std::size_t ShapeScan::ReadAttribute(std::size_t p, std::string_view* name, std::string* value) const
{
    if (value)
        value->clear();
    p = SkipWhiteSpace(p);
    if (!More(p))
        return kStopped;
    p = ReadName(p, name);
    if (!More(p))
        return kStopped;
    p = SkipWhiteSpace(p);
    if (!More(p) || At(p) != '=')
        return kStopped;
    p = SkipWhiteSpace(p + 1);
    if (!More(p))
        return kStopped;
    if (At(p) == '\'')
        return ReadText(p + 1, "'", value);
    if (At(p) == '"')
        return ReadText(p + 1, "\"", value);
    // An unquoted value runs to white space, "/" or ">"; a quote inside it stops the parser.
    while (More(p) && !IsWhiteSpace(At(p)) && At(p) != '/' && At(p) != '>') {
        if (At(p) == '\'' || At(p) == '"')
            return kStopped;
        if (value)
            value->push_back(static_cast<char>(At(p)));
        ++p;
    }
    return p;
}

// "<?xml …>": its version, encoding and standalone values are read as quoted attributes,
// anything else up to white space or ">".
std::size_t ShapeScan::ReadDeclaration(std::size_t p, std::string* encoding) const
{
    p += 5;
    while (More(p)) {
        if (At(p) == '>')
            return p + 1;
        p = SkipWhiteSpace(p);
        if (!More(p))
            break;
        if (StartsWithNoCase(p, "version") || StartsWithNoCase(p, "standalone")) {
            p = ReadAttribute(p, nullptr, nullptr);
        } else if (StartsWithNoCase(p, "encoding")) {
            p = ReadAttribute(p, nullptr, encoding);
        } else {
            while (More(p) && At(p) != '>' && !IsWhiteSpace(At(p)))
                ++p;
        }
    }
    return kStopped;
}

std::size_t ShapeScan::ReadTextNode(std::size_t p) const
{
    p = ReadText(p, "<", nullptr);
    return More(p) ? p - 1 : kStopped;   // the "<" is the next node's
}

std::size_t ShapeScan::ReadCdata(std::size_t p) const
{
    const std::size_t end = m_text.find("]]>", p + 9);
    if (end == std::string_view::npos)
        return kStopped;
    return More(end + 3) ? end + 3 : kStopped;
}

// Comments and "<!" or "<?" nodes: to the end marker searched from skip bytes on, or to
// the end of the text.
std::size_t ShapeScan::ReadUpTo(std::size_t p, std::size_t skip, std::string_view end) const
{
    const std::size_t at = m_text.find(end, p + skip);
    return at == std::string_view::npos ? m_text.size() : at + end.size();
}

std::size_t ShapeScan::ReadOtherNode(NodeKind kind, std::size_t p) const
{
    switch (kind) {
    case NodeKind::Declaration: {
        std::string ignored;
        return ReadDeclaration(p, &ignored);
    }
    case NodeKind::Comment:
        return ReadUpTo(p, 4, "-->");
    case NodeKind::Cdata:
        return ReadCdata(p);
    default:
        return ReadUpTo(p, 1, ">");
    }
}

NodeKind ShapeScan::Identify(std::size_t p) const
{
    if (StartsWithNoCase(p, "<?xml"))
        return NodeKind::Declaration;
    if (StartsWith(p, "<!--"))
        return NodeKind::Comment;
    if (StartsWith(p, "<![CDATA["))
        return NodeKind::Cdata;
    if (StartsWith(p, "<!"))
        return NodeKind::Unknown;
    if (IsAlpha(At(p + 1)) || At(p + 1) == '_')
        return NodeKind::Element;
    return NodeKind::Unknown;
}

// From the "<" of a start tag to just after its ">" (empty false) or "/>" (empty true).
std::size_t ShapeScan::ReadStartTag(std::size_t p, std::string_view& name, bool& empty)
{
    p = ReadName(SkipWhiteSpace(p + 1), &name);
    if (!More(p))
        return kStopped;
    m_attributes.clear();
    std::size_t count = 0;
    std::unordered_set<std::string_view> many;
    const auto repeated = [&](std::string_view attribute) {
        if (!many.empty())
            return !many.insert(attribute).second;
        if (std::find(m_attributes.begin(), m_attributes.end(), attribute) != m_attributes.end())
            return true;
        m_attributes.push_back(attribute);
        if (m_attributes.size() > kLinearAttributeCheck)
            many.insert(m_attributes.begin(), m_attributes.end());
        return false;
    };
    while (More(p)) {
        p = SkipWhiteSpace(p);
        if (!More(p))
            return kStopped;
        if (At(p) == '/') {
            if (At(p + 1) != '>')
                return kStopped;
            empty = true;
            return p + 2;
        }
        if (At(p) == '>') {
            empty = false;
            return p + 1;
        }
        std::string_view attribute;
        p = ReadAttribute(p, &attribute, nullptr);
        if (!More(p) || repeated(attribute))
            return kStopped;
        ++count;
        m_most = std::max(m_most, count);
        if (Passed())
            return kStopped;
    }
    return kStopped;
}

// One element at the document level with everything inside it, without recursion: the
// stack holds the names of the elements whose content is being read.
std::size_t ShapeScan::ReadElement(std::size_t p)
{
    std::vector<std::string_view> open;
    for (;;) {
        // p is at the "<" of a start tag one level below the open elements.
        const int level = static_cast<int>(open.size()) + 1;
        m_deepest = std::max(m_deepest, level);
        if (Passed() || StopAsked())
            return kStopped;
        std::string_view name;
        bool empty = false;
        p = ReadStartTag(p, name, empty);
        if (p == kStopped)
            return kStopped;
        if (!empty)
            open.push_back(name);
        else if (open.empty())
            return p;
        // The content of the innermost open element, up to a nested start tag or its end.
        for (;;) {
            p = SkipWhiteSpace(p);
            if (!More(p))
                return kStopped;
            if (At(p) != '<') {
                if (StopAsked())
                    return kStopped;
                p = ReadTextNode(p);
                continue;
            }
            if (StartsWith(p, "</")) {
                // "</name" then optional white space and ">"; "</namex>" stops the parser.
                if (!m_text.substr(p + 2).starts_with(open.back()))
                    return kStopped;
                p = SkipWhiteSpace(p + 2 + open.back().size());
                if (!More(p) || At(p) != '>')
                    return kStopped;
                ++p;
                open.pop_back();
                if (open.empty())
                    return p;
                continue;
            }
            const NodeKind kind = Identify(p);
            if (kind == NodeKind::Element)
                break;
            if (StopAsked())
                return kStopped;
            p = ReadOtherNode(kind, p);
        }
    }
}

SReplyShape ShapeScan::Run()
{
    if (m_text.empty())
        return {};
    if (At(0) == 0xEF && At(1) == 0xBB && At(2) == 0xBF)
        m_encoding = Encoding::Utf8;
    std::size_t p = SkipWhiteSpace(0);
    while (More(p) && At(p) == '<') {
        const NodeKind kind = Identify(p);
        if (kind == NodeKind::Element) {
            p = ReadElement(p);
        } else if (kind == NodeKind::Declaration) {
            // The first declaration sets how the rest is read: UTF-8 for none or "UTF-8"/"UTF8"
            // (matched as a prefix, any case), single bytes for anything else.
            std::string encoding;
            p = ReadDeclaration(p, &encoding);
            if (m_encoding == Encoding::Unknown)
                m_encoding = encoding.empty() || StartsWithNoCase(encoding, "UTF-8") || StartsWithNoCase(encoding, "UTF8")
                                 ? Encoding::Utf8
                                 : Encoding::Legacy;
        } else {
            p = ReadOtherNode(kind, p);
        }
        if (Passed() || StopAsked())
            break;
        p = SkipWhiteSpace(p);
    }
    return {m_deepest > m_depthAbove ? m_depthAbove + 1 : m_deepest,
            m_most > m_attributesAbove ? m_attributesAbove + 1 : m_most, m_stop};
}

}   // namespace

SReplyShape ScanReplyShape(std::string_view text, int depthAbove, std::size_t attributesAbove,
                           const std::function<bool()>& stopped)
{
    return ShapeScan(text, depthAbove, attributesAbove, stopped).Run();
}

}   // namespace NSServerSearch
