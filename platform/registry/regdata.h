#pragma once
// Value data as the registry stores and hands it out. String data is UTF-16 in host
// order with its terminator: REG_SZ and REG_EXPAND_SZ hold one string, REG_MULTI_SZ a
// list where each string ends with a terminator and one more terminator ends the list.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

bool IsStringType(DWORD type);

std::vector<BYTE> StringData(std::u16string_view text);
std::vector<BYTE> MultiStringData(const std::vector<std::u16string>& strings);
// Up to the first terminator or the end of the data; an odd last byte is ignored.
std::u16string StringFromData(const BYTE* data, std::size_t size);
// Strings up to the empty one that ends the list or the end of the data; an unterminated
// last string counts.
std::vector<std::u16string> MultiStringFromData(const BYTE* data, std::size_t size);

// What RegSetValueEx stores for the caller's bytes: strings are cut at their first
// terminator (a list at its end marker) and always stored terminated, so a reader never
// gets an unterminated string; other types are kept as given.
std::vector<BYTE> NormaliseValueData(DWORD type, const BYTE* data, std::size_t size);
