#pragma once
// Private to the XmlConfig core: when a configuration file counts as present.

#include <string>

namespace XmlConfig {

// A regular file of at least one byte. A missing file, an empty one, a folder or anything
// that cannot be queried counts as absent, so the fallback text loads instead.
bool IsPresentFile(const std::string& path);

}   // namespace XmlConfig
