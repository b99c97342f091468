#pragma once
// The COM task allocator. Out-parameter strings and buffers handed between modules come
// from here: the callee allocates, the caller frees. Memory from one module may be freed
// by another, because every module's copy uses the process heap (malloc/free).

#include <string_view>

#include "platform/base/wintypes.h"

// nullptr when out of memory; a zero size still gives a valid, unique pointer.
LPVOID CoTaskMemAlloc(SIZE_T size);
// Like realloc: nullptr p allocates; size 0 frees and returns nullptr; on failure the
// old block stays valid and nullptr is returned.
LPVOID CoTaskMemRealloc(LPVOID p, SIZE_T size);
void CoTaskMemFree(LPVOID p);

// A zero-terminated copy of text from the task allocator (nullptr when out of memory).
LPOLESTR CoTaskMemStrDup(std::u16string_view text);
