/*
 * Builds the finished sentences that failed requests throw and keeps the string table they are
 * made from. The table goes into a resource module that is registered at the first lookup, and
 * later lookups use the same handle. ThrowCallError and ThrowReasonError hand an address, a reason
 * and a code to FormatAddressError, which fills the three places of string 1110 with them. The
 * constants here also back up the resources: when a lookup comes back empty, the built-in English
 * text is used instead.
 */
#include "serversearch/http/searcherrors.h"

#include <cstdio>
#include <vector>

#include "platform/base/errortext.h"
#include "platform/base/hresult.h"

namespace NSServerSearch {

namespace {

constexpr LANGID kEnglish = 1033;

// One row serves two uses: id and text fill the resource module, and status is the key
// HttpStatusText searches by. An id must not repeat or clash with 1110, or a lookup by id could
// not tell two texts apart.
struct StatusString {
    int status;
    WORD id;
    const char16_t* text;
};

// Status texts as the component's table has them (language 1033), spelling included.
constexpr StatusString kStatusStrings[] = {
    {202, 1138, u"Request accepted, but processing is not completed"},
    {203, 1139, u"Non-authoritative Information"},
    {204, 1140, u"No content"},
    {205, 202, u"Reset the content"},
    {206, 1141, u"Server performed partial GET"},
    {300, 1142, u"The requested resource has multiple representations"},
    {301, 1143, u"New permanent URI was assigned for the requested resource"},
    {302, 1144, u"The requested resource resides temporarily under a different URI"},
    {303, 1145, u"The response to the request can be found under a different URI"},
    {304, 203, u"Not modified"},
    {305, 1146, u"The requested resource must be accessed through the proxy-server"},
    {400, 1147, u"Bad request"},
    {401, 1148, u"Unauthorized"},
    {402, 204, u"Fee reqiured"},
    {403, 1149, u"Server refuses to fulfill the request"},
    {404, 1150, u"The requested resource not found"},
    {405, 1151, u"Method Not Allowed"},
    {406, 205, u"Unacceptable"},
    {407, 1152, u"Proxy-server unauthorized"},
    {408, 1153, u"Request waiting time elapsed"},
    {409, 1154, u"The request not completed because of the conflict with the current resource status"},
    {410, 1155, u"The requested resource is unavailable"},
    {411, 206, u"Length required"},
    {412, 207, u"Wrong precondition"},
    {413, 1156, u"The subject of the request is too large"},
    {414, 1157, u"Inquiry URI is too long"},
    {415, 1158, u"Unsupported data type"},
    {500, 1159, u"Internal server error"},
    {501, 1160, u"Server does not support the functionality needed for the request to be completed"},
    {502, 1161, u"Gateway error:"},
    {503, 1162, u"Server is not available"},
    {504, 1163, u"Gateway waiting time elapsed"},
    {505, 1164, u"Unsupported HTTP version"},
};

std::vector<ResourceItem> SearchStringItems()
{
    std::vector<ResourceItem> items;
    items.push_back(MakeStringItem(IDS_ADDRESS_NOT_AVAILABLE, kEnglish, u"Address %s is not available: %s (%s)"));
    for (const StatusString& s : kStatusStrings)
        items.push_back(MakeStringItem(s.id, kEnglish, s.text));
    return items;
}

// Replaces each "%s" of format in turn with the next argument.
std::u16string FormatWithStrings(std::u16string_view format, std::initializer_list<std::u16string_view> args)
{
    std::u16string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%" at the very end or before another character is copied as it is. Once the arguments
        // run out, a further "%s" is dropped. Inserted text is not scanned again, so a "%s" inside
        // an address stays as written.
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            if (next != args.end())
                out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::u16string AsciiToWide(const char* text)
{
    std::u16string out;
    // The step through unsigned char keeps a byte from 0x80 up from being sign-extended where char
    // is signed: 0xE9 becomes U+00E9, not U+FFE9.
    for (; *text; ++text)
        out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

}   // namespace

HMODULE SearchResourceModule()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // the table is registered a single time.
    static HMODULE module = RegisterResourceModule(u"mhcns", u"mhcns.so", SearchStringItems());
    return module;
}

std::u16string LoadSearchString(UINT id)
{
    return LoadResourceString(SearchResourceModule(), id).value_or(std::u16string());
}

std::u16string SystemErrorText(DWORD code)
{
    // The leading :: picks the platform's function; without it this function would call itself
    // without end.
    std::u16string text = ::SystemErrorText(code);
    if (const auto cr = text.find(u'\r'); cr != std::u16string::npos)
        text.resize(cr);
    if (const auto lf = text.find(u'\n'); lf != std::u16string::npos)
        text.resize(lf);
    return text;
}

std::u16string FormatAddressError(std::u16string_view address, std::u16string_view reason, DWORD code, bool hex)
{
    char number[32];
    if (hex)
        std::snprintf(number, sizeof(number), "0x%X", static_cast<unsigned>(code));
    else
        std::snprintf(number, sizeof(number), "%d", static_cast<int>(code));
    std::u16string format = LoadSearchString(IDS_ADDRESS_NOT_AVAILABLE);
    if (format.empty())
        format = u"Address %s is not available: %s (%s)";
    // The list holds only views. The widened number is a temporary that lives to the end of this
    // statement, which is long enough because the result is a string of its own.
    return FormatWithStrings(format, {address, reason, AsciiToWide(number)});
}

std::u16string HttpStatusText(int status, std::u16string_view defaultText)
{
    // Status 404 finds id 1150 and asks the module for that string first; a status without a row,
    // such as 200, gets defaultText.
    for (const StatusString& s : kStatusStrings) {
        if (s.status == status) {
            std::u16string text = LoadSearchString(s.id);
            return text.empty() ? std::u16string(s.text) : text;
        }
    }
    return std::u16string(defaultText);
}

void ThrowCallError(std::u16string_view address, HRESULT hr)
{
    throw SSearchError{FormatAddressError(address, SystemErrorText(static_cast<DWORD>(hr)), static_cast<DWORD>(hr), true)};
}

void ThrowReasonError(std::u16string_view address, std::u16string_view reason, HRESULT hr)
{
    throw SSearchError{FormatAddressError(address, reason, static_cast<DWORD>(hr), true)};
}

}   // namespace NSServerSearch
