#pragma once
// Private to ptz_xml: the file system side of load and save.

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/fileio.h"
#include "platform/base/hresult.h"

namespace xmldom {

// The local path a source names: a plain path, or a file: URL (host empty or
// "localhost", %-escapes decoded). False for any other scheme (network sources).
bool LocalPathOfUri(std::string_view uri, std::string& path);

// The whole content of a regular file. Failures: the system error as an HRESULT
// (HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) for a folder or device).
[[nodiscard]] HRESULT ReadWholeFile(const std::string& path, std::string& bytes);

// Receives the bytes of a document being written; returns false to stop the writer.
using ByteSink = FileByteSink;

// Replaces the file at path with what produce writes into its sink: the bytes go to a
// new file in the same folder, which is flushed to disk and renamed over the target, so
// the old file stays intact when anything fails. A symbolic link is followed and its
// target replaced. The new file gets the old file's permission bits, or the usual ones
// for a new file. produce returns S_OK, or the failure to report; a sink write that
// fails stops produce and reports the system error.
[[nodiscard]] HRESULT WriteFileAtomically(const std::string& path, const std::function<HRESULT(const ByteSink&)>& produce);

}   // namespace xmldom
