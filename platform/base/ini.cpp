/*
 * Parses ini text into ordered sections of entries, answers lookups from that in-memory copy and
 * writes it back out. Comments, blank lines and lines that don't parse stay as raw entries in
 * their original position, so a rewrite keeps them. Edits touch only memory until Save or SaveAs
 * runs. Lookups ignore case and stop at the first match, while the removals clear out duplicates
 * too. The free functions at the end load the file afresh on each call, so they share no state.
 */
#include "platform/base/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/base/numbers.h"
#include "platform/base/textconv.h"

namespace {

std::string_view Trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A write may accept only part of the data, so the loop resumes from the count done so far, and a
// call interrupted by a signal is retried.
bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}   // namespace

IniFile::IniFile(std::string path)
{
    // The result is dropped: after a failed load the object is empty but still holds the path, so
    // a later Save can create the file.
    Load(path);
}

bool IniFile::Load(const std::string& path)
{
    m_path = path;
    m_preamble.clear();
    m_sections.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // Left in place, the UTF-8 byte order mark would hide a '[' on the first line and push that
    // section into the preamble. It isn't written back.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        std::string_view line(text.data() + pos, eol - pos);
        // On a last line without a newline this lands one past the end, which also stops the loop.
        pos = eol + 1;
        // CRLF endings are reduced here, and SaveAs ends lines with a bare LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        const std::string_view trimmed = Trim(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const auto close = trimmed.find(']');
            // Text after the ']' is dropped, and without a ']' the rest of the line is the name:
            // "[ A ] x" and "[A" both give "A".
            const std::string_view name =
                Trim(close == std::string_view::npos ? trimmed.substr(1) : trimmed.substr(1, close - 1));
            m_sections.push_back(Section{std::string(name), {}});
            continue;
        }
        const auto eq = trimmed.find('=');
        const bool isComment = trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#';
        // Even a key=value line goes here if no header came before it, so Get never finds it.
        if (m_sections.empty()) {
            m_preamble.emplace_back(line);
        } else if (isComment || eq == std::string_view::npos || Trim(trimmed.substr(0, eq)).empty()) {
            m_sections.back().entries.push_back(Entry{std::string(), std::string(line), true});
        } else {
            // The split is at the first '=': "a = b=c" gives key "a" and value "b=c", and is saved
            // as "a=b=c".
            m_sections.back().entries.push_back(
                Entry{std::string(Trim(trimmed.substr(0, eq))), std::string(Trim(trimmed.substr(eq + 1))), false});
        }
    }
    return true;
}

bool IniFile::Save() const
{
    return SaveAs(m_path);
}

bool IniFile::SaveAs(const std::string& path) const
{
    if (path.empty())
        return false;
    std::string text;
    for (const auto& line : m_preamble)
        text += line + '\n';
    for (const auto& section : m_sections) {
        text += '[' + section.name + "]\n";
        for (const auto& e : section.entries)
            text += e.raw ? e.value + '\n' : e.key + '=' + e.value + '\n';
    }

    // Write beside the target and rename over it, so a reader sees the old file or the new
    // one, never half of one, and a full disk leaves the old file in place.
    std::string temp = path + ".XXXXXX";
    // mkstemp fills in the X's within the string, so temp then holds the real name for the rename
    // or unlink.
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat st{};
    // mkstemp creates the file private to its owner, so the target's permission bits are carried
    // over, or 0644 is used for a new file.
    const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // The data is synced before the rename, so the new name shouldn't point at contents that never
    // reached the disk.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when an earlier
    // step failed.
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

// The pointer goes into m_sections, so adding or removing sections can invalidate it.
IniFile::Section* IniFile::Find(std::string_view section)
{
    for (auto& s : m_sections)
        if (EqualsNoCase(s.name, section))
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::Find(std::string_view section) const
{
    for (const auto& s : m_sections)
        if (EqualsNoCase(s.name, section))
            return &s;
    return nullptr;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const
{
    // The first section of that name and the first key in it win, as the profile API reads.
    if (const Section* s = Find(section))
        for (const auto& e : s->entries)
            if (!e.raw && EqualsNoCase(e.key, key))
                return e.value;
    return std::nullopt;
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view def) const
{
    auto value = Get(section, key);
    return value ? std::move(*value) : std::string(def);
}

LONG IniFile::GetInt(std::string_view section, std::string_view key, LONG def) const
{
    const auto value = Get(section, key);
    // An empty value gives the default, but text without leading digits, such as "abc", gives 0.
    if (!value || value->empty())
        return def;
    return AtoL(*value);
}

bool IniFile::Set(std::string_view section, std::string_view key, std::string_view value)
{
    // Load trims names as well, so an untrimmed one would no longer match after a reload.
    section = Trim(section);
    key = Trim(key);
    if (HasLineBreak(section) || section.find(']') != std::string_view::npos)
        return false;
    // A leading ';', '#' or '[' would be read back as a comment or a header rather than a key.
    if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos || key.front() == ';' ||
        key.front() == '#' || key.front() == '[')
        return false;
    std::string clean(Trim(value));
    std::replace_if(clean.begin(), clean.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');

    Section* s = Find(section);
    if (!s) {
        // Keep a blank line between sections, as a hand-written file would have.
        if (!m_sections.empty()) {
            auto& last = m_sections.back().entries;
            if (last.empty() || !(last.back().raw && Trim(last.back().value).empty()))
                last.push_back(Entry{std::string(), std::string(), true});
        }
        m_sections.push_back(Section{std::string(section), {}});
        // Taken after the push_back, which may have moved the sections.
        s = &m_sections.back();
    }
    for (auto& e : s->entries) {
        if (!e.raw && EqualsNoCase(e.key, key)) {
            // Only the first match changes, the one Get returns; later duplicates keep their old
            // values.
            e.value = std::move(clean);
            return true;
        }
    }
    // After the section's last key, ahead of the blank lines and comments that lead into
    // the next section.
    // In a section without keys, after its leading comments.
    auto insertAt = s->entries.begin();
    while (insertAt != s->entries.end() && insertAt->raw && !Trim(insertAt->value).empty())
        ++insertAt;
    // For the entries ";c", "a=1", "", ";d" the scan above stops at 1 and this loop moves it to 2,
    // so the new key lands right after "a=1".
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
        if (!it->raw)
            insertAt = it + 1;
    s->entries.insert(insertAt, Entry{std::string(key), std::move(clean), false});
    return true;
}

void IniFile::RemoveKey(std::string_view section, std::string_view key)
{
    // Covers repeated sections and repeated keys, since a leftover duplicate could otherwise
    // become the value Get finds.
    for (auto& s : m_sections)
        if (EqualsNoCase(s.name, section))
            std::erase_if(s.entries, [&](const Entry& e) { return !e.raw && EqualsNoCase(e.key, key); });
}

void IniFile::RemoveSection(std::string_view section)
{
    // Comments and blank lines above the next header belong to this section's entries, so they go
    // with it.
    std::erase_if(m_sections, [&](const Section& s) { return EqualsNoCase(s.name, section); });
}

std::vector<std::string> IniFile::Sections() const
{
    std::vector<std::string> names;
    // Repeated names are listed once, in file order and with the spelling of the first.
    for (const auto& s : m_sections)
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsNoCase(n, s.name); }))
            names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const
{
    std::vector<std::string> keys;
    // Only the first section of that name is listed, matching what Get can reach.
    if (const Section* s = Find(section))
        for (const auto& e : s->entries)
            if (!e.raw &&
                std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return EqualsNoCase(k, e.key); }))
                keys.push_back(e.key);
    return keys;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    const std::string& path)
{
    return IniFile(path).GetString(section, key, def);
}

LONG GetPrivateProfileInt(std::string_view section, std::string_view key, LONG def, const std::string& path)
{
    return IniFile(path).GetInt(section, key, def);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& path)
{
    IniFile ini;
    // A missing file is fine and gets created. One that exists but can't be read is refused,
    // because saving would replace its contents with this single key.
    if (!ini.Load(path) && access(path.c_str(), F_OK) == 0)
        return false;
    return ini.Set(section, key, value) && ini.SaveAs(path);
}
