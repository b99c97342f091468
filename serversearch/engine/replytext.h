#pragma once
// The search component's strings the reply reader and the manager use (English, by id), and
// the "%s"/"%d" formatting of their texts with arguments formatted by the caller.

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

namespace NSServerSearch {

std::u16string SearchString(UINT id);
// Replaces each "%s" or "%d" of format in turn with the next argument.
std::u16string FormatArgs(std::u16string_view format, std::initializer_list<std::u16string_view> args);
// A count in decimal, locale-free.
std::u16string Number(std::size_t n);

}   // namespace NSServerSearch
