#pragma once
// Private to ptz_config: building BSTRs from pieces without letting an allocation failure
// escape a COM method, and the second reading of a text the configuration classes load.

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

namespace configtext {

// The pieces joined into a new BSTR in *out (null first). E_OUTOFMEMORY when it cannot be
// allocated.
[[nodiscard]] HRESULT JoinToBstr(std::initializer_list<std::u16string_view> pieces, BSTR* out) noexcept;

// The text's bytes taken as UTF-8 and converted to UTF-16, into a new BSTR in *out. Programs
// carry UTF-8 in a BSTR by packing its bytes (SysAllocStringByteLen); a text that did not
// parse as UTF-16 is read once more this way.
[[nodiscard]] HRESULT Utf8BytesToBstr(BSTR text, BSTR* out) noexcept;

// Replaces every `find` by `insert`, left to right; inserted text is not scanned again.
// Throws std::bad_alloc.
void ReplaceEvery(std::u16string& text, std::u16string_view find, std::u16string_view insert);

}   // namespace configtext
