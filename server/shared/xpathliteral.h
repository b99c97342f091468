#pragma once
// XPath 1.0 string literals for any text. XPath has no escapes inside a literal and does
// not decode XML entities, so a value is quoted with whichever quote it lacks, and a value
// holding both is spliced with concat(). The literal always equals the value exactly, and
// no value can end the literal early and add to the expression.

#include <string>
#include <string_view>

namespace XmlConfig {

// 'value', "value", or concat('it', "'", 's "x"') for a value holding both quotes.
std::u16string XPathStringLiteral(std::u16string_view value);

}   // namespace XmlConfig
