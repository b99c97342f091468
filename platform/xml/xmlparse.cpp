/*
 * Parses document bytes into a libxml2 tree and then adjusts that tree for the DOM layer.
 * ParseForLoad runs the parser inside an ErrorScope; on failure it turns the first captured error
 * into a ParseFailure, with LineOf supplying the source line. On success StripBlankText drops
 * blank text nodes, and DeclarationData supplies the text for an "xml" processing instruction put
 * at the front. DeclarationData and LineOf go back to the original bytes through DecodedText, so
 * they must be given the same utf8Text flag as the parser.
 */
#include "platform/xml/xmlparse.h"

#include <optional>
#include <vector>

#include "platform/base/textconv.h"
#include "platform/xml/treeedit.h"
#include "platform/xml/xmldom.h"
#include "platform/xml/xmlread.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace {

enum class ByteForm { Utf8Like, Utf16LE, Utf16BE };

// How the text starts: byte-order mark or the "<?" pattern. Returns the form and the
// offset past a byte-order mark.
ByteForm DetectForm(std::string_view bytes, std::size_t& offset)
{
    // Past the end this yields 0x100, which equals no byte value, so short input fails the
    // comparisons without separate length checks.
    auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    offset = 0;
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        offset = 3;
        return ByteForm::Utf8Like;
    }
    if (at(0) == 0xFF && at(1) == 0xFE) {
        offset = 2;
        return ByteForm::Utf16LE;
    }
    if (at(0) == 0xFE && at(1) == 0xFF) {
        offset = 2;
        return ByteForm::Utf16BE;
    }
    // Without a byte-order mark the offset stays 0, because these bytes are already document text.
    if (at(0) == 0x3C && at(1) == 0x00 && at(2) == 0x3F && at(3) == 0x00)
        return ByteForm::Utf16LE;
    if (at(0) == 0x00 && at(1) == 0x3C && at(2) == 0x00 && at(3) == 0x3F)
        return ByteForm::Utf16BE;
    return ByteForm::Utf8Like;
}

// The text as UTF-8 for reading the declaration and error lines (up to limit bytes of
// input; bytes of other single-byte encodings come out as replacement characters).
std::string DecodedText(std::string_view bytes, bool utf8Text, std::size_t limit)
{
    std::size_t offset = 0;
    ByteForm form = utf8Text ? ByteForm::Utf8Like : DetectForm(bytes, offset);
    // DetectForm was skipped for utf8Text, so a UTF-8 mark has to be stepped over here; otherwise
    // the text would not start with "<?xml".
    if (utf8Text && bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        offset = 3;
    std::string_view rest = bytes.substr(offset, limit);
    // The round trip through UTF-16 replaces malformed sequences, so the result is valid UTF-8
    // even if limit cuts a character in half.
    if (form == ByteForm::Utf8Like)
        return Utf16ToUtf8(Utf8ToUtf16(rest));
    std::u16string wide;
    wide.reserve(rest.size() / 2);
    // An odd byte at the end is dropped, as it cannot form a code unit.
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        auto lo = static_cast<unsigned char>(rest[i]);
        auto hi = static_cast<unsigned char>(rest[i + 1]);
        wide += form == ByteForm::Utf16LE ? char16_t(lo | (hi << 8)) : char16_t((lo << 8) | hi);
    }
    return Utf16ToUtf8(wide);
}

// The data of the XML declaration the text starts with, if any.
std::optional<std::string> DeclarationData(std::string_view bytes, bool utf8Text)
{
    // Only the first 4096 bytes after any mark are decoded; a declaration that does not close
    // within them counts as absent.
    std::string head = DecodedText(bytes, utf8Text, 4096);
    if (head.size() < 6 || head.compare(0, 5, "<?xml") != 0)
        return std::nullopt;
    // White space must follow, or "<?xml-stylesheet" would be taken for a declaration.
    char next = head[5];
    if (next != ' ' && next != '\t' && next != '\n' && next != '\r')
        return std::nullopt;
    std::size_t end = head.find("?>", 5);
    if (end == std::string::npos)
        return std::nullopt;
    // Position 5 is the white space checked above, so end is at least 6. For <?xml version="1.0"?>
    // end is 19, and the 13 characters from position 6 are kept.
    std::string data = head.substr(6, end - 6);
    std::size_t first = data.find_first_not_of(" \t\r\n");
    std::size_t last = data.find_last_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    return data.substr(first, last - first + 1);
}

// Finds a line by counting newlines from 1. A line number of zero or less, or one past the end of
// the text, gives an empty string.
std::string LineOf(std::string_view bytes, bool utf8Text, int line)
{
    if (line <= 0)
        return {};
    std::string text = DecodedText(bytes, utf8Text, std::string_view::npos);
    std::size_t start = 0;
    for (int n = 1; n < line; ++n) {
        start = text.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    std::size_t end = text.find('\n', start);
    std::string result = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Lines are split at '\n' only, so CRLF input leaves a '\r' to remove.
    if (!result.empty() && result.back() == '\r')
        result.pop_back();
    return result;
}

// Gives the white-space rule in force inside element: "preserve" turns it on, "default" turns it
// off, and any other value or no xml:space attribute keeps the inherited rule. The attribute is
// matched by namespace, not by prefix.
bool SpaceValue(xmlNodePtr element, bool inherited)
{
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        if (a->ns && xmlStrEqual(a->ns->href, XML_XML_NAMESPACE) && xmlStrEqual(a->name, BAD_CAST "space")) {
            xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
            bool preserve = value && xmlStrEqual(value, BAD_CAST "preserve");
            bool reset = value && xmlStrEqual(value, BAD_CAST "default");
            // xmlNodeListGetString returns an allocated copy that must be released here.
            xmlFree(value);
            return preserve ? true : (reset ? false : inherited);
        }
    }
    return inherited;
}

// Drops text nodes made only of white space, except where xml:space="preserve" rules.
void StripBlankText(xmlDocPtr doc)
{
    // An explicit stack of elements, each paired with the rule already worked out for its own
    // children; this avoids recursion over the tree.
    std::vector<std::pair<xmlNodePtr, bool>> pending;
    for (xmlNodePtr c = doc->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            pending.emplace_back(c, SpaceValue(c, false));
    while (!pending.empty()) {
        // The pair is copied out, so it stays valid after pop_back and the emplace_back calls
        // below.
        auto [element, preserve] = pending.back();
        pending.pop_back();
        xmlNodePtr c = element->children;
        while (c) {
            // Taken before c may be freed, since its next pointer is gone afterwards.
            xmlNodePtr next = c->next;
            // CDATA sections have a node type of their own and stay, even when blank.
            if (c->type == XML_TEXT_NODE && !preserve && IsBlank(c->content)) {
                xmlUnlinkNode(c);
                xmlFreeNode(c);
            } else if (c->type == XML_ELEMENT_NODE) {
                pending.emplace_back(c, SpaceValue(c, preserve));
            }
            c = next;
        }
    }
}

}   // namespace

xmlDocPtr ParseForLoad(std::string_view bytes, const std::string& url, bool utf8Text, bool preserveWhiteSpace,
                       ParseFailure& failure)
{
    failure = ParseFailure{};
    // Must come before the parser context is made: its constructor sets up the libraries and
    // starts capturing errors for First() below.
    ErrorScope scope;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw std::bad_alloc();
    // Text converted to UTF-8 may still declare another encoding, such as UTF-16; the flag makes
    // the parser ignore that name and keep to the forced "UTF-8".
    int options = kParseOptions | (utf8Text ? XML_PARSE_IGNORE_ENC : 0);
    xmlDocPtr doc = ReadDocument(ctxt, bytes, url.empty() ? nullptr : url.c_str(), utf8Text ? "UTF-8" : nullptr, options);
    bool ok = doc && ctxt->wellFormed;
    if (!ok) {
        if (doc)
            xmlFreeDoc(doc);
        doc = nullptr;
        // The scope's first error wins. The context's last error is only a fallback and must be
        // read before the context is freed.
        CapturedError error = scope.First();
        if (!error.any && ctxt->lastError.code != 0) {
            error.code = ctxt->lastError.code;
            error.line = ctxt->lastError.line;
            error.column = ctxt->lastError.int2;
            error.message = ctxt->lastError.message ? ctxt->lastError.message : "";
        }
        xmlFreeParserCtxt(ctxt);
        // Only the low 14 bits are added to the base: code 76 gives base + 76. If no error was
        // captured, the code is the base itself.
        failure.errorCode = XMLDOM_E_SYNTAX_BASE + (error.code & 0x3FFF);
        failure.reason = error.message.empty() ? std::string("The text is not a well-formed XML document.") : error.message;
        while (!failure.reason.empty() && (failure.reason.back() == '\n' || failure.reason.back() == ' '))
            failure.reason.pop_back();
        failure.line = error.line;
        failure.linepos = error.column;
        failure.srcText = LineOf(bytes, utf8Text, error.line);
        return nullptr;
    }
    xmlFreeParserCtxt(ctxt);

    try {
        if (!preserveWhiteSpace)
            StripBlankText(doc);
        // The parser makes no node for the declaration, so one is built from the original text.
        if (std::optional<std::string> data = DeclarationData(bytes, utf8Text)) {
            xmlNodePtr pi = xmlNewDocPI(doc, BAD_CAST "xml", XmlChars(*data));
            if (!pi)
                throw std::bad_alloc();
            // xmlNewDocPI returns an unlinked node, so it is linked by hand as first child. The
            // old first child must be updated before doc->children is overwritten; in an empty
            // document the new node is also the last one.
            pi->parent = reinterpret_cast<xmlNodePtr>(doc);
            pi->next = doc->children;
            if (doc->children)
                doc->children->prev = pi;
            else
                doc->last = pi;
            doc->children = pi;
        }
    } catch (...) {
        // The caller has not received the tree yet, so it must be freed here before the exception
        // goes on.
        xmlFreeDoc(doc);
        throw;
    }
    return doc;
}

}   // namespace xmldom
