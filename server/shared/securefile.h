#pragma once
// Writing a whole file safely: the bytes go to a temporary file in the same folder, which
// is flushed to disk and renamed over the target, so the old file stays intact when
// anything fails and nobody ever reads half a file. Used for the configuration files,
// which hold scrambled passwords.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/base/hresult.h"

// Owner-only: the mode of a new file that holds passwords.
inline constexpr mode_t kOwnerOnlyFileMode = 0600;

// Replaces the file at path (UTF-8) with bytes. A new file gets newFileMode exactly (the
// umask does not widen or narrow it); an existing file keeps its permission bits, owner and
// group. A symbolic link is followed and its target replaced. Results: S_OK; the system
// error as an HRESULT; E_ACCESSDENIED for a target that is not a regular file, or when the
// existing owner or group cannot be kept (the old file then stays as it was).
[[nodiscard]] HRESULT ReplaceFileKeepingOwner(const std::string& path, std::string_view bytes,
                                              mode_t newFileMode = kOwnerOnlyFileMode);
