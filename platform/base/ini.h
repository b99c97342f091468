#pragma once
// Ini files with profile semantics: sections and keys are case-insensitive, a missing
// file, section or key gives the default, values are UTF-8 text. Writes rewrite the file
// atomically (temporary file, then rename).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string path);   // loads at once; a missing file is empty

    bool Load(const std::string& path);   // false when the file cannot be read
    bool Save() const;                     // to the path it was loaded from
    bool SaveAs(const std::string& path) const;

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view def) const;
    // Reads as GetPrivateProfileInt does: leading digits, sign, saturated; default when missing.
    LONG GetInt(std::string_view section, std::string_view key, LONG def) const;
    // A section with ']' or a line break, or a key that is empty or holds '=' or a line break,
    // cannot be written back and is refused (false). Line breaks in a value become spaces.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    void RemoveKey(std::string_view section, std::string_view key);
    void RemoveSection(std::string_view section);

    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;
    const std::string& Path() const { return m_path; }

private:
    struct Entry {
        std::string key;
        std::string value;
        bool raw = false;   // a comment or blank line, kept as `value` so a rewrite keeps it
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    Section* Find(std::string_view section);
    const Section* Find(std::string_view section) const;

    std::string m_path;
    std::vector<std::string> m_preamble;   // lines before the first section
    std::vector<Section> m_sections;
};

// One-shot helpers in the manner of the profile API.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    const std::string& path);
LONG GetPrivateProfileInt(std::string_view section, std::string_view key, LONG def, const std::string& path);
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& path);
