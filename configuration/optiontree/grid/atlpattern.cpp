/*
 * Translates ATL regular-expression syntax into a pattern for QRegularExpression and searches text
 * with it. Compile turns backquotes into backslashes, runs the recursive translator, puts match
 * limits in front and keeps the regex only if Qt accepts it. Search uses that stored regex, so
 * Compile has to succeed first; after a failed Compile nothing matches. TranslateAtlPattern alone
 * does not convert backquotes.
 */
#include "configuration/optiontree/grid/atlpattern.h"

namespace {

// Recursive descent over the ATL syntax; each function advances i past what it read and
// returns false on a syntax error.
class AtlTranslator {
public:
    explicit AtlTranslator(const QString& in)
        : m_in(in)
    {
    }

    bool Run(QString& out)
    {
        qsizetype i = 0;
        return Sequence(i, out, QChar()) && i == m_in.size();
    }

private:
    static constexpr int kMaxDepth = 200;   // nesting of groups and negations

    // ASCII punctuation is escaped so that it loses its special meaning: "." becomes "\.". Letters
    // and digits stay bare, because a backslash would give many of them a meaning, and characters
    // beyond ASCII need no escape.
    static QString Literal(QChar c)
    {
        if (c.unicode() < 0x80 && !c.isLetterOrNumber())
            return QString(u'\\') + c;
        return QString(c);
    }

    // Inside a class only the bare ranges are returned, since the brackets are already open and a
    // "+" there would be a plain character. So "\z" alone gives "[0-9]+", but "[\z_]" gives
    // "[0-9\_]". Any other escaped character stands for itself.
    static QString Abbreviation(QChar e, bool inClass)
    {
        switch (e.unicode()) {
        case u'd': return inClass ? QStringLiteral("0-9") : QStringLiteral("[0-9]");
        case u'a': return inClass ? QStringLiteral("A-Za-z0-9") : QStringLiteral("[A-Za-z0-9]");
        case u'c': return inClass ? QStringLiteral("A-Za-z") : QStringLiteral("[A-Za-z]");
        case u'h': return inClass ? QStringLiteral("0-9A-Fa-f") : QStringLiteral("[0-9A-Fa-f]");
        case u'w': return inClass ? QStringLiteral("A-Za-z") : QStringLiteral("[A-Za-z]+");
        case u'z': return inClass ? QStringLiteral("0-9") : QStringLiteral("[0-9]+");
        default: return Literal(e);
        }
    }

    // Reads one quantifier and an optional "?" that makes it non-greedy; without one, i stays put
    // and the text is empty. A second "+" is left unread, so Sequence refuses "a++" instead of
    // passing on a possessive quantifier.
    QString Quantifier(qsizetype& i) const
    {
        QString q;
        if (i < m_in.size() && (m_in[i] == u'?' || m_in[i] == u'*' || m_in[i] == u'+')) {
            q += m_in[i++];
            if (i < m_in.size() && m_in[i] == u'?')
                q += m_in[i++];
        }
        return q;
    }

    // A null close marks the top level, where the end of the input is success; inside a group the
    // end means the closing character is missing. On success in a group, i stands on the closing
    // character, and the caller steps over it.
    bool Sequence(qsizetype& i, QString& out, QChar close)
    {
        // Limits recursion so that deeply nested input cannot exhaust the stack. The top level
        // counts as one, so 199 nested groups fit. Failing paths leave the count raised, which
        // does no harm because a failure ends the whole translation.
        if (++m_depth > kMaxDepth)
            return false;
        while (i < m_in.size()) {
            const QChar c = m_in[i];
            if (!close.isNull() && c == close) {
                --m_depth;
                return true;
            }
            if (c == u')' || c == u'}' || c == u'?' || c == u'*' || c == u'+')
                return false;   // unbalanced, or a quantifier with nothing before it
            // These are copied without looking for a quantifier, so in "^*" the star reaches the
            // check above and is refused.
            if (c == u'|' || c == u'^' || c == u'$') {
                out += c;
                ++i;
                continue;
            }
            QString atom;
            if (!Atom(i, atom))
                return false;
            out += atom;
            out += Quantifier(i);
        }
        --m_depth;
        return close.isNull();
    }

    bool Atom(qsizetype& i, QString& out)
    {
        if (i >= m_in.size())
            return false;
        const QChar c = m_in[i];
        switch (c.unicode()) {
        case u'(':
        case u'{': {
            ++i;
            QString inner;
            const QChar close = c == u'(' ? QChar(u')') : QChar(u'}');
            if (!Sequence(i, inner, close) || i >= m_in.size())
                return false;
            ++i;
            // In ATL syntax braces capture and parentheses only group, the reverse of what the
            // parentheses would do in Qt: "{a}(b)" becomes "(a)(?:b)".
            out = (c == u'(' ? QStringLiteral("(?:") : QStringLiteral("(")) + inner + u')';
            return true;
        }
        case u'[':
            return Class(i, out);
        case u'\\':
            if (i + 1 >= m_in.size())
                return false;
            out = Abbreviation(m_in[i + 1], false);
            i += 2;
            return true;
        case u'.':
            out = QStringLiteral(".");
            ++i;
            return true;
        case u'!': {
            ++i;
            if (++m_depth > kMaxDepth)
                return false;
            QString inner;
            if (!Atom(i, inner))
                return false;
            --m_depth;
            // The quantifier belongs to the negated atom, so it goes inside the lookahead: "!a+"
            // becomes "(?!a+)". The lookahead consumes no text.
            out = QStringLiteral("(?!") + inner + Quantifier(i) + u')';
            return true;
        }
        case u')':
        case u'}':
        case u']':
        case u'?':
        case u'*':
        case u'+':
        case u'|':
        case u'^':
        case u'$':
            return false;
        default:
            out = Literal(c);
            ++i;
            return true;
        }
    }

    bool Class(qsizetype& i, QString& out)
    {
        ++i;   // '['
        out = QStringLiteral("[");
        if (i < m_in.size() && m_in[i] == u'^') {
            out += u'^';
            ++i;
        }
        bool first = true;
        // A "]" right after "[" or "[^" is a member, not the end: "[]a]" becomes "[\]a]". It
        // follows that "[]" is unterminated and fails.
        while (i < m_in.size() && (m_in[i] != u']' || first)) {
            const QChar c = m_in[i];
            first = false;
            if (c == u'\\') {
                if (i + 1 >= m_in.size())
                    return false;
                out += Abbreviation(m_in[i + 1], true);
                i += 2;
                continue;
            }
            if (c == u'-')
                out += c;   // a range
            else
                out += Literal(c);
            ++i;
        }
        if (i >= m_in.size())
            return false;
        ++i;   // ']'
        out += u']';
        return true;
    }

    // Only a reference, so the pattern must outlive the translator.
    const QString& m_in;
    int m_depth = 0;
};

}   // namespace

// A single backquote becomes a backslash and a doubled one a literal backquote: "`d``" gives
// "\d`". The result is never longer than the input, so the reserved size is enough.
QString ConvertBackquotes(const QString& pattern)
{
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'`') {
            out += pattern[i];
        } else if (i + 1 < pattern.size() && pattern[i + 1] == u'`') {
            out += u'`';
            ++i;
        } else {
            out += u'\\';
        }
    }
    return out;
}

std::optional<QString> TranslateAtlPattern(const QString& atlPattern)
{
    QString out;
    if (!AtlTranslator(atlPattern).Run(out))
        return std::nullopt;
    return out;
}

bool AtlPattern::Compile(const QString& atlPattern)
{
    // Dropped first, so a failed Compile does not leave the previous pattern in use.
    m_regex.reset();
    const std::optional<QString> translated = TranslateAtlPattern(ConvertBackquotes(atlPattern));
    if (!translated)
        return false;
    // The limit verbs keep a backtracking pattern from holding the user-interface thread.
    QRegularExpression regex(QStringLiteral("(*LIMIT_MATCH=%1)(*LIMIT_DEPTH=%1)").arg(kMatchLimit) + *translated,
                             QRegularExpression::DotMatchesEverythingOption);
    // Catches what the translator lets through, such as the reversed range "[z-a]".
    if (!regex.isValid())
        return false;
    m_regex = std::move(regex);
    return true;
}

// A match anywhere in the text counts; a pattern that must sit at the start or end needs its own
// anchors.
bool AtlPattern::Search(const QString& text) const
{
    if (!m_regex)
        return false;
    // A match error (the limit, or text that is not valid UTF-16) is no match.
    return m_regex->match(text).hasMatch();
}
