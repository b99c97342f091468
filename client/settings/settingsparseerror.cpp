/*
 * Reads the whole file into memory and parses it with its own libxml2 context, whose structured
 * error handler records a single complaint. The handler reaches that record through the context's
 * _private pointer, and SettingsParseError turns it into the result. QuietParser must be in place
 * before the parse; its destructor puts the previous message handler back.
 */
#include "client/settings/settingsparseerror.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

void SilentParserMessage(void*, const char*, ...) {}

// The generic message channel of this thread, given back when the parse is over.
class QuietParser {
public:
    QuietParser() : m_function(xmlGenericError), m_context(xmlGenericErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, SilentParserMessage);
    }
    ~QuietParser() { xmlSetGenericErrorFunc(m_context, m_function); }
    QuietParser(const QuietParser&) = delete;
    QuietParser& operator=(const QuietParser&) = delete;

private:
    xmlGenericErrorFunc m_function;
    void* m_context;
};

// The parser's first complaint: later ones follow from it ("premature end of data" after a
// tag left open).
struct FirstError {
    // Kept apart from message, which OneLine can leave empty even though an error was recorded.
    bool any = false;
    std::string message;
    int line = 0;
    int column = 0;
};

std::string OneLine(const char* text);

void KeepFirstError(void* data, xmlErrorPtr error)
{
    // libxml2 passes the context's userData, by default the context itself. Warnings rank below
    // XML_ERR_ERROR, so one cannot take the place of the real error.
    auto* context = static_cast<xmlParserCtxtPtr>(data);
    if (context == nullptr || error == nullptr || error->level < XML_ERR_ERROR)
        return;
    auto* first = static_cast<FirstError*>(context->_private);
    if (first == nullptr || first->any)
        return;
    first->any = true;
    first->message = OneLine(error->message);
    first->line = error->line > 0 ? error->line : 0;
    first->column = error->int2 > 0 ? error->int2 : 0;
}

// One line without control characters, cut to the limit.
std::string OneLine(const char* text)
{
    std::string line;
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed and
    // become a space. A line feed at the end of the message becomes a space here, which the next
    // loop strips.
    for (const char* c = text; c != nullptr && *c != '\0' && line.size() < kMaxReasonChars; ++c)
        line += static_cast<unsigned char>(*c) < 0x20 ? ' ' : *c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

}   // namespace

std::optional<SSettingsParseError> SettingsParseError(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, so that ends here like an empty file. The INT_MAX bound is for
    // the int length xmlCtxtReadMemory takes.
    if (size <= 0 || static_cast<std::size_t>(size) > kMaxParsedSettingsBytes || size > INT_MAX)
        return std::nullopt;
    in.seekg(0);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const QuietParser quiet;
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!context || context->sax == nullptr)
        return std::nullopt;
    FirstError first;
    context->_private = &first;
    context->sax->serror = KeepFirstError;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (document && context->wellFormed)
        return std::nullopt;
    SSettingsParseError found;
    found.reason = first.message.empty() ? std::string("the file is not well-formed XML") : first.message;
    found.line = first.line;
    found.column = first.column;
    return found;
}
