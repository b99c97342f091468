/*
 * Converts between UTF-16 text and the byte layout of registry values. The encoders build on
 * AppendUnits and AppendTerminator, the decoders on UnitsFromData, and NormaliseValueData runs a
 * decoder and then its encoder to bring string data into one terminated form.
 */
#include "platform/registry/regdata.h"

#include <cstring>

#include "platform/registry/regtypes.h"

namespace {

void AppendUnits(std::vector<BYTE>& out, std::u16string_view text)
{
    const std::size_t at = out.size();
    out.resize(at + text.size() * sizeof(char16_t));
    if (!text.empty())
        std::memcpy(out.data() + at, text.data(), text.size() * sizeof(char16_t));
}

// Two zero bytes form one UTF-16 terminator.
void AppendTerminator(std::vector<BYTE>& out)
{
    out.push_back(0);
    out.push_back(0);
}

// Copies instead of casting the pointer, since a byte buffer need not be aligned for char16_t.
// Five bytes give two units.
std::u16string UnitsFromData(const BYTE* data, std::size_t size)
{
    std::u16string units(size / sizeof(char16_t), u'\0');
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    return units;
}

}   // namespace

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::vector<BYTE> StringData(std::u16string_view text)
{
    std::vector<BYTE> out;
    AppendUnits(out, text);
    AppendTerminator(out);
    return out;
}

// The strings "a" and "b" become the units a, 0, b, 0, 0, which is 10 bytes. An empty list is a
// lone terminator.
std::vector<BYTE> MultiStringData(const std::vector<std::u16string>& strings)
{
    std::vector<BYTE> out;
    for (const auto& s : strings) {
        // An empty string inside the list would read back as its end.
        if (s.empty())
            continue;
        AppendUnits(out, s);
        AppendTerminator(out);
    }
    AppendTerminator(out);
    return out;
}

std::u16string StringFromData(const BYTE* data, std::size_t size)
{
    std::u16string units = UnitsFromData(data, size);
    const std::size_t end = units.find(u'\0');
    if (end != std::u16string::npos)
        units.resize(end);
    return units;
}

std::vector<std::u16string> MultiStringFromData(const BYTE* data, std::size_t size)
{
    const std::u16string units = UnitsFromData(data, size);
    std::vector<std::u16string> strings;
    std::size_t start = 0;
    // For the units a, 0, b, 0, 0, start moves from 0 to 2 to 4; at 4 the terminator comes at
    // once, so end equals start and the list is over.
    while (start < units.size()) {
        std::size_t end = units.find(u'\0', start);
        if (end == std::u16string::npos)
            end = units.size();
        if (end == start)
            break;
        strings.push_back(units.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

std::vector<BYTE> NormaliseValueData(DWORD type, const BYTE* data, std::size_t size)
{
    // Units a, b, 0, c come out as a, b, 0, and an unterminated a, b gains its terminator.
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return StringData(StringFromData(data, size));
    if (type == REG_MULTI_SZ)
        return MultiStringData(MultiStringFromData(data, size));
    return size == 0 ? std::vector<BYTE>() : std::vector<BYTE>(data, data + size);
}
