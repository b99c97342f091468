// Connection bars from peers (moniker bind texts, stored search settings) through the parser,
// the URL reader and the display form, in both widths. The display form must never show a
// password that the parsed proxy URL carries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "connectionbar/barurl.h"
#include "connectionbar/connectionbar.h"

namespace {

// The shown form can hold the password's bytes without showing the password: a user name,
// "@" and a host may spell them. So the password (found once in text) is replaced by a
// letter the text holds nowhere else; only that letter in the display form is a leak.
bool PasswordBytesShown(const std::string& text, const std::string& password)
{
    for (char mark = 'A'; mark <= 'Z'; ++mark) {
        if (text.find(mark) != std::string::npos)
            continue;
        std::string marked = text;
        marked.replace(text.find(password), password.size(), password.size(), mark);
        return ConnectionBarDisplayForm<char>(marked).find(mark) != std::string::npos;
    }
    return true;   // every letter is taken: trust the plain comparison
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    CConnectionBarA bar;
    const bool ok = bar.Parse(text);
    const std::string shown = ConnectionBarDisplayForm<char>(text);
    if (ok) {
        BarUrlA host;
        (void)ReadBarUrl<char>(bar.Child("host").Value(), host);
        BarUrlA proxy;
        if (ReadBarUrl<char>(bar.Child("proxy").Value(), proxy) && proxy.hasUserInfo) {
            const std::size_t colon = proxy.userInfo.find(':');
            // A password of some length that is not also part of the rest of the text.
            if (colon != std::string::npos && proxy.userInfo.size() - colon > 8) {
                const std::string password = proxy.userInfo.substr(colon + 1);
                const std::string rest = text.substr(0, text.find(password)) +
                                         text.substr(text.find(password) + password.size());
                if (rest.find(password) == std::string::npos && shown.find(password) != std::string::npos &&
                    PasswordBytesShown(text, password))
                    std::abort();
            }
        }
        std::string user, password;
        SplitUserInfo<char>(proxy.userInfo, user, password);
    }

    // The same bytes as UTF-16 code units, two at a time.
    std::u16string wide(size / 2, u'\0');
    for (std::size_t i = 0; i + 1 < size; i += 2)
        wide[i / 2] = char16_t(data[i] | (data[i + 1] << 8));
    CConnectionBar wideBar;
    (void)wideBar.Parse(wide);
    (void)ConnectionBarDisplayForm<char16_t>(wide);
    (void)PercentDecode<char16_t>(wide);
    return 0;
}
