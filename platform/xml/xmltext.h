#pragma once
// Private to ptz_xml: text conversion between BSTR/VARIANT and libxml2's UTF-8, and the
// checks that keep names and texts well-formed.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libxml/tree.h>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace xmldom {

inline const char* Chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }
inline const xmlChar* XmlChars(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
inline std::string_view View(const xmlChar* text) { return text ? std::string_view(Chars(text)) : std::string_view(); }

// A new BSTR with the UTF-8 text (an empty, non-null BSTR for empty or null text).
[[nodiscard]] HRESULT NewBstr(std::string_view utf8, BSTR* out);
[[nodiscard]] HRESULT NewBstr(std::u16string_view text, BSTR* out);
// Takes ownership of text from libxml2 (freed here).
[[nodiscard]] HRESULT NewBstrTaking(xmlChar* text, BSTR* out);

// VARIANT with VT_BSTR from UTF-8.
[[nodiscard]] HRESULT NewBstrVariant(std::string_view utf8, VARIANT* out);

// A VARIANT's value as UTF-8 text (converted as the automation rules do); false when it
// has no text form.
bool VariantText(const VARIANT& value, std::string& utf8);

// True when every character may appear in an XML 1.0 document (tab, LF, CR, U+0020 and
// above, no lone surrogates, no U+FFFE/U+FFFF).
bool IsXmlText(std::u16string_view text);
// The BSTR as UTF-8 when it is XML text; nullopt otherwise.
std::optional<std::string> XmlTextOf(BSTR text);

bool IsQName(const std::string& name);
bool IsNCName(const std::string& name);

// Splits "prefix:local" (prefix empty when there is none).
std::pair<std::string, std::string> SplitQName(const std::string& name);

// The qualified name of an element or attribute (prefix from its namespace).
std::string QualifiedName(const xmlNode* node);

// Pseudo-attributes as in <?xml version="1.0" encoding="UTF-8"?>: name="value" or
// name='value' separated by white space; nullopt when malformed.
using PseudoAttributes = std::vector<std::pair<std::string, std::string>>;
std::optional<PseudoAttributes> ParsePseudoAttributes(std::string_view data);

// Checks the data of an XML declaration: version 1.x first, then optional encoding and
// standalone (yes/no), nothing else. On success *encoding receives the encoding name
// (empty when none is given).
bool IsDeclarationData(std::string_view data, std::string* encoding);

// True for a processing-instruction target that names the XML declaration.
inline bool IsDeclarationTarget(std::string_view target) { return target == "xml"; }
// The declaration node: a processing instruction named "xml".
bool IsDeclaration(const xmlNode* node);

// True for text made only of XML white space.
bool IsBlank(const xmlChar* text);

}   // namespace xmldom
