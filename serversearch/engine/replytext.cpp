/*
 * Keeps a table of English texts, adds them to the search component's resource module when a
 * string is first asked for, and loads them from there by id. FormatArgs fills such a text with
 * arguments that are already text, which Number produces for counts.
 */
#include "serversearch/engine/replytext.h"

#include <vector>

#include "platform/base/textconv.h"
#include "serversearch/http/searcherrors.h"

namespace NSServerSearch {

namespace {

constexpr LANGID kEnglishLanguage = 1033;

constexpr struct {
    WORD id;
    const char16_t* text;
} kReplyStrings[] = {
    {208, u"This server contains no source available for the current user"},
    {1104, u"remote control server"},
    {1105, u"Total # of controllers: %d, Total # of channels on all controllers: %d"},
    {1109, u"Total # of microphones: %d"},
    {1111, u"Total number of video and audio sources: %d, with signal: %d"},
    {1113, u"Total # of archives: %d, those with records: %d"},
    {1119, u"Checking address %s"},
    {1121, u"On computer %s %s found"},
    {1123, u"Search completed"},
    {1272, u"video camera server"},
    {1275, u"archive server"},
    {1406, u"multimedia server "},
    {1422, u"device server"},
    {1567, u"microphone server"},
};

HMODULE ReplyStrings()
{
    // The initializer runs once, even when first calls coincide, so the items are added a single
    // time and before any load.
    static HMODULE module = [] {
        HMODULE m = SearchResourceModule();
        std::vector<ResourceItem> items;
        for (const auto& s : kReplyStrings)
            items.push_back(MakeStringItem(s.id, kEnglishLanguage, s.text));
        AddResourceItems(m, std::move(items));
        return m;
    }();
    return module;
}

}   // namespace

std::u16string SearchString(UINT id)
{
    // An id that yields no string gives an empty text, not an error.
    return LoadResourceString(ReplyStrings(), id).value_or(std::u16string());
}

std::u16string FormatArgs(std::u16string_view format, std::initializer_list<std::u16string_view> args)
{
    std::u16string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Arguments are matched by position, whatever the letter: "%s-%d" with only "A" gives
        // "A-", since a placeholder left without an argument is dropped. Surplus arguments are
        // ignored, and any other "%" is copied.
        if (format[i] == u'%' && i + 1 < format.size() && (format[i + 1] == u's' || format[i + 1] == u'd')) {
            if (next != args.end())
                out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::u16string Number(std::size_t n)
{
    return Utf8ToUtf16(std::to_string(n));
}

}   // namespace NSServerSearch
