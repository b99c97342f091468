/*
 * Moves single settings between C++ fields and the attributes or child elements of one
 * configuration element, with the same call serving both directions. m_write selects the
 * direction: writing formats the value and records the first failure through Note, while reading
 * records none and leaves a field alone when its typed element is missing. The element methods
 * share ReadTypedText and WriteTypedText, which check or set the type attribute, and themselves
 * convert only the text. The parsers for floats, mask runs and icon bytes need no document and can
 * be called on their own.
 */
#include "client/settings/settingsio.h"

#include <charconv>
#include <cstdio>

#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/hextext.h"
#include "platform/base/numbers.h"
#include "platform/base/textconv.h"
#include "server/shared/passwordscrambler.h"

namespace {

// One run is six hexadecimal digits of start followed by six of length; RunList writes and
// ParseRunList reads this layout.
constexpr std::size_t kRunGroupChars = 12;

bool IsHexDigit16(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int HexValue16(char16_t c)
{
    // Valid only for characters that IsHexDigit16 accepts. Setting bit 0x20 folds upper case to
    // lower: 'B' (0x42) becomes 'b' (0x62) and gives 11.
    return c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
}

bool IsCSpace16(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

std::string AttributeName(const char16_t* name)
{
    return Utf16ToUtf8(WideView(name));
}

}   // namespace

// Reads the number at the start and ignores what follows: " +1.5abc" gives 1.5, and "1,5" gives 1
// because a comma ends the number. value is written only on success.
bool ParseCFloat(std::u16string_view text, float& value)
{
    std::size_t i = 0;
    while (i < text.size() && IsCSpace16(text[i]))
        ++i;
    // Only the characters a number may use are narrowed; from_chars never looks at the locale.
    std::string narrow;
    // from_chars does not accept a leading plus sign, so it is taken off here; a minus sign is
    // left for it.
    if (i < text.size() && text[i] == u'+')
        ++i;
    for (; i < text.size() && narrow.size() < 64; ++i) {
        const char16_t c = text[i];
        // Stopping here matters because narrowing keeps the low byte only: U+0131 would otherwise
        // turn into the digit '1' (0x31).
        if (c > 0x7F)
            break;
        narrow.push_back(char(c));
    }
    float parsed = 0.0f;
    const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), parsed);
    // A number beyond a float's range is no value for a setting: the field stays.
    if (end == narrow.data() || ec != std::errc())
        return false;
    value = parsed;
    return true;
}

// "00000A000003" gives one run with start 10 and length 3. The result counts only groups with a
// character that is not hexadecimal; runs that fail Valid() are left out uncounted, and a tail
// shorter than twelve characters is ignored.
int ParseRunList(std::u16string_view text, std::vector<SMaskRun>& runs)
{
    runs.clear();
    int dropped = 0;
    for (std::size_t at = 0; at + kRunGroupChars <= text.size(); at += kRunGroupChars) {
        int start = 0;
        int length = 0;
        bool hex = true;
        // Six hexadecimal digits need at most 24 bits, so neither number can overflow an int.
        for (std::size_t k = 0; k < kRunGroupChars && hex; ++k) {
            const char16_t c = text[at + k];
            hex = IsHexDigit16(c);
            if (hex)
                (k < 6 ? start : length) = (k < 6 ? start : length) * 16 + HexValue16(c);
        }
        if (!hex) {
            // The outer loop still advances by a full group, so one damaged group does not shift
            // those after it.
            ++dropped;
            continue;
        }
        const SMaskRun run{start, length};
        if (run.Valid())
            runs.push_back(run);
    }
    return dropped;
}

// All or nothing: "0AFF" gives the bytes 10 and 255, while an odd length or one wrong character
// returns false with bytes empty. Empty text is valid and gives an empty list.
bool ParseIconData(std::u16string_view text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    if (text.size() % 2 != 0)
        return false;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        if (!IsHexDigit16(text[i]) || !IsHexDigit16(text[i + 1])) {
            bytes.clear();
            return false;
        }
        bytes.push_back(std::uint8_t(HexValue16(text[i]) * 16 + HexValue16(text[i + 1])));
    }
    return true;
}

// Later failures do not replace the first one, so the result names the original cause of a failed
// save.
void SettingsIo::Note(HRESULT hr)
{
    if (m_write && FAILED(hr) && SUCCEEDED(m_result))
        m_result = hr;
}

HRESULT SettingsIo::Type(const char16_t* typeName)
{
    if (m_write) {
        const HRESULT hr = XmlConfig::SetAttributeValue(m_element, u"type", WideView(typeName));
        Note(hr);
        return hr;
    }
    CComBSTR value;
    const HRESULT hr = XmlConfig::GetAttributeValue(m_element, u"type", value);
    if (FAILED(hr))
        return hr;
    // The comparison is exact, including case. A mismatch is returned to the caller and not
    // recorded, since Note ignores results while reading.
    return value.View() == WideView(typeName) ? S_OK : E_INVALIDARG;
}

void SettingsIo::Int(const char16_t* name, int& value)
{
    if (m_write)
        Note(XmlConfig::SetAttributeValue(m_element, name, std::u16string_view(FormatInt16(value))));
    else
        (void)XmlConfig::GetAttributeInt(m_element, name, value);
}

void SettingsIo::Flag(const char16_t* name, BOOL& value)
{
    if (m_write) {
        Note(XmlConfig::SetAttributeValue(m_element, name, std::u16string_view(value ? u"1" : u"0")));
        return;
    }
    // Read into a local first, so that a failed read leaves the field alone and a nonzero number
    // such as 5 is stored as 1.
    int number = 0;
    if (XmlConfig::GetAttributeInt(m_element, name, number) == S_OK)
        value = number != 0 ? 1 : 0;
}

void SettingsIo::Real(const char16_t* name, float& value)
{
    if (m_write) {
        Note(XmlConfig::SetAttributeValue(m_element, name, std::u16string_view(Utf8ToUtf16(FormatFixed(value, 3)))));
        return;
    }
    CComBSTR text;
    // ParseCFloat leaves value untouched on failure, so its result needs no check here.
    if (XmlConfig::GetAttributeValue(m_element, name, text) == S_OK)
        (void)ParseCFloat(text.View(), value);
}

void SettingsIo::Guid(const char16_t* name, GUID& value)
{
    if (m_write) {
        Note(XmlConfig::SetAttributeValue(m_element, name, std::u16string_view(GuidToString16(value))));
        return;
    }
    CComBSTR text;
    if (XmlConfig::GetAttributeValue(m_element, name, text) == S_OK)
        if (const std::optional<GUID> guid = GuidFromString16(text.View()))
            value = *guid;
}

void SettingsIo::Text(const char16_t* name, std::string& value)
{
    if (m_write)
        Note(XmlConfig::SetAttributeValue(m_element, name, std::u16string_view(Utf8ToUtf16(value))));
    else
        (void)XmlConfig::GetAttributeText(m_element, name, value);
}

// The document holds the scrambled form and the field the clear one; both directions must use the
// same round count. An empty password skips the scrambler and is stored as an empty attribute.
void SettingsIo::Password(const char16_t* name, std::string& value)
{
    if (m_write) {
        std::string scrambled;
        if (!value.empty() && !ScramblePassword(value, kPasswordScrambleRounds, scrambled)) {
            // Never the password itself, only which one.
            TRACE_MESSAGE("error", "password %s is longer than %u bytes and cannot be stored\n",
                          AttributeName(name).c_str(), static_cast<unsigned>(kMaxScrambledPasswordBytes));
            // Recorded so that the save as a whole fails; SerializeConfig adds its password hint
            // on this code.
            Note(E_INVALIDARG);
            return;
        }
        Note(XmlConfig::SetAttributeValue(m_element, name, std::u16string_view(Utf8ToUtf16(scrambled))));
        return;
    }
    std::string stored;
    if (XmlConfig::GetAttributeText(m_element, name, stored) != S_OK)
        return;
    // Stays empty when the stored text is empty or does not unscramble, and the field is then
    // emptied too. Only an attribute that cannot be read keeps the old password.
    std::string clear;
    if (!stored.empty())
        (void)UnscramblePassword(stored, kPasswordScrambleRounds, clear);   // empty when it does not
    value = std::move(clear);
}

// Appends to items without clearing it first. Nodes that are not elements are left out, so an
// index into items need not match the position in the file.
HRESULT SettingsIo::ListItems(const char16_t* name, IConfigElement* list, std::vector<ComPtr<IConfigElement>>& items)
{
    std::vector<ComPtr<IUnknown>> nodes;
    const HRESULT hr = XmlConfig::SelectAll(list, u"item", nodes);
    if (FAILED(hr)) {
        TRACE_MESSAGE("error", "list %s: reading failed (0x%08X)\n", AttributeName(name).c_str(),
                      static_cast<unsigned>(hr));
        return hr;
    }
    for (ComPtr<IUnknown>& node : nodes) {
        ComPtr<IConfigElement> element;
        if (SUCCEEDED(node.QueryInterface(&element)) && element)
            items.push_back(std::move(element));
    }
    return S_OK;
}

void SettingsIo::TraceSkippedItem(const char16_t* name, std::size_t index)
{
    TRACE_MESSAGE("warning", "list %s: item %u does not read; skipped\n", AttributeName(name).c_str(),
                  static_cast<unsigned>(index));
}

// Null is an ordinary answer while reading and means the element is absent; while writing it is
// recorded as E_FAIL.
ComPtr<IConfigElement> SettingsIo::FindOrAppend(const char16_t* name)
{
    if (!m_write)
        return XmlConfig::GetChildElement(m_element, name, false);
    ComPtr<IConfigElement> child = XmlConfig::CreateElementPath(m_element, name);
    if (!child)
        Note(E_FAIL);
    return child;
}

// text is assigned only after the child was found, its type matched and its text was read. Callers
// rely on false to keep their old value.
bool SettingsIo::ReadTypedText(const char16_t* name, const char16_t* typeName, std::u16string& text)
{
    ComPtr<IConfigElement> child = XmlConfig::GetChildElement(m_element, name, false);
    if (!child || SettingsIo(false, child).Type(typeName) != S_OK)
        return false;
    CComBSTR value;
    if (FAILED(child->GetText(&value.m_str)))
        return false;
    text = std::u16string(value.View());
    return true;
}

void SettingsIo::WriteTypedText(const char16_t* name, const char16_t* typeName, std::u16string_view text)
{
    ComPtr<IConfigElement> child = FindOrAppend(name);
    if (!child)
        return;
    SettingsIo io(true, child);
    (void)io.Type(typeName);
    // The child's SettingsIo keeps a result of its own, so a failure to set the type would be lost
    // without passing it on here.
    Note(io.Result());
    CComBSTR value(text);
    // A null string made from text that is not empty means the allocation failed.
    if (!value.m_str && !text.empty())
        return Note(E_OUTOFMEMORY);
    // An empty value is stored as an element with its type and no call to SetText.
    if (!text.empty())
        Note(child->SetText(value));
}

void SettingsIo::BoolElement(const char16_t* name, BOOL& value)
{
    if (m_write)
        return WriteTypedText(name, u"bool", value ? u"true" : u"false");
    std::u16string text;
    // Only the exact text "true" gives 1; "TRUE" and "1" set the field to 0 and do not keep its
    // old value.
    if (ReadTypedText(name, u"bool", text))
        value = text == u"true" ? 1 : 0;
}

void SettingsIo::BstrElement(const char16_t* name, std::string& value)
{
    if (m_write)
        return WriteTypedText(name, u"BSTR", Utf8ToUtf16(value));
    std::u16string text;
    if (ReadTypedText(name, u"BSTR", text))
        value = Utf16ToUtf8(text);
}

void SettingsIo::UlongElement(const char16_t* name, ULONG& value)
{
    if (m_write) {
        WriteTypedText(name, u"ULONG", FormatInt16(value));
        // WriteTypedText does not hand back its child, so it is looked up again for two more
        // attributes. Reading checks the type alone and does not look at these.
        if (ComPtr<IConfigElement> child = XmlConfig::GetChildElement(m_element, name, false)) {
            Note(XmlConfig::SetAttributeValue(child, u"signed", std::u16string_view(u"false")));
            Note(XmlConfig::SetAttributeValue(child, u"real", std::u16string_view(u"false")));
        }
        return;
    }
    std::u16string text;
    if (!ReadTypedText(name, u"ULONG", text))
        return;
    std::size_t i = 0;
    while (i < text.size() && IsCSpace16(text[i]))
        ++i;
    std::uint64_t number = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        digits = true;
        // Clamping after each digit keeps the next multiplication within 64 bits, however long the
        // text is: 4294967296 ends as 4294967295.
        number = std::min<std::uint64_t>(number * 10 + std::uint64_t(text[i] - u'0'), 0xFFFFFFFFull);
    }
    // Text without leading digits, such as "-5", keeps the old value; "12abc" gives 12.
    if (digits)
        value = ULONG(number);
}

void SettingsIo::RunList(const char16_t* name, std::vector<SMaskRun>& runs)
{
    if (m_write) {
        // "%06X%06X" per run, spelled out: a full mask holds hundreds of runs.
        static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
        std::u16string text;
        text.reserve(runs.size() * kRunGroupChars);
        // Emits the highest of the six digits first: 300 is 0x12C and becomes "00012C".
        const auto sixDigits = [&text](unsigned number) {
            for (int shift = 20; shift >= 0; shift -= 4)
                text.push_back(kDigits[(number >> shift) & 15]);
        };
        for (const SMaskRun& run : runs) {
            // Six digits each: a run outside the grid would shift every later group.
            if (!run.Valid())
                continue;
            sixDigits(static_cast<unsigned>(run.start));
            sixDigits(static_cast<unsigned>(run.length));
        }
        return WriteTypedText(name, u"BSTR", text);
    }
    std::u16string text;
    if (!ReadTypedText(name, u"BSTR", text))
        return;
    // ParseRunList clears runs before reading, so an element with empty text empties the mask,
    // while a missing element has left it alone above. Dropped groups cause a trace only; the good
    // ones are kept.
    if (const int dropped = ParseRunList(text, runs))
        TRACE_MESSAGE("warning", "mask %s: %d run(s) with characters that are not hexadecimal dropped\n",
                      AttributeName(name).c_str(), dropped);
}

void SettingsIo::IconData(const char16_t* name, std::vector<std::uint8_t>& bytes)
{
    if (m_write) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::u16string text;
        text.reserve(bytes.size() * 2);
        for (const std::uint8_t b : bytes) {
            // High half first, as ParseIconData expects: 175 becomes "AF".
            text.push_back(char16_t(kDigits[b >> 4]));
            text.push_back(char16_t(kDigits[b & 15]));
        }
        return WriteTypedText(name, u"BSTR", text);
    }
    std::u16string text;
    if (!ReadTypedText(name, u"BSTR", text))
        return;
    // On failure bytes is left empty and does not go back to its former content.
    if (!ParseIconData(text, bytes))
        TRACE_MESSAGE("warning", "icon data of %u characters is not a list of hexadecimal bytes; the image index is used\n",
                      static_cast<unsigned>(text.size()));
}
