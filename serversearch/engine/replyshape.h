#pragma once
// ScanReplyShape: what the reply parser (TinyXML) would build from a text, as far as its
// cost goes, found without parsing: the deepest element level it reaches, and the most
// attributes it gives one element. The parser recurses once per element level and has no
// bound of its own, and it looks every new attribute up among the element's earlier ones,
// so an element of 40,000 attributes (390 KB) takes it seconds and one of a million hours:
// a reply past either bound is refused before it is parsed.
//
// The scan follows the parser's reading rules step by step rather than counting "<" and
// ">", because every place where the two differ lets a peer hide levels from a count:
// - quoted attribute values: a ">" or "/>" inside one closes nothing ("<a b=\"/>\">" opens a
//   level); in declarations as well;
// - comments ("<!-->" does not end one; the end is searched after "<!--"), CDATA sections,
//   and "<!" and "<?" nodes, which run to the next ">" whatever is quoted;
// - character references: the parser reads "&#" up to the next ";" when the digits before
//   it pass its check, so "&#x<b>x;" in text or in a quoted value hides its "<b>";
// - the text ends at its first zero byte; a byte-order mark at the start, or a first
//   declaration naming UTF-8 (or none), makes the parser skip byte-order marks as white
//   space, which moves where names and tags start;
// - the parser stops at the first thing it cannot read (a name that does not start with a
//   letter or "_", a duplicate attribute, an end tag of another name, a bad reference), and
//   nothing after that point is parsed.
// So the results are the parser's own (the depth of the elements it builds and their
// attribute counts, also when it then reports an error), not estimates; the tests compare.
//
// White space and letters are classified with the same C library calls as the parser's, in
// the process's locale.
//
// The scan ends as soon as the level passes depthAbove or one element's attributes pass
// attributesAbove; that value is then depthAbove + 1 or attributesAbove + 1. Linear in the
// text's length; it keeps the names of the open elements and of one element's attributes.
// `stopped` (may be empty) is asked every kShapeStopCheck nodes; once it answers true the
// scan ends with `stopped` set and the other results meaningless.

#include <cstddef>
#include <functional>
#include <string_view>

namespace NSServerSearch {

struct SReplyShape {
    int depth = 0;                // the deepest element level
    std::size_t attributes = 0;   // the most attributes of one element
    bool stopped = false;
};

inline constexpr std::size_t kShapeStopCheck = 4096;

SReplyShape ScanReplyShape(std::string_view text, int depthAbove, std::size_t attributesAbove,
                           const std::function<bool()>& stopped = {});

}   // namespace NSServerSearch
