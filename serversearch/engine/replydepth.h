#pragma once
// ReplyNestingDepth: the deepest element level the reply parser (TinyXML) reaches on a text,
// found without recursion. The parser recurses once per element level and has no bound of
// its own, so a reply that would take it past a safe depth is refused before it is parsed.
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
// So the result is the level the parser itself reaches (the depth of the elements it
// builds, also when it then reports an error), not an estimate; the tests compare the two.
//
// White space and letters are classified with the same C library calls as the parser's, in
// the process's locale.
//
// stopAbove: the scan ends as soon as the level passes it and then returns stopAbove + 1.
// Linear in the text's length; memory grows with stopAbove only.

#include <string_view>

namespace NSServerSearch {

int ReplyNestingDepth(std::string_view text, int stopAbove);

}   // namespace NSServerSearch
