#pragma once
// Validation patterns of edit items, written in the classic ATL regular-expression syntax,
// run on Qt's PCRE2 engine.
//
// ConvertBackquotes   "``" becomes one backquote, a single backquote a backslash (patterns
//                     stored where backslashes are awkward use backquotes); any length.
// TranslateAtlPattern the PCRE2 form of an ATL pattern: braces become capture groups,
//                     parentheses plain groups, "!" a negative look-ahead over the next element,
//                     \d \a \c \h \w \z classes; nothing for a pattern with a syntax error.
// AtlPattern          a compiled pattern, case-sensitive, with search semantics on the
//                     Unicode text. A match that hits the engine's match limit (a pattern that
//                     backtracks without end) counts as no match.
//
// Threads: any; an AtlPattern is immutable after Compile.

#include <QRegularExpression>
#include <QString>
#include <optional>

QString ConvertBackquotes(const QString& pattern);
std::optional<QString> TranslateAtlPattern(const QString& atlPattern);

class AtlPattern {
public:
    static constexpr int kMatchLimit = 200000;

    // False (and no pattern) for a syntax error.
    bool Compile(const QString& atlPattern);
    bool IsValid() const { return m_regex.has_value(); }
    // True when the text contains a match; false without a pattern.
    bool Search(const QString& text) const;

private:
    std::optional<QRegularExpression> m_regex;
};
