/*
 * Saves a piece of process-wide state, changes it, and puts it back in the destructor. Nested
 * guards must therefore end in reverse order, as scoped objects do.
 */
#include "testsupport/scopedenv.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <stdexcept>

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name))
{
    // Uses m_name, since name has been moved from. The value is copied, because setenv() may
    // invalidate the pointer.
    if (const char* old = std::getenv(m_name.c_str()))
        m_old = old;
    if (value)
        setenv(m_name.c_str(), value->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ScopedLocale::ScopedLocale(const std::string& name)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    m_oldC = old ? old : "C";
    std::locale wanted;
    // Building the locale first changes nothing global, so a missing one leaves the process as it
    // was.
    try {
        wanted = std::locale(name);
    } catch (const std::runtime_error&) {
        ADD_FAILURE() << "locale " << name << " is not installed; run tools/setup.sh";
        return;
    }
    if (!std::setlocale(LC_ALL, name.c_str())) {
        ADD_FAILURE() << "locale " << name << " is not installed; run tools/setup.sh";
        return;
    }
    // std::locale::global also calls setlocale; it is the one that makes iostreams follow.
    m_oldCpp = std::locale::global(wanted);
    m_active = true;
}

ScopedLocale::~ScopedLocale()
{
    if (!m_active)
        return;
    // This may call setlocale() too, so the saved C locale is set after it and has the last word.
    std::locale::global(m_oldCpp);
    std::setlocale(LC_ALL, m_oldC.c_str());
}
