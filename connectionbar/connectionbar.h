#pragma once
// The connection bar: the short text that tells a connection where to go, such as
//     host{http://192.168.0.5:3107} proxy{socks://10.0.0.1:1080}
// A bar is a tree of key{value} pairs; every value is parsed again with the same grammar,
// so the leaf http://192.168.0.5:3107 becomes a child keyed by that whole text.
//
// One template over UTF-16 text (the search component) and 8-bit text (the moniker server,
// the socket protocol component): CConnectionBar and CConnectionBarA.
//
// Parsing rules:
// - Blanks (space, tab, CR, LF) are skipped only before a key; a key is every character
//   before the next "{" taken as is, so "host {x}" has the key "host ".
// - The value runs to the matching "}". When the value's first character is itself "{", it
//   is stepped over without being counted (texts the system writes never start a value so).
// - A repeated key at one level, an unmatched "{" or a failing nested value fails the parse;
//   pairs inserted before the failure stay in the tree.
// - Text after the last pair that holds no "{" is one more key, with an empty value.
// - Peer text is bounded: more than kMaxTextLength code units, or values nested in more
//   than kMaxDepth braces, fail the parse.
//
// Not thread-safe: a bar belongs to one thread at a time.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

template <class Char>
class CConnectionBarT {
public:
    using String = std::basic_string<Char>;
    using StringView = std::basic_string_view<Char>;
    using Children = std::map<String, CConnectionBarT>;   // keys compare code unit by code unit

    static constexpr std::size_t kMaxTextLength = 64 * 1024;
    static constexpr int kMaxDepth = 32;

    // Parses text into this node's children (the node is expected empty). A null text is
    // an empty text. False on a syntax error or beyond the limits.
    bool Parse(const Char* text);
    bool Parse(const String& text) { return Parse(StringView(text)); }
    bool Parse(StringView text);

    // The child with that key; a missing key is inserted empty, so readers always get a
    // node and a missing key reads as an empty value without children.
    CConnectionBarT& Child(const String& key);
    // The child with that key, or nullptr; never inserts.
    const CConnectionBarT* Find(const String& key) const;

    // The raw text between the braces of the pair that made this node; empty for the root.
    const String& Value() const { return m_value; }
    const Children& GetChildren() const { return m_children; }

private:
    bool ParseLevel(StringView text, int depth);

    String m_value;
    Children m_children;
};

using CConnectionBar = CConnectionBarT<char16_t>;
using CConnectionBarA = CConnectionBarT<char>;

extern template class CConnectionBarT<char16_t>;
extern template class CConnectionBarT<char>;

// The text of one probe: "host{http://<host>:<port>}", and " proxy{<proxy>}" after it when
// the proxy text is not empty. The port is written in decimal whatever the locale.
template <class Char>
std::basic_string<Char> FormatProbeBar(std::basic_string_view<Char> host, int port,
                                       std::basic_string_view<Char> proxy);
