/*
 * Saves a registry tree as line-based text and loads it again. SerializeTree writes a title
 * comment, a magic and version line, the next free id, the keys with their values, and a closing
 * end line. AppendKey goes depth first and names each key by its full path, so a parent comes
 * before its children, which ParseTree requires. ParseTree splits lines with Tokenize, moves
 * through the header stages, and attaches value lines to the latest key line. It fills the tree in
 * place, so after a failure the tree may be partly loaded and must not be used.
 */
#include "platform/registry/regformat.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "platform/registry/regdata.h"
#include "platform/registry/registry.h"
#include "platform/registry/regtext.h"

namespace {

// Writer and reader share these two strings; changing either makes files written before unreadable
// to ParseTree.
constexpr std::string_view kMagic = "qvregistry";
constexpr std::string_view kVersion = "1";
constexpr char kHexDigits[] = "0123456789abcdef";

// ---- writing ----

void AppendHex(std::string& out, const std::vector<BYTE>& data)
{
    // Empty data adds no token at all, and ParseHex reads the missing token back as an empty
    // vector.
    if (data.empty())
        return;
    out += ' ';
    for (BYTE b : data) {
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 0xF];
    }
}

// Pads with zeros to the given number of digits: 255 with 8 digits starts at shift 28 and gives
// 0x000000ff.
void AppendFixedHex(std::string& out, ULONGLONG v, int digits)
{
    out += " 0x";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHexDigits[(v >> shift) & 0xF];
}

// The order matters to the reader: the name is token 1, the type word token 2, and data starts at
// token 3. A REG_DWORD or REG_QWORD whose size doesn't match its type falls through to the numeric
// form, which keeps its bytes exactly.
void AppendValue(std::string& out, const RegValue& v)
{
    out += "value";
    AppendQuoted(out, v.name);
    const BYTE* d = v.data.data();
    const std::size_t n = v.data.size();
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
        out += v.type == REG_SZ ? " sz" : " expand_sz";
        // The text goes out without its terminator; ParseValueData restores it through StringData.
        AppendQuoted(out, StringFromData(d, n));
    } else if (v.type == REG_MULTI_SZ) {
        out += " multi_sz";
        for (const auto& s : MultiStringFromData(d, n))
            AppendQuoted(out, s);
    } else if (v.type == REG_DWORD && n == sizeof(DWORD)) {
        DWORD x;
        std::memcpy(&x, d, sizeof x);
        out += " dword";
        AppendFixedHex(out, x, 8);
    } else if (v.type == REG_QWORD && n == sizeof(ULONGLONG)) {
        ULONGLONG x;
        std::memcpy(&x, d, sizeof x);
        out += " qword";
        AppendFixedHex(out, x, 16);
    } else if (v.type == REG_BINARY) {
        out += " binary";
        AppendHex(out, v.data);
    } else {
        out += " type:";
        out += std::to_string(v.type);
        AppendHex(out, v.data);
    }
    out += '\n';
}

// The path holds the nodes from below the root down to this node, so an empty path means the root.
// Each child is pushed before its recursive call and popped after it, leaving the path unchanged
// for the next sibling.
void AppendKey(std::string& out, const RegNode& node, std::vector<const RegNode*>& path)
{
    const bool isRoot = path.empty();
    // A root without values needs no line, because the reader's tree already has a root; any other
    // key is written even when empty, or it would be lost.
    if (!isRoot || !node.Values().empty()) {
        out += "key ";
        out += std::to_string(node.Id());
        for (const RegNode* p : path)
            AppendQuoted(out, p->Name());
        out += '\n';
        for (const RegValue& v : node.Values())
            AppendValue(out, v);
    }
    for (const auto& child : node.Children()) {
        path.push_back(child.get());
        AppendKey(out, *child, path);
        path.pop_back();
    }
}

// ---- reading ----

struct Token {
    bool quoted = false;
    std::string word;     // unquoted token
    std::u16string text;  // quoted token, decoded
};

// Splits at spaces and tabs outside quotes and appends to tokens. Quoted and plain tokens stay
// distinct, so a quoted name can't be taken for a keyword or a number.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error)
{
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            return true;
        Token t;
        if (line[i] == '"') {
            t.quoted = true;
            if (!ParseQuoted(line, i, t.text, error))
                return false;
            // Tokens must be separated, so two quoted strings written back to back are refused
            // rather than read as two names.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                error = "text after closing quote";
                return false;
            }
        } else {
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                if (line[i] == '"') {
                    error = "quote inside a word";
                    return false;
                }
                ++i;
            }
            t.word = std::string(line.substr(start, i - start));
        }
        tokens.push_back(std::move(t));
    }
}

// Accepts decimal or 0x-prefixed hex up to max. The prefix is removed by hand because from_chars
// doesn't take one.
std::optional<ULONGLONG> ParseNumber(const Token& t, ULONGLONG max)
{
    if (t.quoted || t.word.empty())
        return std::nullopt;
    std::string_view s = t.word;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    ULONGLONG v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // from_chars stops at the first foreign character, so the end test is what refuses "12z". A
    // bare "0x" keeps base 10, stops at the x and fails here too.
    if (ec != std::errc() || end != s.data() + s.size() || v > max)
        return std::nullopt;
    return v;
}

// Reads at most one token of hex pairs starting at index at: "2f0a" gives the bytes 0x2F and 0x0A.
// An odd digit count, a quoted token or extra tokens give nullopt.
std::optional<std::vector<BYTE>> ParseHex(const std::vector<Token>& tokens, std::size_t at)
{
    if (tokens.size() == at)
        return std::vector<BYTE>();
    if (tokens.size() != at + 1 || tokens[at].quoted || tokens[at].word.size() % 2 != 0)
        return std::nullopt;
    const std::string& w = tokens[at].word;
    std::vector<BYTE> data(w.size() / 2);
    for (std::size_t k = 0; k < data.size(); ++k) {
        const int hi = HexDigitValue(w[2 * k]);
        const int lo = HexDigitValue(w[2 * k + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        data[k] = BYTE(hi * 16 + lo);
    }
    return data;
}

// Stores the number in host byte order, matching the memcpy with which AppendValue reads it.
template <class T>
std::vector<BYTE> ScalarData(T v)
{
    std::vector<BYTE> d(sizeof v);
    std::memcpy(d.data(), &v, sizeof v);
    return d;
}

// Reads the type and data of a value line (tokens after the name).
bool ParseValueData(const std::vector<Token>& tokens, DWORD& type, std::vector<BYTE>& data)
{
    if (tokens.size() < 3 || tokens[2].quoted)
        return false;
    const std::string& kind = tokens[2].word;
    // Also true when no tokens follow, so multi_sz alone is a valid empty list.
    const auto allQuoted = [&](std::size_t from) {
        for (std::size_t k = from; k < tokens.size(); ++k) {
            if (!tokens[k].quoted)
                return false;
        }
        return true;
    };
    if (kind == "sz" || kind == "expand_sz") {
        // An embedded terminator is refused because StringFromData would later cut the text there.
        if (tokens.size() != 4 || !tokens[3].quoted || tokens[3].text.find(u'\0') != std::u16string::npos)
            return false;
        type = kind == "sz" ? REG_SZ : REG_EXPAND_SZ;
        data = StringData(tokens[3].text);
        return true;
    }
    if (kind == "multi_sz") {
        if (!allQuoted(3))
            return false;
        std::vector<std::u16string> strings;
        for (std::size_t k = 3; k < tokens.size(); ++k) {
            // MultiStringData would silently drop an empty string, so the line is refused instead
            // of loading a shorter list.
            if (tokens[k].text.empty() || tokens[k].text.find(u'\0') != std::u16string::npos)
                return false;
            strings.push_back(tokens[k].text);
        }
        type = REG_MULTI_SZ;
        data = MultiStringData(strings);
        return true;
    }
    if (kind == "dword" || kind == "qword") {
        const bool dword = kind == "dword";
        if (tokens.size() != 4)
            return false;
        const auto v = ParseNumber(tokens[3], dword ? 0xFFFFFFFFull : ~0ull);
        if (!v)
            return false;
        type = dword ? REG_DWORD : REG_QWORD;
        // The casts set the stored size: 4 bytes for a dword, 8 for a qword.
        data = dword ? ScalarData(static_cast<DWORD>(*v)) : ScalarData(static_cast<ULONGLONG>(*v));
        return true;
    }
    std::optional<ULONGLONG> numericType;
    if (kind == "binary") {
        numericType = REG_BINARY;
    } else if (kind.starts_with("type:")) {
        // Skips the five characters of "type:" and parses the rest, so "type:77" gives 77 and
        // "type:" alone fails.
        numericType = ParseNumber(Token{false, kind.substr(5), {}}, 0xFFFFFFFFull);
    }
    if (!numericType)
        return false;
    auto hex = ParseHex(tokens, 3);
    if (!hex)
        return false;
    type = static_cast<DWORD>(*numericType);
    data = std::move(*hex);
    return true;
}

}   // namespace

// The title becomes part of a comment line, so it must not contain a line break.
std::string SerializeTree(const RegTree& tree, std::string_view title)
{
    std::string out;
    out += "# ";
    out += title;
    out += '\n';
    out += kMagic;
    out += ' ';
    out += kVersion;
    out += "\nnext-id ";
    out += std::to_string(tree.nextId);
    out += '\n';
    std::vector<const RegNode*> path;
    AppendKey(out, tree.root, path);
    // Lets the reader tell a complete file from one that was cut short.
    out += "end\n";
    return out;
}

bool ParseTree(std::string_view text, RegTree& tree, std::string& error)
{
    enum class Stage { Magic, NextId, Body, Ended } stage = Stage::Magic;
    RegNode* current = nullptr;
    // Starting with the root's id keeps named keys from claiming it.
    std::unordered_set<std::uint64_t> ids{kRootKeyId};
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    const auto fail = [&](std::string_view what) {
        error = "line " + std::to_string(lineNo) + ": " + std::string(what);
        return false;
    };

    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();   // a missing last newline is allowed; a missing `end` is not
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Counted before blank and comment lines are skipped, so error messages match the line
        // numbers in the file.
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        // Comes after the skip above, so blank lines and comments may still follow the end line.
        if (stage == Stage::Ended)
            return fail("text after end");

        std::vector<Token> tokens;
        std::string tokenError;
        if (!Tokenize(line, tokens, tokenError))
            return fail(tokenError);
        if (tokens.empty())
            continue;
        // A quoted first token gives an empty head, which matches no keyword.
        const std::string& head = tokens[0].quoted ? std::string() : tokens[0].word;

        switch (stage) {
        case Stage::Magic:
            if (tokens.size() != 2 || head != kMagic || tokens[1].word != kVersion)
                return fail("not a registry file of a known version");
            stage = Stage::NextId;
            continue;
        case Stage::NextId: {
            const auto next = tokens.size() == 2 && head == "next-id" ? ParseNumber(tokens[1], ~0ull) : std::nullopt;
            if (!next || *next <= kRootKeyId)
                return fail("missing or bad next-id");
            tree.nextId = *next;
            stage = Stage::Body;
            continue;
        }
        // Ended was already handled before tokenizing; it is listed so that the switch covers each
        // stage.
        case Stage::Body:
        case Stage::Ended:
            break;
        }

        if (head == "end" && tokens.size() == 1) {
            stage = Stage::Ended;
        } else if (head == "key") {
            const auto id = tokens.size() >= 2 ? ParseNumber(tokens[1], ~0ull) : std::nullopt;
            // Ids must lie below next-id, so an id handed out from there can't collide with a
            // loaded one. With next-id 7, ids 1 to 6 pass.
            if (!id || *id == 0 || *id >= tree.nextId)
                return fail("bad key id");
            // A key line without names stands for the root, and the values after it go there.
            if (tokens.size() == 2) {
                if (*id != kRootKeyId)
                    return fail("the root key has id 1");
                current = &tree.root;
                continue;
            }
            if (!ids.insert(*id).second)
                return fail("duplicate key id");
            RegNode* parent = &tree.root;
            // Looks up all names but the last. For a path of "a", "b", "c", tokens 2 and 3 must
            // already exist as a and a\b, and token 4 is the key to add.
            for (std::size_t k = 2; k + 1 < tokens.size(); ++k) {
                parent = tokens[k].quoted ? parent->FindChild(tokens[k].text) : nullptr;
                if (!parent)
                    return fail("key before its parent");
            }
            const Token& last = tokens.back();
            // The backslash separates the parts of a registry path, so a name containing one
            // couldn't be addressed.
            if (!last.quoted || last.text.empty() || last.text.find(u'\\') != std::u16string::npos ||
                last.text.find(u'\0') != std::u16string::npos)
                return fail("bad key name");
            if (parent->FindChild(last.text))
                return fail("duplicate key");
            current = &parent->AddChild(last.text, *id);
        } else if (head == "value") {
            if (!current)
                return fail("value outside a key");
            // An empty value name passes, unlike an empty key name: it is the key's default value.
            if (tokens.size() < 3 || !tokens[1].quoted || tokens[1].text.find(u'\0') != std::u16string::npos)
                return fail("bad value name");
            if (current->FindValue(tokens[1].text))
                return fail("duplicate value");
            DWORD type = 0;
            std::vector<BYTE> data;
            if (!ParseValueData(tokens, type, data))
                return fail("bad value data");
            current->SetValue(tokens[1].text, type, std::move(data));
        } else {
            return fail("unknown line");
        }
    }
    // Text that stops before its end line is refused, even if the lines so far were valid.
    if (stage != Stage::Ended)
        return fail("missing end");
    return true;
}
