/*
 * Makes a uniquely named folder with mkdtemp() and removes it again.
 */
#include "testsupport/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base && *base) ? std::string(base) : std::string("/tmp");
    // "/var/tmp//" becomes "/var/tmp"; a lone "/" is kept.
    while (pattern.size() > 1 && pattern.back() == '/')
        pattern.pop_back();
    pattern += "/ptztest.XXXXXX";
    // mkdtemp() replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        m_path = buffer.data();
    else
        ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
}

TempDir::~TempDir()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    // With the error code, a failed removal is ignored rather than thrown from a destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::File(const std::string& name) const
{
    return m_path + "/" + name;
}
