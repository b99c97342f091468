#pragma once
// Writing whole files: a write loop that survives short and interrupted writes, and
// replacing a file so that a reader finds either the old content or the new, never half
// of one.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/base/hresult.h"

// Writes all of data to fd, going on after short writes and EINTR. False on a write
// error; errno then names it.
[[nodiscard]] bool WriteAllToFd(int fd, const char* data, std::size_t size);

// Receives the bytes of a file being written; returns false to stop the writer.
using FileByteSink = std::function<bool(const char* data, std::size_t size)>;

// What a replacement does with the target's identity.
struct FileReplaceRules {
    // The permission bits of a file that does not exist yet, exactly (no umask applied).
    // An existing file always keeps its own bits.
    mode_t newFileMode = 0600;
    // An existing file keeps its owner and group; when they cannot be kept the old file
    // stays as it was and E_ACCESSDENIED comes back, so another owner's file never quietly
    // becomes ours.
    bool keepOwner = false;
    // A target whose status cannot be read for a reason other than its absence (a link
    // loop, say) is replaced as if it were absent, instead of returning that error.
    bool unreadableTargetIsNew = false;
};

// Replaces the file at path (UTF-8) with what produce writes into its sink: the bytes go to
// a hidden file in the same folder (created 0600, so nobody reads them on the way), which
// is flushed to disk and renamed over the target; the folder is flushed after the rename.
// A symbolic link is followed and its target replaced, so the link stays a link. produce
// returns S_OK or the failure to report; a sink write that fails stops produce and reports
// the system error. Results: S_OK; E_INVALIDARG for an empty path; E_ACCESSDENIED for a
// target that is not a regular file (and see keepOwner); else the system error as an
// HRESULT. On any failure the old file is untouched and the hidden file removed, also when
// produce throws (the exception then goes on to the caller).
[[nodiscard]] HRESULT ReplaceFileAtomically(const std::string& path, const FileReplaceRules& rules,
                                            const std::function<HRESULT(const FileByteSink&)>& produce);
