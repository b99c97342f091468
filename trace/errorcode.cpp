/*
 * Builds readable texts for error codes. FormatErrorCode writes the hexadecimal code, then adds
 * the trimmed system message that GetErrorMessageText returns, or leaves it out when that is null.
 */
#include "trace/errorcode.h"

#include <algorithm>

#include "platform/base/errortext.h"

CSharedText GetErrorMessageText(DWORD messageId, const char16_t* /*moduleName*/)
{
    std::u16string text = SystemErrorText(messageId);
    if (text.empty())
        return CSharedText();
    TrimMessageEnd(text);
    // One element more than the text, for the terminator.
    auto* buffer = new char16_t[text.size() + 1];
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return CSharedText(buffer);
}

std::u16string FormatErrorCode(DWORD code)
{
    std::u16string result;
    AppendHex(result, code);
    if (const CSharedText message = GetErrorMessageText(code, nullptr)) {
        result += u":'";
        result += message.Get();
        result += u"'";
    }
    return result;
}

void AppendHex(std::u16string& text, DWORD value)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    char16_t digits[8];
    std::size_t count = 0;
    // Digits are collected lowest first and appended in reverse: 0x1F gives "0x1f". The do loop
    // runs once for 0, giving "0x0".
    do {
        digits[count++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    text += u"0x";
    while (count > 0)
        text += digits[--count];
}

void TrimMessageEnd(std::u16string& text)
{
    std::size_t length = text.size();
    // Stopping at length 1 turns "\r\n" into "\r", not into an empty text.
    while (length > 1 && (text[length - 1] == u'\r' || text[length - 1] == u'\n' || text[length - 1] == u' '))
        --length;
    text.resize(length);
}
